/*
 * Turns a list of library ids into plain files in a private folder and passes their paths to the
 * host over a method channel, for the clipboard or a share menu. A request runs through handOff:
 * start() replaces the running job and may ask the user, plan() lists what to write, prepare()
 * writes it with several coroutines, a lone video may go through trimmedCopy, and then the host is
 * called. The steps share one Job, and current_ points to the newest. Cancelling sets a flag on
 * the Job, so code that resumes after a co_await has to look at that flag before it goes on.
 * Blocking file work is mostly sent through onWorker, and the prepared folder outlives the job
 * when the host accepts the files.
 */
#include "features/library/actions/photo_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <typeinfo>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/file_error_text.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core_media/src/jpeg_strip.h"
#include "core_media/src/motion_photo.h"
#include "features/library/actions/drag_out.h"
#include "features/library/actions/edited_render.h"
#include "features/library/actions/file_bytes.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/local_names.h"
#include "features/library/fetcher/pending_media_fetcher.h"
#include "features/library/originals/opened_folder.h"
#include "features/library/originals/original_cache.h"
#include "features/library/originals/original_download.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

const ScopedLog kHandoffLog("handoff");
// Number of coroutines that prepare files side by side. They share the Job without a lock, so they
// must resume on one thread.
constexpr int kHandoffWorkers = 4;
constexpr int64_t kMotionChunk = 1 << 20;
constexpr auto kOldHandoffFolder = std::chrono::hours(1);

// Yields the dynamic type's name and leaves out what(), which for a filesystem_error can contain
// file paths. The log lines built from it therefore show the kind of failure but not the file.
std::string handoffTypeName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return "unknown";
  }
}

bool isImage(const std::string& mime) {
  return mime.starts_with("image/");
}

// A new file of `bytes` at a free name near `target`; nothing is left of it on failure.
fs::path writeNew(const fs::path& target, const Bytes& bytes) {
  // The name found may differ from `target`, so callers must take the file name from the returned
  // path.
  const fs::path path = createFreeFile(target);
  try {
    writeFileBytes(path, bytes, false, true);
  } catch (...) {
    removeQuietly(path);
    throw;
  }
  return path;
}

// Holds the whole file in memory and blocks, so it belongs on a worker. An empty file gives empty
// Bytes; one that can't be opened throws.
Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fs::filesystem_error("could not open", path, std::make_error_code(std::errc::io_error));
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw fs::filesystem_error("could not read", path, std::make_error_code(std::errc::io_error));
  return bytes;
}

// Hand-off folders over an hour old go, but the kept one. Links are removed as links.
void sweepOldHandoffFolders(const fs::path& opened, const std::optional<fs::path>& kept) {
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop just
  // ends, and the hand-off that called the sweep goes on.
  std::error_code error;
  const auto limit = fs::file_time_type::clock::now() - kOldHandoffFolder;
  for (auto it = fs::directory_iterator(opened, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path path = it->path();
    // The prefix must match the one prepare() gives its folders. `kept` is compared as a path, not
    // as a file on disk, so it has to be spelled the way `opened` is.
    if (!path.filename().string().starts_with("handoff-") || (kept && path == *kept)) continue;
    std::error_code statError;
    // is_directory follows links, so the second test is what passes over a link that points to a
    // directory.
    if (!it->is_directory(statError) || it->is_symlink(statError)) continue;
    const auto changed = fs::last_write_time(path, statError);
    // With an hour's limit at 12:00, a folder last changed at 10:59 goes and one changed at 11:01
    // stays. If the time can't be read, the folder stays.
    if (!statError && changed < limit) removeQuietly(path);
  }
}

}  // namespace

const HandoffTexts& handoffTexts(HandoffPurpose purpose) {
  static const HandoffTexts copyTexts{"Copy", "Copying", "Copied", "copy"};
  static const HandoffTexts shareTexts{"Share", "Preparing", "Shared", "share"};
  return purpose == HandoffPurpose::copy ? copyTexts : shareTexts;
}

// The lifetimes in the text rest on behaviour elsewhere: handOff deletes the previous copy's
// folder after a new copy, while shared folders go by age in the sweep. Change these words
// together with that behaviour.
ActionQuestion largeHandoffQuestion(HandoffPurpose purpose, size_t count, int64_t bytes) {
  const auto& texts = handoffTexts(purpose);
  const std::string lifetime = purpose == HandoffPurpose::copy ? "until your next copy, an hour after a lock"
                                                               : "for about an hour, 5 minutes after a lock";
  return {
      texts.action + " " + std::to_string(count) + " items?",
      "That is " + formatBytes(bytes) +
          ". What is not on this device yet gets downloaded first. The decrypted copies stay in the app's "
          "cache " +
          lifetime + ", or until you restart the app, whichever comes first.",
      texts.action, "Cancel"};
}

std::string commonMimeType(const std::vector<std::string>& types) {
  std::set<std::string> all(types.begin(), types.end());
  if (all.size() == 1) return *all.begin();
  std::set<std::string> majors;
  for (const auto& type : all)
    majors.insert(type.substr(0, type.find('/')));
  if (majors.size() == 1) return *majors.begin() + "/*";
  return "*/*";
}

bool copyWithoutMotion(const fs::path& source, const fs::path& target) {
  const auto motion = media::MotionPhotoReader::readFile(source);
  // With no motion part found, the file is copied whole and the steps below are skipped.
  if (!motion) {
    copyOver(source, target);
    return false;
  }
  std::vector<int64_t> flags;
  // For the heif format the list stays empty, so the still's bytes go out unchanged.
  if (motion->format != media::MotionPhotoFormat::heif) flags = media::motionFlagOffsets(source);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw fs::filesystem_error("copy failed", source, std::error_code(errno, std::generic_category()));
  // Without O_CREAT the target must already exist, and O_NOFOLLOW makes the open fail if its last
  // component is a link.
  const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) {
    // Saved first because close() may overwrite errno.
    const int error = errno;
    ::close(in);
    throw fs::filesystem_error("copy failed", target, std::error_code(error, std::generic_category()));
  }
  // The buffer is no larger than the still and at least one byte: a 300,000-byte still gets
  // 300,000 bytes, a 5,000,000-byte one gets 1,048,576.
  std::vector<char> chunk(
      static_cast<size_t>(std::min<int64_t>(kMotionChunk, std::max<int64_t>(motion->still, 1))));
  int64_t done = 0;
  std::error_code failure;
  // Copying stops at `still`, the length of the photo part, so what follows it in the source isn't
  // read here. A read may return less than asked, which is why `done` grows by `got` and not by
  // the chunk size.
  while (done < motion->still && !failure) {
    const ssize_t got =
        ::read(in, chunk.data(), size_t(std::min<int64_t>(int64_t(chunk.size()), motion->still - done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = std::error_code(errno, std::generic_category());
      break;
    }
    // End of file before `still` bytes means the source shrank after it was examined. Both
    // descriptors are closed by hand because nothing else owns them.
    if (got == 0) {
      ::close(in);
      ::close(out);
      throw fs::filesystem_error("file got shorter", source, std::make_error_code(std::errc::io_error));
    }
    // Flag offsets count from the start of the file, so they are shifted into the current chunk:
    // with done at 1,048,576, a flag at 1,048,580 is chunk[4]. One byte replaces another, so no
    // later byte moves.
    for (int64_t flag : flags)
      if (flag >= done && flag < done + got) chunk[size_t(flag - done)] = '0';
    // write() may take part of the data, so the rest is offered again. An interrupted call is
    // simply repeated; another error ends both loops through `failure`.
    for (ssize_t written = 0; written < got && !failure;) {
      const ssize_t step = ::write(out, chunk.data() + written, size_t(got - written));
      if (step < 0 && errno != EINTR) failure = std::error_code(errno, std::generic_category());
      if (step > 0) written += step;
    }
    done += got;
  }
  // Some write errors show up only at fsync or close, so both results count. The first failure is
  // the one reported. After a throw the target may be partly written, and the caller has to remove
  // it.
  if (!failure && ::fsync(out) != 0) failure = std::error_code(errno, std::generic_category());
  ::close(in);
  if (::close(out) != 0 && !failure) failure = std::error_code(errno, std::generic_category());
  if (failure) throw fs::filesystem_error("copy failed", source, target, failure);
  return true;
}

// One file to hand over. A non-null `fallback` marks a smaller copy, and prepareOne and
// writeFromOriginal choose their path by it.
struct PhotoHandoff::Item {
  std::string id;
  // Relative to the job's folder. It starts as the planned name and is replaced by the name really
  // written, which can be "trimmed/clip.mp4" after a trim.
  std::string name;
  std::string mime;
  // A 1600-pixel copy's way back to the original when there is no such copy.
  std::shared_ptr<Item> fallback;
  // Quarter turns to bake into a 1600-pixel copy.
  int turns = 0;
  // The photo's edit goes out rendered.
  bool edited = false;
  // What a render reads: the edit, the turns, the size and the camera facts.
  std::shared_ptr<const sync::db::FileDetails> details;
};

// The state of one hand-off, shared by its coroutines through shared_ptr. The toast's callbacks
// hold it weakly.
struct PhotoHandoff::Job {
  HandoffPurpose purpose = HandoffPurpose::copy;
  HandoffRequest request;
  // Becomes null when the QObject is destroyed, so it is tested before a question or the trim
  // screen is shown.
  QPointer<QObject> context;
  // Ids whose originals are being fetched or copied right now; cancel() withdraws these.
  std::set<std::string> fetching;
  std::vector<Item> items;
  std::optional<fs::path> folder;
  std::shared_ptr<ProgressToast> progress;
  // Goes from false to true once and isn't reset; a restart uses a new Job.
  bool cancelled = false;
  // Files finished, failed ones included.
  size_t done = 0;
  // Download progress from 0 to 1. The label uses it for a single item; with several items it
  // shows a count instead.
  std::optional<double> fraction;
  size_t next = 0;
  // Has the same indexes as `items`; an empty slot is a file that failed or wasn't reached.
  std::vector<std::optional<Item>> written;
  std::exception_ptr firstError;
  bool anySmaller = false;
};

PhotoHandoff::PhotoHandoff(ChannelRegistry& channels, PhotoHandoffParts parts)
    : channels_(channels),
      channel_(channels, channelName("handoff"), ChannelSide::App),
      parts_(std::move(parts)) {}

// cancel() needs shared_from_this, which throws once destruction has begun, so the flag, the toast
// and the folder are handled directly here.
PhotoHandoff::~PhotoHandoff() {
  if (current_) {
    current_->cancelled = true;
    dropProgress(current_);
    if (current_->folder) removeQuietly(*current_->folder);
  }
}

QCoro::Task<> PhotoHandoff::copy(QObject* context, HandoffRequest request) {
  return handOff(HandoffPurpose::copy, context, std::move(request), std::nullopt);
}

QCoro::Task<> PhotoHandoff::copyFiles(QObject* context, std::vector<std::string> ids, bool hidden,
                                      bool smaller) {
  return handOff(HandoffPurpose::copy, context, HandoffRequest{std::move(ids), hidden, false, smaller},
                 std::nullopt);
}

QCoro::Task<> PhotoHandoff::share(QObject* context, HandoffRequest request,
                                  std::optional<std::pair<double, double>> at) {
  return handOff(HandoffPurpose::share, context, std::move(request), at);
}

QCoro::Task<> PhotoHandoff::cancelCurrent() {
  auto self = shared_from_this();
  // Emptying current_ before the first co_await makes busy() false at once and lets a new hand-off
  // start without meeting this job.
  auto job = std::exchange(current_, nullptr);
  auto stopping = cancel(job);
  co_await std::move(stopping);
}

void PhotoHandoff::clearCurrent(const std::shared_ptr<Job>& job) {
  // A replaced job may finish late; the comparison keeps it from clearing its successor.
  if (current_ == job) current_.reset();
}

// A null result means there is nothing further for the caller to do: the request was ignored,
// refused, declined or cancelled, and a message that was due has been shown.
QCoro::Task<std::shared_ptr<PhotoHandoff::Job>> PhotoHandoff::start(HandoffPurpose purpose, QObject* context,
                                                                    HandoffRequest request) {
  auto self = shared_from_this();
  if (request.ids.empty() || !context) co_return std::shared_ptr<Job>();
  // A second press with the same request leaves the running job alone. The ids are compared in
  // order, so the same files in another order count as a new request.
  if (current_ && current_->purpose == purpose && current_->request == request)
    co_return std::shared_ptr<Job>();
  const auto& texts = handoffTexts(purpose);
  // Without an isHiddenOpen callback, hidden items count as closed and the request is refused.
  if (request.hidden && !(parts_.isHiddenOpen && parts_.isHiddenOpen())) {
    if (parts_.notices) parts_.notices->toast("Open Hidden again to " + texts.verb + " this.", false);
    co_return std::shared_ptr<Job>();
  }
  auto job = std::make_shared<Job>();
  job->purpose = purpose;
  job->request = std::move(request);
  job->context = context;
  // The new job becomes current before the old one's cancellation is awaited. Yet another start
  // during that wait then finds this job and cancels it, which the check after the wait notices.
  auto previous = std::exchange(current_, job);
  auto stopping = cancel(previous);
  co_await std::move(stopping);
  if (job->cancelled) co_return std::shared_ptr<Job>();
  showProgress(job, false);
  auto planning = plan(job);
  auto total = co_await std::move(planning);
  // plan() also gives no total when cancelled, so the flag is tested first; otherwise a cancel
  // would show a failure toast.
  if (job->cancelled) co_return std::shared_ptr<Job>();
  if (!total) {
    reportFailure(job, "Could not " + texts.verb + " this.");
    co_return std::shared_ptr<Job>();
  }
  const bool photos =
      std::any_of(job->items.begin(), job->items.end(), [](const Item& item) { return isImage(item.mime); });
  if (!job->request.smaller && photos) showProgress(job, true);
  // Both limits are inclusive: 50 files of exactly 1 GiB go without a question, 51 small ones ask.
  // Smaller copies add nothing to the total, so for them the count decides.
  if (job->request.ids.size() <= kHandoffAskCount && *total <= kHandoffAskBytes) co_return job;
  dropProgress(job);
  // A missing question part or a destroyed context counts as a "no".
  bool confirmed = false;
  if (job->context && parts_.question) {
    auto asking = parts_.question->confirm(job->context,
                                           largeHandoffQuestion(purpose, job->request.ids.size(), *total));
    confirmed = co_await std::move(asking);
  }
  if (!confirmed || job->cancelled) {
    clearCurrent(job);
    co_return std::shared_ptr<Job>();
  }
  showProgress(job, false);
  co_return job;
}

// Turns ids into Items and adds up the sizes of those that go out from the original. An id whose
// lookup fails or finds nothing is skipped; the plan fails only if no item is left or the job is
// cancelled.
QCoro::Task<std::optional<int64_t>> PhotoHandoff::plan(std::shared_ptr<Job> job) {
  auto self = shared_from_this();
  std::set<std::string> taken;
  int64_t total = 0;
  std::vector<Item> items;
  for (const auto& id : job->request.ids) {
    if (job->cancelled) co_return std::nullopt;
    std::optional<sync::db::FileDetails> details;
    try {
      auto asking = parts_.repository->fileDetails(id);
      details = co_await std::move(asking);
    } catch (...) {
      kHandoffLog.w("no details for a copy: " + handoffTypeName(std::current_exception()));
      continue;
    }
    if (!details) continue;
    const bool withEdit = isEditedPhoto(*details);
    const std::string stem = fs::path(safeLocalName(details->fileName)).stem().string();
    auto facts = std::make_shared<const sync::db::FileDetails>(*details);
    if (!withEdit || job->request.original) {
      // This item carries no details, which leads writeFromOriginal to its byte copy without a
      // render.
      Item base{id, uniqueExportName(details->fileName, taken), details->mime, nullptr, 0, false, nullptr};
      if (job->request.smaller && isImage(details->mime)) {
        // The original asked for: its pixels as they are stored, without the edit or the turns.
        auto plain = std::make_shared<sync::db::FileDetails>(*details);
        // With the flag cleared too, writeFromOriginal doesn't refuse this item with
        // EditedPhotoUnavailable when it has to fall back to the original.
        plain->edit.reset();
        plain->editFromNewerVersion = false;
        // The turns are brought into 0 to 3 even when negative: -1 gives (-1 + 4) % 4 = 3, and 5
        // gives 1.
        Item smaller{id,
                     uniqueExportName(stem + ".jpg", taken),
                     "image/jpeg",
                     std::make_shared<Item>(base),
                     job->request.original ? 0 : int(((details->quarterTurns % 4) + 4) % 4),
                     false,
                     plain};
        items.push_back(std::move(smaller));
        job->anySmaller = true;
      } else {
        items.push_back(std::move(base));
        total += details->sizeBytes;
      }
      continue;
    }
    // Masking with 3 gives the same 0 to 3 range as the modulo above: -1 becomes 3.
    Item rendered{id,      uniqueExportName(stem + ".jpg", taken), "image/jpeg",
                  nullptr, int(details->quarterTurns & 3),         true,
                  facts};
    if (job->request.smaller) {
      // `edited` stays true on the smaller copy, so prepareOne renders the edit into the thumbnail
      // instead of just stripping it.
      Item smaller = rendered;
      smaller.fallback = std::make_shared<Item>(rendered);
      items.push_back(std::move(smaller));
      job->anySmaller = true;
    } else {
      items.push_back(std::move(rendered));
      total += details->sizeBytes;
    }
  }
  if (items.empty()) co_return std::nullopt;
  // Set once the list is complete. Until then the toast sees no items and shows the plain
  // "Copying..." or "Preparing...".
  job->items = std::move(items);
  co_return total;
}

QCoro::Task<> PhotoHandoff::prepare(std::shared_ptr<Job> job) {
  auto self = shared_from_this();
  const fs::path opened = openedFolder(parts_.cacheDir);
  // Read before the worker starts, so the sweep gets a copy and doesn't touch the sweeper from
  // another thread.
  const std::optional<fs::path> kept = parts_.sweeper ? parts_.sweeper->keptCopyFolder() : std::nullopt;
  auto making = onWorker([opened, kept] {
    fs::create_directories(opened);
    sweepOldHandoffFolders(opened, kept);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    fs::path folder = opened / ("handoff-" + std::to_string(micros.count()));
    // mkdir fails with EEXIST if the name is taken, so a folder that already exists is not reused.
    // The number then goes up by one, from the base to base + 100, before giving up; other errors
    // throw at once. Mode 0700 shuts out other users.
    for (int i = 1; ::mkdir(folder.c_str(), 0700) != 0; ++i) {
      if (errno != EEXIST || i > 100)
        throw fs::filesystem_error("no hand-off folder", folder,
                                   std::error_code(errno, std::generic_category()));
      folder = opened / ("handoff-" + std::to_string(micros.count() + i));
    }
    return folder;
  });
  job->folder = co_await std::move(making);
  // Must be sized before the workers start, since they write by index.
  job->written.assign(job->items.size(), std::nullopt);
  std::vector<QCoro::Task<>> workers;
  // QCoro tasks begin running when called, so the workers are under way before the first is
  // awaited below.
  for (int i = 0; i < kHandoffWorkers; ++i)
    workers.push_back(prepareWorker(job));
  for (auto& worker : workers)
    co_await std::move(worker);
}

QCoro::Task<> PhotoHandoff::prepareWorker(std::shared_ptr<Job> job) {
  auto self = shared_from_this();
  while (!job->cancelled && job->next < job->items.size()) {
    // The index is claimed with no co_await between test and increment, so two workers can't take
    // the same item.
    const size_t index = job->next++;
    try {
      auto writing = prepareOne(job, job->items[index]);
      job->written[index] = co_await std::move(writing);
    } catch (const DownloadCancelled&) {
      // Not logged, and stored as an error only if the job itself still runs; a cancelled job has
      // nothing to report.
      if (!job->cancelled && !job->firstError) job->firstError = std::make_exception_ptr(DownloadCancelled());
    } catch (...) {
      kHandoffLog.w("one file could not be prepared: " + handoffTypeName(std::current_exception()));
      // The loop goes on after a failure, so one bad file doesn't stop the rest. The first error
      // is kept for the closing message.
      if (!job->firstError) job->firstError = std::current_exception();
    }
    ++job->done;
  }
}

QCoro::Task<PhotoHandoff::Item> PhotoHandoff::prepareOne(std::shared_ptr<Job> job, Item item) {
  auto self = shared_from_this();
  if (!item.fallback) {
    auto writing = writeFromOriginal(job, std::move(item));
    co_return co_await std::move(writing);
  }
  auto fetching = parts_.fetcher->largeThumbnail(item.id);
  std::optional<Bytes> thumb = co_await std::move(fetching);
  if (!thumb) {
    // No smaller copy to start from: one is made from the original's pixels, never its bytes.
    auto writing = writeFromOriginal(job, std::move(item));
    co_return co_await std::move(writing);
  }
  // Nothing has been written for this item, though it is returned as if it had; handOff drops the
  // results of a cancelled job.
  if (job->cancelled) co_return item;
  Bytes out;
  // An edit or a rotation needs a render. Otherwise the thumbnail only loses its metadata, and one
  // that can't be processed fails this file.
  if (item.edited || item.turns != 0) {
    auto rendering = renderSmallerCopy(std::move(*thumb), *item.details, item.turns);
    out = co_await std::move(rendering);
  } else {
    auto cleaning = onWorker([bytes = std::move(*thumb)] {
      auto clean = media::jpegWithoutMetadata(ByteView(bytes.data(), bytes.size()));
      if (!clean) throw std::runtime_error("the smaller copy does not decode");
      return std::move(*clean);
    });
    out = co_await std::move(cleaning);
  }
  auto writing =
      onWorker([out = std::move(out), target = *job->folder / item.name] { return writeNew(target, out); });
  item.name = (co_await std::move(writing)).filename().string();
  co_return item;
}

QCoro::Task<PhotoHandoff::Item> PhotoHandoff::writeFromOriginal(std::shared_ptr<Job> job, Item item) {
  auto self = shared_from_this();
  // Thrown before the original is held, so there is nothing to release.
  if (item.details && item.details->editFromNewerVersion) throw EditedPhotoUnavailable();
  auto fetcher = parts_.fetcher;
  // From here to the matching release and erase below, errors are caught and kept in `failure`;
  // leaving early would keep the original held and the id listed.
  job->fetching.insert(item.id);
  fetcher->holdOriginal(item.id);
  std::exception_ptr failure;
  bool fetched = false;
  try {
    fs::path original;
    std::weak_ptr<Job> weakJob = job;
    for (int attempt = 1;; ++attempt) {
      try {
        // The weak pointer lets the job go even if the fetcher keeps this callback. An unknown
        // total of 0 is skipped, avoiding a division by zero.
        auto fetch = fetcher->original(item.id, [weakJob](int64_t received, int64_t total) {
          if (auto live = weakJob.lock(); live && total > 0)
            live->fraction = double(received) / double(total);
        });
        original = co_await std::move(fetch);
        fetched = true;
        break;
      } catch (const DownloadCancelled&) {
        // cancel() sets the flag before it withdraws downloads, so a cancellation seen with the
        // flag unset isn't this job's own. It is retried, up to three attempts in total.
        if (attempt >= 3 || job->cancelled) throw;
      }
    }
    if (!job->cancelled && (item.fallback || item.edited)) {
      Bytes out;
      // Tested before `edited` because a smaller edited photo has both set and must come out
      // small.
      if (item.fallback) {
        auto reading = onWorker([original] { return readAll(original); });
        auto rendering = renderSmallerCopy(co_await std::move(reading), *item.details, item.turns);
        out = co_await std::move(rendering);
      } else {
        auto rendering = renderEditedOriginal(original, *item.details);
        out = co_await std::move(rendering);
      }
      auto writing = onWorker(
          [out = std::move(out), target = *job->folder / item.name] { return writeNew(target, out); });
      item.name = (co_await std::move(writing)).filename().string();
    } else if (!job->cancelled) {
      auto copying = onWorker([original, target = *job->folder / item.name] {
        // copyWithoutMotion needs an existing file, which also reserves the name against the other
        // workers. A partial copy is removed before the error goes on.
        const fs::path path = createFreeFile(target);
        try {
          copyWithoutMotion(original, path);
        } catch (...) {
          removeQuietly(path);
          throw;
        }
        return path;
      });
      item.name = (co_await std::move(copying)).filename().string();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The extra release applies to a PendingMediaFetcher after a successful fetch; the hold itself
  // is given back in either case.
  if (fetched)
    if (auto* pending = dynamic_cast<PendingMediaFetcher*>(fetcher.get())) pending->release(item.id);
  fetcher->releaseOriginal(item.id);
  job->fetching.erase(item.id);
  if (failure) std::rethrow_exception(failure);
  co_return item;
}

QCoro::Task<> PhotoHandoff::cancel(std::shared_ptr<Job> job) {
  auto self = shared_from_this();
  if (!job || job->cancelled) co_return;
  // Set before the first co_await so that workers stop taking items and the download retry ends. A
  // second cancel returns early above.
  job->cancelled = true;
  dropProgress(job);
  // A copy, because writeFromOriginal erases ids from the job's set while this loop waits.
  const std::set<std::string> fetching = job->fetching;
  for (const auto& id : fetching) {
    // A withdrawal that fails is ignored so that the other downloads and the folder still get
    // their turn.
    try {
      auto withdrawing = parts_.fetcher->cancelOriginal(id);
      co_await std::move(withdrawing);
    } catch (...) {
    }
  }
  if (job->folder) {
    auto removing = onWorker([folder = *job->folder] { removeQuietly(folder); });
    co_await std::move(removing);
  }
}

void PhotoHandoff::showProgress(const std::shared_ptr<Job>& job, bool offerSmaller) {
  dropProgress(job);
  // The job owns the toast, so callbacks holding the job strongly could keep both alive in a
  // cycle.
  std::weak_ptr<Job> weakJob = job;
  std::weak_ptr<PhotoHandoff> weakSelf = weak_from_this();
  const auto& texts = handoffTexts(job->purpose);
  auto label = [weakJob, busy = texts.busy] {
    auto live = weakJob.lock();
    if (!live) return busy + "...";
    const size_t count = live->items.size();
    // The count names the file in work: with 3 of 10 done it says "4 of 10", and min() holds it at
    // "10 of 10" at the end. A single file shows a rounded-down percentage, 0.256 as "25%".
    if (count >= 2)
      return busy + " " + std::to_string(std::min(live->done + 1, count)) + " of " + std::to_string(count);
    if (!live->fraction) return busy + "...";
    return busy + ", " + std::to_string(int(*live->fraction * 100)) + "%";
  };
  ToastAction cancelAction{"Cancel", [weakJob, weakSelf] {
                             auto live = weakJob.lock();
                             auto self = weakSelf.lock();
                             if (!live || !self) return;
                             // Cleared first, so the hand-off no longer counts as busy while
                             // cancel() runs on unawaited.
                             self->clearCurrent(live);
                             auto stopping = self->cancel(live);
                             Q_UNUSED(stopping);
                           }};
  std::optional<ToastAction> smaller;
  if (offerSmaller)
    smaller = ToastAction{"Smaller", [weakJob, weakSelf] {
                            auto live = weakJob.lock();
                            auto self = weakSelf.lock();
                            if (!live || !self || !live->context) return;
                            // The changed flag makes the request differ from the running one, so
                            // start() doesn't ignore it as a repeat but cancels this job and
                            // begins again.
                            HandoffRequest again = live->request;
                            again.smaller = true;
                            auto restarting =
                                self->handOff(live->purpose, live->context, again, std::nullopt);
                            Q_UNUSED(restarting);
                          }};
  job->progress = ProgressToast::start(std::move(label), std::move(cancelAction), std::move(smaller));
}

void PhotoHandoff::dropProgress(const std::shared_ptr<Job>& job) {
  // The pointer is emptied before dismiss(), so a repeated call finds nothing to do.
  if (job && job->progress) std::exchange(job->progress, nullptr)->dismiss();
}

void PhotoHandoff::reportDone(const std::shared_ptr<Job>& job, bool quietWhenWhole) {
  clearCurrent(job);
  const auto& texts = handoffTexts(job->purpose);
  // With 8 of 10 written, the toast reads "Copied 8 of 10. 2 failed." plus the first error's text.
  // Failures are told even when `quietWhenWhole` is set.
  const size_t sent = size_t(
      std::count_if(job->written.begin(), job->written.end(), [](const auto& w) { return w.has_value(); }));
  const size_t failed = job->items.size() - sent;
  if (parts_.notices) {
    if (failed > 0) {
      parts_.notices->toast(texts.done + " " + std::to_string(sent) + " of " + std::to_string(sent + failed) +
                                ". " + std::to_string(failed) + " failed. " + fileErrorText(job->firstError),
                            true);
    } else if (!quietWhenWhole) {
      std::string text = sent == 1 ? texts.done : texts.done + " " + std::to_string(sent) + " items";
      if (job->anySmaller) text += sent == 1 ? " at 1600 px" : ", photos at 1600 px";
      parts_.notices->toast(text, false);
    }
  }
  dropProgress(job);
}

// Ends a job with an error toast. The folder's path is copied into the worker, so removal doesn't
// depend on the job living on.
void PhotoHandoff::reportFailure(const std::shared_ptr<Job>& job, const std::string& text) {
  clearCurrent(job);
  if (parts_.notices) parts_.notices->toast(text, true);
  dropProgress(job);
  if (job->folder) {
    auto removing = onWorker([folder = *job->folder] { removeQuietly(folder); });
    Q_UNUSED(removing);
  }
}

void PhotoHandoff::reportCouldNot(const std::shared_ptr<Job>& job) {
  const size_t count = job->request.ids.size();
  reportFailure(
      job, "Could not " + handoffTexts(job->purpose).verb + " " +
               (count == 1 ? std::string("this file") : "these " + std::to_string(count) + " files") + ". " +
               fileErrorText(job->firstError));
}

// Ends a job without a message, for a closed trim screen, a vanished context or a cancel. Setting
// the flag also makes a later cancel() return at once.
void PhotoHandoff::endQuietly(const std::shared_ptr<Job>& job) {
  clearCurrent(job);
  job->cancelled = true;
  dropProgress(job);
  if (job->folder) {
    auto removing = onWorker([folder = *job->folder] { removeQuietly(folder); });
    Q_UNUSED(removing);
  }
}

QCoro::Task<std::optional<PhotoHandoff::Item>> PhotoHandoff::trimmedCopy(std::shared_ptr<Job> job,
                                                                         Item item) {
  auto self = shared_from_this();
  dropProgress(job);
  if (!job->context) {
    endQuietly(job);
    co_return std::nullopt;
  }
  const fs::path prepared = *job->folder / item.name;
  auto asking = parts_.trimScreens->showTrimScreen(job->context, handoffTexts(job->purpose).action, prepared);
  std::optional<TrimChoice> choice = co_await std::move(asking);
  if (!choice || job->cancelled) {
    endQuietly(job);
    co_return std::nullopt;
  }
  // A choice without a range means the whole video, so the prepared file goes as it is.
  if (!choice->range) co_return item;
  // Otherwise the new toast would show the finished download's percentage while the video is cut.
  job->fraction.reset();
  showProgress(job, false);
  std::optional<fs::path> written;
  // Errors are stored and handled after the try, so that a cancel can be tested first and ends
  // without an error toast.
  std::exception_ptr failure;
  std::optional<std::string> told;
  try {
    // A subfolder of the job's folder: the cut can keep the original's name without a clash and
    // goes when the folder goes.
    const fs::path trimmedFolder = *job->folder / "trimmed";
    auto making = onWorker([trimmedFolder] { fs::create_directories(trimmedFolder); });
    co_await std::move(making);
    auto cutting = trimVideo(channels_, prepared, trimmedFolder, fs::path(item.name).filename().string(),
                             *choice->range);
    written = co_await std::move(cutting);
  } catch (const TrimFailed& failed) {
    told = failed.message();
  } catch (...) {
    failure = std::current_exception();
  }
  if (job->cancelled) {
    if (written) {
      auto removing = onWorker([path = *written] { removeQuietly(path); });
      Q_UNUSED(removing);
    }
    endQuietly(job);
    co_return std::nullopt;
  }
  if (told) {
    reportFailure(job, *told);
    co_return std::nullopt;
  }
  if (failure) {
    kHandoffLog.w("trimmed copy not made: " + handoffTypeName(failure));
    reportFailure(job, "The video could not be trimmed. " + fileErrorText(failure));
    co_return std::nullopt;
  }
  auto removing = onWorker([prepared] { removeQuietly(prepared); });
  Q_UNUSED(removing);
  std::string extension = written->extension().string();
  // tolower needs a value in unsigned char range, hence the parameter type. ".MOV" becomes ".mov"
  // and gives "video/quicktime"; an extension not listed keeps the earlier type.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".mp4")
    item.mime = "video/mp4";
  else if (extension == ".m4v")
    item.mime = "video/x-m4v";
  else if (extension == ".mov")
    item.mime = "video/quicktime";
  item.name = (fs::path("trimmed") / written->filename()).string();
  co_return item;
}

QCoro::Task<> PhotoHandoff::handOff(HandoffPurpose purpose, QObject* context, HandoffRequest request,
                                    std::optional<std::pair<double, double>> at) {
  auto self = shared_from_this();
  auto starting = start(purpose, context, std::move(request));
  std::shared_ptr<Job> job = co_await std::move(starting);
  if (!job) co_return;
  auto preparing = prepare(job);
  try {
    co_await std::move(preparing);
  } catch (...) {
    // If the folder couldn't be made, `written` is still empty, so this ends in reportCouldNot
    // below with the error kept here.
    if (!job->firstError) job->firstError = std::current_exception();
  }
  // cancel() may have run before the folder existed, or a worker may have written after its
  // removal, so a cancelled job deletes the folder here once more.
  const auto cleanUp = [&job] {
    if (job->folder) removeQuietly(*job->folder);
  };
  if (job->cancelled) {
    cleanUp();
    co_return;
  }
  std::vector<Item> going;
  // Taken by index, so the files keep the requested order whichever worker finished first.
  for (const auto& written : job->written)
    if (written) going.push_back(*written);
  if (going.empty()) {
    reportCouldNot(job);
    co_return;
  }
  // Tests the request, the plan and the result, so a video that is merely the sole survivor of a
  // larger request isn't offered for trimming.
  if (parts_.trimScreens && job->request.ids.size() == 1 && job->items.size() == 1 && going.size() == 1 &&
      going.front().mime.starts_with("video/")) {
    auto trimming = trimmedCopy(job, going.front());
    std::optional<Item> trimmed = co_await std::move(trimming);
    if (!trimmed) co_return;
    going = {*trimmed};
  }
  ChannelList paths;
  std::vector<std::string> types;
  for (const auto& item : going) {
    paths.push_back((*job->folder / item.name).string());
    types.push_back(item.mime);
  }
  const bool copying = purpose == HandoffPurpose::copy;
  ChannelMap arguments{{"paths", std::move(paths)}};
  if (copying) {
    arguments.emplace("image", going.size() == 1 && isImage(going.front().mime));
  } else {
    arguments.emplace("mime", commonMimeType(types));
    arguments.emplace("x", at ? ChannelValue(at->first) : ChannelValue());
    arguments.emplace("y", at ? ChannelValue(at->second) : ChannelValue());
  }
  const std::string refusal = copying ? "The clipboard did not take it." : "Nothing here can share this.";
  auto calling = channel_.call(copying ? "copy" : "share", std::move(arguments));
  ChannelReply reply = co_await std::move(calling);
  if (job->cancelled) {
    cleanUp();
    co_return;
  }
  if (reply.isNotImplemented()) {
    reportFailure(job, "Needs a full rebuild");
    co_return;
  }
  if (const auto* error = reply.error()) {
    kHandoffLog.w(std::string(copying ? "clipboard" : "share") + " refused: " + error->code);
    reportFailure(job, refusal);
    co_return;
  }
  // A reply that isn't a boolean true counts as a refusal.
  if (!reply.value().toBool().value_or(false)) {
    reportFailure(job, refusal);
    co_return;
  }
  // The clipboard was given paths, so the files must stay on disk after this returns. The previous
  // copy's folder is deleted only now that the host has accepted the new one; a failed copy leaves
  // it in place.
  if (copying && parts_.sweeper) {
    auto before = parts_.sweeper->keptCopyFolder();
    parts_.sweeper->setKeptCopyFolder(*job->folder);
    if (before && *before != *job->folder) {
      auto removing = onWorker([folder = *before] { removeQuietly(folder); });
      Q_UNUSED(removing);
    }
  }
  // A share with no failures ends without a toast; a copy confirms.
  reportDone(job, !copying);
}

}  // namespace ombrel::library
