/*
 * Runs folder watching for as long as the library is unlocked. A session change to unlocked builds
 * the engine from the container's providers, and a lock tears it down and clears the published
 * states. Changes arrive on the host channel and pass through NativeFolderEvents to the engine,
 * which asks for quiet scans and reports back through callbacks. A scan that queued files starts
 * an upload drain, and the worker's idle report can start one more. That report comes on the
 * drain's thread and is posted to the UI thread before it touches any member.
 */
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/watch/folder_watch_controller.h"

#include "features/library/cleanup/cleanup_providers.h"

#include <QLocale>
#include <QMetaObject>
#include <QTimer>

#include "core/async/ui_timers.h"
#include "core/session/session_notifier.h"
#include "core/ui/toast_state.h"
#include "core_base/src/base64.h"
#include "core_base/src/log.h"

namespace ombrel::folder_import {
namespace {

// Entries that are not text are skipped and a null list gives an empty result, so an odd message
// narrows the change instead of failing it.
std::vector<std::string> textsOf(const ChannelList* list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const auto& value : *list)
    if (const auto* text = value.text()) out.push_back(*text);
  return out;
}

// The parameters are taken by value because the coroutine can outlive its caller's arguments. The
// shared pointer keeps the import controller alive until the scan ends.
QCoro::Task<> runQuietScan(std::shared_ptr<ImportController> import, std::string id,
                           std::optional<ScanScope> scope, std::function<bool(const struct stat&)> settled,
                           FolderWatchEngine::ScanDone done) {
  std::optional<ScanResult> result;
  std::exception_ptr error;
  try {
    auto scanning = import->scanQuietly(id, scope, settled);
    result = co_await std::move(scanning);
  } catch (...) {
    error = std::current_exception();
  }
  // Called outside the try block, so an exception from the callback is not mistaken for a failed
  // scan. The engine reads a missing result without an error as busy.
  done(std::move(result), error);
}

bool isUnlockedValue(const AsyncValue<SessionState>& value) {
  return value.value() && kindOf(*value.value()) == SessionStateKind::Unlocked;
}

}  // namespace

NativeFolderEvents::NativeFolderEvents(ChannelRegistry& registry)
    : channel_(registry, channelName("folder_watch"), ChannelSide::App),
      listeners_(std::make_shared<std::map<int, std::function<void(const FolderChange&)>>>()) {
  // The handler holds the listeners weakly, so a call that comes in after they are gone finds
  // nobody to tell.
  std::weak_ptr<std::map<int, std::function<void(const FolderChange&)>>> weak = listeners_;
  channel_.setCallHandler([weak](const MethodCall& call, const ChannelResult& result) {
    // The host gets its reply first, even for an unknown method or a change without an id, which
    // are then ignored.
    result.success();
    auto listeners = weak.lock();
    if (!listeners || call.method != "changed") return;
    ChannelArgs args(call.arguments);
    auto id = args.text("id");
    if (!id) return;
    FolderChange change;
    change.id = *id;
    change.dirs = textsOf(args.list("dirs"));
    change.trees = textsOf(args.list("trees"));
    // Only an explicit true sets either flag.
    change.whole = args.boolean("whole") == true;
    change.rootChanged = args.boolean("rootChanged") == true;
    // Listeners are called from a copy, because one of them may subscribe or unsubscribe while it
    // runs and change the map. A listener removed during the loop still gets this change.
    auto copy = *listeners;
    for (auto& [key, listener] : copy)
      listener(change);
  });
}

NativeFolderEvents::~NativeFolderEvents() {
  channel_.setCallHandler({});
}

void NativeFolderEvents::start(const std::string& id, const std::string& path,
                               std::function<void(bool)> done) {
  // A failed reply and any answer but true both count as not started. The engine takes one such
  // answer to mean that the host has no folder events and gives up every watch.
  channel_.invokeMethod("start", ChannelMap{{"id", id}, {"path", path}}, [done](const ChannelReply& reply) {
    done(reply.isSuccess() && reply.value().toBool() == true);
  });
}

void NativeFolderEvents::stop(const std::string& id) {
  channel_.invokeMethod("stop", ChannelMap{{"id", id}});
}

std::shared_ptr<void> NativeFolderEvents::listen(std::function<void(const FolderChange&)> onChange) {
  // Keys count up and are not reused, so releasing an old handle cannot remove a newer listener.
  int key = next_++;
  (*listeners_)[key] = std::move(onChange);
  std::weak_ptr<std::map<int, std::function<void(const FolderChange&)>>> weak = listeners_;
  // The pointer is null and exists for its deleter, which runs when the last copy goes. Such a
  // handle tests as false although it is active, so its truth value says nothing about the
  // subscription.
  return std::shared_ptr<void>(nullptr, [weak, key](void*) {
    if (auto listeners = weak.lock()) listeners->erase(key);
  });
}

FolderWatchController::FolderWatchController(ProviderContainer& container) : container_(container) {
  std::weak_ptr<bool> alive = alive_;
  session_ = container_.listen(
      sessionProvider,
      [this, alive](const AsyncValue<SessionState>& value) {
        // A value still loading or failed counts with the state it carries over.
        if (!value.value() || !alive.lock()) return;
        const bool unlocked = isUnlockedValue(value);
        // Only the change between locked and unlocked counts. A repeated unlocked value neither
        // rebuilds the engine nor stops it.
        const bool entered = unlocked && !wasUnlocked_;
        const bool left = !unlocked && wasUnlocked_;
        wasUnlocked_ = unlocked;
        if (entered)
          QTimer::singleShot(0, this, [this] {
            // Both conditions are tested again when the event loop gets here. A lock may have come
            // in between, and unlock, lock, unlock in quick succession leaves two of these calls
            // waiting, of which the second finds the engine built.
            if (wasUnlocked_ && !engine_) begin();
          });
        if (left) stop();
      },
      true);
}

FolderWatchController::~FolderWatchController() {
  *alive_ = false;
  // The sources of calls go before the engine they lead to: first the session, then the folder
  // list and the idle report.
  session_.close();
  folderList_.reset();
  idle_.reset();
  engine_.reset();
}

void FolderWatchController::begin() {
  std::shared_ptr<FolderAccess> access;
  WatchTimings timings;
  // If one of these reads fails, the engine stays null, watching() answers false, and the next
  // unlock tries again.
  try {
    import_ = container_.read(importControllerProvider);
    access = container_.read(folderAccessProvider);
    events_ = container_.read(folderEventSourceProvider);
    timings = container_.read(watchTimingsProvider);
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kWatchLogScope, "starting to watch failed", error.what());
    return;
  }
  FolderWatchEngine::Callbacks callbacks;
  // The "watch:" key names this hold on the bookmark, and release below must build the same key.
  // Text that is not valid base64 is reported like a bookmark that cannot be resolved, which the
  // engine shows as unreachable.
  callbacks.resolve = [access](const WatchedFolder& folder) {
    if (!folder.bookmark) return folder.path;
    auto bytes = base64Decode(*folder.bookmark);
    if (!bytes) throw UnresolvableBookmark("bookmark", EINVAL);
    return access->resolve(*bytes, "watch:" + folder.id).path;
  };
  callbacks.release = [access](const WatchedFolder& folder) {
    if (folder.bookmark) access->release("watch:" + folder.id);
  };
  std::weak_ptr<ImportController> weakImport = import_;
  std::shared_ptr<CleanupRunning> cleanup;
  try {
    cleanup = container_.read(cleanupRunningProvider);
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kWatchLogScope, "no cleanup state", error.what());
  }
  // No scan starts while the import is busy with this folder or a cleanup runs. Without a cleanup
  // state only the import is asked.
  callbacks.canScan = [weakImport, cleanup](const std::string& id) {
    auto import = weakImport.lock();
    return import && !import->state().isBusyWith(id) && !(cleanup && cleanup->running());
  };
  callbacks.scan = [weakImport](const std::string& id, std::optional<ScanScope> scope,
                                std::function<bool(const struct stat&)> settled,
                                FolderWatchEngine::ScanDone done) {
    auto import = weakImport.lock();
    // An import controller that is gone answers with neither result nor error, which the engine
    // treats as busy.
    if (!import) return done(std::nullopt, nullptr);
    runQuietScan(import, id, std::move(scope), std::move(settled), std::move(done));
  };
  callbacks.onScanned = [this](const WatchedFolder& folder, const ScanResult& result, bool announce) {
    onScanned(folder, result, announce);
  };
  callbacks.onStates = [this](const FolderWatchStates& states) { setStates(states); };
  // The engine keeps a reference to the event source, so events_ must stay set for as long as the
  // engine lives.
  engine_ = std::make_unique<FolderWatchEngine>(*events_, std::move(callbacks), timings, UiTimers::system());
  drainWhenIdle_ = false;
  try {
    auto worker = container_.read(uploadWorkerProvider);
    std::weak_ptr<bool> alive = alive_;
    // Told on the drain's thread; the wake-up runs on the UI thread.
    auto handle = worker->onIdle([this, alive] {
      QMetaObject::invokeMethod(
          this,
          [this, alive] {
            // The flag is read and cleared on the UI thread only. Clearing it before the drain
            // limits the follow-up to one: the idle report of that second drain finds it false and
            // ends the cycle.
            if (!alive.lock() || !drainWhenIdle_ || !import_) return;
            drainWhenIdle_ = false;
            import_->drainUploads();
          },
          Qt::QueuedConnection);
    });
    // The handle goes before the worker it was given by, which a lock may otherwise dispose of first.
    idle_ = std::shared_ptr<void>(nullptr, [worker, handle](void*) mutable {
      handle.reset();
      worker.reset();
    });
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kWatchLogScope, "upload worker unavailable", error.what());
  }
  auto folders = container_.read(watchedFoldersProvider);
  // Listening starts before the current list is read, so a list that changes in between is not
  // missed.
  folderList_ = folders->listen([this](const WatchedFolders::Folders& list) {
    if (engine_) engine_->setFolders(list);
  });
  try {
    engine_->setFolders(folders->list());
  } catch (const std::exception& error) {
    logMessage(LogLevel::warning, kWatchLogScope, "starting to watch failed", error.what());
  }
}

void FolderWatchController::stop() {
  // The engine leaves the member first, so watching() is already false while it shuts down. If a
  // step is still waiting for its answer, dispose() only queues the cleanup, and the engine's
  // destructor then ends the host watches.
  auto engine = std::move(engine_);
  folderList_.reset();
  idle_.reset();
  if (engine) engine->dispose();
  engine.reset();
  setStates({});
}

void FolderWatchController::onScanned(const WatchedFolder& folder, const ScanResult& result, bool announce) {
  if (result.queued == 0) return;
  // Scans from the check queue are announced; those set off by a folder change stay silent. With
  // an English locale, 1204 files in a folder shown as Camera read "Camera: 1,204 files were not
  // in the library yet. Queued for upload."
  if (announce) {
    const std::string place = folder.content == FolderContent::files ? "Files" : "the library";
    const std::string count = QLocale().toString(static_cast<qlonglong>(result.queued)).toStdString();
    showToast(folder.displayName + ": " + count + (result.queued == 1 ? " file was" : " files were") +
              " not in " + place + " yet. Queued for upload.");
  }
  // A drain under way may have passed these rows already: one more follows when it ends.
  drainWhenIdle_ = true;
  if (import_) import_->drainUploads();
}

void FolderWatchController::setStates(FolderWatchStates states) {
  // Equal states send no signal, so the engine may publish after every sweep without waking the
  // listeners.
  if (states == states_) return;
  states_ = std::move(states);
  Q_EMIT statesChanged();
}

const Provider<WatchTimings> watchTimingsProvider("watchTimingsProvider",
                                                  [](Ref&) { return WatchTimings{}; });

// The default source refuses every start, which turns automatic watching off until a root override
// supplies the host's channel.
const Provider<std::shared_ptr<FolderEventSource>> folderEventSourceProvider(
    "folderEventSourceProvider",
    [](Ref&) -> std::shared_ptr<FolderEventSource> { return std::make_shared<NoFolderEvents>(); },
    Lifetime::keep);

const Provider<std::shared_ptr<FolderWatchController>> folderWatchProvider(
    "folderWatchProvider", [](Ref& ref) { return std::make_shared<FolderWatchController>(ref.container()); },
    Lifetime::keep);

// The override keeps the bare pointer and uses it when the provider is first read, so the registry
// must outlive the container's use of it.
std::vector<ProviderOverride> folderWatchRootOverrides(ChannelRegistry* channels) {
  if (!channels) return {};
  return {folderEventSourceProvider.overrideWith([channels](Ref&) -> std::shared_ptr<FolderEventSource> {
    return std::make_shared<NativeFolderEvents>(*channels);
  })};
}

}  // namespace ombrel::folder_import
