#pragma once

// What a store's page says lives in the store and what moves to or from it: the rows of the contents
// section from the keeping rules, the albums and folders, their counts here and what was kept by hand;
// and the lines of the moving section. Plain functions of their values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/stores/check/store_check_result.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/pick/placeables.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/placement/placement_providers.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

struct StoreContentsInput {
  PlacementRules rules;
  std::vector<Placeable> placeables;
  CollectionCounts collections;  // of this store
  ContentCount hand;             // kept here by a file's own rule
};

struct ContentsRow {
  std::string collectionId;  // empty: no action
  std::string title;
  std::string icon;
  std::string subtitle;
  bool operator==(const ContentsRow&) const = default;
};

struct StoreContentsView {
  std::optional<ContentsRow> everything;  // for a store that holds everything
  std::vector<ContentsRow> elsewhere;     // collections kept only in other stores
  bool nothingHere = false;
  std::vector<ContentsRow> keptHere;
  std::optional<ContentsRow> byHand;
  bool chooseButton = false;
  bool singlesHint = false;
};
StoreContentsView storeContentsView(const StoreEntry& entry, const LibraryStores& stores,
                                    const StoreContentsInput& input);

// "Empty", "<counts>, <size>, all here", "…, <size> here so far" or "…, on the way".
std::string contentsSizeLine(const CollectionInStore* counts);

inline constexpr const char* kNothingLivesHereTitle = "Nothing lives here yet";
inline constexpr const char* kNothingLivesHereText =
    "Choose albums and folders below, and what is added to them later comes along. For single photos or "
    "files, select them anywhere and choose Keep in... from the menu.";
inline constexpr const char* kSinglesHint =
    "Single photos and files: select them anywhere and choose Keep in... from the menu.";
inline constexpr const char* kRestingNote =
    "Copies wait 7 days here after a move, and go only once their copy where they belong reads back again. "
    "They count as used here until then.";

struct MovingLine {
  std::string text;
  bool muted = false;
  bool operator==(const MovingLine&) const = default;
};
struct StoreMovingView {
  bool shown = false;
  std::vector<MovingLine> lines;
  bool barShown = false;
  std::optional<double> share;  // none: the bar runs without end
  bool operator==(const StoreMovingView&) const = default;
};
StoreMovingView storeMovingView(const StoreEntry& entry, const MoveOverview& overview, int64_t nowMs);

// The move lines one under the other.
std::string joinedMoveLines(const std::vector<std::string>& lines);

inline constexpr const char* kRefusedSignInAgain =
    "Nothing is copied to it or read from it until you sign in again. What it holds stays there.";
inline constexpr const char* kRefusedChange =
    "The key or password no longer works. Nothing is copied to it or read from it until the sign-in is "
    "changed.";
inline constexpr const char* kMakeHomeLine = "Every device starts here then, and new uploads go here first.";
inline constexpr const char* kNotCheckedYet =
    "Not checked yet. Every few days the app reads back a few originals here and compares them with what "
    "was uploaded.";
// The check lines joined with a blank, or what an unchecked store says.
std::string checkSectionText(const std::vector<std::string>& lines);
// "Choosing what to read back" or "Reading back 2 of 4 originals".
std::string checkProgressLine(int64_t done, int64_t total);
// "Reads up to 4 originals, 64 MB at most, and never deletes anything."
std::string checkFooter();

}  // namespace ombrel::stores
