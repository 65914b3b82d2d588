/*
 * Runs one import as a coroutine in three stages that share one progress bar: unpacking on a
 * worker takes it to 0.6, reading the files' own dates to 0.8, and the sourced import to 1. The
 * first two stages leave maps keyed by file path, which the last one consults as each file is
 * staged. Counts from other threads return through queued calls to an object on the starting
 * thread.
 */
#include "features/takeout/import/takeout_import_run.h"

#include <QMetaObject>
#include <QObject>
#include <QUuid>
#include <map>

#include "core/async/worker.h"

namespace ombrel::takeout {

namespace {

namespace fs = std::filesystem;

constexpr size_t kDatesBatch = 40;

// Runs `post` on the thread that owns `target`.
void postTo(QObject* target, std::function<void()> post) {
  // Queued even when the caller is already on that thread, so `post` runs from the event loop and
  // calls keep the order they were posted in.
  QMetaObject::invokeMethod(target, std::move(post), Qt::QueuedConnection);
}

}  // namespace

QCoro::Task<folder_import::SourcedImport> importTakeout(TakeoutImportServices services,
                                                        std::shared_ptr<const TakeoutLibrary> library,
                                                        std::vector<size_t> chosen,
                                                        std::shared_ptr<TakeoutStop> stop, fs::path inbox) {
  auto plan = std::make_shared<const TakeoutPlan>(planTakeoutImport(*library, chosen));
  // Leaves before the cleanup exists, so an empty choice touches neither the activity line nor the
  // inbox.
  if (plan->requests.empty()) co_return folder_import::SourcedImport{};
  auto report = [&services](double fraction) {
    if (services.progress) services.progress(fraction);
  };
  auto activity = [&services](std::optional<std::string> text) {
    if (services.activity) services.activity(std::move(text));
  };
  const fs::path runDir = inbox / QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  const bool copyAll = plan->copyAll;
  // The run folder goes whatever way the run ends.
  struct Cleanup {
    // Built before the first await, so its destructor also runs when a stage throws. Removal
    // errors are swallowed because a destructor must not throw while an exception is passing.
    fs::path dir;
    bool active;
    std::function<void()> clearActivity;
    ~Cleanup() {
      clearActivity();
      std::error_code ignored;
      if (active) fs::remove_all(dir, ignored);
    }
  } cleanup{runDir, copyAll, [activity] { activity(std::nullopt); }};

  report(0.0);
  activity(takeoutActivity(copyAll));
  const int64_t n = static_cast<int64_t>(plan->requests.size());
  // Declared after `cleanup` and therefore destroyed before it: Qt drops calls still queued for a
  // destroyed object, so no late count can follow the cleared activity line.
  auto hub = std::make_shared<QObject>();
  QObject* target = hub.get();
  std::function<void(int64_t)> onCount = [target, services, copyAll, n](int64_t done) {
    postTo(target, [services, copyAll, n, done] {
      if (services.progress) services.progress(0.6 * double(done) / double(n));
      if (services.activity) services.activity(takeoutActivity(copyAll, std::pair{done, n}));
    });
  };
  std::vector<UnpackResult> results = co_await onWorker([library, plan, onCount, stop, runDir] {
    return unpackTakeout(library->archives, plan->requests, plan->copyAll, onCount, stop->stopped, runDir);
  });

  auto files = std::make_shared<std::map<std::string, std::vector<std::string>>>();
  auto taken = std::make_shared<std::map<std::string, int64_t>>();
  std::vector<std::string> dated;
  // Results stand in request order, one per request, so k also finds the album key.
  for (size_t k = 0; k < results.size(); ++k) {
    if (!results[k].path) continue;
    (*files)[plan->albumKeys[k]].push_back(*results[k].path);
    // A path that turns up twice keeps its first time and is dated once.
    if (results[k].takenMs && taken->emplace(*results[k].path, *results[k].takenMs).second)
      dated.push_back(*results[k].path);
  }

  // The files' own dates, only where Google has one to weigh against.
  auto own = std::make_shared<std::map<std::string, media::SharedItem>>();
  // With 90 dated files the batches are 40, 40 and 10, and the bar reaches about 0.69, 0.78 and
  // 0.8. A stop is noticed between batches.
  for (size_t start = 0; start < dated.size(); start += kDatesBatch) {
    if (stop->stopped.load()) throw TakeoutStopped();
    std::vector<std::string> batch(dated.begin() + long(start),
                                   dated.begin() + long(std::min(dated.size(), start + kDatesBatch)));
    std::vector<media::SharedItem> items;
    if (services.shareDates)
      items = co_await onWorker([read = services.shareDates, batch] { return read(batch); });
    for (auto& item : items)
      (*own)[item.path] = std::move(item);
    report(0.6 + 0.2 * double(std::min(dated.size(), start + kDatesBatch)) / double(dated.size()));
  }
  // Last look at the switch: once the import is handed over, this function no longer reacts to a
  // stop.
  if (stop->stopped.load()) throw TakeoutStopped();
  activity(std::nullopt);

  folder_import::SourcedRequest request;
  request.albums = plan->albums;
  request.filesByAlbum = *files;
  request.operationKind = "takeout";
  request.operationName = plan->importName;
  // Unpacked copies are the run's own and may be moved; files read in place belong to the user's
  // export and have to stay.
  request.move = copyAll;
  // On the controller's thread: both maps are only read from here on.
  request.onStaged = [taken, own](const std::string& given, const std::string& staged) {
    auto time = taken->find(given);
    if (time == taken->end()) return;
    auto facts = own->find(given);
    std::optional<media::SharedItem> ownFacts;
    if (facts != own->end()) ownFacts = facts->second;
    if (auto capture = takeoutCaptureFor(time->second, ownFacts)) writeCaptureSidecar(*capture, staged);
  };
  auto progress = services.progress;
  request.onProgress = [target, progress](int64_t done, int64_t total) {
    if (!progress) return;
    // A total of 0 counts as finished, which also avoids dividing by zero.
    const double fraction = total == 0 ? 1.0 : 0.8 + 0.2 * double(done) / double(total);
    postTo(target, [progress, fraction] { progress(fraction); });
  };
  folder_import::SourcedImport result;
  if (services.importSourced) {
    auto importing = services.importSourced(std::move(request));
    result = co_await std::move(importing);
  }
  co_return result;
}

}  // namespace ombrel::takeout
