/*
 * Starts drags of library photos and later writes the files they promised. start gets names and
 * types from describe, adds up to three previews and hands all that to the host over the channel;
 * no file is written yet. When a drop target wants one, the host's call comes through handle and
 * answerWrite to write, which takes one of four places, creates the file on a worker and lets fill
 * put the bytes in. details_ carries what describe learned over to fill.
 */
#include "features/library/actions/drag_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <set>
#include <typeinfo>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/actions/edited_render.h"
#include "features/library/actions/file_bytes.h"
#include "features/library/actions/file_hand_out.h"
#include "features/library/actions/local_names.h"
#include "features/library/actions/own_drag_files.h"
#include "features/library/actions/photo_handoff.h"
#include "features/library/fetcher/pending_media_fetcher.h"
#include "features/library/originals/opened_folder.h"
#include "features/library/originals/original_download.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

const ScopedLog kDragOutLog("dragout");

class DragOutTimedOut : public std::runtime_error {
 public:
  DragOutTimedOut() : std::runtime_error("DragOutTimedOut") {}
};

// The first of a task's end and a time limit: the value, or none when the limit came first. The task
// runs on by itself after a time-out; its late result is dropped.
template <class T>
struct DragOutRace {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  std::coroutine_handle<> waiter;
  std::unique_ptr<OneShotTimer> timer;

  // Called by both the feed and the timer; the first call settles the race and a later one changes
  // nothing, so the waiter is resumed once.
  void finish() {
    if (done) return;
    done = true;
    if (auto handle = std::exchange(waiter, nullptr)) {
      // Resumed from the event loop, never inside the call that finished the race.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
  }
};

template <class T>
QCoro::Task<> dragOutFeedRace(std::shared_ptr<DragOutRace<T>> race, QCoro::Task<T> task) {
  try {
    T value = co_await std::move(task);
    if (!race->done) race->value = std::move(value);
  } catch (...) {
    if (!race->done) race->error = std::current_exception();
  }
  race->finish();
}

// Holds a plain pointer: GCC 12 may destroy an awaiter twice, so it must own nothing.
template <class T>
struct DragOutRaceAwaiter {
  DragOutRace<T>* race;
  // A task that ended without suspending has settled the race already; waiting then would never
  // end, as finish has run.
  bool await_ready() const noexcept { return race->done; }
  void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
  void await_resume() const noexcept {}
};

// With a limit of 300 ms, a task that ends after 200 ms gives its value and one that needs 400 ms
// gives none. The task's own error is rethrown.
template <class T>
QCoro::Task<std::optional<T>> dragOutWithin(UiTimers& timers, std::chrono::milliseconds limit,
                                            QCoro::Task<T> task) {
  auto race = std::make_shared<DragOutRace<T>>();
  // The race owns the timer, so a strong pointer in the timer's callback would keep both alive in
  // a circle.
  std::weak_ptr<DragOutRace<T>> weak = race;
  race->timer = timers.start(limit, [weak] {
    if (auto live = weak.lock()) live->finish();
  });
  auto feed = dragOutFeedRace<T>(race, std::move(task));
  Q_UNUSED(feed);
  DragOutRaceAwaiter<T> finished{race.get()};
  co_await finished;
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(race->value);
}

// Gives the type's name and not what(), whose text for a filesystem error holds the path; the log
// lines built from it stay free of file names.
std::string typeNameOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return "unknown";
  }
}

// The asked path must name one clean file directly inside a folder of the opened folder: decrypted copies
// live nowhere the lock sweeps do not reach. Blocking.
void checkDragPath(const fs::path& path, const fs::path& opened) {
  const std::string name = path.filename().string();
  if (!path.is_absolute() || name.empty() || safeLocalName(name) != name)
    throw std::invalid_argument("drag path refused");
  // Both sides are made canonical first, so links and `..` in the folder are resolved before the
  // comparison.
  const fs::path folder = fs::weakly_canonical(path.parent_path());
  const fs::path root = fs::weakly_canonical(opened);
  const fs::path inside = folder.lexically_relative(root);
  // With the root /c/o, the folder /c/o/d gives `d` and passes; /c/o itself gives `.` and /c/x
  // gives `../x`, both refused.
  if (inside.empty() || inside == "." || *inside.begin() == "..")
    throw std::invalid_argument("drag path outside the opened folder");
}

}  // namespace

// O_EXCL makes the test for a free name and the creation one step, so two writes asking for the
// same name get two files. The file is left empty for fill.
fs::path createFreeFile(const fs::path& path) {
  const fs::path folder = path.parent_path();
  const std::string name = path.filename().string();
  for (int i = 1; i <= 999; ++i) {
    const fs::path candidate = folder / (i == 1 ? name : numberedName(name, i));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST)
      throw fs::filesystem_error("could not create", candidate,
                                 std::error_code(errno, std::generic_category()));
  }
  throw fs::filesystem_error("no free name", path, std::make_error_code(std::errc::file_exists));
}

// Suspends a write until wakeNext resumes it, first come, first served. await_ready is false
// because write awaits this only when the places are taken.
struct DragOut::Turn {
  DragOut* owner;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { owner->waiters_.push_back(handle); }
  void await_resume() const noexcept {}
};

DragOut::DragOut(ChannelRegistry& channels, DragOutParts parts)
    : channel_(channels, channelName("drag_out"), ChannelSide::App), parts_(std::move(parts)) {
  channel_.setCallHandler(
      [this](const MethodCall& call, const ChannelResult& result) { handle(call, result); });
}

DragOut::~DragOut() {
  channel_.setCallHandler({});
  failureTimer_.reset();
  if (startedAtMs_) OwnDragOut::ended();
  startedAtMs_.reset();
}

void DragOut::handle(const MethodCall& call, const ChannelResult& result) {
  if (call.method == "ended") {
    startedAtMs_.reset();
    OwnDragOut::ended();
    result.success();
    return;
  }
  if (call.method != "write") {
    result.notImplemented();
    return;
  }
  if (!call.arguments.map()) {
    result.error("bad_arguments", "write takes a map");
    return;
  }
  ChannelArgs args(call.arguments);
  auto id = args.text("id");
  auto path = args.text("path");
  if (!id || !path) {
    result.error("bad_arguments", "write needs id and path");
    return;
  }
  auto answer = answerWrite(std::move(*id), std::move(*path), result);
  Q_UNUSED(answer);
}

QCoro::Task<> DragOut::answerWrite(std::string id, std::string path, ChannelResult result) {
  auto self = shared_from_this();
  try {
    auto written = write(std::move(id), fs::path(path));
    co_await std::move(written);
    result.success(true);
  } catch (...) {
    const auto error = std::current_exception();
    kDragOutLog.w("a dragged file was not written: " + typeNameOf(error));
    noteFailure(error);
    result.error("not_written");
  }
}

QCoro::Task<bool> DragOut::start(std::vector<std::string> ids, std::string anchor) {
  auto self = shared_from_this();
  // One start at a time: `starting_` covers the waits below, during which a second call could come
  // in.
  if (starting_ || ids.empty()) co_return false;
  if (ids.size() > kMaxFiles) {
    if (parts_.notices) parts_.notices->toast(kDragOutTooMany, false);
    co_return false;
  }
  starting_ = true;
  // The anchor goes first and is not repeated: ids a, b, c with the anchor b give b, a, c. It is
  // thus among the previewed files when it has details.
  std::vector<std::string> order{anchor};
  for (auto& id : ids)
    if (id != anchor) order.push_back(std::move(id));
  bool began = false;
  try {
    auto describing = describe(std::move(order));
    auto described = dragOutWithin(*parts_.timers, kDescribeLimit, std::move(describing));
    auto files = co_await std::move(described);
    if (!files) throw DragOutTimedOut();
    if (!files->empty()) {
      // The previews are all started before the first is awaited, so their 300 ms limits run side
      // by side and not one after another.
      std::vector<QCoro::Task<std::optional<Bytes>>> previews;
      for (size_t i = 0; i < files->size() && i < size_t(kPreviews); ++i)
        previews.push_back(previewImage((*files)[i].id));
      ChannelList images;
      for (auto& preview : previews) {
        auto image = co_await std::move(preview);
        // A missing picture keeps its place as a null, so images and files match by index.
        images.push_back(image ? ChannelValue(std::move(*image)) : ChannelValue());
      }
      ChannelList list;
      for (const auto& file : *files)
        list.push_back(ChannelMap{{"id", file.id}, {"name", file.name}, {"mime", file.mime}});
      auto call =
          channel_.call("start", ChannelMap{{"files", std::move(list)}, {"images", std::move(images)}});
      ChannelReply reply = co_await std::move(call);
      if (reply.isError()) throw std::runtime_error("the host refused the drag");
      began = reply.isSuccess() && reply.value().toBool().value_or(false);
      if (began) {
        startedAtMs_ = parts_.timers->nowMs();
        OwnDragOut::started(*startedAtMs_);
      }
    }
  } catch (...) {
    kDragOutLog.w("a drag out did not start: " + typeNameOf(std::current_exception()));
    began = false;
  }
  starting_ = false;
  co_return began;
}

// The lookups are all asked first and then awaited in order. One that throws becomes an empty
// entry, so found[i] still belongs to order[i], and its file is left out.
QCoro::Task<std::vector<PromisedFile>> DragOut::describe(std::vector<std::string> order) {
  auto self = shared_from_this();
  std::vector<QCoro::Task<std::optional<sync::db::FileDetails>>> asked;
  for (const auto& id : order)
    asked.push_back(parts_.repository->fileDetails(id));
  std::vector<std::optional<sync::db::FileDetails>> found;
  for (auto& task : asked) {
    try {
      found.push_back(co_await std::move(task));
    } catch (...) {
      found.push_back(std::nullopt);
    }
  }
  // A running write may still look its details up here, so the map is emptied only when none is at
  // work; otherwise new entries join the old.
  if (writing_ == 0) details_.clear();
  std::set<std::string> taken;
  std::vector<PromisedFile> files;
  for (size_t i = 0; i < order.size(); ++i) {
    if (!found[i]) continue;
    const auto& details = *found[i];
    details_[order[i]] = details;
    if (isEditedPhoto(details)) {
      // The promise has to match what fill writes for an edited photo: IMG_1.heic is offered as
      // IMG_1.jpg with the JPEG type.
      const std::string stem = fs::path(safeLocalName(details.fileName)).stem().string();
      files.push_back({order[i], uniqueExportName(stem + ".jpg", taken), "image/jpeg"});
    } else {
      files.push_back({order[i], uniqueExportName(details.fileName, taken), details.mime});
    }
  }
  co_return files;
}

QCoro::Task<std::optional<Bytes>> DragOut::previewImage(std::string id) {
  auto self = shared_from_this();
  try {
    auto thumb = parts_.fetcher->smallThumbnail(id);
    auto within = dragOutWithin(*parts_.timers, kPreviewLimit, std::move(thumb));
    auto image = co_await std::move(within);
    // Two layers of optional: the outer is empty on a time-out, the inner when there is no
    // thumbnail. Either way, and on an error, the drag goes on without the picture.
    if (image && *image) co_return std::move(**image);
  } catch (...) {
  }
  co_return std::nullopt;
}

// With four writes at work and one done, the count falls to 3 and is back at 4 before other code
// runs, so a new write cannot slip ahead of a waiting one.
void DragOut::wakeNext() {
  if (waiters_.empty()) return;
  auto next = waiters_.front();
  waiters_.pop_front();
  // The place goes straight to the woken write.
  ++writing_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

// Errors are kept in `failure` until the marks are set and the place is given back; leaving
// earlier would hold the place for good.
QCoro::Task<> DragOut::write(std::string id, fs::path path) {
  auto self = shared_from_this();
  if (writing_ >= kMaxWrites)
    co_await Turn{this};
  else
    ++writing_;
  std::exception_ptr failure;
  // A drop of these back onto the window is this very drag: never imported again.
  auto& own = OwnDragFiles::instance();
  own.writing(path.string(), parts_.timers->nowMs());
  std::optional<fs::path> created;
  try {
    auto create = onWorker([path, opened = openedFolder(parts_.cacheDir)] {
      checkDragPath(path, opened);
      return createFreeFile(path);
    });
    fs::path file = co_await std::move(create);
    created = file;
    // The name may be a numbered one, which the mark on the asked path does not cover.
    own.writing(file.string(), parts_.timers->nowMs());
    try {
      auto filling = fill(id, file);
      co_await std::move(filling);
    } catch (...) {
      // createFreeFile has made the file already, so a failed fill has to take it away. Removing
      // `file` and not `path` spares one that had the name before.
      removeQuietly(file);
      throw;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  own.written(path.string(), parts_.timers->nowMs());
  if (created) own.written(created->string(), parts_.timers->nowMs());
  --writing_;
  wakeNext();
  if (failure) std::rethrow_exception(failure);
}

// The original is held from before the fetch until the copy or render is done, and let go on
// failure too, which is why errors are kept in `failure` first.
QCoro::Task<> DragOut::fill(std::string id, fs::path file) {
  auto self = shared_from_this();
  auto fetcher = parts_.fetcher;
  fetcher->holdOriginal(id);
  std::exception_ptr failure;
  fs::path original;
  bool fetched = false;
  try {
    for (int attempt = 1;; ++attempt) {
      try {
        auto fetch = fetcher->original(id);
        original = co_await std::move(fetch);
        fetched = true;
        break;
      } catch (const DownloadCancelled&) {
        // Cancelled downloads are asked for again, three attempts in all; another kind of error
        // ends the loop at once.
        if (attempt >= 3) throw;
      }
    }
    std::optional<sync::db::FileDetails> details;
    if (auto known = details_.find(id); known != details_.end()) {
      details = known->second;
    } else {
      try {
        auto ask = parts_.repository->fileDetails(id);
        details = co_await std::move(ask);
      } catch (...) {
      }
    }
    // An edited photo goes out only as its render, never unedited.
    if (details && isEditedPhoto(*details)) {
      auto rendering = renderEditedOriginal(original, *details);
      Bytes rendered = co_await std::move(rendering);
      auto writing =
          onWorker([rendered = std::move(rendered), file] { writeFileBytes(file, rendered, true, false); });
      co_await std::move(writing);
    } else {
      auto copy = onWorker([original, file] { copyWithoutMotion(original, file); });
      co_await std::move(copy);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (fetched)
    if (auto* pending = dynamic_cast<PendingMediaFetcher*>(fetcher.get())) pending->release(id);
  fetcher->releaseOriginal(id);
  if (failure) std::rethrow_exception(failure);
}

// Each failure sets a new timer in place of the last, so files that fail within a second of one
// another end in one toast.
void DragOut::noteFailure(std::exception_ptr error) {
  ++failedWrites_;
  if (!firstFailure_) firstFailure_ = error;
  std::weak_ptr<DragOut> weak = weak_from_this();
  failureTimer_ = parts_.timers->start(kFailureDelay, [weak] {
    if (auto live = weak.lock()) live->showFailures();
  });
}

// The tally is taken out first, so the next failure starts a new one. Three failures read "3
// dragged files could not be written.", plus the first one's message when it is known.
void DragOut::showFailures() {
  const int count = std::exchange(failedWrites_, 0);
  const auto first = std::exchange(firstFailure_, nullptr);
  if (count == 0 || !parts_.notices) return;
  std::string text = (count == 1 ? std::string("A dragged file") : std::to_string(count) + " dragged files") +
                     " could not be written.";
  if (auto known = storage::knownErrorMessage(first)) text += " " + *known;
  parts_.notices->toast(text, true);
}

}  // namespace ombrel::library
