#include "features/clip/model/clip_model_files.h"

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <algorithm>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/startup/app_dirs.h"

namespace ombrel {
namespace {

constexpr auto kLeaseWait = std::chrono::seconds(30);
constexpr int64_t kProgressGapMs = 100;

bool clipPartsInclude(const ClipParts& outer, const ClipParts& inner) {
  return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

bool clipPartsMeet(const ClipParts& a, const ClipParts& b) {
  return std::any_of(a.begin(), a.end(), [&](ClipPart part) { return b.contains(part); });
}

// Waits for a run to end, whatever its outcome.
QCoro::Task<void> clipRunEnded(QFuture<WorkerOutcome<void>> future) {
  co_await future;
}

std::shared_ptr<QPromise<WorkerOutcome<void>>> clipStartedPromise() {
  auto promise = std::make_shared<QPromise<WorkerOutcome<void>>>();
  promise->start();
  return promise;
}

void clipSettle(QPromise<WorkerOutcome<void>>& promise, std::exception_ptr error) {
  WorkerOutcome<void> outcome;
  if (error)
    outcome.error = error;
  else
    outcome.value = true;
  promise.addResult(std::move(outcome));
  promise.finish();
}

}  // namespace

ClipLease::ClipLease(ClipParts parts, std::function<void(ClipLease*)> onRelease)
    : parts_(std::move(parts)),
      onRelease_(std::move(onRelease)),
      released_(std::make_shared<QPromise<void>>()) {
  released_->start();
}

void ClipLease::release() {
  if (isReleased()) return;
  released_->finish();
  if (onRelease_) std::exchange(onRelease_, nullptr)(this);
}

ClipModelFiles::ClipModelFiles(std::filesystem::path directory, std::vector<ClipFile> files, UrlOf urlOf,
                               UiTimers& timers, ClientFactory clients, ClipTransferLimits limits)
    : directory_(std::move(directory)),
      files_(std::move(files)),
      urlOf_(std::move(urlOf)),
      timers_(timers),
      clients_(clients ? std::move(clients) : [] { return std::make_unique<storage::HttpClient>(); }),
      limits_(limits) {
  status_ = {presentParts(), false, 0, 0, std::nullopt};
}

ClipModelFiles::~ClipModelFiles() {
  if (running_) {
    running_->job->cancelled = true;
    running_->job->token.cancel();
  }
}

std::shared_ptr<void> ClipModelFiles::listen(std::function<void(const ClipModelStatus&)> listener) {
  auto held = std::make_shared<std::function<void(const ClipModelStatus&)>>(std::move(listener));
  listeners_.push_back(held);
  return held;
}

void ClipModelFiles::publish(ClipModelStatus status) {
  // A newer status supersedes bytes held back by the progress gap.
  heldBytes_.reset();
  status_ = std::move(status);
  if (closed_) return;
  std::erase_if(listeners_, [](const auto& listener) { return listener.use_count() == 1; });
  auto listeners = listeners_;
  for (const auto& listener : listeners)
    (*listener)(status_);
}

ClipParts ClipModelFiles::presentParts() const {
  ClipParts present;
  for (ClipPart part : {ClipPart::vision, ClipPart::text}) {
    if (removing_.contains(part)) continue;
    bool any = false, all = true;
    for (const ClipFile& file : files_) {
      if (file.part != part) continue;
      any = true;
      all = all && clipFileComplete(directory_, file);
    }
    if (any && all) present.insert(part);
  }
  return present;
}

std::optional<std::filesystem::path> ClipModelFiles::pathOf(const std::string& localName) const {
  for (const ClipFile& file : files_)
    if (file.localName == localName && status_.parts.contains(file.part)) return directory_ / localName;
  return std::nullopt;
}

QCoro::Task<void> ClipModelFiles::download(ClipParts parts) {
  auto self = shared_from_this();
  const int generation = generation_;
  for (;;) {
    if (removal_) {
      co_await clipRunEnded(removal_->future());
      continue;
    }
    if (running_) {
      std::shared_ptr<Run> run = running_;
      if (clipPartsInclude(run->parts, parts)) {
        co_await awaitWorker<void>(run->done->future());
        co_return;
      }
      co_await clipRunEnded(run->done->future());
      if (generation_ != generation) throw ClipDownloadCancelled();
      continue;
    }
    break;
  }
  std::vector<ClipFile> missing;
  for (const ClipFile& file : files_)
    if (parts.contains(file.part) && !clipFileComplete(directory_, file)) missing.push_back(file);
  if (missing.empty()) {
    publish({presentParts(), false, 0, 0, std::nullopt});
    co_return;
  }
  auto run = std::make_shared<Run>(Run{parts, std::make_shared<Job>(), clipStartedPromise()});
  running_ = run;
  QFuture<WorkerOutcome<void>> done = run->done->future();
  runDownload(run, std::move(missing));
  co_await awaitWorker<void>(done);
}

QCoro::Task<void> ClipModelFiles::runDownload(std::shared_ptr<Run> run, std::vector<ClipFile> files) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await downloadFiles(std::move(files), run->job);
  } catch (...) {
    failure = std::current_exception();
  }
  if (running_ == run) running_.reset();
  clipSettle(*run->done, failure);
}

std::string ClipModelFiles::userText(std::exception_ptr failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const ClipHttpStatus& status) {
    return "Hugging Face answered HTTP " + std::to_string(status.code());
  } catch (const ClipMismatch&) {
    return "A downloaded file did not match its checksum";
  } catch (const storage::TransportError& error) {
    bool stalled = error.kind() == "timeout" || error.kind() == "stalled";
    return stalled ? "The download stalled" : "The download lost its connection";
  } catch (const std::filesystem::filesystem_error&) {
    return "The model could not be written to disk";
  } catch (...) {
    return "The download failed (" + LogError::of(failure).typeName + ")";
  }
}

void ClipModelFiles::progress(int64_t bytes, bool force) {
  int64_t now = timers_.steadyMs();
  if (!force && now - lastProgressMs_ < kProgressGapMs) {
    bool armed = heldBytes_.has_value();
    heldBytes_ = bytes;
    if (armed) return;
    std::weak_ptr<ClipModelFiles> weak = weak_from_this();
    // The fired timer is replaced at the next hold, never destroyed inside its own call.
    heldTimer_ = timers_.start(std::chrono::milliseconds(kProgressGapMs - (now - lastProgressMs_)), [weak] {
      auto files = weak.lock();
      if (!files || !files->heldBytes_) return;
      int64_t held = *std::exchange(files->heldBytes_, std::nullopt);
      if (files->running_) files->progress(held, true);
    });
    return;
  }
  lastProgressMs_ = now;
  publish({status_.parts, true, bytes, status_.total, std::nullopt});
}

QCoro::Task<void> ClipModelFiles::downloadFiles(std::vector<ClipFile> files, std::shared_ptr<Job> job) {
  auto self = shared_from_this();
  int64_t total = 0;
  std::vector<int64_t> partial;
  for (const ClipFile& file : files) {
    total += file.size;
    std::error_code error;
    auto length = std::filesystem::file_size(directory_ / (file.localName + ".part"), error);
    partial.push_back(error ? 0 : std::min<int64_t>(static_cast<int64_t>(length), file.size));
  }
  std::shared_ptr<storage::HttpClient> client = clients_();
  try {
    int64_t startBytes = 0;
    for (int64_t bytes : partial)
      startBytes += bytes;
    lastProgressMs_ = timers_.steadyMs();
    publish({status_.parts, true, startBytes, total, std::nullopt});
    std::filesystem::path directory = directory_;
    co_await onWorker([directory] { std::filesystem::create_directories(directory); });
    int64_t finished = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      if (job->cancelled) throw ClipDownloadCancelled();
      int64_t later = 0;
      for (size_t k = i + 1; k < files.size(); ++k)
        later += partial[k];
      // Bytes heard on the transfer's thread reach the status on this one.
      std::weak_ptr<ClipModelFiles> weak = self;
      int64_t base = finished + later;
      auto onBytes = [weak, base](int64_t bytes) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, bytes, base] {
              if (auto files = weak.lock(); files && files->running_) files->progress(base + bytes, false);
            },
            Qt::QueuedConnection);
      };
      ClipFile file = files[i];
      std::string url = urlOf_(file);
      CancelToken token = job->token;
      ClipTransferLimits limits = limits_;
      co_await onWorker([client, file, directory, url, token, onBytes, limits] {
        downloadClipFile(*client, file, directory, url, token, onBytes, limits);
      });
      finished += file.size;
      publish({presentParts(), true, finished, total, std::nullopt});
    }
    publish({presentParts(), false, total, total, std::nullopt});
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    bool cancelled = job->cancelled;
    try {
      std::rethrow_exception(failure);
    } catch (const ClipDownloadCancelled&) {
      cancelled = true;
    } catch (...) {
    }
    std::string text = cancelled ? "Download cancelled" : userText(failure);
    if (!cancelled) ScopedLog("clip").w("model download failed: " + LogError::of(failure).typeName);
    client->close();
    publish({presentParts(), false, status_.done, total, text});
    if (cancelled) throw ClipDownloadCancelled();
    throw ClipDownloadFailed(text);
  }
  client->close();
}

QCoro::Task<void> ClipModelFiles::cancel() {
  auto self = shared_from_this();
  ++generation_;
  if (std::shared_ptr<Run> run = running_) {
    run->job->cancelled = true;
    run->job->token.cancel();
    co_await clipRunEnded(run->done->future());
  }
}

std::shared_ptr<ClipLease> ClipModelFiles::lease(const ClipParts& parts) {
  for (ClipPart part : {ClipPart::vision, ClipPart::text})
    if (parts.contains(part) && !status_.parts.contains(part)) throw ClipModelMissing(part);
  std::weak_ptr<ClipModelFiles> weak = weak_from_this();
  auto made = std::make_shared<ClipLease>(parts, [weak](ClipLease* released) {
    if (auto files = weak.lock())
      std::erase_if(files->leases_, [released](const std::weak_ptr<ClipLease>& held) {
        auto lease = held.lock();
        return !lease || lease.get() == released;
      });
  });
  leases_.push_back(made);
  return made;
}

QCoro::Task<void> ClipModelFiles::remove(ClipParts parts) {
  auto self = shared_from_this();
  if (parts.empty()) co_return;
  while (removal_)
    co_await clipRunEnded(removal_->future());
  if (running_ && clipPartsMeet(running_->parts, parts)) co_await cancel();
  removing_.insert(parts.begin(), parts.end());
  publish({presentParts(), false, 0, 0, std::nullopt});
  auto removal = clipStartedPromise();
  removal_ = removal;
  std::exception_ptr failure;
  try {
    co_await deleteFiles(parts);
  } catch (...) {
    failure = std::current_exception();
  }
  removal_.reset();
  for (ClipPart part : parts)
    removing_.erase(part);
  std::optional<std::string> error;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const ClipModelInUse& inUse) {
      error = inUse.what();
    } catch (...) {
    }
  }
  publish({presentParts(), false, 0, 0, error});
  clipSettle(*removal, failure);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ClipModelFiles::deleteFiles(ClipParts parts) {
  auto self = shared_from_this();
  std::vector<std::shared_ptr<ClipLease>> holding;
  for (const auto& held : leases_)
    if (auto lease = held.lock(); lease && !lease->isReleased() && clipPartsMeet(lease->parts(), parts))
      holding.push_back(lease);
  if (!holding.empty()) {
    // Whichever comes first: every lease back, or the time limit.
    auto settled = std::make_shared<QPromise<bool>>();
    settled->start();
    auto left = std::make_shared<size_t>(holding.size());
    for (const auto& lease : holding) {
      lease->released().then(QCoreApplication::instance(), [settled, left] {
        if (--*left == 0 && !settled->future().isFinished()) {
          settled->addResult(true);
          settled->finish();
        }
      });
    }
    std::unique_ptr<OneShotTimer> deadline = timers_.start(kLeaseWait, [settled] {
      if (settled->future().isFinished()) return;
      settled->addResult(false);
      settled->finish();
    });
    bool allBack = co_await settled->future();
    if (!allBack) throw ClipModelInUse();
  }
  std::filesystem::path directory = directory_;
  std::vector<ClipFile> files = files_;
  bool both = parts.contains(ClipPart::vision) && parts.contains(ClipPart::text);
  co_await onWorker([directory, files, parts, both] {
    if (!both) {
      for (const ClipFile& file : files) {
        if (!parts.contains(file.part)) continue;
        std::filesystem::remove(directory / file.localName);
        std::filesystem::remove(directory / (file.localName + ".part"));
      }
      return;
    }
    // Every "clip-" entry of the models folder goes; a link goes as a link, never what it points at.
    std::filesystem::path models = directory.parent_path();
    std::error_code missing;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(models, missing))) return;
    for (const auto& entry : std::filesystem::directory_iterator(models)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("clip-", 0) != 0) continue;
      auto status = entry.symlink_status();
      if (std::filesystem::is_symlink(status))
        std::filesystem::remove(entry.path());
      else if (std::filesystem::is_directory(status))
        std::filesystem::remove_all(entry.path());
    }
  });
}

void ClipModelFiles::dispose() {
  if (running_) {
    ++generation_;
    running_->job->cancelled = true;
    running_->job->token.cancel();
  }
  closed_ = true;
  listeners_.clear();
}

const Provider<std::shared_ptr<ClipModelFiles>> clipModelsProvider(
    "clipModelsProvider",
    [](Ref& ref) -> std::shared_ptr<ClipModelFiles> {
      std::optional<ClipModelSource> source = builtInClipModelSource();
      if (!source) return nullptr;
      const AppDirs& dirs = ref.watch(appDirsProvider);
      auto files = std::make_shared<ClipModelFiles>(
          dirs.support() / "models" / "clip-1", source->files,
          [source = *source](const ClipFile& file) { return clipFileUrl(source, file); }, UiTimers::system());
      ref.onDispose([files] { files->dispose(); });
      return files;
    },
    Lifetime::keep);

}  // namespace ombrel
