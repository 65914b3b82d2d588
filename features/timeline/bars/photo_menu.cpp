/*
 * Decides which rows a photo's context menu has, as plain values with no widget or service
 * involved. The work has two steps: the chosen ids and their timeline entries are first condensed
 * into facts, and these facts, joined with the operations that have an owner, are then turned into
 * a flat list of rows. Between the steps the caller fills in what timeline entries cannot tell,
 * such as the rating or a local copy. Nothing is kept between calls, so a changed fact shows only
 * once the list is built again.
 */
#include "features/timeline/bars/photo_menu.h"

#include <algorithm>
#include <unordered_set>

#include "core/ui/key_chords.h"
#include "features/timeline/bursts/burst_runs.h"

namespace ombrel {

std::optional<std::vector<std::string>> gridBurstFrames(const TimelineScope& scope,
                                                        const bursts::BurstRuns* runs,
                                                        const std::vector<std::string>& ids) {
  // The empty test has to come before ids.front() below, which is undefined on an empty vector.
  if (!runs || ids.empty() || scope.kind() != TimelineScopeKind::timeline || scope.hasFilters())
    return std::nullopt;
  auto frames = runs->framesOf(ids.front());
  if (!frames) return std::nullopt;
  if (ids.size() > 1) {
    // Several ids stand for the run only when they are all of it, each once.
    if (ids.size() != frames->size()) return std::nullopt;
    const std::unordered_set<std::string> run(frames->begin(), frames->end());
    const std::unordered_set<std::string> chosen(ids.begin(), ids.end());
    // Equal sizes alone do not prove a match. For a run a, b, c the ids a, a, b also number three
    // and are all in the run; only the two distinct ids left in the set show that c is missing.
    if (chosen.size() != ids.size()) return std::nullopt;
    for (const auto& id : chosen)
      if (!run.count(id)) return std::nullopt;
  }
  // frames is a copy made for this call, so turning it round leaves the runs as they were.
  std::reverse(frames->begin(), frames->end());
  return frames;
}

PhotoMenuFacts photoMenuFacts(const std::vector<std::string>& ids, const TimelineScope& scope,
                              const TimelineSnapshot* snapshot, bool inSelection) {
  return photoMenuFacts(
      ids, scope,
      [snapshot](const std::string& id) -> std::optional<TimelineEntry> {
        // With no snapshot every id comes out without an entry, which the other overload counts as
        // an uploaded photo that is not a favourite.
        const TimelineEntry* entry = snapshot ? snapshot->entryOf(id) : nullptr;
        return entry ? std::optional<TimelineEntry>(*entry) : std::nullopt;
      },
      inSelection);
}

// Waiting ids are only counted; the flags describe the rest. For three ids, one waiting, one a
// favourite photo and one a favourite video, count is 3, pendingCount is 1, and hasPhoto and
// allFavourite are both true.
PhotoMenuFacts photoMenuFacts(const std::vector<std::string>& ids, const TimelineScope& scope,
                              const MenuEntryLookup& entryOf, bool inSelection) {
  PhotoMenuFacts facts;
  facts.scope = scope;
  facts.count = ids.size();
  facts.inSelection = inSelection;
  bool anyUploaded = false;
  bool allFavourite = true;
  bool hasPhoto = false;
  for (const auto& id : ids) {
    const std::optional<TimelineEntry> entry = entryOf ? entryOf(id) : std::nullopt;
    if (entry && entry->pending) {
      ++facts.pendingCount;
      continue;
    }
    anyUploaded = true;
    if (!entry || !entry->favorite) allFavourite = false;
    if (!entry || !entry->isVideo) hasPhoto = true;
  }
  facts.hasPhoto = hasPhoto;
  // Without the anyUploaded test, ids that are all waiting would leave allFavourite at its
  // starting true and pass as favourites.
  facts.allFavourite = anyUploaded && allFavourite;
  return facts;
}

namespace {

using A = PhotoMenuAction;
using C = PhotoCommand;

PhotoMenuEntry item(A action, std::string icon, std::string label, std::string shortcut = {}) {
  PhotoMenuEntry e;
  e.action = action;
  e.icon = std::move(icon);
  e.label = std::move(label);
  e.shortcut = std::move(shortcut);
  return e;
}

PhotoMenuEntry item(A action, std::string icon, std::string label, C command) {
  return item(action, std::move(icon), std::move(label), shortcutLabel(command));
}

}  // namespace

std::vector<PhotoMenuEntry> photoMenuEntries(const PhotoMenuFacts& f, const PhotoMenuOffers& offers) {
  const bool single = f.count == 1;
  // count includes the waiting ids, so this holds when at least one id is not waiting: 3 chosen
  // with 2 waiting gives true, 2 with 2 waiting gives false.
  const bool anyUploaded = f.count > f.pendingCount;
  const bool singleUploaded = single && anyUploaded;
  const auto kind = f.scope.kind();
  const bool ordinary = kind != TimelineScopeKind::trash && kind != TimelineScopeKind::archived &&
                        kind != TimelineScopeKind::hidden;

  const bool hasOpen = !f.inViewer && single && !f.otherFile;
  const auto open = item(A::open, "open_in_full", "Open", C::open);
  const auto clip = item(A::playClip, "motion_photos_on", "Play the " + f.clipLabel, "V");
  const auto info = item(A::info, "info_outline", "Info", C::info);
  const auto rotate = item(A::rotate, "rotate_right", "Rotate", C::rotate);
  // Shared by the second group in ordinary scopes and the third in the archived and hidden ones,
  // so Edit appears at most once.
  const bool hasEdit = offers.edit && singleUploaded && f.hasPhoto && !f.otherFile;
  const auto edit = item(A::edit, "tune", "Edit", f.inViewer ? "Return" : "");

  std::vector<std::vector<PhotoMenuEntry>> groups(4);
  if (kind == TimelineScopeKind::trash) {
    if (hasOpen) groups[0].push_back(open);
    if (f.canPlayClip) groups[0].push_back(clip);
    if (offers.info && single && !f.otherFile) groups[0].push_back(info);
    groups[1].push_back(item(A::restore, "restore_from_trash", "Restore", C::restore));
    auto forever = item(A::deleteForever, "delete_forever", "Delete permanently", C::trash);
    forever.destructive = true;
    groups[1].push_back(forever);
  } else {
    auto& first = groups[0];
    if (hasOpen) first.push_back(open);
    if (f.canPlayClip) first.push_back(clip);
    if (f.burstFrames) {
      first.push_back(item(A::compareFrames, "compare", "Compare frames"));
      first.push_back(item(A::mergeFrames, "layers", "Merge into one photo"));
    }
    auto copy = item(A::copy, "content_copy", "Copy", C::copy);
    copy.original = f.anyEdited;
    copy.smaller = f.hasPhoto;
    if (offers.copy) first.push_back(copy);
    if (anyUploaded) {
      first.push_back(item(A::saveCopy, "save_alt", "Save a copy...",
                           ordinary ? shortcutLabel(C::exportCopy) : std::string()));
    }
    if (offers.share) {
      auto share = item(A::share, "share", "Share...");
      share.original = copy.original;
      share.smaller = copy.smaller;
      first.push_back(share);
    }
    if (offers.shareLink && anyUploaded && ordinary)
      first.push_back(item(A::shareLink, "link", "Share link..."));
    if (singleUploaded) first.push_back(item(A::openElsewhere, "open_in_new", "Open in another app"));
    // Asks for a single id with a local file, not for an uploaded one, so a waiting file can have
    // this row too.
    if (offers.showInFiles && single && f.hasLocalFile) {
      first.push_back(item(A::showInFiles, "folder_open", "Show in Files"));
    }

    if (ordinary && anyUploaded) {
      auto& second = groups[1];
      second.push_back(f.allFavourite ? item(A::favorite, "favorite", "Remove from favorites", C::favorite)
                                      : item(A::favorite, "favorite_border", "Favorite", C::favorite));
      PhotoMenuEntry rate;
      rate.type = PhotoMenuEntry::Type::rate;
      rate.action = A::rate;
      rate.icon = "star_outline";
      rate.label = "Rate";
      rate.shortcut = rateShortcutText();
      // Several photos may differ in rating, so their row starts with no stars; a single unrated
      // one gives 0 as well.
      rate.rating = single ? f.rating.value_or(0) : 0;
      second.push_back(rate);
      second.push_back(item(A::addToAlbum, "playlist_add", "Add to album", C::addToAlbum));
      if (offers.keepIn && f.severalStores) second.push_back(item(A::keepIn, "move_down", "Keep in..."));
      if (offers.setCover && singleUploaded && f.scope.collectionId() && !f.isAlbumCover) {
        second.push_back(item(A::setCover, "photo_album", "Set as album cover",
                              f.inViewer ? shortcutLabel(C::setCover) : std::string()));
      }
      if (hasEdit) second.push_back(edit);
      if (f.hasPhoto) second.push_back(rotate);
      if (offers.enhance && f.hasPhoto) {
        second.push_back(
            item(A::enhance, "auto_awesome", f.inViewer ? "Enhance, or take it off" : "Enhance", C::enhance));
      }
      if (offers.looks && singleUploaded && f.hasCopyableLook) {
        second.push_back(item(A::copyAdjustments, "content_copy", "Copy adjustments", C::copyAdjustments));
      }
      if (offers.looks && f.hasPhoto && f.hasCopiedLook) {
        second.push_back(
            item(A::pasteAdjustments, "content_paste", "Paste adjustments", C::pasteAdjustments));
      }
    }

    if (single) {
      auto& third = groups[2];
      if (hasEdit && !ordinary) third.push_back(edit);
      if (f.inViewer && !ordinary && anyUploaded && f.hasPhoto) third.push_back(rotate);
      if (offers.info) third.push_back(info);
      if (offers.showIn && singleUploaded && !f.otherFile) {
        third.push_back(item(A::showIn, "travel_explore", "Show in..."));
      }
    }

    auto& fourth = groups[3];
    if (anyUploaded) {
      // The hidden and archived scopes each offer just their own way back, so a hidden photo has
      // no Archive row and an archived one no Hide row.
      if (offers.hide && kind == TimelineScopeKind::hidden)
        fourth.push_back(item(A::unhide, "visibility", "Unhide"));
      if (offers.hide && ordinary) fourth.push_back(item(A::hide, "visibility_off", "Hide"));
      if (offers.archive && kind == TimelineScopeKind::archived) {
        fourth.push_back(item(A::unarchive, "unarchive", "Unarchive"));
      }
      if (offers.archive && ordinary) fourth.push_back(item(A::archive, "archive", "Archive"));
      fourth.push_back(item(A::trash, "delete_outline", "Move to trash", C::trash));
    }
    // Independent of the block above: a mixed choice gets both Move to trash and this row, each
    // meant for its own share of the ids.
    if (f.pendingCount > 0) {
      fourth.push_back(item(A::removeFromQueue, "cloud_off", "Remove from upload queue", C::removeFromQueue));
    }
  }

  std::vector<PhotoMenuEntry> entries;
  if (!single) {
    PhotoMenuEntry countLine;
    countLine.type = PhotoMenuEntry::Type::count;
    countLine.label = std::to_string(f.count) + (f.inSelection ? " selected" : " photos");
    entries.push_back(countLine);
  }
  bool anyGroup = false;
  for (auto& group : groups) {
    if (group.empty()) continue;
    // A divider goes in front of each filled group but the first, so an empty group leaves no
    // double line. With only groups 0 and 3 filled there is one divider.
    if (anyGroup) {
      PhotoMenuEntry divider;
      divider.type = PhotoMenuEntry::Type::divider;
      entries.push_back(divider);
    }
    anyGroup = true;
    entries.insert(entries.end(), group.begin(), group.end());
  }
  return entries;
}

std::string rateShortcutText() {
  return shortcutLabel(PhotoCommand::rate0) + "-" + shortcutLabel(PhotoCommand::rate5);
}

// The star equal to the current rating is named for clearing it: starLabel(3, 3) gives "Clear the
// rating", while starLabel(3, 1) gives "3 stars".
std::string starLabel(int star, int current) {
  if (star == current) return "Clear the rating";
  return std::to_string(star) + (star == 1 ? " star" : " stars");
}

}  // namespace ombrel
