#pragma once

// What the free-space screen of one watched folder shows, and the selectors it draws from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/cleanup/engine/free_space_engine.h"

namespace ombrel::folder_import {

using cleanup::FreedRecord;
using cleanup::FreeItem;
using cleanup::FreeProgress;
using cleanup::FreeRunResult;
using cleanup::FreeSurvey;

enum class FreePhase { idle, surveying, review, checking, checked, moving, finished };

// Surveys and runs: nothing else starts meanwhile.
bool isBusy(FreePhase phase);

struct FreeSpaceState {
  FreePhase phase = FreePhase::idle;
  std::optional<std::string> folderId;
  std::string folderName;
  std::string folderPath;
  std::optional<FreeSurvey> survey;
  std::vector<std::string> blocks;
  std::optional<std::string> scope;
  FreeProgress progress;
  int64_t startedMs = 0;
  bool cancelling = false;
  std::optional<FreeRunResult> check;
  std::optional<FreeRunResult> move;
  std::optional<std::string> notice;

  static FreeSpaceState idle(std::optional<std::string> notice = std::nullopt) {
    FreeSpaceState state;
    state.notice = std::move(notice);
    return state;
  }
};

// The texts of the states a review or run ends in.
inline const std::string kNoLongerWatched = "This folder is no longer watched.";
inline const std::string kUnlockFirst = "Unlock the library first.";
inline const std::string kCancelled = "Cancelled.";
inline const std::string kReviewFailed = "The folder could not be reviewed. Try again.";
inline const std::string kLockedDuringRun =
    "The library locked, so the run stopped. Files already moved are in the Trash, the others stayed. Open "
    "the "
    "folder again to go on.";
inline const std::string kRunFailed =
    "The run failed before it finished. Whatever it reached is safe; open the folder again to see where "
    "things "
    "stand.";
inline const std::string kMemoryBlock =
    "This library has no real bucket behind it, only one in memory that ends with the app. Nothing can be "
    "freed.";
inline const std::string kScanBlock = "A scan of this folder is running. Wait until it finishes.";
inline const std::string kUnreachableBlock =
    "The folder is not reachable. If it is on a disk, plug that in. Otherwise remove the folder and add it "
    "again.";
inline const std::string kNoAccessBlock = "The system did not grant access to this folder.";
inline const std::string kMovedBlock =
    "This folder moved since its last scan, and the records still name the old place. Rescan it first.";
inline const std::string kReadOnlyBlock =
    "The system gave this app read access to this folder only, so it cannot move files out of it. Remove the "
    "folder and add it again with Add folder.";

// What the blocks of a folder depend on.
struct BlockFacts {
  bool memoryOnly = false;
  bool scanning = false;
  int64_t queued = 0;  // unfinished, not failed upload rows of files of this folder
};
std::vector<std::string> blocksFor(const BlockFacts& facts);

// Whether `path` lies inside the scope (always, without one).
bool inScope(const std::string& path, const std::optional<std::string>& scope);
std::vector<FreeItem> itemsInScope(const FreeSpaceState& state);
std::vector<FreeItem> freeableInScope(const FreeSpaceState& state);
std::vector<FreeItem> passedInScope(const FreeSpaceState& state);
std::vector<FreedRecord> freedEarlierInScope(const FreeSpaceState& state);
// Every folder strictly between a surveyed file and the watched folder, once each, sorted.
std::vector<std::string> scopeChoices(const FreeSpaceState& state);
// "about 12 min", "about 1 h 30 min"; none in a run's first 30 s, before any bytes are done, or when
// nothing is left.
std::optional<std::string> timeLeft(const FreeSpaceState& state, int64_t nowMs);

}  // namespace ombrel::folder_import
