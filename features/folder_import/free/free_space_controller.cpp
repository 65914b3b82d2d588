/*
 * Takes a watched photo folder through review, check and move, publishing one state object after
 * each step. review surveys the folder; runCheck and move pick items from that state and share
 * runPhase, which runs the engine on a worker. Both paths reach the folder through
 * withFolderAccess, which holds its access for as long as the work lasts. The shared flags alive_,
 * stop_ and locked_ outlive the controller, so a resumed coroutine must test alive_ before it
 * touches a member.
 */
#include "features/folder_import/free/free_space_controller.h"

#include <numeric>

#include "core/async/ui_hop.h"
#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_base/src/base64.h"
#include "core_base/src/log.h"

namespace ombrel::folder_import {
namespace {

constexpr std::string_view kScope = "import_macos.free";

// Inside a catch: the phrase and the error's type.
void warn(const std::string& phrase, const std::exception*) {
  logMessage(LogLevel::warning, kScope,
             phrase + " (" + LogError::of(std::current_exception()).typeName + ")");
}

// The root "/" stays as it is; "/a//" becomes "/a".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// Forwards to the engine and shares its ownership, so the engine lives as long as a worker still
// holds the runner.
class EngineRunner final : public FreeRunner {
 public:
  explicit EngineRunner(std::shared_ptr<const cleanup::FreeSpaceEngine> engine)
      : engine_(std::move(engine)) {}
  FreeSurvey survey(const std::string& folder) const override { return engine_->survey(folder); }
  FreeRunResult checkFolder(const std::vector<FreeItem>& items, const std::string& root,
                            const cleanup::ShouldStop& shouldStop,
                            const cleanup::OnProgress& onProgress) const override {
    return engine_->checkFolder(items, root, shouldStop, onProgress);
  }
  FreeRunResult moveFolder(const std::vector<FreeItem>& items, const std::string& root,
                           const cleanup::ShouldStop& shouldStop,
                           const cleanup::OnProgress& onProgress) const override {
    return engine_->moveFolder(items, root, shouldStop, onProgress);
  }

 private:
  std::shared_ptr<const cleanup::FreeSpaceEngine> engine_;
};

// Gives the folder's access back however the work under it ends.
struct AccessHeld {
  std::function<void(const std::string&)> release;
  std::string scopeId;
  ~AccessHeld() {
    if (release) release(scopeId);
  }
};

}  // namespace

std::shared_ptr<FreeRunner> runnerOf(std::shared_ptr<const cleanup::FreeSpaceEngine> engine) {
  return std::make_shared<EngineRunner>(std::move(engine));
}

FreeSpaceController::FreeSpaceController(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.clock) parts_.clock = &SystemClock::instance();
}

// Does not wait for running work. Clearing alive_ makes suspended coroutines return at their next
// check, and stop_ asks the worker to end.
FreeSpaceController::~FreeSpaceController() {
  *alive_ = false;
  *stop_ = true;
}

bool FreeSpaceController::shouldStop() const {
  return *stop_ || *locked_;
}

// Replaces the whole state before the signal, so directly connected slots already read the new
// one.
void FreeSpaceController::publish(FreeSpaceState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

void FreeSpaceController::sessionChanged(bool unlocked) {
  *locked_ = !unlocked;
  // Unlocking leaves stop_ as it is; review and runPhase clear it when they start.
  if (unlocked) return;
  *stop_ = true;
  // While work is running, its coroutine sees locked_ when it resumes and publishes the idle state
  // itself.
  if (!isBusy(state_.phase)) publish(FreeSpaceState::idle());
}

// Only asks. The phase stays busy until the running coroutine ends and publishes its outcome.
void FreeSpaceController::cancel() {
  if (!isBusy(state_.phase)) return;
  *stop_ = true;
  FreeSpaceState next = state_;
  next.cancelling = true;
  publish(std::move(next));
}

void FreeSpaceController::setScope(std::optional<std::string> scope) {
  // Running work chose its items by the old scope, and review ends by publishing a state copied
  // earlier, which would drop a scope set meanwhile.
  if (isBusy(state_.phase)) return;
  FreeSpaceState next = state_;
  next.scope = std::move(scope);
  publish(std::move(next));
}

// Runs `action` on the folder's path while its access is held. When the folder can't be used, it
// adds the reason to `blocks` and returns none without calling `action`. `folder` and `blocks` are
// references, so the caller has to keep them until the task is done.
template <class T>
QCoro::Task<std::optional<T>> FreeSpaceController::withFolderAccess(
    const WatchedFolder& folder, std::vector<std::string>& blocks,
    std::function<QCoro::Task<T>(std::string path)> action) {
  std::string path = folder.path;
  std::optional<AccessHeld> held;
  if (folder.bookmark) {
    auto bookmark = base64Decode(*folder.bookmark);
    if (!bookmark) {
      blocks.push_back(kUnreachableBlock);
      co_return std::nullopt;
    }
    FolderResolution resolved;
    const std::string scopeId = "free:" + folder.id;
    try {
      resolved = parts_.resolve(*bookmark, scopeId);
    } catch (const UnresolvableBookmark& failure) {
      logMessage(LogLevel::warning, kScope,
                 "bookmark unresolvable (" + failure.domain() + " " + std::to_string(failure.code()) + ")");
      blocks.push_back(kUnreachableBlock);
      co_return std::nullopt;
    }
    // Set up before the checks below, so each later way out, an exception included, calls release.
    // The function is copied, so the release does not read parts_.
    held.emplace();
    held->release = parts_.release;
    held->scopeId = scopeId;
    // Kept even if a check below then refuses the folder.
    if (resolved.refreshedBookmark && parts_.keepBookmark)
      parts_.keepBookmark(folder.id, base64Encode(*resolved.refreshedBookmark));
    if (!resolved.startedAccess) {
      blocks.push_back(kNoAccessBlock);
      co_return std::nullopt;
    }
    // The bookmark follows a folder that was moved or renamed; a path other than the watched one
    // is refused, apart from trailing slashes.
    if (withoutTrailingSlash(resolved.path) != withoutTrailingSlash(folder.path)) {
      blocks.push_back(kMovedBlock);
      co_return std::nullopt;
    }
    path = resolved.path;
  }
  if (!co_await parts_.canWrite(path)) {
    blocks.push_back(kReadOnlyBlock);
    co_return std::nullopt;
  }
  // Awaited here and not handed back, because `held` must live until the action is done.
  co_return co_await action(path);
}

QCoro::Task<> FreeSpaceController::review(std::string folderId, bool again) {
  if (isBusy(state_.phase)) co_return;
  // Coming back to a folder with a check or move result keeps that result, unless `again` asks for
  // a new survey.
  if (!again && state_.folderId == folderId &&
      (state_.phase == FreePhase::checked || state_.phase == FreePhase::finished))
    co_return;
  auto folder = parts_.folderById(folderId);
  if (!folder || folder->content != FolderContent::photos || folder->oneTime) {
    publish(FreeSpaceState::idle(kNoLongerWatched));
    co_return;
  }
  FreeSpaceState next;
  next.phase = FreePhase::surveying;
  next.folderId = folder->id;
  next.folderName = folder->displayName;
  next.folderPath = folder->path;
  // A scope belongs to one folder, so it carries over only when the same one is reviewed again.
  if (state_.folderId == folder->id) next.scope = state_.scope;
  *stop_ = false;
  publish(next);
  std::shared_ptr<FreeRunner> engine;
  try {
    engine = parts_.engine();
  } catch (const std::exception& error) {
    warn("free space unavailable", &error);
    publish(FreeSpaceState::idle(kUnlockFirst));
    co_return;
  }
  auto alive = alive_;
  std::vector<std::string> blocks;
  std::optional<FreeSurvey> survey;
  bool failed = false;
  try {
    co_await parts_.pushFirst();
    if (!*alive) co_return;
    const BlockFacts facts = co_await parts_.blockFacts(*folder);
    if (!*alive) co_return;
    blocks = blocksFor(facts);
    // Runs even when `blocks` already has entries, so the review can show the survey beside the
    // reasons; runPhase stops there instead.
    survey = co_await withFolderAccess<FreeSurvey>(*folder, blocks, [engine](std::string path) {
      return onWorker([engine, path] { return engine->survey(path); });
    });
  } catch (const std::exception& error) {
    warn("reviewing a folder failed", &error);
    failed = true;
  }
  if (!*alive) co_return;
  // Locked in the meantime: the survey is dropped, not shown.
  if (*locked_) {
    publish(FreeSpaceState::idle());
    co_return;
  }
  next.phase = FreePhase::review;
  next.blocks = failed ? std::vector<std::string>{kReviewFailed} : blocks;
  // Without access the survey stays empty, and `blocks` says why.
  next.survey = failed || !survey ? FreeSurvey{} : std::move(*survey);
  publish(std::move(next));
}

QCoro::Task<> FreeSpaceController::runCheck() {
  return runPhase(RunKind::check, freeableInScope(state_));
}

// After a check only the items that passed it are moved; from another phase, all freeable items in
// scope are.
QCoro::Task<> FreeSpaceController::move() {
  return runPhase(RunKind::move,
                  state_.phase == FreePhase::checked ? passedInScope(state_) : freeableInScope(state_));
}

// Shared body of check and move. `items` is taken by value because the coroutine outlives the call
// that made the list. It does nothing while busy, without a folder or with an empty list.
QCoro::Task<> FreeSpaceController::runPhase(RunKind kind, std::vector<FreeItem> items) {
  if (isBusy(state_.phase) || !state_.folderId || items.empty()) co_return;
  auto folder = parts_.folderById(*state_.folderId);
  if (!folder) co_return;
  // Restored when the run fails or is blocked, so the user is back where the run began.
  const FreePhase before = state_.phase;
  FreeSpaceState next = state_;
  next.phase = kind == RunKind::check ? FreePhase::checking : FreePhase::moving;
  next.progress = FreeProgress{};
  next.progress.total = static_cast<int64_t>(items.size());
  for (const auto& item : items)
    next.progress.bytesTotal += item.size;
  next.startedMs = nowMs();
  next.cancelling = false;
  next.notice.reset();
  *stop_ = false;
  // Numbers the runs, so that a progress update queued by run 3 is ignored once run 4 has started.
  const int64_t run = ++run_;
  publish(next);

  auto alive = alive_;
  auto stop = stop_;
  auto locked = locked_;
  // Called from the worker, perhaps after the controller is gone, so it captures the shared flags
  // and not `this`.
  const cleanup::ShouldStop shouldStop = [stop, locked] { return stop->load() || locked->load(); };
  const UiHop hop = uiHopWhile(alive);
  const cleanup::OnProgress onProgress = [this, hop, run](const FreeProgress& progress) {
    // state_ is read and published only inside the hop; the worker itself just passes a copy of
    // the progress along.
    hop([this, run, progress] {
      if (run_ != run || !isBusy(state_.phase)) return;
      FreeSpaceState now = state_;
      now.progress = progress;
      publish(std::move(now));
    });
  };
  std::optional<FreeRunResult> result;
  std::vector<std::string> blocks;
  bool failed = false;
  try {
    auto engine = parts_.engine();
    const BlockFacts facts = co_await parts_.blockFacts(*folder);
    if (!*alive) co_return;
    blocks = blocksFor(facts);
    // Any block leaves `result` empty, which the branch for a missing result below turns into the
    // earlier phase plus the reasons.
    if (blocks.empty())
      result = co_await withFolderAccess<FreeRunResult>(
          *folder, blocks, [engine, kind, items, shouldStop, onProgress](std::string path) {
            return onWorker([engine, kind, items, path, shouldStop, onProgress] {
              return kind == RunKind::check ? engine->checkFolder(items, path, shouldStop, onProgress)
                                            : engine->moveFolder(items, path, shouldStop, onProgress);
            });
          });
  } catch (const std::exception& error) {
    warn("free space run failed", &error);
    failed = true;
  }
  if (!*alive) co_return;
  // Comes before the other outcomes: after a lock even a finished result is dropped.
  if (*locked_) {
    publish(FreeSpaceState::idle(kLockedDuringRun));
  } else if (failed) {
    FreeSpaceState back = state_;
    back.phase = before;
    back.cancelling = false;
    back.notice = kRunFailed;
    publish(std::move(back));
  } else if (!result) {
    FreeSpaceState back = state_;
    back.phase = before;
    back.blocks = blocks;
    back.cancelling = false;
    publish(std::move(back));
  } else {
    FreeSpaceState done = state_;
    done.phase = kind == RunKind::check ? FreePhase::checked : FreePhase::finished;
    // The engine's own reason wins over the cancel notice. A cancelled run still publishes the
    // result it got.
    done.notice = result->stopMessage ? result->stopMessage
                                      : (*stop_ ? std::optional<std::string>(kCancelled) : std::nullopt);
    if (kind == RunKind::check)
      done.check = std::move(*result);
    else
      done.move = std::move(*result);
    done.cancelling = false;
    publish(std::move(done));
  }
  // Called however the move ended, since one that stopped or failed may already have moved some
  // files.
  if (kind == RunKind::move && parts_.originalsChanged) parts_.originalsChanged();
}

}  // namespace ombrel::folder_import
