/*
 * Keeps one failed-uploads model alive while the session is unlocked and links it to the
 * container, the worker and the app shell. The session subscription drives follow(), which tears
 * down the old Live bundle and builds a new one. The model's openChanged signal then drives
 * watchRows(), so rows and album names are followed just while the page is open. What the model
 * wants done goes the other way, through LiveFailedUploadActions, whose slower jobs run on a
 * worker and answer through callbacks. Those answers can arrive after a lock has destroyed the
 * bundle, so the jobs hold what they need themselves.
 */
#include "features/upload/providers/upload_providers.h"

#include "features/diagnostics/failed_uploads/failed_uploads_wiring.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <cstdlib>
#include <filesystem>

#include "core/async/worker.h"
#include "core/channel/method_channel.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/session/session_notifier.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "features/diagnostics/failed_uploads/failed_uploads_model.h"
#include "features/diagnostics/failed_uploads/failed_uploads_providers.h"
#include "features/upload/screens/deliver.h"

namespace ombrel::diagnostics {
namespace {

const ScopedLog kWiringLog("diagnostics");
const QString kFailedUploadsScreen = QStringLiteral("FailedUploadsScreen");
const char* const kFailedAttention = "failedUploads";

// The page is known as soon as the library loads.
const bool kFailedUploadsRegistered = [] {
  FeatureScreens::instance().add(
      kFailedUploadsScreen, QStringLiteral("qrc:/qt/qml/Ombrel/Diagnostics/qml/FailedUploadsScreen.qml"));
  // The value carries nothing; a namespace-scope constant is what gets the registration run at
  // load.
  return true;
}();

// Waits for a drain that its caller does not await, so an exception from it ends in the log
// instead of being lost. The future comes by value because the coroutine goes on after the call
// that started it has returned.
QCoro::Task<> watchDrain(std::shared_future<void> drain) {
  try {
    auto waiting = onWorker([drain] { drain.get(); });
    co_await std::move(waiting);
  } catch (...) {
    kWiringLog.e("upload drain failed", std::current_exception());
  }
}

// The page's actions on the open index, through the container's worker and canceller.
class LiveFailedUploadActions final : public FailedUploadActions {
 public:
  LiveFailedUploadActions(ProviderContainer& container, std::shared_ptr<sync::db::LibraryDb> db,
                          ChannelRegistry* channels)
      : container_(container), db_(std::move(db)) {
    if (channels)
      handoff_ = std::make_unique<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
  }

  void retry(std::vector<int64_t> ids, std::function<void(int64_t)> done,
             std::function<void(std::exception_ptr)> failed) override {
    // The job holds its own pointer to the database and the time of the call, not `this`, so it
    // can finish after a lock has destroyed this object.
    deliver(onWorker([db = db_, ids = std::move(ids), now = nowMs()] {
              return sync::db::retryQueueItems(*db, ids, now);
            }),
            std::move(done), std::move(failed));
  }

  std::function<void()> drainer() override {
    try {
      // Kept weak so that a drainer waiting for a retry's answer does not hold the upload worker
      // alive. If the worker has gone by then, the call does nothing. An empty function stands for
      // no worker at all.
      std::weak_ptr<QueueUploadWorker> worker = container_.read(uploadWorkerProvider);
      return [worker] {
        if (auto held = worker.lock()) watchDrain(held->drain());
      };
    } catch (...) {
      kWiringLog.w("upload worker unavailable", std::current_exception());
      return {};
    }
  }

  void remove(std::vector<int64_t> ids, std::function<void(int64_t)> done,
              std::function<void(std::exception_ptr)> failed) override {
    std::shared_ptr<UploadCanceller> canceller;
    try {
      canceller = container_.read(uploadCancellerProvider);
    } catch (...) {
      // A canceller that cannot be read is reported through the same callback as a failed cancel,
      // and no job starts.
      return failed(std::current_exception());
    }
    deliver(onWorker([canceller, ids = std::move(ids)] { return canceller->cancel(ids, true); }),
            std::move(done), std::move(failed));
  }

  void reveal(const std::string& sourceId) override {
    QPointer<QObject> guard = &context_;
    // context_ dies with this object, so a null guard means `this` is gone too and the answers
    // below must not touch it.
    auto checking = onWorker([path = sourceId] {
      std::error_code error;
      // This overload returns false instead of throwing when the file cannot be examined, so such
      // a path counts as gone.
      return std::filesystem::is_regular_file(path, error);
    });
    deliver<bool>(
        std::move(checking),
        [this, guard, sourceId](bool there) {
          if (!guard) return;
          if (!there) return toast("The file is no longer there.", true);
          if (!handoff_) return toast("The file manager did not show the file.", true);
          // The reply handler captures nothing and calls the free showToast(), so it may run after
          // this object is gone. A success that does not carry true counts as not shown.
          handoff_->invokeMethod("reveal", ChannelMap{{"path", sourceId}}, [](const ChannelReply& reply) {
            if (!reply.isSuccess() || reply.value().toBool() != true)
              showToast("The file manager did not show the file.", std::nullopt, ToastKind::error);
          });
        },
        [this, guard](std::exception_ptr) {
          if (guard) toast("The file is no longer there.", true);
        });
  }

  void copyText(const std::string& text) override {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  }

  void openRoute(const std::string& route) override {
    if (auto* router = AppRoot::instance().router()) router->push(route);
  }

  void toast(const std::string& text, bool error) override {
    showToast(text, std::nullopt, error ? ToastKind::error : ToastKind::info);
  }

  // This is the provider watchRows() listens to, so a reload has no result of its own to hand
  // back.
  void reload() override { container_.invalidate(failedUploadsProvider); }

  // The watched folders and the log page: the Photos import is not here, and the system has no Photos
  // access to allow.
  std::vector<FailedUploadFix> fixes() const override {
    return {FailedUploadFix::watchedFolders, FailedUploadFix::log};
  }

  int64_t nowMs() const override { return SystemClock::instance().nowMs(); }

  std::string home() const override {
    const char* home = std::getenv("HOME");
    // getenv() gives null for an unset variable, and a std::string must not be built from null.
    return home ? home : "";
  }

  std::string place() const override { return homeStoreWord(container_.read(homeStoreProvider)); }

 private:
  ProviderContainer& container_;
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::unique_ptr<MethodChannel> handoff_;
  QObject context_;
};

}  // namespace

// Members are destroyed last to first: the subscriptions, whose callbacks hold a raw pointer to
// the model, go before the model, and the model goes before the actions it refers to. Keep this
// order.
struct FailedUploadsWiring::Live {
  std::unique_ptr<LiveFailedUploadActions> actions;
  std::unique_ptr<FailedUploadsModel> model;
  Subscription count;
  Subscription rows;
  Subscription names;
};

FailedUploadsWiring::FailedUploadsWiring(ProviderContainer& container, ChannelRegistry* channels)
    : QObject(nullptr), container_(container), channels_(channels) {
  (void)kFailedUploadsRegistered;
  session_ = container_.listen(
      sessionProvider,
      [this](const AsyncValue<SessionState>& value) {
        // A session with no value yet counts as locked, as does a state other than Unlocked.
        follow(value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked);
      },
      true);
}

FailedUploadsWiring::~FailedUploadsWiring() {
  // The session callback uses `this`, so it is closed before the teardown; a late unlock could
  // otherwise build again.
  session_.close();
  tearDown();
}

FailedUploadsModel* FailedUploadsWiring::model() const {
  return live_ ? live_->model.get() : nullptr;
}

void FailedUploadsWiring::follow(bool unlocked) {
  // A repeated session value with the same lock state stops here, so the page keeps its model.
  if (unlocked == unlocked_) return;
  unlocked_ = unlocked;
  // Locking publishes first and closes the index after: the page lets go of it now.
  tearDown();
  if (unlocked) build();
}

void FailedUploadsWiring::build() {
  // Filled locally and moved to live_ once complete. If the database cannot be read, live_ stays
  // null and so does model().
  auto live = std::make_unique<Live>();
  try {
    live->actions =
        std::make_unique<LiveFailedUploadActions>(container_, container_.read(databaseProvider), channels_);
  } catch (...) {
    kWiringLog.w("the failed uploads have no library", std::current_exception());
    return;
  }
  live->model = std::make_unique<FailedUploadsModel>(*live->actions);
  connect(live->model.get(), &FailedUploadsModel::openChanged, this, &FailedUploadsWiring::watchRows);
  ProviderContainer* box = &container_;
  live->count = container_.listen(
      failedUploadCountProvider,
      [box](const AsyncValue<int64_t>& count) {
        // A count not in yet counts as none; while it reloads the last one holds.
        if (!count.value()) return;
        try {
          // The dot goes on from a count of 1 and off at 0. Shell services that cannot be read
          // leave it as it was.
          box->read(shellServicesProvider)->setAttention(kFailedAttention, *count.value() >= 1);
        } catch (const std::exception&) {
        }
      },
      true);
  live_ = std::move(live);
  FeatureScreens::instance().setModel(kFailedUploadsScreen, live_->model.get());
}

void FailedUploadsWiring::tearDown() {
  if (!live_) return;
  // The screen lets go of the model before reset() frees it, or it would be left with a dangling
  // pointer.
  FeatureScreens::instance().setModel(kFailedUploadsScreen, nullptr);
  try {
    // The count subscription ends with live_, so the dot has to be cleared here.
    container_.read(shellServicesProvider)->setAttention(kFailedAttention, false);
  } catch (const std::exception&) {
  }
  live_.reset();
}

void FailedUploadsWiring::watchRows(bool open) {
  // live_ is still null while build() runs and null again while reset() destroys the bundle; a
  // signal at such a time has nothing to act on.
  if (!live_) return;
  // Closing both first means a second open does not leave two subscriptions feeding one model.
  live_->rows.close();
  live_->names.close();
  if (!open) return;
  FailedUploadsModel* model = live_->model.get();
  live_->rows = container_.listen(
      failedUploadsProvider,
      [model](const AsyncValue<FailedUploadRows>& rows) {
        // Checked before the data, so a value with both an error and earlier rows shows the error.
        if (rows.hasError()) return model->setLoadError(unwrapProviderError(rows.error()));
        // A loaded value can still hold no list; the model's rows then stay as they are.
        if (rows.hasData() && *rows.value()) model->setRows(**rows.value());
      },
      true, [model](std::exception_ptr error) { model->setLoadError(unwrapProviderError(error)); });
  live_->names = container_.listen(
      collectionNamesProvider,
      [model](const AsyncValue<AlbumNames>& names) {
        // Names missing or still loading leave the rows with their fallbacks.
        if (names.value() && *names.value()) model->setAlbumNames(**names.value());
      },
      true);
}

}  // namespace ombrel::diagnostics
