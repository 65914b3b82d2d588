/*
 * Splits a burst's shots into kept and trashed frames, merges the trashed ones into a kept target
 * and offers an undo entry. The container overload only fetches the merge and the database and
 * hands over to the other. With nothing to trash, picked photos need no work and a burst is
 * recorded as all different. Otherwise the merge comes first, then the remembering, the viewer's
 * callback and the undo offer, in that order. Failures end in a toast and false, except failed
 * remembering after a merge, which is only logged.
 */
#include "features/bursts/decisions/burst_apply.h"

#include <exception>
#include <optional>
#include <utility>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/count_format.h"
#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "core_base/src/log.h"
#include "core_storage/src/common/store_errors.h"
#include "features/duplicates/merge/near_decisions.h"
#include "features/duplicates/merge/near_merge.h"
#include "features/duplicates/merge/near_merge_providers.h"

namespace ombrel::bursts {

// The files keep the order of the shots, which pickKeptFrame relies on to settle ties.
BurstGroup burstGroupOfShots(const std::vector<BurstShot>& shots, const std::string& pickId) {
  BurstGroup out;
  out.group.set = duplicates::NearSet::burst;
  for (const auto& shot : shots) {
    duplicates::NearInput input;
    input.id = shot.id;
    input.sizeBytes = shot.sizeBytes;
    input.captureMs = shot.captureMs;
    input.tzOffsetMin = shot.tzOffsetMin;
    input.width = shot.width;
    input.height = shot.height;
    input.paired = shot.paired;
    out.group.files.push_back(std::move(input));
    if (shot.favorite) out.favorites.push_back(shot.id);
    // Unrated shots stay out of the map, and the ranking treats a missing entry as no stars.
    if (shot.rating > 0) out.ratings[shot.id] = shot.rating;
  }
  out.suggested = pickId;
  out.keep = {pickId};
  return out;
}

std::string pickKeptFrame(const BurstGroup& group, const std::set<std::string>& candidateIds) {
  auto rankOf = [&](const duplicates::NearInput& frame) {
    // The weights keep the criteria from mixing for ratings up to five: five stars plus the
    // suggestion make 5 × 1,024 + 1 = 5,121, far below the 1,048,576 of a favourite.
    int64_t rank = 0;
    for (const auto& id : group.favorites)
      if (id == frame.id) rank += 1'048'576;
    if (auto it = group.ratings.find(frame.id); it != group.ratings.end()) rank += 1024 * int64_t(it->second);
    if (frame.id == group.suggested) rank += 1;
    return rank;
  };
  const duplicates::NearInput* best = nullptr;
  int64_t bestRank = 0;
  for (const auto& frame : group.group.files) {
    // A frame outside the candidates is skipped whatever its rank, so a favourite that is being
    // trashed cannot become the target.
    if (!candidateIds.count(frame.id)) continue;
    const int64_t rank = rankOf(frame);
    // Both comparisons are strict, so on equal rank and size the frame found first stays.
    if (!best || rank > bestRank || (rank == bestRank && frame.sizeBytes > best->sizeBytes)) {
      best = &frame;
      bestRank = rank;
    }
  }
  return best ? best->id : std::string();
}

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Empty when no album was added, and the caller then appends nothing to its message.
std::string burstJoinedSentence(size_t albums, bool picked) {
  const std::string noun = picked ? "photo" : "frame";
  if (albums == 1) return "The kept " + noun + " joined 1 album.";
  if (albums >= 2) return "The kept " + noun + " joined " + std::to_string(albums) + " albums.";
  return "";
}

// With the type requested, its name is glued straight onto the message and the error's text is
// left out, so such a message must end in its own separator.
void burstWarn(const char* message, const std::exception_ptr& error, bool withType) {
  const LogError described = LogError::of(error);
  if (withType)
    logMessage(LogLevel::warning, "bursts", std::string(message) + described.typeName);
  else
    logMessage(LogLevel::warning, "bursts", message, described.text);
}

// Undo steps keep their state in the coroutine frame.
QCoro::Task<> undoBurstTrash(BurstDecisionParts parts, Pairs pairs, duplicates::NearMergeOutcome outcome,
                             std::function<void()> putBack) {
  // The pairs are forgotten before the merge is undone. An exception in either leaves the
  // coroutine here, so the viewer gets its frames back only after both succeeded.
  co_await onWorker([parts, pairs, outcome] {
    duplicates::forgetDifferent(*parts.db, pairs);
    parts.merge->undo(outcome);
  });
  if (putBack) putBack();
}

QCoro::Task<> forgetPairs(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<Pairs> pairs) {
  // The worker gets its own copy and never touches the list that a redo may overwrite.
  Pairs taken = *pairs;
  co_await onWorker([db, taken] { duplicates::forgetDifferent(*db, taken); });
}

// Replaces the shared list with the pairs just recorded, so the next undo forgets those and not
// the first run's.
QCoro::Task<> rememberAgain(std::shared_ptr<sync::db::LibraryDb> db, std::vector<std::string> ids,
                            std::shared_ptr<Pairs> pairs) {
  *pairs = co_await onWorker([db, ids] { return duplicates::rememberAsDifferent(*db, {ids}); });
}

QCoro::Task<bool> keepWholeBurst(BurstDecisionParts parts, std::vector<std::string> all) {
  // Shared by the undo and redo closures, which outlive this coroutine and must see the same list.
  auto pairs = std::make_shared<Pairs>();
  try {
    *pairs = co_await onWorker([db = parts.db, all] { return duplicates::rememberAsDifferent(*db, {all}); });
  } catch (...) {
    burstWarn("burst not kept", std::current_exception(), false);
    showToast(storage::errorMessage(std::current_exception(), std::string("keep them")), std::nullopt,
              ToastKind::error);
    co_return false;
  }
  auto entry = std::make_shared<UndoEntry>();
  entry->label = "Keep a burst";
  entry->undo = [db = parts.db, pairs] { return forgetPairs(db, pairs); };
  entry->redo = [db = parts.db, all, pairs] { return rememberAgain(db, all, pairs); };
  offerUndo("All " + formatCount(int64_t(all.size())) + " frames kept.", entry);
  co_return true;
}

}  // namespace

QCoro::Task<bool> applyBurstDecision(BurstDecisionParts parts, std::set<std::string> keptIds,
                                     BurstApplied onApplied, bool picked, std::vector<BurstShot> shots,
                                     std::string pickId) {
  std::vector<std::string> all, trash;
  for (const auto& shot : shots) {
    all.push_back(shot.id);
    if (!keptIds.count(shot.id)) trash.push_back(shot.id);
  }
  // Every shot is kept. Picked photos end here without a toast or an undo entry.
  if (trash.empty()) {
    if (picked) co_return true;
    co_return co_await keepWholeBurst(std::move(parts), std::move(all));
  }
  // Only kept frames compete, so the suggested frame loses its say if the person chose to trash
  // it.
  const std::string target = pickKeptFrame(burstGroupOfShots(shots, pickId), keptIds);
  std::vector<std::string> remembered;
  // A single kept frame has no partner to differ from. Walking all the shots, not the set, keeps
  // the ids in shot order.
  if (keptIds.size() >= 2 && !picked)
    for (const auto& id : all)
      if (keptIds.count(id)) remembered.push_back(id);
  try {
    // Runs before anything else is changed: if it throws, no pairs are recorded, the viewer is not
    // told and no undo is offered.
    auto outcome =
        co_await onWorker([merge = parts.merge, target, trash] { return merge->run(target, trash); });
    Pairs pairs;
    if (!remembered.empty()) {
      // The frames are already in the trash by now, so a failure here must not turn the decision
      // into a failed one. The pairs then stay empty and undo has none to forget.
      try {
        pairs = co_await onWorker(
            [db = parts.db, remembered] { return duplicates::rememberAsDifferent(*db, {remembered}); });
      } catch (...) {
        burstWarn("kept frames not remembered: ", std::current_exception(), true);
      }
    }
    std::function<void()> putBack;
    // Called only once the merge is through. The answered action may be empty, which
    // undoBurstTrash checks before running it.
    if (onApplied) putBack = onApplied(trash, target);
    const int64_t n = int64_t(trash.size());
    std::string message = formatCount(n) + " moved to trash.";
    const std::string joined = burstJoinedSentence(outcome.addedAlbumIds.size(), picked);
    if (!joined.empty()) message += " " + joined;
    auto entry = std::make_shared<UndoEntry>();
    entry->label = picked ? "Compare photos" : "Clean up a burst";
    entry->detail = n == 1 ? std::string("1 photo") : std::to_string(n) + " photos";
    // Everything is captured by value because the entry is used after this coroutine has ended. No
    // redo is set for a trashed burst.
    entry->undo = [parts, pairs, outcome, putBack] { return undoBurstTrash(parts, pairs, outcome, putBack); };
    // Not itself a coroutine: it copies its captures into the worker's lambda and returns that
    // task, which therefore does not depend on this closure staying alive.
    entry->check = [merge = parts.merge, outcome]() -> QCoro::Task<std::optional<std::string>> {
      return onWorker([merge, outcome] { return merge->check({outcome}); });
    };
    offerUndo(message, entry);
    co_return true;
  } catch (const duplicates::NearMergeFailed& failed) {
    // This failure carries its own words for the person and is not logged; any other is logged and
    // phrased by errorMessage.
    showToast(failed.message(), std::nullopt, ToastKind::error);
    co_return false;
  } catch (...) {
    burstWarn("burst not applied", std::current_exception(), false);
    showToast(storage::errorMessage(std::current_exception(), std::string("move them to the trash")),
              std::nullopt, ToastKind::error);
    co_return false;
  }
}

QCoro::Task<bool> applyBurstDecision(ProviderContainer& container, std::set<std::string> keptIds,
                                     BurstApplied onApplied, bool picked, std::vector<BurstShot> shots,
                                     std::string pickId) {
  BurstDecisionParts parts;
  try {
    // The container is read only here, before the first co_await, so its reference is not needed
    // after a suspension.
    parts.merge = container.read(duplicates::nearMergeProvider);
    parts.db = container.read(databaseProvider);
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception(), std::string("move them to the trash")),
              std::nullopt, ToastKind::error);
    co_return false;
  }
  co_return co_await applyBurstDecision(std::move(parts), std::move(keptIds), std::move(onApplied), picked,
                                        std::move(shots), std::move(pickId));
}

}  // namespace ombrel::bursts
