#include "features/restore/engine/restore_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "core/read_back/read_back.h"
#include "core_base/src/json.h"
#include "core_base/src/log.h"
#include "core_base/src/thread_priority.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/stream_crypto.h"
#include "core_media/src/media_metadata.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/restore_items_g.h"
#include "core_sync/src/oplog/restore_plan.h"
#include "features/library/originals/stored_media.h"
#include "features/restore/engine/hashed_copy.h"
#include "features/restore/engine/restore_folder.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/sidecar/sidecar.h"

namespace ombrel::restore {

namespace db = sync::db;

namespace {

constexpr const char* kRestoreScope = "restore";
// A worker's placed files wait at most this long for their rows, so that progress keeps moving.
constexpr auto kSettleAfter = std::chrono::milliseconds(500);
void restoreLog(LogLevel level, const std::string& message, const std::string& error = {}) {
  logMessage(level, kRestoreScope, message, error);
}

bool isMediaKind(const std::optional<std::string>& kind) {
  return !kind || *kind == "image" || *kind == "video" || *kind == "raw";
}

// The content hash of an open file, read from its start.
std::string hashOpenFile(const FolderFd& fd) {
  ContentHasher hasher;
  Bytes buffer(readBufferSize(fd.get()));
  off_t offset = 0;
  while (true) {
    ssize_t n = ::pread(fd.get(), buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("read");
    }
    if (n == 0) break;
    hasher.update(ByteView(buffer.data(), static_cast<size_t>(n)));
    offset += n;
  }
  return hasher.finish();
}

void writeAll(const FolderFd& fd, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwErrno("write");
    at += static_cast<size_t>(n);
  }
}

void writeAll(const FolderFd& fd, ByteView bytes) {
  writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int errnoOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& e) {
    return e.code().value();
  } catch (const std::system_error& e) {
    return e.code().category() == std::generic_category() || e.code().category() == std::system_category()
               ? e.code().value()
               : 0;
  } catch (...) {
    return 0;
  }
}

bool isFileSystemError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

RestoreFailure failureKindOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::ObjectNotFound&) {
    return RestoreFailure::missing;
  } catch (const storage::StoreAuthFailure&) {
    return RestoreFailure::access;
  } catch (const storage::StoreException&) {
    return RestoreFailure::network;
  } catch (const crypto::CryptoFailure&) {
    return RestoreFailure::damaged;
  } catch (const library::UnsupportedFileVersion&) {
    return RestoreFailure::version;
  } catch (const std::system_error&) {
    return RestoreFailure::write;
  } catch (...) {
    return RestoreFailure::unknown;
  }
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

const char* restoreStopName(RestoreStop stop) {
  switch (stop) {
    case RestoreStop::target:
      return "target";
    case RestoreStop::connection:
      return "connection";
    case RestoreStop::disk:
      return "disk";
    case RestoreStop::user:
      return "user";
  }
  return "user";
}

std::optional<RestoreStop> restoreStopFromName(std::string_view name) {
  for (auto stop : {RestoreStop::target, RestoreStop::connection, RestoreStop::disk, RestoreStop::user})
    if (name == restoreStopName(stop)) return stop;
  return std::nullopt;
}

const char* restoreFailureName(RestoreFailure failure) {
  switch (failure) {
    case RestoreFailure::missing:
      return "missing";
    case RestoreFailure::access:
      return "access";
    case RestoreFailure::damaged:
      return "damaged";
    case RestoreFailure::mismatch:
      return "mismatch";
    case RestoreFailure::noKey:
      return "noKey";
    case RestoreFailure::version:
      return "version";
    case RestoreFailure::network:
      return "network";
    case RestoreFailure::write:
      return "write";
    case RestoreFailure::name:
      return "name";
    case RestoreFailure::unknown:
      return "unknown";
  }
  return "unknown";
}

std::string partName(const std::string& fileId) {
  std::string name = ".";
  for (char c : fileId) {
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name.push_back(keep ? c : '_');
  }
  return name + ".part";
}

// Where an item goes: the entry that holds (or will hold) its name, and whether an identical file is there.
struct RestoreEngine::Place {
  FolderEntry entry;
  bool there = false;
  std::string part;  // the hidden file the bytes are written to, beside the entry
  // The placed file as it was just after it took its name, when nothing else had written to it.
  std::optional<FileStamp> placedAs;
  // The partial file just after its bytes, checked in memory, were written to it.
  std::optional<FileStamp> writtenAs;
};

// A file placed or found in place whose folder is not yet synced and whose row is not yet written.
struct RestoreEngine::Settling {
  db::RestoreItemRow item;
  const char* status;
  std::string finalPath;
  bool sidecarMissing = false;
  FolderFd dir;
  bool synced = false;
};

// A partial file written and checked, to be synced and placed with the batch.
struct RestoreEngine::Written {
  db::RestoreItemRow item;
  db::FileRow file;
  Place at;
};

// The empty reservation a placement swapped out, under the hidden name it took.
struct RestoreEngine::Spare {
  FolderFd dir;
  std::string name;
  int64_t owner = 0;  // the item whose placement swapped it out
};

// An item taken from the queue, with the name reserved for it ahead of its turn.
struct RestoreEngine::Ahead {
  Queued queued;
  std::optional<Place> at;
};

// One worker's files between their write and their row. A placed file's row waits while the empty file
// its placement swapped out is still under its partial name (a crash after the row would leave that
// behind); the next partial files take those spares, so the rows follow a batch later.
struct RestoreEngine::Batch {
  std::deque<Ahead> ahead;
  std::vector<Written> written;
  std::vector<Settling> items;
  std::deque<Spare> spares;
  // Files taken in since the last settling, the first of them at `since`.
  size_t fresh = 0;
  std::chrono::steady_clock::time_point since;
  void took() {
    if (fresh++ == 0) since = std::chrono::steady_clock::now();
  }
};

RestoreEngine::RestoreEngine(RestoreEngineParts parts)
    : db_(parts.db),
      store_(parts.store),
      fileKeys_(std::move(parts.fileKeys)),
      job_(std::move(parts.job)),
      clock_(parts.clock),
      onStep_(std::move(parts.onStep)),
      restored_(parts.counts.restored),
      there_(parts.counts.there),
      failed_(parts.counts.failed),
      gone_(parts.counts.other),
      total_(parts.counts.pending + parts.counts.restored + parts.counts.there + parts.counts.failed +
             parts.counts.other),
      totalBytes_(parts.counts.totalBytes),
      finishedBytes_(parts.counts.doneBytes) {
  if (parts.target) {
    try {
      folder_ = std::make_unique<RestoreFolder>(*parts.target);
    } catch (...) {
      folderError_ = std::current_exception();
    }
  }
}

RestoreEngine::~RestoreEngine() = default;

int64_t RestoreEngine::doneBytes() const {
  std::lock_guard lock(mutex_);
  int64_t sum = finishedBytes_;
  for (const auto& [id, bytes] : inFlight_)
    sum += bytes;
  return sum;
}

std::optional<RestoreStop> RestoreEngine::stopReason() const {
  std::lock_guard lock(mutex_);
  return stopReason_;
}

void RestoreEngine::stop(std::optional<RestoreStop> reason) {
  {
    std::lock_guard lock(mutex_);
    if (reason && !stopReason_) stopReason_ = reason;
  }
  stopSignal_.cancel();
  changed_.notify_all();
}

void RestoreEngine::haltIfStopping() const {
  if (stopSignal_.isCancelled()) throw Halted{};
}

void RestoreEngine::observe(RestoreStep step, const db::RestoreItemRow& item) {
  if (onStep_) onStep_(step, item);
}

void RestoreEngine::run() {
  if (folderError_) {
    int number = errnoOf(folderError_);
    stop(number == ENOSPC || number == EDQUOT ? RestoreStop::disk : RestoreStop::target);
  } else {
    if (folder_) loadSharedFiles();
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> errors(kRestoreWorkers);
    for (int i = 0; i < kRestoreWorkers; ++i)
      workers.emplace_back([this, &errors, i] {
        // A restore keeps every core it gets busy for hours: below the UI thread, the UI takes a core
        // from its workers as it wakes (on two busy cores it waited 10 to 25 ms for one, for a few
        // microseconds' work).
        lowerThisThread();
        try {
          work();
        } catch (...) {
          errors[static_cast<size_t>(i)] = std::current_exception();
        }
      });
    for (auto& worker : workers)
      worker.join();
    for (const auto& error : errors)
      if (error) std::rethrow_exception(error);
  }
  if (stopping()) {
    if (auto reason = stopReason())
      db::setRestoreJobState(db_, job_.id(), "stopped", restoreStopName(*reason));
  } else {
    db::setRestoreJobState(db_, job_.id(), "finished");
  }
}

void RestoreEngine::work() {
  Batch batch;
  // Reservations made ahead for items this run does not reach go again.
  auto dropAhead = [&] {
    for (auto& ahead : batch.ahead)
      if (ahead.at) cleanUp(ahead.queued.item);
    batch.ahead.clear();
  };
  try {
    while (!stopping()) {
      if (batch.ahead.empty()) reserveAhead(batch);
      if (batch.ahead.empty()) break;
      Ahead ahead = std::move(batch.ahead.front());
      batch.ahead.pop_front();
      restoreItem(ahead.queued.item, ahead.queued.file, batch, ahead.at ? &*ahead.at : nullptr);
      if (batch.fresh >= kSettleBatch ||
          (batch.fresh > 0 && std::chrono::steady_clock::now() - batch.since >= kSettleAfter))
        settle(batch, false);
    }
  } catch (...) {
    // What is placed stays and is recorded if the index still takes it; else a later run finds it there.
    try {
      settle(batch, true);
      dropAhead();
    } catch (...) {
    }
    throw;
  }
  settle(batch, true);
  dropAhead();
}

std::optional<RestoreEngine::Queued> RestoreEngine::next() {
  std::lock_guard lock(nextMutex_);
  if (buffer_.empty()) {
    if (stopping() || drained_) return std::nullopt;
    auto rows = db::nextRestoreItems(db_, job_.id(), cursor_);
    if (rows.empty()) {
      drained_ = true;
      return std::nullopt;
    }
    cursor_ = rows.back().id();
    // The files of the whole page in one call to the index.
    db_.call([&](db::DbContext& context) {
      for (auto& row : rows) {
        auto file = db::fileByIdIn(db_, context, row.fileId());
        if (file && file->deletedHlc()) file.reset();
        buffer_.push_back({std::move(row), std::move(file)});
      }
    });
  }
  auto queued = std::move(buffer_.front());
  buffer_.pop_front();
  return queued;
}

void RestoreEngine::loadSharedFiles() {
  std::map<std::string, std::set<std::string>> folders;
  sharedFiles_ = db_.call([&](db::DbContext& context) {
    std::map<std::string, std::vector<Sibling>> shared;
    for (const auto& row : context.select(
             "SELECT file_id, status, final_path, rel_path FROM restore_items WHERE job_id = ? AND file_id "
             "IN "
             "(SELECT file_id FROM restore_items WHERE job_id = ? GROUP BY file_id HAVING COUNT(*) > 1)",
             {db::DbValue(job_.id()), db::DbValue(job_.id())})) {
      const std::string fileId = db::convertText(row["file_id"]);
      const std::string relPath = db::convertText(row["rel_path"]);
      if (!folders[fileId].insert(relPath.substr(0, relPath.rfind('/') + 1)).second)
        sharedInOneFolder_.insert(fileId);
      auto& paths = shared[fileId];
      const std::string status = db::convertText(row["status"]);
      if ((status == db::restore_status::restored || status == db::restore_status::there) &&
          !db::isNull(row["final_path"]))
        paths.push_back({db::convertText(row["final_path"]), std::nullopt});
    }
    return shared;
  });
}

void RestoreEngine::restoreItem(const db::RestoreItemRow& item, const std::optional<db::FileRow>& file,
                                Batch& batch, Place* reserved) {
  struct Outcome {
    enum { none, gone, restored, failed, held } what = none;
    RestoreFailure kind = RestoreFailure::unknown;
  } outcome;
  try {
    if (!file) {
      outcome.what = Outcome::gone;
    } else if (!folder_) {
      verify(item, *file);
      outcome.what = Outcome::restored;
    } else {
      restoreFile(item, *file, batch, reserved);
      outcome.what = Outcome::held;
    }
    if (outcome.what != Outcome::gone) {
      std::lock_guard lock(mutex_);
      networkFailuresInRow_ = 0;
    }
  } catch (...) {
    if (auto kind = failureFor(item, std::current_exception())) outcome = {Outcome::failed, *kind};
  }
  // A held item is the batch's now: its bytes stay in flight until its row is written.
  if (outcome.what == Outcome::held) return;
  try {
    if (outcome.what == Outcome::gone) finish(item, db::restore_status::gone, std::nullopt, false);
    if (outcome.what == Outcome::restored) finish(item, db::restore_status::restored, std::nullopt, false);
    if (outcome.what == Outcome::failed) fail(item, outcome.kind);
  } catch (...) {
    dropInFlight(item.id());
    throw;
  }
  dropInFlight(item.id());
}

std::optional<RestoreFailure> RestoreEngine::failureFor(const db::RestoreItemRow& item,
                                                        const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Halted&) {
    cleanUp(item);
  } catch (const Failed& failed) {
    return failed.kind;
  } catch (const PathRefused&) {
    return RestoreFailure::name;
  } catch (const db::LocalIndexClosed&) {
    stop(std::nullopt);
  } catch (...) {
    if (stopping()) {
      cleanUp(item);
    } else if (auto reason = stopReasonFor(error)) {
      stop(reason);
      cleanUp(item);
    } else {
      const RestoreFailure kind = failureKindOf(error);
      if (int number = errnoOf(error); isFileSystemError(error))
        restoreLog(LogLevel::warning, "restore write failed, errno " + std::to_string(number));
      else
        restoreLog(LogLevel::warning, std::string("restore of one file failed: ") + restoreFailureName(kind),
                   errorText(error));
      if (kind == RestoreFailure::network) {
        bool tooMany = false;
        {
          std::lock_guard lock(mutex_);
          tooMany = ++networkFailuresInRow_ >= kNetworkFailuresToStop;
        }
        if (tooMany) stop(RestoreStop::connection);
      }
      return kind;
    }
  }
  return std::nullopt;
}

void RestoreEngine::restoreFile(const db::RestoreItemRow& item, const db::FileRow& file, Batch& batch,
                                Place* reserved) {
  {
    std::unique_lock lock(mutex_);
    auto beside = [&] {
      auto shared = sharedFiles_.find(file.id());
      return shared != sharedFiles_.end() && !shared->second.empty() && !sharedInOneFolder_.count(file.id());
    };
    changed_.wait(lock, [&] {
      if (stopping()) return true;
      auto held = fileHolds_.find(file.id());
      return held == fileHolds_.end() || (!held->second.alone && beside());
    });
    if (stopping()) throw Halted{};
    auto& hold = fileHolds_[file.id()];
    ++hold.holders;
    hold.alone = !beside();
  }
  auto release = [&] {
    {
      std::lock_guard lock(mutex_);
      auto held = fileHolds_.find(file.id());
      if (--held->second.holders == 0) fileHolds_.erase(held);
    }
    changed_.notify_all();
  };
  try {
    writeFile(item, file, batch, reserved);
  } catch (...) {
    release();
    throw;
  }
  release();
}

void RestoreEngine::writeFile(const db::RestoreItemRow& item, const db::FileRow& file, Batch& batch,
                              Place* reserved) {
  if (!file.metaJson() || !file.contentHash()) throw Failed{RestoreFailure::noKey};
  checkFolder();
  if (!reserved) folder_->entryOf(item.relPath(), true);
  Place at = reserved ? std::move(*reserved) : place(item, file, item.relPath());
  if (at.there) {
    // A run stopped just after swapping its download into place leaves the empty reservation under the
    // hidden name.
    removeIfEmpty(at.entry.dir, partName(file.id()));
    bool missing = writeSidecar(item, at, file);
    batch.took();
    settleLater(batch, item, db::restore_status::there, at, missing);
    return;
  }
  at.part = partName(file.id());
  bool shared = false;
  bool oneFolder = false;
  {
    std::lock_guard lock(mutex_);
    shared = sharedFiles_.count(file.id()) > 0;
    oneFolder = sharedInOneFolder_.count(file.id()) > 0;
  }
  try {
    makePart(batch, at);
    const bool copied = copyFromSibling(item, file, at);
    if (!copied) {
      download(item, file, at);
      haltIfStopping();
      observe(RestoreStep::written, item);
      if (!checkPart(at, file)) throw Failed{RestoreFailure::mismatch};
    }
    haltIfStopping();
    setCaptureTime(at, file);
    if (!shared || (copied && !oneFolder)) {
      // Synced and placed with the rest of the batch: one journal commit carries them all, and a copy's
      // sync overlaps the next album's copy. A downloaded file with copies in other albums is placed at
      // once, for them to copy, and so is a copy whose partial file's name another item of the file would
      // take in the same folder.
      batch.took();
      batch.written.push_back({item, file, std::move(at)});
      return;
    }
    syncFd(openFileIn(at.entry.dir, at.part, O_RDONLY));
    placePart(at, batch, item.id(), !oneFolder);
  } catch (...) {
    try {
      removeEntry(at.entry.dir, at.part);
    } catch (const std::system_error&) {
    }
    throw;
  }
  batch.took();
  placed(item, file, at, batch);
}

void RestoreEngine::placed(const db::RestoreItemRow& item, const db::FileRow& file, Place& at, Batch& batch) {
  observe(RestoreStep::placed, item);
  bool missing = writeSidecar(item, at, file);
  settleLater(batch, item, db::restore_status::restored, at, missing);
}

void RestoreEngine::makePart(Batch& batch, const Place& at) {
  if (!batch.spares.empty()) {
    // An empty file a placement swapped out becomes this one's partial file: a new file costs the file
    // system an inode search, which grows with the files just removed.
    auto spare = std::move(batch.spares.front());
    batch.spares.pop_front();
    const int dir = at.entry.dir.get();
    if (::renameat(spare.dir.get(), spare.name.c_str(), dir, at.part.c_str()) == 0) {
      auto st = entryStat(at.entry.dir, at.part);
      if (st && S_ISREG(st->st_mode) && ::fchmodat(dir, at.part.c_str(), 0600, 0) == 0) return;
    } else {
      try {
        removeEntry(spare.dir, spare.name);
      } catch (const std::system_error&) {
      }
    }
  }
  removeEntry(at.entry.dir, at.part);
  createExclusive(at.entry.dir, at.part, 0600);
}

void RestoreEngine::unwrite(Written& w, const std::exception_ptr& error) {
  try {
    removeEntry(w.at.entry.dir, w.at.part);
  } catch (const std::system_error&) {
  }
  std::optional<RestoreFailure> kind;
  try {
    kind = failureFor(w.item, error);
  } catch (...) {
  }
  if (kind) fail(w.item, *kind);
  dropInFlight(w.item.id());
}

void RestoreEngine::settleLater(Batch& batch, const db::RestoreItemRow& item, const char* status, Place& at,
                                bool sidecarMissing) {
  std::string finalPath = at.entry.relative();
  {
    std::lock_guard lock(mutex_);
    if (auto shared = sharedFiles_.find(item.fileId()); shared != sharedFiles_.end())
      shared->second.push_back({finalPath, at.placedAs});
    // Counted as done only once its row is written; its bytes stay in flight until then.
    inFlight_[item.id()] = item.sizeBytes();
  }
  batch.items.push_back({item, status, std::move(finalPath), sidecarMissing, std::move(at.entry.dir)});
}

void RestoreEngine::settle(Batch& batch, bool last) {
  batch.fresh = 0;
  auto written = std::move(batch.written);
  batch.written.clear();
  // Every partial file on the disk first: the first sync commits what the others need as well.
  std::vector<bool> ready(written.size(), false);
  for (size_t n = 0; n < written.size(); ++n) {
    auto& w = written[n];
    try {
      syncFd(openFileIn(w.at.entry.dir, w.at.part, O_RDONLY));
      ready[n] = true;
    } catch (...) {
      unwrite(w, std::current_exception());
    }
  }
  for (size_t n = 0; n < written.size(); ++n) {
    if (!ready[n]) continue;
    auto& w = written[n];
    try {
      placePart(w.at, batch, w.item.id(), true);
    } catch (...) {
      unwrite(w, std::current_exception());
      continue;
    }
    placed(w.item, w.file, w.at, batch);
  }
  // Spares beyond what the next batch takes, and all of them at the end, go before the rows.
  const size_t keep = last ? 0 : kSettleBatch;
  while (batch.spares.size() > keep) {
    try {
      removeEntry(batch.spares.front().dir, batch.spares.front().name);
    } catch (const std::system_error&) {
    }
    batch.spares.pop_front();
  }
  std::vector<Settling> items;
  std::vector<Settling> waiting;
  {
    std::set<int64_t> owners;
    for (const auto& spare : batch.spares)
      owners.insert(spare.owner);
    for (auto& settling : batch.items)
      (owners.count(settling.item.id()) ? waiting : items).push_back(std::move(settling));
    batch.items = std::move(waiting);
  }
  try {
    // Each folder once, before any row calls a file in it restored: after a power cut, every name such
    // a row gives is on the disk. A row that waits for its spare was synced with its own batch.
    std::set<std::pair<dev_t, ino_t>> synced;
    auto sync = [&](Settling& settling) {
      if (settling.synced) return;
      struct stat st {};
      if (::fstat(settling.dir.get(), &st) != 0) throwErrno("stat folder");
      if (synced.insert({st.st_dev, st.st_ino}).second) syncFd(settling.dir);
      settling.synced = true;
    };
    for (auto& settling : items)
      sync(settling);
    for (auto& settling : batch.items)
      sync(settling);
  } catch (const std::system_error& e) {
    // The files are in place; their rows stay pending or fail, and a later run finds them there.
    restoreLog(LogLevel::warning, "restore folder sync failed, errno " + std::to_string(e.code().value()));
    for (auto& settling : batch.items)
      items.push_back(std::move(settling));
    batch.items.clear();
    if (auto reason = stopReasonFor(std::current_exception())) {
      stop(reason);
      for (const auto& settling : items)
        dropInFlight(settling.item.id());
    } else {
      for (const auto& settling : items) {
        dropInFlight(settling.item.id());
        fail(settling.item, RestoreFailure::write);
      }
    }
    return;
  }
  if (items.empty()) return;
  if (folder_ && !folder_->stillThere()) {
    // The folder went after these were placed (a disk unplugged, the folder removed): no row calls a
    // file restored that is not in the folder the user sees; a later run finds them there if it comes back.
    stop(RestoreStop::target);
    for (const auto& settling : items)
      dropInFlight(settling.item.id());
    for (const auto& settling : batch.items)
      dropInFlight(settling.item.id());
    batch.items.clear();
    return;
  }
  db_.call([&](db::DbContext& context) {
    context.transaction([&] {
      for (const auto& settling : items) {
        db::RestoreItemsCompanion columns;
        columns.status = std::string(settling.status);
        columns.reason = std::optional<std::string>();
        columns.reservedPath = std::optional<std::string>();
        columns.finalPath = std::optional<std::string>(settling.finalPath);
        columns.sidecarMissing = settling.sidecarMissing;
        db::Condition where;
        where.sql = "\"id\" = ?";
        where.args.emplace_back(settling.item.id());
        context.update(db_.restoreItems(), columns, where);
      }
    });
  });
  std::lock_guard lock(mutex_);
  for (const auto& settling : items) {
    finishedBytes_ += settling.item.sizeBytes();
    inFlight_.erase(settling.item.id());
    if (std::string_view(settling.status) == db::restore_status::restored)
      ++restored_;
    else
      ++there_;
  }
}

RestoreEngine::Place RestoreEngine::place(const db::RestoreItemRow& item, const db::FileRow& file,
                                          const std::string& relPath) {
  const int64_t size = file.sizeBytes().value_or(0);
  if (item.reservedPath() && size > 0) {
    try {
      FolderEntry reserved = folder_->entryOf(*item.reservedPath(), false);
      if (isEmptyFile(entryStat(reserved.dir, reserved.name)))
        return Place{std::move(reserved), false, {}, {}, {}};
    } catch (const PathRefused&) {
    } catch (const std::system_error& e) {
      if (e.code().value() != ENOENT) throw;
    }
  }
  for (int64_t n = 1;; ++n) {
    Place at = nameFor(item, file, relPath, n);
    if (at.there) return at;
    db::RestoreItemsCompanion reservation;
    reservation.reservedPath = std::optional<std::string>(at.entry.relative());
    db::updateRestoreItem(db_, item.id(), reservation);
    if (!createExclusive(at.entry.dir, at.entry.name, 0666)) continue;
    observe(RestoreStep::reserved, item);
    return at;
  }
}

RestoreEngine::Place RestoreEngine::nameFor(const db::RestoreItemRow& item, const db::FileRow& file,
                                            const std::string& relPath, int64_t& n) {
  const int64_t size = file.sizeBytes().value_or(0);
  FolderEntry entry = folder_->entryOf(relPath, false);
  const std::string name = entry.name;
  auto [stem, extension] = sync::splitExtension(name);
  for (;; ++n) {
    haltIfStopping();
    entry.name = n == 1 ? name : stem + " (" + std::to_string(n) + ")" + extension;
    auto st = entryStat(entry.dir, entry.name);
    if (st) {
      if (S_ISREG(st->st_mode) && st->st_size == size) {
        FolderFd fd = openFileIn(entry.dir, entry.name, O_RDONLY);
        if (hashOpenFile(fd) == *file.contentHash()) {
          if (size != 0 || !reservedByOther(item, entry.relative()))
            return Place{std::move(entry), true, {}, {}, {}};
        }
      }
      continue;
    }
    if (job_.sidecars() && entryStat(entry.dir, entry.name + ".xmp")) continue;
    return Place{std::move(entry), false, {}, {}, {}};
  }
}

void RestoreEngine::reserveAhead(Batch& batch) {
  // Only small files that go alone: a large one or a shared one would wait here for its turn, and the
  // other workers would go without it.
  auto plain = [&](const Queued& queued) {
    if (!folder_ || !queued.file || queued.item.reservedPath()) return false;
    const auto& file = *queued.file;
    if (!file.metaJson() || !file.contentHash() || file.sizeBytes().value_or(0) <= 0 ||
        file.originalBytes() > kInMemoryRestoreBytes)
      return false;
    std::lock_guard lock(mutex_);
    return sharedFiles_.count(file.id()) == 0;
  };
  while (batch.ahead.size() < kReserveAhead) {
    // More than one only while the queue holds as many again for each of the other workers: a short job
    // keeps all four busy.
    if (!batch.ahead.empty()) {
      std::lock_guard lock(nextMutex_);
      if (buffer_.size() < static_cast<size_t>(kRestoreWorkers) * batch.ahead.size()) break;
    }
    auto queued = next();
    if (!queued) break;
    const bool alone = plain(*queued);
    batch.ahead.push_back({std::move(*queued), std::nullopt});
    if (!alone) break;
  }
  // Their names found first, then every reservation recorded in one call, each before its file is made.
  std::vector<Ahead*> free;
  for (auto& ahead : batch.ahead) {
    if (!plain(ahead.queued)) continue;
    try {
      checkFolder();
      folder_->entryOf(ahead.queued.item.relPath(), true);
      int64_t n = 1;
      Place at = nameFor(ahead.queued.item, *ahead.queued.file, ahead.queued.item.relPath(), n);
      if (at.there) continue;
      ahead.at = std::move(at);
      free.push_back(&ahead);
    } catch (const Halted&) {
      break;
    } catch (...) {
      // Left to its own turn, which meets the fault again and records it.
    }
  }
  auto unreserve = [&] {
    for (auto* ahead : free)
      ahead->at.reset();
  };
  if (free.empty() || stopping()) return unreserve();
  try {
    db_.call([&](db::DbContext& context) {
      context.transaction([&] {
        for (const auto* ahead : free) {
          db::RestoreItemsCompanion columns;
          columns.reservedPath = std::optional<std::string>(ahead->at->entry.relative());
          db::Condition where;
          where.sql = "\"id\" = ?";
          where.args.emplace_back(ahead->queued.item.id());
          context.update(db_.restoreItems(), columns, where);
        }
      });
    });
  } catch (...) {
    // Nothing made yet: each item reserves at its own turn, which meets the fault again and handles it.
    return unreserve();
  }
  for (auto* ahead : free) {
    bool made = false;
    try {
      made = createExclusive(ahead->at->entry.dir, ahead->at->entry.name, 0666);
    } catch (const std::system_error&) {
    }
    if (made) {
      observe(RestoreStep::reserved, ahead->queued.item);
      continue;
    }
    // The name went meanwhile, to another item or the user: this item's row must not call it its own.
    ahead->at.reset();
    try {
      db::RestoreItemsCompanion columns;
      columns.reservedPath = std::optional<std::string>();
      db::updateRestoreItem(db_, ahead->queued.item.id(), columns);
    } catch (...) {
      // Its own turn records a reservation of its own before it makes one.
    }
  }
}

bool RestoreEngine::reservedByOther(const db::RestoreItemRow& item, const std::string& relPath) {
  return db_.call([&](db::DbContext& context) {
    return !context
                .select(
                    "SELECT id FROM restore_items WHERE job_id = ? AND id != ? AND reserved_path = ? LIMIT 1",
                    {db::DbValue(job_.id()), db::DbValue(item.id()), db::DbValue(relPath)})
                .empty();
  });
}

bool RestoreEngine::copyFromSibling(const db::RestoreItemRow& item, const db::FileRow& file,
                                    const Place& at) {
  std::vector<Sibling> siblings;
  {
    std::lock_guard lock(mutex_);
    auto shared = sharedFiles_.find(item.fileId());
    if (shared == sharedFiles_.end()) return false;
    siblings = shared->second;
  }
  const int64_t size = file.sizeBytes().value_or(0);
  const std::string part = partName(file.id());
  for (const auto& sibling : siblings) {
    haltIfStopping();
    FolderFd source;
    try {
      FolderEntry entry = folder_->entryOf(sibling.path, false);
      auto st = entryStat(entry.dir, entry.name);
      if (!st || !S_ISREG(st->st_mode) || st->st_size != size) continue;
      source = openFileIn(entry.dir, entry.name, O_RDONLY);
    } catch (const PathRefused&) {
      continue;
    } catch (const std::system_error& e) {
      if (e.code().value() == ENOENT) continue;
      throw;
    }
    std::optional<std::string> digest;
    {
      FolderFd out = openFileIn(at.entry.dir, part, O_WRONLY | O_TRUNC);
      // A copy this run checked, untouched since it took its name before and after the copy, holds the
      // checked bytes: the file system copies them without a second hash.
      auto untouched = [&] {
        struct stat st {};
        return sibling.placed && ::fstat(source.get(), &st) == 0 && FileStamp::of(st) == *sibling.placed;
      };
      if (untouched() && copyInKernel(source.get(), out.get(), size, stopSignal_) && untouched()) {
        struct stat st {};
        if (::fstat(out.get(), &st) != 0) throwErrno("stat");
        if (st.st_size == size) return true;
      }
      haltIfStopping();
      if (::ftruncate(out.get(), 0) != 0) throwErrno("truncate");
      digest = copyHashed(source.get(), out.get(), size, stopSignal_);
      struct stat st {};
      if (::fstat(out.get(), &st) != 0) throwErrno("stat");
      if (st.st_size != size) digest.reset();
    }
    haltIfStopping();
    if (digest == *file.contentHash()) return true;
    removeEntry(at.entry.dir, part);
    createExclusive(at.entry.dir, part, 0600);
  }
  return false;
}

bool RestoreEngine::checkPart(const Place& at, const db::FileRow& file) {
  if (at.writtenAs) {
    // Its bytes were checked before they were written: unless something wrote to the file since, it
    // holds them. Any write moves the change time.
    auto st = entryStat(at.entry.dir, at.part);
    if (st && S_ISREG(st->st_mode) && FileStamp::of(*st) == *at.writtenAs) return true;
  }
  FolderFd fd = openFileIn(at.entry.dir, partName(file.id()), O_RDONLY);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throwErrno("stat");
  if (st.st_size != file.sizeBytes().value_or(0)) return false;
  // Synced by the caller before it takes its name (after a power cut a file the row calls restored is
  // whole), once the read-back has overlapped the writeback already started.
  return hashOpenFile(fd) == *file.contentHash();
}

crypto::GuardedKey RestoreEngine::fileKey(const db::FileRow& file) {
  if (file.fileEncVersion() != 1 && file.fileEncVersion() != 2) throw Failed{RestoreFailure::version};
  try {
    return fileKeys_(file);
  } catch (const crypto::CryptoFailure&) {
    throw Failed{RestoreFailure::noKey};
  }
}

void RestoreEngine::download(const db::RestoreItemRow& item, const db::FileRow& file, Place& at) {
  crypto::GuardedKey key = fileKey(file);
  const std::string partPath = RestoreFolder::pathIn(at.entry.dir, partName(file.id()));
  observe(RestoreStep::downloading, item);
  for (int attempt = 1;; ++attempt) {
    try {
      if (file.originalBytes() <= kInMemoryRestoreBytes)
        fetchInMemory(item, file, at, key);
      else
        fetch(item, file, partPath, key);
      std::lock_guard lock(mutex_);
      networkFailuresInRow_ = 0;
      return;
    } catch (const library::DownloadCancelled&) {
      throw Halted{};
    } catch (const Cancelled&) {
      throw Halted{};
    } catch (const storage::StoreException& e) {
      if (attempt > 1 || !e.retryable()) throw;
    }
    dropInFlight(item.id());
    clock_.sleepFor(std::chrono::milliseconds(1000), &stopSignal_);
    haltIfStopping();
  }
}

// A small original whole in memory: one read of the object and one write, on the worker's own thread (a
// streamed download starts three threads of its own, which for a small file cost more than its bytes).
void RestoreEngine::fetchInMemory(const db::RestoreItemRow& item, const db::FileRow& file, Place& at,
                                  const crypto::GuardedKey& key) {
  const int64_t stored = std::max<int64_t>(file.originalBytes(), 0);
  const std::string objectKey = "files/" + file.id() + "/original";
  Bytes object;
  size_t filled = 0;
  if (stored <= kWholeGetRestoreBytes) {
    // One buffered GET on this thread: a stream hands the body over from a transfer thread of its own,
    // which costs a small file two thread switches and a copy of its bytes. A stop waits for it.
    object = store_.get(objectKey);
    filled = object.size();
    haltIfStopping();
    setInFlight(item.id(), filled >= static_cast<size_t>(stored) ? item.sizeBytes() : 0);
  } else {
    object.resize(static_cast<size_t>(stored));
    auto body = store_.openRead(objectKey);
    for (;;) {
      if (stopping()) {
        body->cancel();
        throw Halted{};
      }
      // One byte more than recorded tells a longer object from one of the recorded length.
      if (filled == object.size()) object.resize(object.size() + 65'536);
      const size_t got = body->readInto({object.data() + filled, object.size() - filled});
      if (got == 0) break;
      filled += got;
      setInFlight(item.id(), static_cast<int64_t>(static_cast<__int128>(item.sizeBytes()) *
                                                  static_cast<int64_t>(std::min<size_t>(filled, stored)) /
                                                  std::max<int64_t>(stored, 1)));
    }
  }
  object.resize(filled);
  const Bytes plain = file.fileEncVersion() == 2 ? crypto::decryptChunked(object, key)
                                                 : crypto::StreamCrypto::decrypt(object, key);
  object = Bytes();
  // The content check on the bytes in hand, in the same pass as their decryption: a file that fails it
  // is never written.
  ContentHasher hasher;
  hasher.update(ByteView(plain.data(), plain.size()));
  if (static_cast<int64_t>(plain.size()) != file.sizeBytes().value_or(0) ||
      hasher.finish() != *file.contentHash())
    throw Failed{RestoreFailure::mismatch};
  haltIfStopping();
  FolderFd out = openFileIn(at.entry.dir, at.part, O_WRONLY | O_TRUNC);
  writeAll(out, ByteView(plain.data(), plain.size()));
  // Its writeback starts now and runs while the next file downloads.
  (void)::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  struct stat st {};
  if (::fstat(out.get(), &st) != 0) throwErrno("stat");
  at.writtenAs = FileStamp::of(st);
}

void RestoreEngine::fetch(const db::RestoreItemRow& item, const db::FileRow& file,
                          const std::string& partPath, const crypto::GuardedKey& key) {
  const std::string objectKey = "files/" + file.id() + "/original";
  const int64_t size = item.sizeBytes();
  library::OriginalDownload job{
      .store = store_,
      .objectKey = objectKey,
      .destination = partPath,
      .fileKey = key,
      .cancel = stopSignal_,
      .onProgress =
          [this, &item, size](int64_t done, int64_t all) {
            if (all > 0)
              setInFlight(item.id(), static_cast<int64_t>(static_cast<__int128>(size) * done / all));
          },
      .clock = clock_,
  };
  if (file.fileEncVersion() == 2 && file.originalBytes() >= kRangedRestoreBytes) {
    Bytes header = store_.get(objectKey, 0, 23);
    haltIfStopping();
    library::downloadRanged(job, file.originalBytes(), header, rangeSlots_);
  } else {
    library::downloadWhole(job, static_cast<int>(file.fileEncVersion()), file.originalBytes());
  }
}

void RestoreEngine::checkFolder() const {
  // A folder re-made at the target's path (a disk plugged in again) is not the one this run writes to.
  if (!folder_->stillThere()) throw std::system_error(ENOENT, std::generic_category(), "target folder");
}

void RestoreEngine::placePart(Place& at, Batch& batch, int64_t owner, bool keepSpare) {
  checkFolder();
  const int dir = at.entry.dir.get();
  // The written file takes the reservation's mode, which the umask already shaped.
  auto reservation = entryStat(at.entry.dir, at.entry.name);
  if (!isEmptyFile(reservation)) {
    // A reservation gone with its whole folder is a vanished target, not a file that took the name.
    checkFolder();
    throw Failed{RestoreFailure::write};
  }
  if (::fchmodat(dir, at.part.c_str(), reservation->st_mode & 07777, 0) != 0) throwErrno("mode");
  const auto before = entryStat(at.entry.dir, at.part);
  // The name moves the change time and nothing else: a placed file whose inode, size and modification time
  // are as they were under the hidden name has had nothing written to it.
  auto stampPlaced = [&] {
    auto after = entryStat(at.entry.dir, at.entry.name);
    if (before && after && after->st_ino == before->st_ino && after->st_size == before->st_size &&
        after->st_mtim.tv_sec == before->st_mtim.tv_sec && after->st_mtim.tv_nsec == before->st_mtim.tv_nsec)
      at.placedAs = FileStamp::of(*after);
  };
  if (::renameat2(dir, at.part.c_str(), dir, at.entry.name.c_str(), RENAME_EXCHANGE) == 0) {
    // The reservation now lies under the hidden name: it must still be empty, or what came into it
    // meanwhile goes back under its name and this item fails.
    if (isEmptyFile(entryStat(at.entry.dir, at.part))) {
      FolderFd spareDir(keepSpare ? ::fcntl(dir, F_DUPFD_CLOEXEC, 0) : -1);
      if (spareDir)
        batch.spares.push_back(Spare{std::move(spareDir), at.part, owner});
      else
        removeEntry(at.entry.dir, at.part);
    } else {
      if (::renameat2(dir, at.part.c_str(), dir, at.entry.name.c_str(), RENAME_EXCHANGE) != 0)
        throwErrno("swap back");
      throw Failed{RestoreFailure::write};
    }
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // A file system that cannot swap (vfat, exFAT): check, then rename over the reservation.
    if (!isEmptyFile(entryStat(at.entry.dir, at.entry.name))) {
      checkFolder();
      throw Failed{RestoreFailure::write};
    }
    if (::renameat(dir, at.part.c_str(), dir, at.entry.name.c_str()) != 0) throwErrno("rename");
  } else {
    throwErrno("exchange");
  }
  stampPlaced();
  // The folder is synced with the others of the worker's batch, before the row is written.
}

void RestoreEngine::setCaptureTime(const Place& at, const db::FileRow& file) {
  if (!file.captureMs()) return;
  const int64_t ms = *file.captureMs();
  if (ms > 8'640'000'000'000'000 || ms < -8'640'000'000'000'000) {
    restoreLog(LogLevel::warning, "capture time out of range");
    return;
  }
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(rest * 1'000'000);
  if (::utimensat(at.entry.dir.get(), partName(file.id()).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    restoreLog(LogLevel::warning, "capture time not set, errno " + std::to_string(errno));
}

bool RestoreEngine::writeSidecar(const db::RestoreItemRow& item, const Place& at, const db::FileRow& file) {
  if (!job_.sidecars() || !isMediaKind(file.kind())) return false;
  const std::string name = at.entry.name + ".xmp";
  try {
    if (entryStat(at.entry.dir, name)) return false;
    std::string text;
    try {
      auto meta = parseJson(file.metaJson().value_or(""));
      if (!meta || !meta->is_object()) throw std::invalid_argument("metadata is not an object");
      text = Sidecar::xmpFor(media::MediaMetadata::fromJson(*meta));
    } catch (const std::system_error&) {
      throw;
    } catch (const std::exception&) {
      restoreLog(LogLevel::warning, "sidecar not written, metadata unreadable");
      return true;
    }
    // Written whole under a hidden name, then given its own name only if that is still free, so a
    // sidecar that came meanwhile stays as it is and a cut write leaves no half sidecar.
    const std::string part = "." + partName(file.id()).substr(1) + ".xmp";
    removeEntry(at.entry.dir, part);
    {
      FolderFd fd(::openat(at.entry.dir.get(), part.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (!fd) throwErrno("create sidecar");
      observe(RestoreStep::sidecar, item);
      writeAll(fd, text);
      syncFd(fd);
    }
    if (::renameat2(at.entry.dir.get(), part.c_str(), at.entry.dir.get(), name.c_str(), RENAME_NOREPLACE) !=
        0) {
      int number = errno;
      if (number == EEXIST) {
        removeEntry(at.entry.dir, part);
        return false;
      }
      if (number != EINVAL && number != ENOSYS) {
        removeEntry(at.entry.dir, part);
        errno = number;
        throwErrno("place sidecar");
      }
      // A file system without the flag: a hard link fails as well when the name is taken.
      int linked = ::linkat(at.entry.dir.get(), part.c_str(), at.entry.dir.get(), name.c_str(), 0);
      int linkErrno = errno;
      removeEntry(at.entry.dir, part);
      if (linked != 0 && linkErrno != EEXIST) {
        errno = linkErrno;
        throwErrno("place sidecar");
      }
    }
    // Its folder is synced with the file's, before the row.
    return false;
  } catch (const std::system_error& e) {
    restoreLog(LogLevel::warning, "sidecar not written, errno " + std::to_string(e.code().value()));
    return true;
  }
}

void RestoreEngine::verify(const db::RestoreItemRow& item, const db::FileRow& file) {
  if (!file.metaJson() || !file.contentHash()) throw Failed{RestoreFailure::noKey};
  crypto::GuardedKey key = fileKey(file);
  auto stream = store_.openRead("files/" + file.id() + "/original");
  const int64_t size = file.sizeBytes().value_or(0);
  ReadBackDigest digest;
  try {
    digest = readBack([&](std::span<uint8_t> out) { return stream->readInto(out); }, key,
                      static_cast<int>(file.fileEncVersion()),
                      [&] {
                        if (stopping()) {
                          stream->cancel();
                          throw Halted{};
                        }
                      },
                      [&](int64_t plain) { setInFlight(item.id(), std::min(plain, size)); });
  } catch (const Halted&) {
    throw;
  }
  if (digest.contentHash != *file.contentHash() || digest.plainBytes != size)
    throw Failed{RestoreFailure::mismatch};
}

void RestoreEngine::finish(const db::RestoreItemRow& item, const char* status,
                           std::optional<std::string> finalPath, bool sidecarMissing) {
  db::RestoreItemsCompanion columns;
  columns.status = std::string(status);
  columns.reason = std::optional<std::string>();
  columns.reservedPath = std::optional<std::string>();
  columns.finalPath = std::move(finalPath);
  columns.sidecarMissing = sidecarMissing;
  db::updateRestoreItem(db_, item.id(), columns);
  {
    std::lock_guard lock(mutex_);
    finishedBytes_ += item.sizeBytes();
    inFlight_.erase(item.id());
  }
  std::string_view s = status;
  if (s == db::restore_status::restored)
    ++restored_;
  else if (s == db::restore_status::there)
    ++there_;
  else
    ++gone_;
}

void RestoreEngine::fail(const db::RestoreItemRow& item, RestoreFailure kind) {
  cleanUp(item);
  db::RestoreItemsCompanion columns;
  columns.status = std::string(db::restore_status::failed);
  columns.reason = std::optional<std::string>(restoreFailureName(kind));
  db::updateRestoreItem(db_, item.id(), columns);
  ++failed_;
  observe(RestoreStep::failed, item);
}

void RestoreEngine::cleanUp(const db::RestoreItemRow& item) {
  if (!folder_) return;
  try {
    try {
      FolderEntry entry = folder_->entryOf(item.relPath(), false);
      removeEntry(entry.dir, partName(item.fileId()));
    } catch (const PathRefused&) {
    }
    auto rows = db_.call([&](db::DbContext& context) {
      return context.select("SELECT reserved_path FROM restore_items WHERE id = ?", {db::DbValue(item.id())});
    });
    if (rows.empty() || db::isNull(rows.front()["reserved_path"])) return;
    try {
      FolderEntry reserved = folder_->entryOf(db::convertText(rows.front()["reserved_path"]), false);
      removeIfEmpty(reserved.dir, reserved.name);
    } catch (const PathRefused&) {
    }
    db::RestoreItemsCompanion columns;
    columns.reservedPath = std::optional<std::string>();
    db::updateRestoreItem(db_, item.id(), columns);
  } catch (const std::system_error& e) {
    restoreLog(LogLevel::warning, "restore cleanup failed, errno " + std::to_string(e.code().value()));
  }
}

std::optional<RestoreStop> RestoreEngine::stopReasonFor(const std::exception_ptr& error) const {
  int number = errnoOf(error);
  if (number == ENOSPC || number == EDQUOT) return RestoreStop::disk;
  try {
    std::rethrow_exception(error);
  } catch (const db::DbError& e) {
    if (std::string(e.what()).find("disk is full") != std::string::npos) return RestoreStop::disk;
  } catch (...) {
  }
  if (isFileSystemError(error) && folder_ && !folder_->stillThere()) return RestoreStop::target;
  return std::nullopt;
}

void RestoreEngine::setInFlight(int64_t itemId, int64_t bytes) {
  std::lock_guard lock(mutex_);
  inFlight_[itemId] = bytes;
}

void RestoreEngine::dropInFlight(int64_t itemId) {
  std::lock_guard lock(mutex_);
  inFlight_.erase(itemId);
}

}  // namespace ombrel::restore
