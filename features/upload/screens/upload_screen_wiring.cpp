/*
 * Builds the models behind the upload screens when the library unlocks and destroys them when it
 * locks. The session listener drives follow(), which calls tearDown() and build(); a change of the
 * upload status while unlocked runs both again. build() assembles a Live object, moves it into
 * `live_` and hands its models to FeatureScreens, and tearDown() takes them back before the models
 * go. Index reads and writes started from the screens run as worker jobs, whose results come back
 * through deliver().
 */
#include "features/upload/providers/upload_providers.h"

#include "features/upload/screens/upload_screen_wiring.h"

#include <QMetaObject>
#include <QPointer>
#include <map>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/diagnostics/failed_uploads/failed_upload_text.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/screens/deliver.h"
#include "features/upload/screens/not_in_library.h"
#include "features/upload/screens/review_actions.h"
#include "features/upload/screens/upload_details.h"
#include "features/upload/screens/upload_screen_feeds.h"
#include "features/upload/screens/upload_status_bar.h"
#include "features/upload/screens/upload_status_hub.h"

namespace ombrel {
namespace {

const ScopedLog kWiringLog("upload");

const QString kBarScreen = QStringLiteral("UploadStatusBar");
const QString kDetailsScreen = QStringLiteral("UploadDetailsScreen");
const QString kReviewScreen = QStringLiteral("NotInLibraryScreen");

int64_t nowMs() {
  return SystemClock::instance().nowMs();
}

// Pages of an import's files, read on a worker thread from the open index.
class IndexOperationFiles final : public OperationFilesReads {
 public:
  explicit IndexOperationFiles(std::shared_ptr<sync::db::LibraryDb> db) : db_(std::move(db)) {}
  void page(int64_t operationId, int64_t afterId, int limit,
            std::function<void(std::vector<UploadOperationFile>)> done,
            std::function<void(std::exception_ptr)> failed) override {
    // The job holds its own reference to the index, so a read still running when the screens are
    // torn down keeps the object it uses.
    deliver(onWorker([db = db_, operationId, afterId, limit] {
              return readOperationFilesPage(*db, operationId, afterId, limit);
            }),
            std::move(done), std::move(failed));
  }

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
};

// The canceller's steps write the index, so they run on a worker thread and answer on the UI thread.
class CancellerSeams final : public UploadOperationCanceller, public UploadRowCanceller {
 public:
  explicit CancellerSeams(std::shared_ptr<UploadCanceller> canceller) : canceller_(std::move(canceller)) {}

  void cancelOperation(int64_t operationId, bool removeUploaded,
                       std::function<void(std::exception_ptr)> done) override {
    // `done` serves both outcomes: a null exception means success, and on failure it gets the
    // error itself. The job returns true only to have a value to deliver, which the success
    // callback ignores.
    deliver(onWorker([canceller = canceller_, operationId, removeUploaded] {
              canceller->cancelOperation(operationId, removeUploaded);
              return true;
            }),
            std::function<void(bool)>([done](bool) { done(nullptr); }), done);
  }

  void cancel(std::vector<int64_t> rowIds, std::function<void(int64_t)> done,
              std::function<void(std::exception_ptr)> failed) override {
    // The ids move into the job because the parameter ends with this call, before the job need
    // have run.
    deliver(onWorker([canceller = canceller_, rowIds = std::move(rowIds)] {
              return canceller->cancel(rowIds, true);
            }),
            std::move(done), std::move(failed));
  }

 private:
  std::shared_ptr<UploadCanceller> canceller_;
};

// Gives the type of the error, not its message; a null error gives nothing to log.
std::optional<std::string> reasonOf(std::exception_ptr error) {
  if (!error) return std::nullopt;
  return errorTypeName(error);
}

}  // namespace

// An empty code is worded as "unknown".
std::string failureSummary(const std::string& code, const std::string& place) {
  return diagnostics::failedUploadText(code.empty() ? "unknown" : code, place).title;
}

// Everything the screens use while one library is unlocked, in the order it is made; it goes in reverse.
struct UploadScreenWiring::Live {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<QueueUploadWorker> worker;
  std::shared_ptr<UploadStatusNotifier> notifier;
  Subscription status;
  // Held for its lifetime alone: the listener does nothing when called.
  Subscription cancellerKept;
  std::unique_ptr<CancellerSeams> canceller;
  std::unique_ptr<IndexOperationFiles> files;
  std::unique_ptr<IndexReviewActions> reviewActions;
  std::unique_ptr<UploadStatusHub> hub;
  std::unique_ptr<UploadStatusBarModel> bar;
  std::unique_ptr<UploadDetailsModel> details;
  std::unique_ptr<UploadScreenFeeds> feeds;
  // Null until openReview() makes it.
  std::unique_ptr<NotInLibraryModel> review;
  // The latest review counts, kept for a review model that is made after they arrived.
  ReviewCounts counts;
};

UploadScreenWiring::UploadScreenWiring(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  session_ = container_.listen(
      sessionProvider,
      [this](const AsyncValue<SessionState>& value) {
        // A session without a value counts as locked.
        follow(value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked);
      },
      true);
}

UploadScreenWiring::~UploadScreenWiring() {
  // Closed first, so that no session change can call follow() and build again during the teardown.
  session_.close();
  tearDown();
}

// The model belongs to Live and is destroyed at the next tearDown(), which a status change also
// causes while the library stays unlocked. Callers should ask again rather than keep the pointer.
UploadStatusBarModel* UploadScreenWiring::bar() const {
  return live_ ? live_->bar.get() : nullptr;
}

UploadDetailsModel* UploadScreenWiring::details() const {
  return live_ ? live_->details.get() : nullptr;
}

// Also null while unlocked, until the review has been opened.
NotInLibraryModel* UploadScreenWiring::review() const {
  return live_ ? live_->review.get() : nullptr;
}

void UploadScreenWiring::setSync(std::optional<SyncBarView> sync) {
  // Kept even while locked, because build() gives the stored value to each new bar.
  sync_ = std::move(sync);
  if (live_) live_->bar->setSync(sync_);
}

void UploadScreenWiring::follow(bool unlocked) {
  // Session changes that leave the library unlocked don't rebuild the screens.
  if (unlocked == unlocked_) return;
  unlocked_ = unlocked;
  // Locking publishes first and closes the index after: the screens let go of it now.
  tearDown();
  if (unlocked) build();
}

void UploadScreenWiring::build() {
  // Assembled aside: if one of the reads below throws, the partial object is dropped, `live_`
  // stays null and the accessors keep returning null.
  auto live = std::make_unique<Live>();
  try {
    live->db = container_.read(databaseProvider);
    live->worker = container_.read(uploadWorkerProvider);
    live->cancellerKept = container_.listen(uploadCancellerProvider, [](const auto&) {});
    live->canceller = std::make_unique<CancellerSeams>(container_.read(uploadCancellerProvider));
  } catch (...) {
    kWiringLog.w("the upload screens have no library", std::current_exception());
    return;
  }
  QPointer<UploadScreenWiring> self(this);
  // A new worker makes a new status: the screens follow it, made again on the next turn of the loop.
  live->status = container_.listen(uploadStatusProvider, [self](const auto&) {
    // Queued because tearDown() destroys the subscription whose callback is running here. The
    // session may lock before the queued call runs, so it checks `unlocked_` again.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (!self || !self->unlocked_) return;
          self->tearDown();
          self->build();
        },
        Qt::QueuedConnection);
  });
  live->notifier = container_.read(uploadStatusProvider);
  live->files = std::make_unique<IndexOperationFiles>(live->db);

  // Held weakly, so callbacks that outlive the screens don't keep the worker alive; drain then
  // does nothing.
  std::weak_ptr<QueueUploadWorker> worker = live->worker;
  auto drain = [worker] {
    if (auto w = worker.lock()) w->drain();
  };
  // The fingerprints need the master key: none once the session let go of its keys.
  std::weak_ptr<crypto::LibraryKeys> keys = container_.read(libraryKeysProvider);
  ReviewFingerprints fingerprints =
      [keys](const std::vector<std::string>& hashes) -> std::optional<std::vector<std::string>> {
    // The lock keeps the keys alive until the whole list is done.
    auto held = keys.lock();
    if (!held) return std::nullopt;
    // All or nothing: if one hash fails, the result is empty rather than a shorter list that no
    // longer lines up with `hashes`.
    try {
      std::vector<std::string> prints;
      prints.reserve(hashes.size());
      for (const auto& hash : hashes)
        prints.push_back(contentFingerprint(held->masterKey(), hash));
      return prints;
    } catch (...) {
      return std::nullopt;
    }
  };
  // The actions share the canceller with the details model. Live declares it earlier, so it is
  // destroyed after both.
  live->reviewActions =
      std::make_unique<IndexReviewActions>(live->db, std::move(fingerprints), drain, *live->canceller, nowMs);

  live->hub = std::make_unique<UploadStatusHub>(live->notifier.get());
  live->bar = std::make_unique<UploadStatusBarModel>(*live->hub);
  live->bar->setSync(sync_);
  // The model's callback holds the index weakly, so it doesn't keep it open; the job takes a
  // strong reference for as long as it runs. The queue is drained only after the retry has
  // succeeded.
  auto retryFailed = [db = std::weak_ptr<sync::db::LibraryDb>(live->db), drain] {
    auto open = db.lock();
    if (!open) return;
    deliver(onWorker([open] { return sync::db::retryFailedUploads(*open, nowMs()); }),
            std::function<void(int64_t)>([drain](int64_t) { drain(); }), [](std::exception_ptr error) {
              if (auto reason = reasonOf(error)) kWiringLog.d("retrying failed uploads failed: " + *reason);
            });
  };
  live->details = std::make_unique<UploadDetailsModel>(*live->hub, nowMs, retryFailed);
  ProviderContainer* box = &container_;
  // The raw pointers stay valid because Live declares `files` and `canceller` before `details`.
  // The home store is read each time a failure is worded, so the text follows its current value.
  live->details->setOperationSeams(live->files.get(), live->canceller.get(), [box](const std::string& code) {
    return failureSummary(code, homeStoreWord(box->read(homeStoreProvider)));
  });
  // Before the screens' own connections: the review's model is there when they push its page.
  connect(live->details.get(), &UploadDetailsModel::reviewRequested, this, &UploadScreenWiring::openReview);
  live->feeds = std::make_unique<UploadScreenFeeds>(*live->db, SystemClock::instance(), *live->details,
                                                    [self](ReviewCounts counts) {
                                                      if (!self || !self->live_) return;
                                                      // Stored even when no review is open, so that
                                                      // openReview() can start from them.
                                                      self->live_->counts = counts;
                                                      if (self->live_->review)
                                                        self->live_->review->setCounts(counts);
                                                    });
  // Only the pointer moves. The Live object stays where it is, so the references its members hold
  // to one another remain valid.
  live_ = std::move(live);
  auto& screens = FeatureScreens::instance();
  screens.setModel(kDetailsScreen, live_->details.get());
  screens.setModel(kBarScreen, live_->bar.get());
}

void UploadScreenWiring::tearDown() {
  if (!live_) return;
  auto& screens = FeatureScreens::instance();
  // The screens must drop their models before `live_` is reset, or they would be left with
  // dangling pointers.
  screens.setModel(kBarScreen, nullptr);
  screens.setModel(kDetailsScreen, nullptr);
  screens.setModel(kReviewScreen, nullptr);
  // Members go in reverse: the feeds and models before the hub, the hub before the notifier, the
  // seams before the index and the worker.
  live_.reset();
}

void UploadScreenWiring::openReview() {
  if (!live_) return;
  // A fresh screen each time it opens: it settles first and keeps its selection while it shows.
  FeatureScreens::instance().setModel(kReviewScreen, nullptr);
  // The assignment destroys the previous review model, which is why the screen was given null
  // first.
  live_->review = std::make_unique<NotInLibraryModel>(*live_->reviewActions);
  connect(live_->review.get(), &NotInLibraryModel::toast, this,
          [](const QString& text) { showToast(text.toStdString()); });
  // The feeds pass on only changes, so counts that came earlier may not be sent again and are
  // handed over here. The screen gets the model once it has its counts and has been started.
  live_->review->setCounts(live_->counts);
  live_->review->start();
  FeatureScreens::instance().setModel(kReviewScreen, live_->review.get());
}

}  // namespace ombrel
