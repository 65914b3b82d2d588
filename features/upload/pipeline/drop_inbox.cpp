#include "features/upload/pipeline/drop_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core_base/src/log.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
namespace status = sync::db::queue_status;

std::mutex& slotsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<std::string>& liveZipSlots() {
  static std::set<std::string> slots;
  return slots;
}
std::set<std::string>& heldSlots() {
  static std::set<std::string> slots;
  return slots;
}
// The set of the hold this thread runs inside, if any.
thread_local std::shared_ptr<std::set<std::string>> currentHold;

// A file-system failure while staging: where it happened and the OS error, when there is one.
struct StageFailure {
  std::string message;
  int code = 0;
};

[[noreturn]] void failWith(const std::string& message, int code) {
  throw StageFailure{message, code};
}

const char* problemText(int code) {
  switch (code) {
    case EPERM:
    case EACCES:
      return "macOS did not let the app read this file. Add its folder under Settings, Watched folders "
             "instead: the app asks for access once and keeps it.";
    case ENOENT:
      return "The file is gone. It may have been moved or renamed after the drop.";
    case ENOSPC:
      return "The disk is full. A dropped file is copied into the app before it uploads, so it needs room "
             "for one more copy.";
    default:
      return "The file could not be copied into the app for upload.";
  }
}

constexpr const char* kNotAFileText =
    "This is a link, a folder or a special file, and only a file itself is copied in. For a link, add the "
    "file it points to.";

int64_t modifiedMs(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// Flushes a file or a folder to the disk; the OS error, or 0.
int flushToDisk(const fs::path& path, bool folder) {
  int fd = ::open(path.c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0) | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Copies a regular file's bytes into a new file and gives it the source's modification time; the OS error,
// or 0. By descriptors, so each file costs two opens and no further look-ups of either name.
int copyStagedFile(const fs::path& from, const fs::path& to, const struct stat& info) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  bool plain = false;
  // The size read before staging is what the candidate says; a file that grows meanwhile keeps that much.
  int64_t left = static_cast<int64_t>(info.st_size);
  while (left > 0) {
    ssize_t done = plain ? 0 : ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (!plain && done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      // Across file systems on older kernels: plain reads and writes from where the copy stands.
      plain = true;
      continue;
    }
    if (plain) {
      char buffer[1 << 16];
      done = ::read(in, buffer, static_cast<size_t>(std::min<int64_t>(left, sizeof buffer)));
      for (ssize_t written = 0; done > 0 && written < done;) {
        ssize_t part = ::write(out, buffer + written, static_cast<size_t>(done - written));
        if (part < 0) {
          if (errno == EINTR) continue;
          done = -1;
          break;
        }
        written += part;
      }
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) error = errno;
    if (done <= 0) break;
    left -= done;
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  if (!error && ::futimens(out, times) != 0) error = errno;
  if (::close(out) != 0 && !error) error = errno;
  ::close(in);
  return error;
}

// The real path of an existing folder, or none.
std::optional<fs::path> realFolder(const fs::path& folder) {
  std::error_code error;
  fs::path real = fs::canonical(folder, error);
  if (error || !fs::is_directory(fs::symlink_status(real, error))) return std::nullopt;
  return real;
}

struct QueueEntry {
  std::string status;
  std::string kind;
  std::string sourceId;
};

std::vector<QueueEntry> stagedEntries(sync::db::LibraryDb& db) {
  return db.call([](sync::db::DbContext& context) {
    std::vector<QueueEntry> entries;
    for (auto& row : context.select(
             "SELECT status, source_kind, source_id FROM upload_queue WHERE source_kind IN (?, ?)",
             {sync::db::DbValue(source_kind::stagedFile), sync::db::DbValue(source_kind::plainFile)}))
      entries.push_back({sync::db::convertText(row["status"]), sync::db::convertText(row["source_kind"]),
                         sync::db::convertText(row["source_id"])});
    return entries;
  });
}

bool finished(const std::string& rowStatus) {
  return rowStatus == status::done || rowStatus == status::duplicate;
}

}  // namespace

std::optional<fs::path> inboxSlotOf(const fs::path& root, const std::string& sourceId, bool directOnly) {
  fs::path path(sourceId);
  if (!path.is_absolute() || !path.has_filename()) return std::nullopt;
  auto realRoot = realFolder(root);
  if (!realRoot) return std::nullopt;
  // The folder is resolved, the file name kept: a staged file that is itself a link still names its slot.
  std::error_code error;
  fs::path folder = fs::weakly_canonical(path.parent_path(), error);
  if (error) return std::nullopt;
  fs::path rel = folder.lexically_relative(*realRoot);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  if (directOnly && std::distance(rel.begin(), rel.end()) != 1) return std::nullopt;
  return *realRoot / *rel.begin();
}

bool removeInboxSlot(const fs::path& root, const fs::path& slot) {
  auto realRoot = realFolder(root);
  if (!realRoot || slot.parent_path() != *realRoot) return false;
  std::error_code error;
  auto kind = fs::symlink_status(slot, error);
  if (error || !fs::is_directory(kind)) return false;
  fs::remove_all(slot, error);
  return !error;
}

DropInbox::DropInbox(const fs::path& supportDir)
    : dropDir_(supportDir / "drop_inbox"), shareDir_(supportDir / "share_inbox") {}

fs::path DropInbox::newSlot() const {
  return dropDir_ / newUuid();
}

fs::path DropInbox::newFile(const std::string& name) const {
  fs::path slot = newSlot();
  fs::create_directories(slot);
  return slot / name;
}

DropInbox::HoldScope::HoldScope() {
  if (!currentHold) {
    own_ = std::make_shared<std::set<std::string>>();
    currentHold = own_;
  }
}

DropInbox::HoldScope::~HoldScope() {
  if (!own_) return;
  currentHold.reset();
  std::lock_guard lock(slotsMutex());
  for (const auto& name : *own_)
    heldSlots().erase(name);
}

void DropInbox::addLiveZipSlot(const std::string& name) {
  std::lock_guard lock(slotsMutex());
  liveZipSlots().insert(name);
}

void DropInbox::removeLiveZipSlot(const std::string& name) {
  std::lock_guard lock(slotsMutex());
  liveZipSlots().erase(name);
}

StageResult DropInbox::stage(const std::vector<fs::path>& paths, bool move,
                             const std::function<void(size_t)>& onProgress) const {
  // Files are staged side by side: the slot folders are made one at a time under the inbox's lock in the
  // kernel, and the copies into them go on meanwhile. Each path keeps its place in the result. One call
  // takes the whole list, so that the threads keep going from one step of the progress to the next.
  std::vector<std::optional<SourceCandidate>> staged(paths.size());
  std::vector<std::optional<ImportProblem>> problems(paths.size());
  const std::shared_ptr<std::set<std::string>> hold = currentHold;
  std::vector<std::exception_ptr> errors(paths.size());
  std::atomic<size_t> next{0};
  std::mutex progressMutex;
  size_t handled = 0;
  auto work = [&] {
    for (size_t i = next++; i < paths.size(); i = next++) {
      try {
        problems[i] = stageOne(paths[i], move, hold, staged[i]);
      } catch (...) {
        errors[i] = std::current_exception();
      }
      if (onProgress) {
        std::lock_guard lock(progressMutex);
        if (++handled % kProgressFiles == 0 && handled < paths.size()) onProgress(handled);
      }
    }
  };
  {
    const size_t helpers = std::min<size_t>(kStagingThreads - 1, paths.size() / kFilesPerStagingThread);
    std::vector<std::jthread> others;
    for (size_t i = 0; i < helpers; ++i)
      others.emplace_back(work);
    work();
  }
  for (const auto& error : errors)
    if (error) std::rethrow_exception(error);
  StageResult result;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (staged[i]) result.candidates.push_back(std::move(*staged[i]));
    if (problems[i]) result.problems.push_back(std::move(*problems[i]));
  }
  return result;
}

std::optional<ImportProblem> DropInbox::stageOne(const fs::path& path, bool move,
                                                 const std::shared_ptr<std::set<std::string>>& hold,
                                                 std::optional<SourceCandidate>& staged) const {
  const std::string name = path.filename().string();
  struct stat info {};
  const int statError = ::lstat(path.c_str(), &info) == 0 ? 0 : errno;
  if (!statError && !S_ISREG(info.st_mode)) return ImportProblem{name, kNotAFileText, path.string()};

  std::string slotName = newUuid();
  if (hold) {
    std::lock_guard lock(slotsMutex());
    hold->insert(slotName);
    heldSlots().insert(slotName);
  }
  fs::path slot = dropDir_ / slotName;
  bool slotMade = false;
  try {
    // The inbox itself is made only when the first slot finds it missing.
    if (::mkdir(slot.c_str(), 0700) != 0) {
      if (errno != ENOENT) failWith("could not create a slot", errno);
      std::error_code error;
      fs::create_directories(dropDir_, error);
      if (error) failWith("could not create the drop inbox", error.value());
      if (::mkdir(slot.c_str(), 0700) != 0) failWith("could not create a slot", errno);
    }
    slotMade = true;

    if (statError) failWith("could not read the dropped file's status", statError);
    fs::path target = slot / name;
    bool moved = false;
    if (move) moved = ::rename(path.c_str(), target.c_str()) == 0;
    // A renamed file keeps its own time, and is then the only copy: nothing after the rename may fail and
    // take the slot with it.
    if (!moved) {
      if (int code = copyStagedFile(path, target, info)) failWith("could not copy the dropped file", code);
      if (move) {
        // The copy becomes the only one: it, its name in the slot and the slot's name in the inbox are on
        // the disk before the dropped file goes.
        for (const auto& [what, folder] :
             {std::pair{target, false}, std::pair{slot, true}, std::pair{dropDir_, true}})
          if (int code = flushToDisk(what, folder)) failWith("could not flush the staged copy", code);
        if (::unlink(path.c_str()) != 0) failWith("could not delete the dropped file", errno);
      }
    }

    SourceCandidate candidate;
    candidate.sourceId = target.string();
    candidate.displayName = name;
    candidate.sizeBytes = static_cast<int64_t>(info.st_size);
    staged = std::move(candidate);
    return std::nullopt;
  } catch (const StageFailure& failure) {
    std::string osText = failure.code ? std::string(std::strerror(failure.code)) : "no OS error";
    std::string codeText = failure.code ? std::to_string(failure.code) : "-";
    logMessage(LogLevel::warning, kDropLogScope, "staging a dropped file failed",
               failure.message + " (" + osText + ")");
    if (slotMade) {
      std::error_code ignored;
      fs::remove_all(slot, ignored);
    }
    return ImportProblem{name, problemText(failure.code),
                         failure.message + " (" + osText + ", errno " + codeText + ")\n" + path.string()};
  }
}

int DropInbox::sweep(sync::db::LibraryDb& db, const Clock& clock) const {
  auto entries = stagedEntries(db);
  const int64_t cutoffMs = clock.nowMs() - kGraceMs;
  std::set<std::string> kept;
  {
    std::lock_guard lock(slotsMutex());
    kept = liveZipSlots();
    kept.insert(heldSlots().begin(), heldSlots().end());
  }

  // Slots by real path. A row keeps its slot until it finished: a failed row may still be retried, and a
  // file staged by a move has no other copy.
  std::set<fs::path> referenced, needed, sharedNeeded;
  for (const auto& entry : entries) {
    if (auto slot = inboxSlotOf(dropDir_, entry.sourceId, false)) {
      referenced.insert(*slot);
      if (!finished(entry.status)) needed.insert(*slot);
    } else if (auto shared = inboxSlotOf(shareDir_, entry.sourceId, false)) {
      if (!finished(entry.status)) sharedNeeded.insert(*shared);
    }
  }

  int removed = 0;
  std::error_code error;
  if (auto root = realFolder(dropDir_)) {
    for (const auto& item : fs::directory_iterator(*root, error)) {
      std::error_code kindError;
      if (!fs::is_directory(item.symlink_status(kindError)) || kindError) continue;
      const fs::path& slot = item.path();
      if (needed.count(slot) || kept.count(slot.filename().string())) continue;
      bool drop = referenced.count(slot) > 0;
      if (!drop) {
        struct stat info {};
        drop = fs::exists(fs::symlink_status(slot / "zip.part", kindError)) ||
               (::lstat(slot.c_str(), &info) == 0 && modifiedMs(info) < cutoffMs);
      }
      if (drop && removeInboxSlot(dropDir_, slot)) ++removed;
    }
  }
  if (auto root = realFolder(shareDir_)) {
    for (const auto& item : fs::directory_iterator(*root, error)) {
      std::error_code kindError;
      if (!fs::is_directory(item.symlink_status(kindError)) || kindError) continue;
      const fs::path& slot = item.path();
      std::string name = slot.filename().string();
      if (name.ends_with(".part") || sharedNeeded.count(slot)) continue;
      if (!fs::exists(fs::symlink_status(slot / ".queued", kindError))) continue;
      if (removeInboxSlot(shareDir_, slot)) ++removed;
    }
  }
  if (removed > 0)
    logMessage(LogLevel::info, kDropLogScope, "removed " + std::to_string(removed) + " staged slots");
  return removed;
}

}  // namespace ombrel
