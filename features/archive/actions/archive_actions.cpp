/*
 * Switches the archived or hidden flag of files and makes each change undoable. Both public
 * setters run through change, which reads the current flags on a worker, keeps the ids whose flag
 * differs, writes those through writeFlag and offers an undo entry. The entry's undo, redo and
 * check closures share one ArchiveStep, so each sees what the last run left behind. The provider
 * at the end wires the parts to the app's container.
 */
#include "features/archive/actions/archive_actions.h"

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "features/hidden/gate/hidden_gate.h"
#include "features/library/actions/db_file_actions.h"

namespace ombrel::archive {

namespace {

// One step behind one undo entry.
struct ArchiveStep {
  // Holds just the ids whose flag was really flipped, so an undo leaves alone files that already
  // had the value.
  std::vector<std::string> changed;
  bool value = false;
  bool gated = false;
  // Tells which way the next run goes: true after the change or a redo, false after an undo.
  bool applied = true;
  int64_t at = 0;
};

// Takes its arguments by value because the coroutine frame must own them across the suspensions. A
// null writer throws before anything is written, so the caller's later steps, such as offering the
// undo, don't run.
QCoro::Task<> writeFlag(std::shared_ptr<const ArchiveActionsParts> parts, std::vector<std::string> ids,
                        bool gated, bool value) {
  if (parts->touched) parts->touched();
  auto writer = co_await parts->writer();
  if (!writer) throw std::logic_error("no op writer");
  co_await onWorker([writer, ids, gated, value] {
    if (gated)
      writer->setHidden(ids, value);
    else
      writer->setArchived(ids, value);
  });
}

}  // namespace

std::string itemCountText(size_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

ArchiveActions::ArchiveActions(ArchiveActionsParts parts)
    : parts_(std::make_shared<const ArchiveActionsParts>(std::move(parts))) {}

QCoro::Task<> ArchiveActions::setArchived(std::vector<std::string> ids, bool archived,
                                          std::function<void()> onUndo) {
  co_await change(std::move(ids), archived, false, std::move(onUndo));
}

QCoro::Task<> ArchiveActions::setHidden(std::vector<std::string> ids, bool hidden,
                                        std::function<void()> onUndo) {
  co_await change(std::move(ids), hidden, true, std::move(onUndo));
}

QCoro::Task<> ArchiveActions::change(std::vector<std::string> ids, bool value, bool gated,
                                     std::function<void()> onUndo) {
  // Held locally so the parts outlive the suspensions below, even if this object goes first.
  auto parts = parts_;
  auto db = parts->db;
  auto flags = co_await onWorker([db, ids] { return readFileFlags(*db, ids); });
  std::vector<std::string> changed;
  // Ids absent from the index are skipped. With a already archived, archiving a, b, c and an
  // unknown id leaves b and c.
  for (const auto& id : ids) {
    auto found = flags.find(id);
    if (found == flags.end()) continue;
    if ((gated ? found->second.hidden : found->second.archived) != value) changed.push_back(id);
  }
  if (changed.empty()) co_return;
  co_await writeFlag(parts, changed, gated, value);

  auto step = std::make_shared<ArchiveStep>(ArchiveStep{changed, value, gated, true, parts->nowMs()});
  const std::string what = itemCountText(changed.size());
  auto entry = std::make_shared<UndoEntry>();
  entry->label = gated ? (value ? "Hide" : "Unhide") : (value ? "Archive" : "Unarchive");
  entry->detail = what;
  // State is updated after the write, so a write that throws leaves the step as it was and onUndo
  // uncalled.
  entry->undo = [parts, step, onUndo]() -> QCoro::Task<> {
    co_await writeFlag(parts, step->changed, step->gated, !step->value);
    step->applied = false;
    step->at = parts->nowMs();
    if (onUndo) onUndo();
  };
  entry->redo = [parts, step]() -> QCoro::Task<> {
    co_await writeFlag(parts, step->changed, step->gated, step->value);
    step->applied = true;
    step->at = parts->nowMs();
  };
  entry->check = [parts, step]() -> QCoro::Task<std::optional<std::string>> {
    auto db = parts->db;
    auto changed = step->changed;
    auto note = co_await onWorker([db, changed] { return deletedForGoodNote(*db, changed); });
    if (note) co_return note;
    if (!step->gated) co_return std::nullopt;
    // The next run would unhide: undoing a hide, or redoing an unhide.
    const bool unhides = step->value == step->applied;
    // A hide has value true and applied true, so its undo unhides; once undone, applied is false
    // and its redo hides, which passes. The limit itself still passes: 60,000 ms is accepted,
    // 60,001 refused. Each undo or redo restarts the wait through step->at.
    if (unhides && !parts->hiddenOpen() && parts->nowMs() - step->at > kHiddenUndoGraceMs)
      co_return std::string(step->changed.size() == 1 ? "it is in Hidden now. Unhide it from there."
                                                      : "they are in Hidden now. Unhide them from there.");
    co_return std::nullopt;
  };
  const std::string past = gated ? (value ? "hidden" : "unhidden") : (value ? "archived" : "unarchived");
  const std::string message = what + " " + past + ".";
  if (parts->offer)
    parts->offer(message, entry);
  else
    offerUndo(message, entry);
}

const Provider<std::shared_ptr<ArchiveActions>> archiveActionsProvider(
    "archiveActionsProvider", [](Ref& ref) {
      ProviderContainer* container = &ref.container();
      ArchiveActionsParts parts;
      parts.db = ref.watch(databaseProvider);
      parts.writer = [container]() -> QCoro::Task<std::shared_ptr<sync::OpWriter>> {
        co_return co_await container->future(opWriterProvider);
      };
      // A gate that can't be read counts as closed, the stricter answer for the check above.
      parts.hiddenOpen = [container] {
        try {
          return container->notifier(hidden::hiddenGateProvider).isOpen();
        } catch (...) {
          return false;
        }
      };
      parts.nowMs = [] { return SystemClock::instance().nowMs(); };
      // Announcing the edit is best effort: a failure here must not stop the write that follows.
      parts.touched = [container] {
        try {
          if (auto edits = container->read(userEditsProvider)) edits->touch();
        } catch (...) {
        }
      };
      return std::make_shared<ArchiveActions>(std::move(parts));
    });

}  // namespace ombrel::archive
