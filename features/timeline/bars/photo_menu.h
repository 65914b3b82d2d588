#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_scope.h"
#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel {

namespace bursts {
struct BurstRuns;
}

enum class PhotoMenuAction {
  open,
  compareFrames,
  mergeFrames,
  copy,
  saveCopy,
  share,
  shareLink,
  openElsewhere,
  showInFiles,
  favorite,
  rate,
  addToAlbum,
  keepIn,
  setCover,
  edit,
  rotate,
  enhance,
  copyAdjustments,
  pasteAdjustments,
  playClip,
  info,
  showIn,
  hide,
  unhide,
  archive,
  unarchive,
  trash,
  restore,
  deleteForever,
  removeFromQueue,
};

// Which entries have an owner in this build; entries whose owner is missing are not offered.
struct PhotoMenuOffers {
  // Copying to the clipboard; a site without it leaves Copy out.
  bool copy = true;
  bool info = false;
  bool share = false;
  bool shareLink = false;
  bool showInFiles = false;
  bool keepIn = false;
  bool setCover = false;
  bool edit = false;
  bool enhance = false;
  bool looks = false;
  bool showIn = false;
  bool hide = false;
  bool archive = false;
};

// What the menu knows of the ids it acts on, gathered once per opening.
struct PhotoMenuFacts {
  TimelineScope scope;
  size_t count = 0;
  size_t pendingCount = 0;
  bool hasPhoto = true;
  bool allFavourite = false;
  std::optional<int> rating;
  bool inViewer = false;
  bool hasLocalFile = false;
  bool isAlbumCover = false;
  bool otherFile = false;
  bool canPlayClip = false;
  std::string clipLabel = "Live Photo";
  std::optional<std::vector<std::string>> burstFrames;
  bool anyEdited = false;
  bool hasCopyableLook = false;
  bool hasCopiedLook = false;
  bool severalStores = false;
  bool inSelection = true;
};

// The facts that the scope's entries alone give: counts, photos and favourites over the uploaded ids.
using MenuEntryLookup = std::function<std::optional<TimelineEntry>(const std::string& id)>;
PhotoMenuFacts photoMenuFacts(const std::vector<std::string>& ids, const TimelineScope& scope,
                              const MenuEntryLookup& entryOf, bool inSelection);
PhotoMenuFacts photoMenuFacts(const std::vector<std::string>& ids, const TimelineScope& scope,
                              const TimelineSnapshot* snapshot, bool inSelection);

// The frames of the burst run a grid's menu stands for, oldest first: only in the plain Photos timeline and
// with runs already computed, for one id of a run or for ids that are exactly one whole run.
std::optional<std::vector<std::string>> gridBurstFrames(const TimelineScope& scope,
                                                        const bursts::BurstRuns* runs,
                                                        const std::vector<std::string>& ids);

struct PhotoMenuEntry {
  enum class Type { item, count, rate, divider };
  Type type = Type::item;
  PhotoMenuAction action = PhotoMenuAction::open;
  std::string icon;
  // The item's label, or the count line's text.
  std::string label;
  std::string shortcut;
  bool destructive = false;
  bool original = false;
  bool smaller = false;
  // The rate row's current stars (0 for none).
  int rating = 0;
  bool operator==(const PhotoMenuEntry&) const = default;
};

std::vector<PhotoMenuEntry> photoMenuEntries(const PhotoMenuFacts& facts, const PhotoMenuOffers& offers);

// The rate row's shortcut text ("0-5") and a star's accessible name.
std::string rateShortcutText();
std::string starLabel(int star, int current);

inline constexpr const char* kOriginalTooltip = "Edited photos as they were taken, without the edit";

}  // namespace ombrel
