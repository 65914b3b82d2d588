/*
 * Works out what the selection bar shows, as plain functions that keep no state between calls. The
 * selected ids are first read against the scope's snapshot to give facts; those facts, the scope
 * and the caller's offers then decide which actions are listed, in what order and whether they can
 * be pressed. One builder makes each action, so a kind that appears in both the top and the bottom
 * lists has the same texts and flags in both.
 */
#include "features/timeline/bars/selection_actions.h"

#include <algorithm>

#include "core/ui/key_chords.h"

namespace ombrel {

// Splits the ids in two: waiting when the entry is pending, uploaded otherwise. An id the snapshot
// does not know counts as an uploaded photo that is no favourite, so photo actions stay available
// and the favourite action adds rather than removes.
SelectionFacts selectionFacts(const std::vector<std::string>& selected, const TimelineSnapshot* snapshot) {
  SelectionFacts facts;
  facts.selected = selected;
  if (!snapshot) {
    // The flags keep their defaults here: hasPhoto true, allSelected and allFavourite false.
    // Select all therefore stays enabled while there is no snapshot.
    facts.uploaded = selected;
    facts.photoCount = static_cast<int>(std::min<size_t>(selected.size(), kCompareLimit + 1));
    return facts;
  }
  facts.uploaded.reserve(selected.size());
  bool allFavourite = true;
  bool hasPhoto = false;
  for (const auto& id : selected) {
    const TimelineEntry* entry = snapshot->entryOf(id);
    // Waiting files leave before the favourite and photo checks: three favourites plus one waiting
    // file still count as all favourite.
    if (entry && entry->pending) continue;
    facts.uploaded.push_back(id);
    if (!entry || !entry->favorite) allFavourite = false;
    const bool photo = !entry || !entry->isVideo;
    hasPhoto = hasPhoto || photo;
    // The test runs before the increment, so a count of 30 still becomes 31 and stays there.
    // Stopping at 30 would keep the bar model's check for too many photos from ever being true.
    if (photo && facts.photoCount <= kCompareLimit) ++facts.photoCount;
  }
  facts.pendingCount = selected.size() - facts.uploaded.size();
  // Compares sizes, not ids, and the selected side includes waiting files. The empty check keeps 0
  // >= 0 from reporting an empty timeline as fully selected.
  facts.allSelected = !snapshot->isEmpty() && selected.size() >= static_cast<size_t>(snapshot->size());
  // The running flag starts true and survives a loop that adds nothing, so a selection of waiting
  // files alone needs the first test to come out false.
  facts.allFavourite = !facts.uploaded.empty() && allFavourite;
  facts.hasPhoto = hasPhoto;
  return facts;
}

namespace {

using K = BarActionKind;

// Returns a fresh action with `enabled` true and `smaller` false, so `make` has to set those two
// after this call, not before.
BarAction barAction(K kind, std::string icon, std::string label, std::string shortLabel, std::string hint) {
  BarAction a;
  a.kind = kind;
  a.icon = std::move(icon);
  a.label = std::move(label);
  a.shortLabel = std::move(shortLabel);
  a.hint = std::move(hint);
  return a;
}

struct BarActionBuilder {
  // Held by reference: a builder must not outlive the facts it was made from.
  const SelectionFacts& facts;
  bool keyHints;

  std::string hint(PhotoCommand command) const { return keyHints ? shortcutLabel(command) : std::string(); }

  BarAction make(K kind) const {
    using C = PhotoCommand;
    BarAction a;
    a.kind = kind;
    // A kind without a case would come out blank but enabled, so a new kind needs a case here.
    switch (kind) {
      case K::selectAll:
        a = barAction(kind, "select_all", facts.allSelected ? "All selected" : "Select all", "",
                      hint(C::selectAll));
        a.enabled = !facts.allSelected;
        break;
      case K::copy:
        a = barAction(kind, "content_copy", "Copy", "", hint(C::copy));
        a.smaller = facts.hasPhoto;
        break;
      case K::share:
        a = barAction(kind, "share", "Share", "", "");
        a.smaller = facts.hasPhoto;
        break;
      case K::trash:
        a = barAction(kind, "delete_outline", "Move to trash", "Trash", hint(C::trash));
        break;
      case K::unarchive:
        a = barAction(kind, "unarchive", "Unarchive", "", "");
        break;
      case K::restore:
        a = barAction(kind, "restore_from_trash", "Restore", "", hint(C::restore));
        break;
      case K::deleteForever:
        // Uses the trash chord without a clash: this kind is listed in the trash scope alone, and
        // Move to trash is not listed there.
        a = barAction(kind, "delete_forever", "Delete permanently", "Delete", hint(C::trash));
        break;
      case K::unhide:
        a = barAction(kind, "visibility", "Unhide", "", "");
        break;
      case K::confirmDate:
        a = barAction(kind, "event_available", "Confirm date", "", hint(C::confirmDate));
        break;
      case K::removeFromQueue:
        a = barAction(kind, "cloud_off", "Remove from upload queue", "Remove from queue",
                      hint(C::removeFromQueue));
        break;
      case K::favorite:
        a = facts.allFavourite
                ? barAction(kind, "favorite", "Remove from favorites", "Unfavorite", hint(C::favorite))
                : barAction(kind, "favorite_border", "Add to favorites", "Favorite", hint(C::favorite));
        break;
      case K::addToAlbum:
        a = barAction(kind, "playlist_add", "Add to album", "Album", hint(C::addToAlbum));
        break;
      case K::compare:
        a = barAction(kind, "compare", "Compare and keep the best", "Compare", "");
        break;
      case K::merge:
        a = barAction(kind, "layers", "Merge into one photo", "Merge", "");
        break;
      case K::shareLink:
        a = barAction(kind, "link", "Share link...", "", "");
        break;
      case K::exportCopy:
        a = barAction(kind, "ios_share", "Export", "", hint(C::exportCopy));
        break;
      case K::setDate:
        a = barAction(kind, "edit_calendar", "Set date", "", hint(C::setDate));
        break;
      case K::editDetails:
        a = barAction(kind, "edit_note", "Edit tags, rating, caption", "", hint(C::editDetails));
        break;
      case K::rotate:
        a = barAction(kind, "rotate_right", "Rotate", "", hint(C::rotate));
        // Without a snapshot hasPhoto is true even for an empty selection, so Rotate can be listed
        // with nothing to turn.
        a.enabled = !facts.uploaded.empty();
        break;
      case K::enhance:
        a = barAction(kind, "auto_awesome", "Enhance", "", hint(C::enhance));
        break;
      case K::pasteAdjustments:
        a = barAction(kind, "content_paste", "Paste adjustments", "", hint(C::pasteAdjustments));
        break;
      case K::albumCover:
        a = barAction(kind, "photo_album", "Use as album cover", "", "");
        break;
      case K::moveToAlbum:
        a = barAction(kind, "drive_file_move", "Move to album", "", "");
        break;
      case K::removeFromAlbum:
        a = barAction(kind, "playlist_remove", "Remove from album", "", "");
        break;
      case K::keepIn:
        a = barAction(kind, "move_down", "Keep in...", "", "");
        break;
      case K::archive:
        a = barAction(kind, "archive", "Archive", "", "");
        break;
      case K::hide:
        a = barAction(kind, "visibility_off", "Hide", "", "");
        break;
    }
    return a;
  }
};

// The action is already built when `shown` is tested, so `make` also runs for actions that the
// facts rule out.
void addIf(std::vector<BarAction>& list, bool shown, const BarAction& action) {
  if (shown) list.push_back(action);
}

// Select mode with nothing selected: every action but Select all is shown, none can be pressed.
void disableAll(std::vector<BarAction>& list) {
  for (auto& action : list) {
    if (action.kind == K::selectAll) continue;
    action.enabled = false;
    action.smaller = false;
  }
}

}  // namespace

// The order of the pushes is the order of the lists. Main plus more holds the same actions as
// bottomMain plus bottomMore, apart from Select all, which is only in more; an action added to one
// pair belongs in the other too.
BarActions selectionBarActions(const TimelineScope& scope, const SelectionFacts& facts, bool selecting,
                               const BarOffers& offers, bool keyHints) {
  const BarActionBuilder b{facts, keyHints};
  BarActions bar;
  bar.selectAll = b.make(K::selectAll);
  bar.clearTooltip = keyHints ? "Clear selection (Esc)" : "Clear selection";
  bar.more.push_back(bar.selectAll);

  switch (scope.kind()) {
    case TimelineScopeKind::trash:
      bar.main = {b.make(K::restore), b.make(K::deleteForever)};
      bar.bottomMain = bar.main;
      break;
    case TimelineScopeKind::archived:
    case TimelineScopeKind::hidden: {
      const bool archived = scope.kind() == TimelineScopeKind::archived;
      // The way back depends on the same offer as the way in: without a hide owner the hidden
      // scope shows no Unhide.
      const bool owned = archived ? offers.archive : offers.hide;
      addIf(bar.main, owned, b.make(archived ? K::unarchive : K::unhide));
      addIf(bar.main, offers.share, b.make(K::share));
      bar.main.push_back(b.make(K::trash));
      bar.bottomMain = bar.main;
      bar.more.push_back(b.make(K::copy));
      bar.bottomMore.push_back(b.make(K::copy));
      break;
    }
    default: {
      const bool confirm = scope.reviewFilter() == ReviewFilter::guessedDate;
      const bool waiting = facts.pendingCount > 0;
      // Tests the lower bound only: 31 photos still list Compare, and the bar model answers the
      // press with a toast.
      const bool twoPhotos = facts.photoCount >= 2;
      const auto& album = scope.collectionId();
      addIf(bar.main, confirm, b.make(K::confirmDate));
      addIf(bar.main, waiting, b.make(K::removeFromQueue));
      bar.main.push_back(b.make(K::favorite));
      bar.main.push_back(b.make(K::addToAlbum));
      addIf(bar.main, offers.share, b.make(K::share));
      bar.main.push_back(b.make(K::trash));

      std::vector<BarAction> secondary;
      addIf(secondary, twoPhotos && offers.compare, b.make(K::compare));
      addIf(secondary, twoPhotos && offers.merge, b.make(K::merge));
      secondary.push_back(b.make(K::copy));
      addIf(secondary, offers.shareLink, b.make(K::shareLink));
      secondary.push_back(b.make(K::exportCopy));
      secondary.push_back(b.make(K::setDate));
      secondary.push_back(b.make(K::editDetails));
      addIf(secondary, facts.hasPhoto, b.make(K::rotate));
      addIf(secondary, facts.hasPhoto && offers.enhance, b.make(K::enhance));
      addIf(secondary, facts.hasPhoto && offers.pasteLook && offers.copiedLook, b.make(K::pasteAdjustments));
      // Both sizes count: one uploaded file plus one waiting file gives uploaded 1 but selected 2,
      // so no cover is offered.
      addIf(secondary, album && offers.albumCover && facts.selected.size() == 1 && facts.uploaded.size() == 1,
            b.make(K::albumCover));
      addIf(secondary, album.has_value(), b.make(K::moveToAlbum));
      addIf(secondary, album.has_value(), b.make(K::removeFromAlbum));
      addIf(secondary, offers.keepIn && offers.severalStores, b.make(K::keepIn));
      addIf(secondary, offers.archive, b.make(K::archive));
      addIf(secondary, offers.hide, b.make(K::hide));

      bar.more.insert(bar.more.end(), secondary.begin(), secondary.end());
      // The bottom row holds at most three actions. While dates are being confirmed they are
      // Confirm date, Add to album and Trash, and Share moves to bottomMore; otherwise Share may
      // take the middle place.
      addIf(bar.bottomMain, confirm, b.make(K::confirmDate));
      bar.bottomMain.push_back(b.make(K::addToAlbum));
      addIf(bar.bottomMain, !confirm && offers.share, b.make(K::share));
      bar.bottomMain.push_back(b.make(K::trash));
      addIf(bar.bottomMore, waiting, b.make(K::removeFromQueue));
      bar.bottomMore.push_back(b.make(K::favorite));
      addIf(bar.bottomMore, confirm && offers.share, b.make(K::share));
      bar.bottomMore.insert(bar.bottomMore.end(), secondary.begin(), secondary.end());
      break;
    }
  }

  // Runs after the switch so that it reaches the lists of whichever scope was built. `make` leaves
  // actions such as Trash enabled whatever the selection holds.
  if (selecting && facts.selected.empty()) {
    for (auto* list : {&bar.main, &bar.more, &bar.bottomMain, &bar.bottomMore})
      disableAll(*list);
  }
  return bar;
}

std::string selectionTitle(size_t count, double windowWidth) {
  // Tested before the width, so the prompt is the same in narrow windows.
  if (count == 0) return "Select photos";
  if (windowWidth >= 400) return std::to_string(count) + " selected";
  return std::to_string(count);
}

bool selectionBarLabelled(size_t mainCount, double width, double textScale) {
  // Allows 112 for each action and 240 for the rest, scaled with the text: four actions need 688
  // at scale 1 and 1032 at scale 1.5.
  return width >= (static_cast<double>(mainCount) * 112 + 240) * textScale;
}

}  // namespace ombrel
