/*
 * Filters the stored originals by kind and place, turns key presses on the result into actions,
 * and writes the texts and menus around it. SizeFilter fills a FilteredList whose rows are plain
 * pointers into the shared items vector, so they are good only while that vector lives; the filter
 * holds the shared pointer for that. The selection is a set of ids and the cursor a row index, so
 * after the list changes fitToList has to bring both back in line with the rows. listKey changes
 * the cursor itself but returns its other effects as a KeyOutcome for the caller to carry out.
 */
#include "features/settings/storage/largest_list.h"

#include <algorithm>
#include <cmath>

#include "core/ui/size_format.h"

namespace ombrel::settings::storage {

using sync::db::addFigures;

std::string whereLabel(SizeWhere where) {
  switch (where) {
    case SizeWhere::any:
      return "On any device";
    case SizeWhere::here:
      return "Also on this computer";
    case SizeWhere::away:
      return "Not on this computer";
  }
  // Reached only by a value outside the enum. Leaving out a default lets a compiler that checks
  // enum switches point at an enumerator added later.
  return {};
}

bool matches(const SizedItem& item, SizeKind kind, SizeWhere where) {
  // Photos have no test of their own: whatever is neither a video nor a plain file counts as one,
  // so a new sort of item would land there.
  bool kindOk = kind == SizeKind::all || (kind == SizeKind::videos && item.isVideo()) ||
                (kind == SizeKind::files && item.isPlainFile()) ||
                (kind == SizeKind::photos && !item.isVideo() && !item.isPlainFile());
  // For here the inner comparison is true and the item must be on this computer; for away it is
  // false and the item must not be.
  bool whereOk = where == SizeWhere::any || (where == SizeWhere::here) == item.onThisMac;
  return kindOk && whereOk;
}

// Compares the shared pointer, not the items behind it, so changed items must arrive in a new
// vector to be noticed. The returned reference is to the one list kept here, and the next rebuild
// overwrites it.
const FilteredList& SizeFilter::filtered(const SizedItems& items, SizeKind kind, SizeWhere where) {
  // Without the runs_ test a first call with null items and the default filters would look like a
  // hit and not be counted as a run.
  if (runs_ > 0 && items == items_ && kind == kind_ && where == where_) return list_;
  items_ = items;
  kind_ = kind;
  where_ = where;
  ++runs_;
  // Assigning a fresh list also drops the viewer ids cached for the old rows, which would
  // otherwise outlive them.
  list_ = {};
  if (!items) return list_;
  for (const auto& item : *items) {
    if (!matches(item, kind, where)) continue;
    list_.rows.push_back(&item);
    list_.total = addFigures(list_.total, item.originalBytes);
  }
  return list_;
}

// The cache is filled once and does not follow later changes to rows. A position here is not a row
// index: for the rows photo, file, video there are two ids, and the video is at 1 instead of 2.
const std::vector<std::string>& FilteredList::viewerIds() const {
  if (!viewerIds_) {
    viewerIds_.emplace();
    for (const auto* row : rows)
      if (!row->isPlainFile()) viewerIds_->push_back(row->id);
  }
  return *viewerIds_;
}

// Selected ids that the list no longer holds are forgotten, so widening the filter again does not
// bring them back.
void fitToList(const FilteredList& list, std::set<std::string>& selection, Cursor& cursor) {
  if (!selection.empty()) {
    std::set<std::string> kept;
    for (const auto* row : list.rows)
      if (selection.count(row->id)) kept.insert(row->id);
    selection = std::move(kept);
  }
  // With 5 rows an index of 7 becomes 4. The empty case is split off because size() - 1 would wrap
  // around on an unsigned zero.
  if (cursor.index >= list.rows.size()) cursor.index = list.rows.empty() ? 0 : list.rows.size() - 1;
}

namespace {

// The target is signed so that a step above the first row, such as -1, can be clamped to 0. A move
// that ends on the same row still sets moved, which brings that row back into view if it was
// scrolled away. An empty list leaves cursor and outcome alone.
void moveTo(const FilteredList& list, Cursor& cursor, int64_t target, KeyOutcome& outcome) {
  if (list.rows.empty()) return;
  int64_t last = static_cast<int64_t>(list.rows.size()) - 1;
  cursor.index = static_cast<size_t>(std::clamp<int64_t>(target, 0, last));
  cursor.shown = true;
  outcome.moved = true;
}

}  // namespace

KeyOutcome listKey(ListKey key, bool command, bool shift, const FilteredList& list,
                   const std::set<std::string>& selection, Cursor& cursor, int pageSize) {
  KeyOutcome outcome;
  using Act = KeyOutcome::Act;
  if (command) {
    // With the command key held, keys other than A are left to others, so no plain action such as
    // trash can fire by way of a shortcut.
    if (key != ListKey::a) return outcome;
    outcome.handled = true;
    outcome.act = shift ? Act::clearSelection : Act::selectAll;
    return outcome;
  }
  auto here = static_cast<int64_t>(cursor.index);
  auto atCursor = [&]() -> const SizedItem* {
    return cursor.index < list.rows.size() ? list.rows[cursor.index] : nullptr;
  };
  // Assumed handled from here on; the branches that do nothing with the key take it back.
  outcome.handled = true;
  switch (key) {
    case ListKey::down:
      // The first press only reveals the cursor where it stands, so row 0 is not skipped.
      if (!cursor.shown) {
        moveTo(list, cursor, here, outcome);
      } else {
        moveTo(list, cursor, here + 1, outcome);
      }
      break;
    case ListKey::up:
      moveTo(list, cursor, here - 1, outcome);
      break;
    case ListKey::pageDown:
      moveTo(list, cursor, here + pageSize, outcome);
      break;
    case ListKey::pageUp:
      moveTo(list, cursor, here - pageSize, outcome);
      break;
    case ListKey::home:
      moveTo(list, cursor, 0, outcome);
      break;
    case ListKey::end:
      moveTo(list, cursor, static_cast<int64_t>(list.rows.size()) - 1, outcome);
      break;
    case ListKey::space:
      if (const auto* row = atCursor()) {
        outcome.act = Act::toggle;
        outcome.ids = {row->id};
      }
      break;
    case ListKey::enter:
      if (const auto* row = atCursor()) {
        outcome.act = Act::open;
        outcome.ids = {row->id};
      }
      break;
    case ListKey::del:
    case ListKey::backspace:
      // Walking the rows gives the ids in list order and leaves out selected ids that are not
      // listed.
      for (const auto* row : list.rows)
        if (selection.count(row->id)) outcome.ids.push_back(row->id);
      // The cursor's row stands in only when no listed row is selected, and only while the cursor
      // is visible, so a row that isn't marked on screen is not trashed.
      if (outcome.ids.empty() && cursor.shown) {
        if (const auto* row = atCursor()) outcome.ids = {row->id};
      }
      if (!outcome.ids.empty()) outcome.act = Act::trash;
      break;
    case ListKey::escape:
      // Each press undoes one layer: first the selection, then the cursor. With neither left the
      // key goes back unhandled, free for an outer use.
      if (!selection.empty()) {
        outcome.act = Act::clearSelection;
      } else if (cursor.shown) {
        cursor.shown = false;
        outcome.act = Act::hideCursor;
      } else {
        outcome.handled = false;
      }
      break;
    case ListKey::a:
    case ListKey::other:
      outcome.handled = false;
      break;
  }
  return outcome;
}

int pageSizeFor(double visibleHeight, double rowHeight) {
  // Written as negated comparisons so that NaN also ends up at the fallback of 10 rows.
  if (!(rowHeight > 0) || !(visibleHeight > 0)) return 10;
  // A height of 640 with rows of 48 gives 13. A view shorter than one row gives 0, raised to 1 so
  // that the page keys still move.
  return std::clamp(static_cast<int>(std::floor(visibleHeight / rowHeight)), 1, 100);
}

std::optional<double> scrollToRow(size_t index, double headerHeight, double rowHeight, double scroll,
                                  double viewHeight, double maxScroll) {
  // Row 0 counts from the very top, so going to it also reveals the header.
  double top = index == 0 ? 0 : headerHeight + static_cast<double>(index) * rowHeight;
  double bottom = headerHeight + static_cast<double>(index + 1) * rowHeight;
  double target = scroll;
  if (top < scroll) {
    target = top;
  } else if (bottom > scroll + viewHeight) {
    // With a header of 40, rows of 50 and a view of 400 scrolled to 100, row 10 ends at 590, below
    // 500, so the target is 190.
    target = bottom - viewHeight;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  target = std::clamp(target, 0.0, std::max(0.0, maxScroll));
  if (target == scroll) return std::nullopt;
  return target;
}

std::string rowSubtitle(const SizedItem& item, const std::string& durationText,
                        const std::optional<std::string>& dayText) {
  std::string text;
  if (item.isPlainFile()) {
    text = "File";
  } else if (item.isVideo()) {
    text = "Video";
    // An unknown length counts as 0 and leaves the duration out.
    if (item.durationMs().value_or(0) >= 1) text += " " + durationText;
  } else {
    text = "Photo";
  }
  if (item.captureMs() && dayText) text += ", " + *dayText;
  if (item.onThisMac) text += ", on this computer";
  return text;
}

std::string headerTitle(const FilteredList& list) {
  return countLabel(static_cast<int64_t>(list.rows.size()), "item") + ", " + formatBytes(list.total);
}

std::string emptyText(bool anyItems) {
  return anyItems ? "Nothing of this kind here." : "Nothing in the library yet.";
}

// Counts selected rows through the list, so an id the list does not hold adds neither to the
// number nor to the bytes.
std::string selectionCount(const FilteredList& list, const std::set<std::string>& selection) {
  int64_t n = 0, bytes = 0;
  for (const auto* row : list.rows)
    if (selection.count(row->id)) {
      ++n;
      bytes = addFigures(bytes, row->originalBytes);
    }
  return countLabel(n, "item") + " selected, " + formatBytes(bytes);
}

std::vector<MenuEntry> rowMenu(const SizedItem& item) {
  std::vector<MenuEntry> entries{{"Open", "open", "open_in_new", "Enter"}};
  if (item.isPlainFile()) {
    entries.push_back({"Show in Files", "home", "folder_open", ""});
  } else {
    if (item.captureMs()) entries.push_back({"Show its day", "day", "calendar_today", ""});
    entries.push_back({"Show in its album", "home", "photo_album", ""});
  }
  // An entry with an empty label is the divider that sets the trash apart.
  entries.push_back({});
  entries.push_back({"Move to trash", "trash", "delete", "Delete"});
  return entries;
}

std::vector<BarAction> barActions(bool severalStores, const SizedItem* single) {
  std::vector<BarAction> actions;
  if (severalStores) actions.push_back({"move_down", "Keep in...", "keepIn", true});
  // Without a single row, what is left is the action that works on a whole selection.
  if (!single) return actions;
  actions.push_back({"open_in_new", "Open", "open", true});
  if (single->isPlainFile()) {
    actions.push_back({"folder_open", "Show in Files", "home", true});
  } else {
    // Shown but disabled without a capture time, whereas rowMenu leaves the entry out.
    actions.push_back({"calendar_today", "Its day", "day", single->captureMs().has_value()});
    actions.push_back({"photo_album", "Its album", "home", true});
  }
  return actions;
}

std::string trashTitle(size_t count) {
  if (count == 1) return "Move this to trash?";
  return "Move " + countLabel(static_cast<int64_t>(count), "item") + " to trash?";
}

std::string trashText(int64_t totalBytes, size_t count, std::optional<int64_t> retentionDays,
                      const std::string& onlyInLibraryNote) {
  bool one = count == 1;
  std::string when = retentionDays ? "after " + std::to_string(*retentionDays) + " days"
                                   : std::string("at the end of the trash period");
  std::string text = "Your bucket gets " + formatBytes(totalBytes) +
                     " back only once the trash is emptied, by you or " + when +
                     ". Until then you can restore " + (one ? "it" : "them") +
                     " from the trash. Files on your devices stay where they are.";
  if (!onlyInLibraryNote.empty()) text += "\n\n" + onlyInLibraryNote;
  return text;
}

std::optional<HomeCollection> chooseHome(const std::vector<HomeCollection>& memberships) {
  // The kinds are the outer loop, so rank beats position: a source listed before an album still
  // loses to it. Within one kind the first membership wins, and other kinds are ignored.
  for (const char* kind : {"album", "source", "file_folder"})
    for (const auto& membership : memberships)
      if (membership.kind == kind) return membership;
  return std::nullopt;
}

}  // namespace ombrel::settings::storage
