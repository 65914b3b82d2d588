#pragma once

// The image-text model's files on this device: which parts are complete, their download on request
// (one run at a time; a request for parts of the running one joins it, any other waits for it), leases
// held by whoever has the files open, and their removal. For the UI thread; the transfers and the
// deleting run on the blocking pool.

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QPromise>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core/async/worker.h"
#include "core/container/provider_container.h"
#include "core_base/src/cancel_token.h"
#include "core_storage/src/common/http_client.h"
#include "features/clip/model/clip_file.h"
#include "features/clip/model/clip_file_download.h"

namespace ombrel {

struct ClipModelStatus {
  ClipParts parts;  // complete on disk and not being removed
  bool busy = false;
  int64_t done = 0;
  int64_t total = 0;
  std::optional<std::string> error;
  bool operator==(const ClipModelStatus&) const = default;
};

// The status text is the user's; the caller gets it as the message.
class ClipDownloadFailed : public std::runtime_error {
 public:
  explicit ClipDownloadFailed(const std::string& message) : std::runtime_error(message) {}
};

// Leases on the parts to remove were not given back in time; nothing was deleted.
class ClipModelInUse : public std::runtime_error {
 public:
  ClipModelInUse() : std::runtime_error("The model is still in use, try again in a moment") {}
};

class ClipLease {
 public:
  ClipLease(ClipParts parts, std::function<void(ClipLease*)> onRelease);
  const ClipParts& parts() const { return parts_; }
  // The first call gives the lease back; later ones do nothing.
  void release();
  QFuture<void> released() const { return released_->future(); }
  bool isReleased() const { return released_->future().isFinished(); }

 private:
  ClipParts parts_;
  std::function<void(ClipLease*)> onRelease_;
  std::shared_ptr<QPromise<void>> released_;
};

class ClipModelFiles : public std::enable_shared_from_this<ClipModelFiles> {
 public:
  using UrlOf = std::function<std::string(const ClipFile&)>;
  using ClientFactory = std::function<std::unique_ptr<storage::HttpClient>()>;

  // `directory` is <support>/models/clip-1; `files` the table in download order.
  ClipModelFiles(std::filesystem::path directory, std::vector<ClipFile> files, UrlOf urlOf, UiTimers& timers,
                 ClientFactory clients = nullptr, ClipTransferLimits limits = {});
  ~ClipModelFiles();

  const ClipModelStatus& status() const { return status_; }
  // Hears every new status; returns a handle that stops it when destroyed.
  std::shared_ptr<void> listen(std::function<void(const ClipModelStatus&)> listener);

  ClipParts presentParts() const;
  std::optional<std::filesystem::path> pathOf(const std::string& localName) const;
  const std::filesystem::path& directory() const { return directory_; }
  // The bytes of those halves' files in the table, whatever is on disk.
  int64_t bytesOf(const ClipParts& parts) const { return clipBytesOf(files_, parts); }

  // Fails with ClipDownloadFailed (the status's text) or ClipDownloadCancelled.
  QCoro::Task<void> download(ClipParts parts);
  QCoro::Task<void> cancel();

  // ClipModelMissing for the first part asked for (vision before text) that is not present.
  std::shared_ptr<ClipLease> lease(const ClipParts& parts);
  // Both parts when none are given. Fails with ClipModelInUse or a file-system error.
  QCoro::Task<void> remove(ClipParts parts = {ClipPart::vision, ClipPart::text});

  void dispose();

 private:
  struct Job {
    CancelToken token;
    bool cancelled = false;
  };
  struct Run {
    ClipParts parts;
    std::shared_ptr<Job> job;
    std::shared_ptr<QPromise<WorkerOutcome<void>>> done;
  };

  void publish(ClipModelStatus status);
  void progress(int64_t bytes, bool force);
  QCoro::Task<void> downloadFiles(std::vector<ClipFile> files, std::shared_ptr<Job> job);
  QCoro::Task<void> runDownload(std::shared_ptr<Run> run, std::vector<ClipFile> files);
  QCoro::Task<void> deleteFiles(ClipParts parts);
  std::string userText(std::exception_ptr failure) const;

  std::filesystem::path directory_;
  std::vector<ClipFile> files_;
  UrlOf urlOf_;
  UiTimers& timers_;
  ClientFactory clients_;
  ClipTransferLimits limits_;

  ClipModelStatus status_;
  std::vector<std::shared_ptr<std::function<void(const ClipModelStatus&)>>> listeners_;
  bool closed_ = false;
  std::shared_ptr<Run> running_;
  int generation_ = 0;
  int64_t lastProgressMs_ = 0;
  // Bytes held back by the gap, shown when it ends: the last bytes before a pause are never lost.
  std::optional<int64_t> heldBytes_;
  std::unique_ptr<OneShotTimer> heldTimer_;

  // A lease dropped without release guards nothing any more.
  std::vector<std::weak_ptr<ClipLease>> leases_;
  ClipParts removing_;
  std::shared_ptr<QPromise<WorkerOutcome<void>>> removal_;
};

// The store of this device's application folders; none when this build has no model source.
extern const Provider<std::shared_ptr<ClipModelFiles>> clipModelsProvider;

}  // namespace ombrel
