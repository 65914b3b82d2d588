#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel {

// What the selected ids are, read against the scope's snapshot (none while it loads: then every id counts
// as an uploaded photo).
struct SelectionFacts {
  std::vector<std::string> selected;
  std::vector<std::string> uploaded;
  size_t pendingCount = 0;
  bool allSelected = false;
  bool allFavourite = false;
  bool hasPhoto = true;
  // Photos among the uploaded ids, counted up to 31: enough to tell "compare" from "too many".
  int photoCount = 0;
  bool operator==(const SelectionFacts&) const = default;
};

SelectionFacts selectionFacts(const std::vector<std::string>& selected, const TimelineSnapshot* snapshot);

enum class BarActionKind {
  selectAll,
  copy,
  share,
  trash,
  unarchive,
  restore,
  deleteForever,
  unhide,
  confirmDate,
  removeFromQueue,
  favorite,
  addToAlbum,
  compare,
  merge,
  shareLink,
  exportCopy,
  setDate,
  editDetails,
  rotate,
  enhance,
  pasteAdjustments,
  albumCover,
  moveToAlbum,
  removeFromAlbum,
  keepIn,
  archive,
  hide,
};

// Which of the bar's actions have an owner in this build; an action whose owner is missing is not shown.
struct BarOffers {
  bool share = false;
  bool archive = false;
  bool hide = false;
  bool compare = false;
  bool merge = false;
  bool shareLink = false;
  bool enhance = false;
  bool pasteLook = false;
  bool keepIn = false;
  bool albumCover = false;
  // Live facts: a copied look is held, the library keeps files in several stores.
  bool copiedLook = false;
  bool severalStores = false;
};

struct BarAction {
  BarActionKind kind = BarActionKind::selectAll;
  std::string icon;
  std::string label;
  std::string shortLabel;
  std::string hint;
  bool enabled = true;
  // Offers the "Smaller" variant (Copy and Share with a photo selected).
  bool smaller = false;
  bool operator==(const BarAction&) const = default;
};

struct BarActions {
  BarAction selectAll;
  std::vector<BarAction> main;
  std::vector<BarAction> more;
  std::vector<BarAction> bottomMain;
  std::vector<BarAction> bottomMore;
  std::string clearTooltip;
  bool operator==(const BarActions&) const = default;
};

// The selection's actions in this scope. `keyHints`: desktop layouts name each action's key chord.
BarActions selectionBarActions(const TimelineScope& scope, const SelectionFacts& facts, bool selecting,
                               const BarOffers& offers, bool keyHints);

// "Select photos" with nothing selected; "3 selected", or the bare count below 400 px of window.
std::string selectionTitle(size_t count, double windowWidth);
// Whether the top bar's main actions fit as labelled buttons.
bool selectionBarLabelled(size_t mainCount, double width, double textScale);

inline constexpr int kCompareLimit = 30;
inline constexpr const char* kCompareTooMany = "Compare takes up to 30 photos at a time.";
inline constexpr const char* kSmallerTooltip =
    "Photos at 1600 px as JPEG, without place or camera, ready at once";

}  // namespace ombrel
