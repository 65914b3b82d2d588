/*
 * Starts a burst merge for the app and sees it through to its closing toast. runBurstMerge admits
 * one job at a time through mergeSlot, ties it to the session so that a lock stops it, gathers the
 * parts and waits for runMergeJob. It takes the listener, progress toast, activity and slot down
 * again before it tells how the job ended. AppBurstMerger is the way in for callers that do not
 * wait for the end.
 */
#include "features/bursts/merge/burst_merge_run.h"

#include <QCoreApplication>
#include <exception>

#include "core/async/worker.h"
#include "core/container/provider_container.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/session_notifier.h"
#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/ui/toast_state.h"
#include "core_base/src/log.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/edit/tone/auto_tone_of.h"
#include "features/folder_import/control/import_controller.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/reveal/grid_reveal.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/enqueue.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel::bursts {

namespace {

constexpr const char* kMergeActivity = "burst-merge";

// Returns a reference, so callers both read and replace the slot; an empty pointer means that no
// merge runs.
std::shared_ptr<BurstMergeJob>& mergeSlot() {
  static std::shared_ptr<BurstMergeJob> slot;
  return slot;
}

bool sessionUnlocked(const AsyncValue<SessionState>& value) {
  return value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked;
}

// The activity is only a display: a controller that cannot be read must not fail the merge. No
// text clears the entry.
void setMergeActivity(ProviderContainer& container, const std::optional<std::string>& text) {
  try {
    container.read(folder_import::importControllerProvider)->setActivity(kMergeActivity, text);
  } catch (const std::exception&) {
  }
}

// The JPEG is moved into the worker's closure and decoded there; the pixels are then moved on to
// autoToneOf, so a full picture is not copied on the way.
QCoro::Task<media::PhotoTone> mergeAutoTone(Bytes jpeg) {
  auto decoded = co_await onWorker([jpeg = std::move(jpeg)] { return media::decodeForRendering(jpeg); });
  if (!decoded || decoded->rgba.channels != 4) throw media::PictureNotDecodable();
  edit::Picture picture;
  picture.width = decoded->rgba.width;
  picture.height = decoded->rgba.height;
  picture.rgba = std::move(decoded->rgba.pixels);
  co_return co_await edit::autoToneOf(std::move(picture));
}

class AppBurstMerger final : public BurstMerger {
 public:
  explicit AppBurstMerger(ProviderContainer& container) : container_(container) {}
  void merge(std::vector<std::string> ids, std::optional<std::string> reference) override {
    // Nothing waits for this task. The arguments are moved into the coroutine, so they outlive the
    // call.
    QCoro::connect(runBurstMerge(container_, std::move(ids), std::move(reference)),
                   QCoreApplication::instance(), [] {});
  }

 private:
  ProviderContainer& container_;
};

}  // namespace

std::vector<ProviderOverride> burstMergeRootOverrides() {
  return {burstMergerProvider.overrideWith([](Ref& ref) -> std::shared_ptr<BurstMerger> {
    return std::make_shared<AppBurstMerger>(ref.container());
  })};
}

std::string stoppedMergeText(bool locked) {
  return locked ? "Merge stopped: the library locked." : "Merge stopped.";
}

std::shared_ptr<BurstMergeJob> runningBurstMerge() {
  return mergeSlot();
}

QCoro::Task<BurstMergeParts> appBurstMergeParts(ProviderContainer& container) {
  BurstMergeParts parts;
  parts.db = container.read(databaseProvider);
  if (!parts.db) throw LibraryLocked();
  parts.edits = std::make_shared<media::StoredPhotoEdits>();
  parts.fetcher = container.read(mediaFetcherProvider);
  parts.inbox = std::make_shared<DropInbox>(container.read(appDirsProvider).support());
  KeysPtr keys = container.read(libraryKeysProvider);
  if (!keys) throw LibraryLocked();
  auto db = parts.db;
  // Both futures are taken before the first co_await, so the second request does not wait for the
  // first answer.
  auto writerFuture = container.future(opWriterProvider);
  auto deviceFuture = container.future(deviceIdProvider);
  std::shared_ptr<sync::OpWriter> writer = co_await writerFuture;
  const std::string deviceId = co_await deviceFuture;
  if (!writer || deviceId.empty()) throw LibraryLocked();
  // Captures shared pointers and the id by value: the closure runs long after this coroutine and
  // its locals are gone.
  parts.sharedAlbum = [db, keys, writer, deviceId] {
    return ensureSourceCollection(*db, deviceId, *keys, "Shared", "share:android", *writer, "album");
  };
  // The closures below keep a plain pointer, so the container must outlive the parts.
  ProviderContainer* owner = &container;
  parts.drainUploads = [owner] { owner->read(folder_import::importControllerProvider)->drainUploads(); };
  parts.toneSettings = [owner] {
    MergeToneSettings settings;
    // Read at each call, so a change made during the merge counts; without loaded settings the
    // defaults of MergeToneSettings stand.
    const auto& value = owner->read(appSettingsProvider).value();
    if (value) {
      settings.enhanceStrength = value->enhanceStrength;
      settings.enhanceDenoise = value->enhanceDenoise;
    }
    return settings;
  };
  parts.nowMs = [] { return SystemClock::instance().nowMs(); };
  parts.autoTone = mergeAutoTone;
  co_return parts;
}

QCoro::Task<> runBurstMerge(ProviderContainer& container, std::vector<std::string> fileIds,
                            std::optional<std::string> reference) {
  if (fileIds.size() < 2) co_return;
  // No co_await lies between this check and the filling of the slot below, so a second call on the
  // same thread cannot slip in between.
  if (mergeSlot()) {
    showToast("A merge is running. Wait for it or stop it first.");
    co_return;
  }
  std::shared_ptr<MediaFetcher> fetcher;
  try {
    // A throw here leaves fetcher null. appBurstMergeParts reads the same provider inside the
    // later try block, where the failure is logged and shown.
    fetcher = container.read(mediaFetcherProvider);
  } catch (const std::exception&) {
  }
  auto job = std::make_shared<BurstMergeJob>(fetcher);
  // The listener hears changes from here on; the read after it covers a session that is locked
  // already.
  Subscription session = container.listen(sessionProvider, [job](const AsyncValue<SessionState>& value) {
    if (!sessionUnlocked(value)) job->stop(true);
  });
  if (!sessionUnlocked(container.read(sessionProvider))) job->stop(true);
  auto toast = ProgressToast::start([job] { return job->progressText(); },
                                    ToastAction{"Stop", [job] { job->stop(); }});
  setMergeActivity(container, "Merging a burst");
  mergeSlot() = job;

  std::optional<MergeResult> result;
  try {
    if (!job->stopped()) {
      BurstMergeParts parts = co_await appBurstMergeParts(container);
      result = co_await runMergeJob(std::move(parts), job, std::move(fileIds), std::move(reference));
    }
  } catch (...) {
    // An error after a stop is usually the stop itself taking effect, so it is dropped and the
    // stop text is shown instead.
    const std::exception_ptr error = std::current_exception();
    if (!job->stopped()) {
      logMessage(LogLevel::warning, "bursts.merge", "merge failed", exceptionType(error));
      result = MergeResult{true, std::nullopt, mergeFailureText(error)};
    }
  }

  // Reached on success, failure and stop alike, since the catch above lets nothing through. The
  // listener goes first, so a lock from here on no longer marks the ended job as stopped.
  session = {};
  toast->dismiss();
  setMergeActivity(container, std::nullopt);
  mergeSlot().reset();

  if (job->stopped()) {
    showToast(stoppedMergeText(job->locked()));
    co_return;
  }
  if (!result) co_return;
  std::optional<ToastAction> show;
  if (result->fileId) {
    ProviderContainer* owner = &container;
    // The id is copied into the action, which can be pressed after this coroutine has ended.
    show = ToastAction{"Show", [owner, id = *result->fileId] {
                         owner->notifier(gridRevealProvider).set(GridReveal{TimelineScope::timeline(), id});
                         owner->read(routerProvider)->go("/");
                       }};
  }
  showToast(result->text, show, result->error ? ToastKind::error : ToastKind::info);
}

}  // namespace ombrel::bursts
