/*
 * Pure functions that answer the screen's questions from a FreeSpaceState, changing nothing. The
 * item and record selectors return copies, so a result stays valid after the state is replaced.
 * They share inScope, and without a survey or check they give an empty result.
 */
#include "features/folder_import/free/free_space_state.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ombrel::folder_import {

bool isBusy(FreePhase phase) {
  return phase == FreePhase::surveying || phase == FreePhase::checking || phase == FreePhase::moving;
}

// Several blocks can hold at once, and each adds its own text; an empty result means that none of
// these facts blocks the folder.
std::vector<std::string> blocksFor(const BlockFacts& facts) {
  std::vector<std::string> blocks;
  if (facts.memoryOnly) blocks.push_back(kMemoryBlock);
  if (facts.scanning) blocks.push_back(kScanBlock);
  if (facts.queued > 0) {
    const bool one = facts.queued == 1;
    blocks.push_back(std::to_string(facts.queued) + (one ? " file" : " files") + " of this folder " +
                     (one ? "is" : "are") + " still in the upload queue. Wait until the queue is through.");
  }
  return blocks;
}

bool inScope(const std::string& path, const std::optional<std::string>& scope) {
  return !scope || library::liesInside(path, *scope);
}

std::vector<FreeItem> itemsInScope(const FreeSpaceState& state) {
  std::vector<FreeItem> items;
  if (!state.survey) return items;
  for (const auto& item : state.survey->items)
    if (inScope(item.path, state.scope)) items.push_back(item);
  return items;
}

std::vector<FreeItem> freeableInScope(const FreeSpaceState& state) {
  std::vector<FreeItem> items;
  for (auto& item : itemsInScope(state))
    if (!item.reason) items.push_back(std::move(item));
  return items;
}

// Reads the check's outcomes, not the survey: a file the check never reported on does not count as
// passed.
std::vector<FreeItem> passedInScope(const FreeSpaceState& state) {
  std::vector<FreeItem> items;
  if (!state.check) return items;
  for (const auto& outcome : state.check->outcomes)
    if (!outcome.reason && inScope(outcome.item.path, state.scope)) items.push_back(outcome.item);
  return items;
}

std::vector<FreedRecord> freedEarlierInScope(const FreeSpaceState& state) {
  std::vector<FreedRecord> records;
  if (!state.survey) return records;
  for (const auto& record : state.survey->freed)
    if (inScope(record.path, state.scope)) records.push_back(record);
  return records;
}

std::vector<std::string> scopeChoices(const FreeSpaceState& state) {
  std::set<std::string> folders;
  if (state.survey)
    for (const auto& item : state.survey->items) {
      // Climbs from the file's parent towards the watched folder. For "/a/b/c/x.jpg" in "/a" it
      // adds "/a/b/c" and "/a/b", then stops. A folder already in the set ends the climb early,
      // because its parents went in with it.
      for (std::string folder = item.path.substr(0, item.path.rfind('/'));
           library::liesInside(folder, state.folderPath); folder = folder.substr(0, folder.rfind('/')))
        if (!folders.insert(folder).second) break;
    }
  return {folders.begin(), folders.end()};
}

std::optional<std::string> timeLeft(const FreeSpaceState& state, int64_t nowMs) {
  const int64_t elapsed = nowMs - state.startedMs;
  const auto& progress = state.progress;
  if (elapsed < 30'000 || progress.bytesDone <= 0 || progress.bytesTotal <= progress.bytesDone)
    return std::nullopt;
  // Assumes the average pace so far goes on: 60,000 ms for 100 of 400 bytes is 600 ms a byte, so
  // 300 more take 180,000 ms, "about 3 min". Doubles keep paces below 1 ms a byte from becoming 0.
  const double leftMs = static_cast<double>(elapsed) / static_cast<double>(progress.bytesDone) *
                        static_cast<double>(progress.bytesTotal - progress.bytesDone);
  // Rounds up, so a run with bytes left never reads 0 min.
  const auto minutes = static_cast<int64_t>(std::ceil(leftMs / 60'000.0));
  if (minutes < 60) return "about " + std::to_string(minutes) + " min";
  return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace ombrel::folder_import
