/*
 * Decides from facts already read whether a local original may go, and gives the reason when it
 * may not. One path judges an item against its own library file, one an item whose file's state
 * libraryStateOf has worked out, and one a set of candidate files. Checks run in a fixed order and
 * the first that fails names the reason, so moving one changes what is reported. No reason means
 * the index has no objection.
 */
#include "features/cleanup/engine/free_rules.h"

namespace ombrel::cleanup {
namespace {

bool isEmpty(const std::optional<std::string>& text) {
  return !text || text->empty();
}

// Any status at all holds the item back; only the exact text "failed" is told apart from waiting.
std::optional<FreeReason> queueReason(const std::optional<std::string>& queueStatus) {
  if (!queueStatus) return std::nullopt;
  return *queueStatus == "failed" ? FreeReason::uploadFailed : FreeReason::uploadQueued;
}

}  // namespace

bool isCompleteRecord(const FreeFacts& facts) {
  // Zero counts as missing for originalBytes and fileEncVersion, while sizeBytes only has to be
  // present.
  return !isEmpty(facts.createdHlc) && facts.hasMeta && facts.contentHash && facts.sizeBytes &&
         facts.originalBytes.value_or(0) > 0 && facts.fileEncVersion.value_or(0) > 0;
}

std::optional<FreeReason> liveFreeReason(const FreeFacts* facts,
                                         const std::optional<std::string>& queueStatus, bool unpushed) {
  // Asked before the facts are looked at, so an item still in the queue reads as queued and not as
  // notBackedUp.
  if (auto reason = queueReason(queueStatus)) return reason;
  if (!facts || !facts->backedUpMs || !facts->fileId) return FreeReason::notBackedUp;
  if (!facts->hasRow || facts->deletedHlc) return FreeReason::deletedFromLibrary;
  if (facts->trashedMs) return FreeReason::inLibraryTrash;
  if (!isCompleteRecord(*facts)) return FreeReason::incomplete;
  // contentHash is known to be set by now, so a missing sourceHash also counts as a disagreement.
  if (facts->sourceHash != facts->contentHash) return FreeReason::recordsDisagree;
  if (unpushed) return FreeReason::notPushed;
  return std::nullopt;
}

LibraryState libraryStateOf(const FreeFacts& facts, const std::vector<FreeFacts>& partners) {
  if (!facts.hasRow) return LibraryState::unknown;
  if (facts.deletedHlc) return LibraryState::deleted;
  // A file without a role speaks for itself. One with a role takes its state from its partners,
  // and its own trashedMs is not consulted.
  if (!facts.pairRole) return facts.trashedMs ? LibraryState::trashed : LibraryState::live;
  bool any = false;
  for (const auto& partner : partners) {
    // A partner without createdHlc says nothing about the pair. If all are like that, or there are
    // none, the state is unknown rather than trashed.
    if (isEmpty(partner.createdHlc)) continue;
    any = true;
    if (!partner.deletedHlc && !partner.trashedMs) return LibraryState::live;
  }
  return any ? LibraryState::trashed : LibraryState::unknown;
}

RemovedDecision decideRemoved(const FreeFacts* facts, bool liveCopy,
                              const std::optional<std::string>& queueStatus, LibraryState state,
                              const std::optional<std::string>& hashNow) {
  // sourceHash is required here because it is dereferenced further down.
  if (!facts || !facts->fileId || !facts->backedUpMs || !facts->sourceHash)
    return {FreeReason::noLibraryRecord};
  if (auto reason = queueReason(queueStatus)) return {reason};
  switch (state) {
    case LibraryState::live:
      return {FreeReason::backInLibrary};
    case LibraryState::trashed:
      if (facts->contentHash != facts->sourceHash) return {FreeReason::recordsDisagree};
      break;
    case LibraryState::unknown:
      return {FreeReason::noLibraryRecord};
    case LibraryState::deleted:
      break;
  }
  // Without a current hash this check is skipped, and the answer rests on the index alone.
  if (hashNow && *hashNow != *facts->sourceHash) return {FreeReason::changedLocally};
  return {std::nullopt, liveCopy};
}

ContentDecision decideContentCandidates(const std::vector<std::pair<FreeFacts, LibraryState>>& candidates,
                                        bool deletedSource, const std::optional<std::string>& queueStatus,
                                        const std::set<std::string>& unpushedFileIds) {
  if (auto reason = queueReason(queueStatus)) return {{}, reason};
  if (candidates.empty())
    return {{}, deletedSource ? FreeReason::deletedFromLibrary : FreeReason::notInLibrary};
  std::vector<const FreeFacts*> live;
  bool anyTrashed = false;
  for (const auto& [facts, state] : candidates) {
    // The pointers refer to elements of candidates, which outlives them, so no facts are copied
    // until one becomes a target.
    if (state == LibraryState::live) live.push_back(&facts);
    if (state == LibraryState::trashed) anyTrashed = true;
  }
  // One trashed candidate is enough for inLibraryTrash; if all are deleted or unknown, the reason
  // is incomplete.
  if (live.empty()) return {{}, anyTrashed ? FreeReason::inLibraryTrash : FreeReason::incomplete};
  bool anyComplete = false;
  ContentDecision decision;
  // An unfit file does not block the others: of three live ones, the first incomplete, the second
  // unpushed and the third complete and pushed, only the third becomes a target.
  for (const FreeFacts* facts : live) {
    if (!isCompleteRecord(*facts)) continue;
    anyComplete = true;
    if (facts->fileId && unpushedFileIds.count(*facts->fileId)) continue;
    decision.targets.push_back(*facts);
  }
  if (!anyComplete) return {{}, FreeReason::incomplete};
  if (decision.targets.empty()) return {{}, FreeReason::notPushed};
  return decision;
}

std::vector<std::vector<FreeItem>> batchKeepingPairs(const std::vector<FreeItem>& items, size_t limit) {
  std::vector<std::vector<FreeItem>> groups;
  std::map<std::string, size_t> groupOfPair;
  for (const auto& item : items) {
    if (!item.pairId) {
      groups.push_back({item});
      continue;
    }
    // groups.size() is the index the next group will get, so a new pair points at the group
    // appended just below; a pair met before keeps its old index.
    auto [at, fresh] = groupOfPair.emplace(*item.pairId, groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(item);
  }
  std::vector<std::vector<FreeItem>> batches;
  std::vector<FreeItem> batch;
  for (auto& group : groups) {
    // With a limit of 3, groups of 2, 2 and 1 give batches of 2 and 3. The check for an empty
    // batch lets a group over the limit through whole without pushing an empty batch before it.
    if (!batch.empty() && batch.size() + group.size() > limit) batches.push_back(std::exchange(batch, {}));
    for (auto& item : group)
      batch.push_back(std::move(item));
  }
  if (!batch.empty()) batches.push_back(std::move(batch));
  return batches;
}

}  // namespace ombrel::cleanup
