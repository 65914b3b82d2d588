#pragma once

// The review of originals still on this device whose library files were removed: its state, the tick rule,
// the list the screen shows, the pair rules a run applies and the texts of runs and undos. Plain C++.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/cleanup/check/check_book.h"
#include "features/cleanup/engine/free_space_engine.h"

namespace ombrel::cleanup {

enum class ReviewKind { removed, phone };
enum class ReviewPhase { idle, loading, review, running, finished };
enum class ReviewSort { folder, date, size, name };
enum class RemovalMode { systemTrash, oneByOne, unavailable };

std::string_view reviewSortLabel(ReviewSort sort);

struct ReviewState {
  ReviewPhase phase = ReviewPhase::idle;
  std::vector<FreeItem> items;
  std::vector<FreeItem> left;
  std::map<std::string, bool> manual;
  std::optional<int> olderThanDays;
  std::optional<RemovalMode> mode;
  std::vector<std::string> blocks;
  FreeProgress progress;
  bool cancelling = false;
  std::optional<FreeRunResult> result;
  std::map<std::string, std::string> names;
  std::optional<std::string> notice;
  std::vector<EmptyFolder> emptyFolders;
  std::optional<std::string> undoNote;
  ReviewSort sort = ReviewSort::folder;
  std::string filter;
  std::map<std::string, std::string> fileNames;

  // An item's tick: the user's own, else ticked unless another live library file holds its content or the
  // library deleted it for good (then this original is its last copy, and nothing was read back).
  bool isTicked(const FreeItem& item) const;
  std::string displayName(const FreeItem& item) const;
  // The offered items under the age limit and the name filter, in the chosen order.
  std::vector<FreeItem> shown(int64_t nowMs) const;
  std::vector<FreeItem> selected(int64_t nowMs) const;
  bool hasFilter() const;
};

// The user's tick of one item, copied to its pair partners (also those the filters hide).
std::map<std::string, bool> toggled(const ReviewState& state, const FreeItem& item);
std::map<std::string, bool> tickedAll(const ReviewState& state, const std::vector<FreeItem>& shown,
                                      bool value);

// Items without a reason whose pair has one with a reason stay with partnerStays.
std::vector<FreeItem> withPartnerStays(std::vector<FreeItem> items);
// Paths of chosen items whose pair is only partly chosen.
std::set<std::string> partialPairs(const std::vector<FreeItem>& chosen, const std::vector<FreeItem>& all);

// The last copies among items: deleted for good in the library.
int64_t lastCopiesCount(const std::vector<FreeItem>& items);
std::string lastCopiesSentence(int64_t n);
std::string removalExplanation(ReviewKind kind, std::optional<RemovalMode> mode);
std::string sizeOfItems(const std::vector<FreeItem>& items);

inline constexpr std::string_view kReviewFailedBlock = "This could not be reviewed. Try again.";
inline constexpr std::string_view kReviewRunFailed =
    "The run failed before it finished. Whatever it reached is safe. Look again to see where things stand.";
inline constexpr std::string_view kReviewLockedRun =
    "The library locked, so the run stopped. What already went is in the Trash, the others stayed.";

std::string puttingBackNote(int n);
std::string undoRefusalText(int back, int refused);
std::string putBackDoneNotice(int back);

}  // namespace ombrel::cleanup
