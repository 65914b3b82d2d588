/*
 * Turns keys, taps and menu picks on the photo grid into commands, selection changes and cursor
 * moves. runCommand is the hub: it checks the scope, works out the targets from the selection or
 * the cursor, and either acts or just says whether it would. Screen state and dialogs are reached
 * through the host, file changes go to FileActions, and the selection is shared by reference. The
 * layout counts cells while the selection holds photo ids, so a folded burst has to be expanded
 * into its frames in between. Commands that wait for a dialog check afterwards that this object
 * still exists.
 */
#include "features/timeline/commands/grid_commands.h"

#include <Qt>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ombrel {

namespace {

// Window width below which showInfo opens a sheet; at exactly 900 it already uses the viewer.
constexpr double kNarrowForInspector = 900;

bool isCommand(PhotoCommand command, std::initializer_list<PhotoCommand> among) {
  return std::find(among.begin(), among.end(), command) != among.end();
}

}  // namespace

// Gives the id of the photo the cell shows, which for a folded burst is its cover. No layout or a
// cell out of range gives an empty string.
std::string GridCommandHost::shownIdOf(int cell) const {
  const auto* grid = layout();
  if (!grid || cell < 0 || cell >= grid->snapshot()->size()) return {};
  return grid->snapshot()->entries()[static_cast<size_t>(cell)].id;
}

std::string skippedWaitingText(size_t count) {
  if (count == 1) return "Skipped 1 file still waiting to upload";
  return "Skipped " + std::to_string(count) + " files still waiting to upload";
}

GridCommands::GridCommands(GridCommandHost& host, TimelineSelection& selection,
                           std::shared_ptr<FileActions> files, std::shared_ptr<PendingActions> pending)
    : host_(host), selection_(selection), files_(std::move(files)), pending_(std::move(pending)) {}

int GridCommands::cellCount() const {
  const auto* grid = host_.layout();
  return grid ? grid->snapshot()->size() : 0;
}

std::vector<std::string> GridCommands::cellIds() const {
  const auto* grid = host_.layout();
  return grid ? grid->snapshot()->ids() : std::vector<std::string>{};
}

// Expands a cell into the ids it stands for: all frames of a folded burst, or none while there is
// no layout.
std::vector<std::string> GridCommands::framesOf(int cell) const {
  const auto* grid = host_.layout();
  return grid ? grid->snapshot()->cellFrames(cell) : std::vector<std::string>{};
}

// An active selection wins over the cursor, and a hidden cursor counts for nothing. A visible
// cursor on a folded burst of five gives five ids. An empty answer makes the commands that need
// targets refuse.
std::vector<std::string> GridCommands::commandTargets() const {
  if (selection_.isActive()) return selection_.ids();
  if (selection_.cursorVisible() && selection_.cursor() >= 0) return framesOf(selection_.cursor());
  return {};
}

// Without a snapshot, or for an id it doesn't hold, the answer is no.
bool GridCommands::isWaiting(const std::string& id, const TimelineSnapshot* snapshot) const {
  if (!snapshot) return false;
  const auto* entry = snapshot->entryOf(id);
  return entry && entry->pending;
}

// Drops the photos that still wait for upload and says so in a toast: of five ids with two waiting
// it returns three. Because of the toast it belongs only in paths that really act, never in a mere
// check. Without a snapshot nothing can be told apart and all ids pass.
std::vector<std::string> GridCommands::skipWaiting(const std::vector<std::string>& ids) {
  auto snapshot = host_.snapshot();
  if (!snapshot) return ids;
  std::vector<std::string> kept;
  kept.reserve(ids.size());
  for (const auto& id : ids) {
    if (!isWaiting(id, snapshot.get())) kept.push_back(id);
  }
  if (kept.size() < ids.size()) host_.showToast(skippedWaitingText(ids.size() - kept.size()));
  return kept;
}

void GridCommands::showInfo(const std::string& id) {
  auto snapshot = host_.snapshot();
  const auto* grid = host_.layout();
  // The photo must be in the host's snapshot and also have a cell in the layout, which can hold a
  // different one. Testing `grid` here is also what lets the viewer branch below use it.
  const bool shown = snapshot && snapshot->indexOf(id) >= 0 && grid && grid->snapshot()->cellIndexOf(id) >= 0;
  if (host_.windowWidth() < kNarrowForInspector || !shown) {
    host_.openInfoSheet(id);
  } else {
    host_.openViewer(grid->snapshot()->cellIndexOf(id), true);
  }
}

// Looks at the command and the scope only. Whether there are targets is for runCommand to find
// out.
bool GridCommands::commandApplies(PhotoCommand command) const {
  using C = PhotoCommand;
  const bool inTrash = inScope(TimelineScopeKind::trash);
  switch (command) {
    case C::open:
    case C::info:
    case C::selectAll:
    case C::deselectAll:
      return true;
    case C::copy:
    case C::copySmaller:
    case C::trash:
      return !inTrash;
    case C::restore:
      return inTrash;
    case C::confirmDate:
      return inScope(TimelineScopeKind::review) && host_.scope().reviewFilter() == ReviewFilter::guessedDate;
    case C::jumpToDate:
      return isPhotosTimeline();
    case C::setCover:
      return false;
    // The remaining commands, ratings among them, are refused in the trash, the archive and the
    // hidden photos.
    default:
      return !inTrash && !inScope(TimelineScopeKind::archived) && !inScope(TimelineScopeKind::hidden);
  }
}

// Lists commands by their enum value, which relies on the values running from 0 to
// photoCommandCount - 1. A listed command can still refuse for want of targets.
QList<int> GridCommands::enabledCommands() const {
  QList<int> enabled;
  for (int i = 0; i < photoCommandCount; ++i) {
    if (commandApplies(static_cast<PhotoCommand>(i))) enabled.push_back(i);
  }
  return enabled;
}

// After the list has shrunk from 20 cells to 10, a cursor at 12 moves to 9 and stays as visible as
// it was. An empty grid leaves it alone.
void GridCommands::clampCursor() {
  const int n = cellCount();
  if (n > 0 && selection_.cursor() >= n) selection_.setCursor(n - 1, selection_.cursorVisible());
}

void GridCommands::unselectAll() {
  selection_.setSelected(selection_.ids(), false);
}

// With `run` false nothing happens and the result only says whether the command would take the
// key. onKey uses that for repeats of a held key: they are consumed, but the action isn't started
// again.
bool GridCommands::runCommand(PhotoCommand command, bool run) {
  using C = PhotoCommand;
  // commandApplies refuses trash inside the trash, so enabledCommands doesn't list it there. It is
  // let through here because trashSelection then deletes for good, after its own confirmation.
  const bool trashInTrash = command == C::trash && inScope(TimelineScopeKind::trash);
  if (!commandApplies(command) && !trashInTrash) return false;

  if (auto stars = ratingOf(command)) {
    auto targets = commandTargets();
    if (targets.empty()) return false;
    if (run) {
      auto ids = skipWaiting(targets);
      // Zero stars means no rating, passed on as an empty value rather than as 0.
      if (!ids.empty()) files_->setRating(ids, *stars == 0 ? std::nullopt : std::optional<int>(*stars));
    }
    return true;
  }

  switch (command) {
    case C::open:
      // Opening needs a cursor position but not a visible one, unlike the commands that use
      // commandTargets.
      if (selection_.cursor() < 0) return false;
      if (run) host_.openViewer(selection_.cursor(), false);
      return true;
    case C::info: {
      std::string id;
      // With exactly one photo selected, that one is meant, wherever the cursor is. With three
      // selected, the visible cursor decides, and without one the command refuses.
      if (selection_.count() == 1) {
        id = selection_.ids().front();
      } else if (selection_.cursorVisible() && selection_.cursor() >= 0) {
        id = host_.shownIdOf(selection_.cursor());
      } else {
        return false;
      }
      if (run) showInfo(id);
      return true;
    }
    case C::copy:
    case C::copySmaller: {
      auto targets = commandTargets();
      if (targets.empty()) return false;
      if (run) host_.copyFiles(targets, command == C::copySmaller);
      return true;
    }
    case C::rotate: {
      auto targets = commandTargets();
      if (targets.empty()) return false;
      if (run) {
        auto ids = skipWaiting(targets);
        if (!ids.empty()) files_->rotate(ids, 1);
      }
      return true;
    }
    case C::copyAdjustments: {
      auto targets = commandTargets();
      // Needs a single source, so a folded burst under the cursor is refused: it counts as all its
      // frames.
      if (targets.size() != 1) return false;
      if (run) host_.copyLook(targets.front());
      return true;
    }
    case C::editDetails: {
      auto targets = commandTargets();
      if (targets.empty()) return false;
      if (run) editDetails(targets);
      return true;
    }
    case C::removeFromQueue: {
      auto targets = commandTargets();
      auto snapshot = host_.snapshot();
      const TimelineSnapshot* byEntries = snapshot ? snapshot.get() : nullptr;
      // Falls back on the layout's entries while the host has no snapshot of its own.
      if (!byEntries && host_.layout()) byEntries = host_.layout()->snapshot().get();
      const bool anyWaiting = std::any_of(targets.begin(), targets.end(),
                                          [&](const std::string& id) { return isWaiting(id, byEntries); });
      if (!anyWaiting) return false;
      if (run) pending_->removeFromQueue(host_.context(), targets);
      return true;
    }
    case C::trash: {
      auto targets = commandTargets();
      if (targets.empty()) return false;
      // The task isn't awaited: it goes on after this function has returned true, so the result
      // says the command was taken, not that files were trashed.
      if (run) trashSelection(targets);
      return true;
    }
    case C::selectAll:
      if (run) selectAll();
      return true;
    case C::deselectAll:
      if (run) unselectAll();
      return true;
    // Jumping to a date is caught earlier, in onKey and runFromMenu, and never runs from here.
    case C::jumpToDate:
    case C::setCover:
      return false;
    default:
      break;
  }

  // Has to match the cases in runAction. A command named only here would clear the selection there
  // and then do nothing; one named only there would never be reached.
  if (!isCommand(command, {C::favorite, C::addToAlbum, C::exportCopy, C::setDate, C::restore, C::confirmDate,
                           C::enhance, C::pasteAdjustments})) {
    return false;
  }
  auto targets = commandTargets();
  if (targets.empty()) return false;
  if (command == C::pasteAdjustments && !host_.hasCopiedLook()) return false;
  if (run) runAction(command, std::move(targets));
  return true;
}

// Takes the ids by value because the coroutine can outlive the caller's variables.
QCoro::Task<> GridCommands::runAction(PhotoCommand command, std::vector<std::string> targets) {
  using C = PhotoCommand;
  // Deselects all targets before the work starts, including waiting ones that the next line leaves
  // out.
  selection_.setSelected(targets, false);
  auto ids = skipWaiting(targets);
  if (ids.empty()) co_return;
  QObject* context = host_.context();
  switch (command) {
    case C::favorite: {
      auto snapshot = host_.snapshot();
      // Favouriting is a toggle over the whole set: if three of four are favourites, all four
      // become so, and only a set of favourites alone is cleared. A photo without an entry counts
      // as not a favourite.
      const bool allFavourites = std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
        const auto* entry = snapshot ? snapshot->entryOf(id) : nullptr;
        return entry && entry->favorite;
      });
      co_await files_->setFavorite(ids, !allFavourites);
      break;
    }
    case C::addToAlbum:
      co_await files_->addToAlbum(context, ids);
      break;
    case C::exportCopy:
      co_await files_->exportFiles(context, ids);
      break;
    case C::setDate:
      co_await files_->setDate(context, ids);
      break;
    case C::restore:
      co_await files_->restore(ids, {});
      break;
    case C::confirmDate:
      co_await files_->confirmDates(ids);
      break;
    case C::enhance:
      host_.enhance(ids);
      break;
    case C::pasteAdjustments:
      host_.pasteLook(ids);
      break;
    default:
      break;
  }
}

// Works on the given ids, or on the selection when none are given. Both ways ask first, and a
// refusal leaves the selection as it was.
QCoro::Task<> GridCommands::trashSelection(std::optional<std::vector<std::string>> given) {
  std::vector<std::string> ids = given ? std::move(*given) : selection_.ids();
  if (ids.empty()) co_return;
  ids = skipWaiting(ids);
  if (ids.empty()) co_return;
  // The dialog can stay open longer than this object lives. The weak pointer shows whether it is
  // gone, and the copy of `files_` keeps the file actions alive for the last call.
  std::weak_ptr<bool> alive = alive_;
  auto files = files_;
  if (inScope(TimelineScopeKind::trash)) {
    const bool confirmed = co_await host_.confirmPermanentDelete(ids);
    if (!confirmed || alive.expired()) co_return;
    selection_.setSelected(ids, false);
    co_await files->deletePermanently(ids);
    co_return;
  }
  const bool confirmed = co_await host_.confirmTrash(ids);
  // `alive` is tested before `host_`, since reading a member of a destroyed object would be the
  // very thing the test prevents.
  if (!confirmed || alive.expired() || !host_.mounted()) co_return;
  selection_.setSelected(ids, false);
  co_await files->trash(ids, {});
}

QCoro::Task<> GridCommands::editDetails(std::vector<std::string> targets) {
  auto ids = skipWaiting(targets);
  if (ids.empty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  const bool saved = co_await files_->editDetails(host_.context(), ids);
  // The selection is dropped only after a save, so a cancelled dialog leaves it to try again. It
  // drops all targets, also the waiting ones that weren't edited.
  if (saved && !alive.expired() && host_.mounted()) selection_.setSelected(targets, false);
}

void GridCommands::selectAll() {
  if (!host_.layout()) return;
  auto snapshot = host_.snapshot();
  if (!snapshot) snapshot = host_.layout()->snapshot();
  // A stacked snapshot lists one id per cell; the base has every frame, so folded bursts are
  // selected whole.
  if (snapshot->isStacked()) snapshot = snapshot->base();
  selection_.setSelected(snapshot->ids(), true);
  // A partial snapshot holds just the first page of the list, so the choice is kept and applied to
  // the rest in snapshotChanged.
  if (snapshot->partial()) holdForWholeList(snapshot, std::nullopt, true);
}

// Keeps the choices made on one page in order, because a later one can undo part of an earlier
// one: select all, then deselect the last day. No day key means every day. A choice on another
// page discards those held for the old one.
void GridCommands::holdForWholeList(const TimelineSnapshot::Ptr& page, std::optional<int64_t> dayKey,
                                    bool select) {
  if (heldPage_ != page) heldChoices_.clear();
  heldPage_ = page;
  heldChoices_.push_back({dayKey, select});
}

void GridCommands::snapshotChanged() {
  if (!heldPage_) return;
  auto whole = host_.snapshot();
  if (whole && whole->isStacked()) whole = whole->base();
  // Keeps waiting while the page is unchanged or the new list is partial too. A missing snapshot
  // isn't waited for: it falls through and the held choices are dropped.
  if (whole == heldPage_ || (whole && whole->partial())) return;
  // Emptied before the return below, so choices that were given up can't come back with a later
  // snapshot.
  const auto page = std::exchange(heldPage_, nullptr);
  const auto choices = std::exchange(heldChoices_, {});
  // Left select mode meanwhile: the choice was given up.
  if (!whole || !selection_.isActive()) return;
  for (const auto& choice : choices) {
    std::vector<std::string> rest;
    for (const auto& section : whole->sections()) {
      if (choice.dayKey && section.dayKey != *choice.dayKey) continue;
      for (int i = section.start; i < section.start + section.count; ++i) {
        const auto& id = whole->entries()[static_cast<size_t>(i)].id;
        // The rows the page held are as the user left them.
        if (page->indexOf(id) < 0) rest.push_back(id);
      }
    }
    if (!rest.empty()) selection_.setSelected(rest, choice.select, /*keepMode=*/true);
  }
}

void GridCommands::selectCell(int index) {
  const int n = cellCount();
  if (index < 0 || index >= n) return;
  selection_.setAnchor(index);
  // The cursor follows the tap but is shown only if it was already visible at a real position, so
  // taps alone don't bring it up.
  selection_.setCursor(index, selection_.cursorVisible() && selection_.cursor() != -1);
  selection_.toggle(host_.layout()->snapshot()->entries()[static_cast<size_t>(index)].id);
}

void GridCommands::selectDay(int section) {
  const auto* grid = host_.layout();
  if (!grid || section < 0 || section >= grid->sectionCount()) return;
  const auto& day = grid->snapshot()->sections()[static_cast<size_t>(section)];
  std::vector<std::string> ids;
  for (int cell = day.start; cell < day.start + day.count; ++cell) {
    for (auto& id : framesOf(cell))
      ids.push_back(std::move(id));
  }
  selection_.setAnchor(day.start);
  // Toggles the day as a whole: one unselected frame is enough to select all of them, and only a
  // fully selected day is cleared.
  const bool select = !selection_.containsAll(ids);
  selection_.setSelected(ids, select, /*keepMode=*/true);
  // Only the page's last day can go on past it.
  auto snapshot = host_.snapshot();
  if (snapshot && snapshot->isStacked()) snapshot = snapshot->base();
  if (snapshot && snapshot->partial() && section == grid->sectionCount() - 1)
    holdForWholeList(snapshot, day.dayKey, select);
}

// A shift-click extends from the anchor; without an anchor it counts as a plain click. In select
// mode any tap toggles, and a ctrl-click does so outside it as well. What is left opens the
// viewer.
void GridCommands::tapCell(int index, bool mouse, bool shift, bool ctrl) {
  if (index < 0 || index >= cellCount()) return;
  if (mouse && shift && selection_.anchor() >= 0) {
    selection_.selectRange(cellIds(), selection_.anchor(), index);
    selection_.setCursor(index, false);
    return;
  }
  if (selection_.isActive() || (mouse && ctrl)) {
    selectCell(index);
    return;
  }
  host_.openViewer(index, false);
}

QCoro::Task<> GridCommands::jumpToDate() {
  const auto* grid = host_.layout();
  if (!grid || grid->snapshot()->isEmpty()) co_return;
  std::optional<YearMonth> current;
  // Measured one day header below the top edge, so the picker starts at the month of the day
  // showing there.
  if (const auto* top = grid->sectionAt(host_.scrollOffset() + grid->dayHeaderHeight())) {
    current = YearMonth{top->year, top->month};
  }
  auto months = monthsWithPhotos(*grid->snapshot());
  std::weak_ptr<bool> alive = alive_;
  auto picked = co_await host_.pickMonth(std::move(months), current);
  if (!picked || alive.expired() || !host_.mounted()) co_return;
  // The layout may have been replaced while the picker was open, so it is fetched again and the
  // section is looked up in the new one.
  grid = host_.layout();
  if (!grid) co_return;
  const int section = sectionForMonth(grid->snapshot()->sections(), *picked);
  if (section < 0) co_return;
  // For a grid 5000 high in a viewport of 800, the limit is 5000 + 24 - 800 = 4224. A grid shorter
  // than the viewport would give a negative limit, and std::clamp needs its upper bound not below
  // the lower, hence the 0.
  const double limit = std::max(0.0, grid->totalHeight() + 24 - host_.viewportHeight());
  host_.scrollTo(std::clamp(grid->sectionTops()[static_cast<size_t>(section)], 0.0, limit), false);
  // Hidden, but set, so the next arrow key moves on from the month jumped to.
  selection_.setCursor(grid->snapshot()->sections()[static_cast<size_t>(section)].start, false);
}

void GridCommands::runFromMenu(PhotoCommand command) {
  if (!host_.layout() || cellCount() == 0) return;
  if (command == PhotoCommand::jumpToDate) {
    jumpToDate();
    return;
  }
  // The list may have shrunk since the cursor was set, and the commands read the cell under it.
  clampCursor();
  runCommand(command, true);
}

// Each press undoes one layer: the selection first, then unfolded bursts, filters in use, an open
// filter row, and last the visible cursor. Folding and the filter steps act on the first press
// only but also consume the repeats, so holding the key doesn't run through them all. False means
// nothing was left to undo.
bool GridCommands::onEscape(const KeyPress& press) {
  const bool down = press.type == KeyPress::Type::down;
  if (selection_.isActive()) {
    unselectAll();
    return true;
  }
  if (host_.stacksBursts() && host_.anyBurstUnfolded()) {
    if (down) host_.foldAllBursts();
    return true;
  }
  if (!host_.filtersInUse()) {
    if (host_.filterRowOpen()) {
      if (down) host_.toggleFilters(true);
      return true;
    }
    if (selection_.cursorVisible() && selection_.cursor() >= 0) {
      selection_.clear();
      return true;
    }
    return false;
  }
  if (down) host_.clearFilters();
  return true;
}

// Scrolls just far enough to show the cell. With a top inset of 40 and the view at 480, a cell at
// 500 scrolls to 460. In a viewport of 800 from 480, a cell ending at 1300 scrolls to 500. A cell
// already in full view causes no scroll.
void GridCommands::keepInView(int cell) {
  const auto* grid = host_.layout();
  if (!grid || grid->snapshot()->isEmpty()) return;
  const GridRect rect = grid->cellRect(cell);
  const int section = grid->sectionIndexAt(rect.top);
  double inset = grid->dayHeaderHeight();
  if (section >= 0 && grid->snapshot()->sections()[static_cast<size_t>(section)].monthTitle) {
    inset += grid->monthTitleHeight();
  }
  // The selection bar and the headers cover the same strip at the top, so the larger height
  // counts, not the sum.
  if (isPhotosTimeline() && selection_.isActive()) inset = std::max(inset, host_.selectionBarHeight());
  const double offset = host_.scrollOffset();
  double next = 0;
  if (rect.top - inset < offset) {
    next = rect.top - inset;
  } else if (rect.bottom > offset + host_.viewportHeight()) {
    next = rect.bottom - host_.viewportHeight();
  } else {
    return;
  }
  host_.scrollTo(std::clamp(next, 0.0, std::max(0.0, host_.maxScrollExtent())), !host_.reducedMotion());
}

// Expects a layout with at least one cell, which onKey has checked: `grid` is used without a test,
// and the clamp below needs n - 1 not to be negative. False means the key isn't a movement key.
bool GridCommands::moveCursor(const KeyPress& press) {
  const auto* grid = host_.layout();
  const int n = cellCount();
  const int cursor = selection_.cursor();
  int target = 0;
  if (press.key == Qt::Key_Home || (press.ctrl && press.key == Qt::Key_Up)) {
    target = 0;
  } else if (press.key == Qt::Key_End || (press.ctrl && press.key == Qt::Key_Down)) {
    target = n - 1;
  } else {
    const int64_t columns = grid->columns();
    const double cellHeight = grid->cellRect(0).bottom - grid->cellRect(0).top;
    // A page is the number of whole rows that fit: a viewport of 800 with cells of 150 gives 5, so
    // with 4 columns Page Down moves 20 cells.
    double pageRows = cellHeight > 0 ? std::floor(host_.viewportHeight() / cellHeight) : 1;
    // Written as a negation so that a NaN becomes one row too, not just values below 1. The cap on
    // the next line keeps the conversion and the products within 64 bits.
    if (!(pageRows >= 1)) pageRows = 1;
    const int64_t rows = static_cast<int64_t>(std::min(pageRows, 1048576.0));
    int64_t step = 0;
    switch (press.key) {
      case Qt::Key_Left:
        step = -1;
        break;
      case Qt::Key_Right:
        step = 1;
        break;
      case Qt::Key_Up:
        step = -columns;
        break;
      case Qt::Key_Down:
        step = columns;
        break;
      case Qt::Key_PageUp:
        step = -columns * rows;
        break;
      case Qt::Key_PageDown:
        step = columns * rows;
        break;
      default:
        return false;
    }
    // With no cursor yet, the first key only places it at the top of what is on screen, whatever
    // its direction. A spot without a cell gives the first one.
    if (cursor == -1) {
      target = std::max(grid->cellIndexAt(0, host_.scrollOffset() + grid->dayHeaderHeight()), 0);
    } else {
      // Stops at the ends instead of wrapping: from cell 2 with 4 columns, Up gives -2 and lands
      // on 0.
      target = static_cast<int>(std::clamp<int64_t>(int64_t{cursor} + step, 0, n - 1));
    }
  }
  if (press.shift) {
    // The range starts at the anchor, or at the cursor as it was before this move. With neither,
    // only the cursor moves.
    const int from = selection_.anchor() >= 0 ? selection_.anchor() : cursor;
    if (from >= 0) selection_.selectRange(cellIds(), from, target);
  }
  selection_.setCursor(target, true);
  keepInView(target);
  return true;
}

// The order decides who gets a key. Zoom and the filter shortcut work without focus on the grid;
// after them only Escape does. Then come commands, burst toggling and Space, and movement takes
// what is left. Zoom and movement act on repeats as well, while most toggles wait for a new press.
bool GridCommands::onKey(const KeyPress& press) {
  if (press.type == KeyPress::Type::up) return false;
  const bool down = press.type == KeyPress::Type::down;
  const int key = press.key;

  if (press.ctrl && (key == Qt::Key_Plus || key == Qt::Key_Equal)) {
    host_.stepGridLevel(1);
    return true;
  }
  if (press.ctrl && key == Qt::Key_Minus) {
    host_.stepGridLevel(-1);
    return true;
  }
  if (key == Qt::Key_F && press.shift && !press.ctrl && !press.alt && !host_.typing() &&
      host_.offersFilters()) {
    if (down) host_.toggleFilters(true);
    return true;
  }
  if (!host_.gridHasFocus() && key != Qt::Key_Escape) return false;
  if (key == Qt::Key_Escape) return onEscape(press);
  if (key == Qt::Key_P && !press.ctrl && isPhotosTimeline()) {
    if (down) host_.go("/people");
    return true;
  }
  const auto commands = commandsForKey(press, host_.typing());
  if (isPhotosTimeline() &&
      std::find(commands.begin(), commands.end(), PhotoCommand::jumpToDate) != commands.end()) {
    if (down) jumpToDate();
    return true;
  }
  if (!host_.layout() || cellCount() == 0) return false;
  clampCursor();
  // One key can stand for several commands; the first that accepts in this scope and with these
  // targets gets it.
  for (auto command : commands) {
    if (runCommand(command, down)) return true;
  }
  if (key == Qt::Key_B && !press.ctrl && isPhotosTimeline()) {
    const int cursor = selection_.cursor();
    if (cursor < 0) return false;
    // A folded burst shows as a cell with two or more frames. In an unfolded one each cell has a
    // single frame, so the host is asked as well; a lone photo leaves the key unused.
    if (framesOf(cursor).size() < 2 && !host_.inUnfoldedBurst(cursor)) return false;
    if (down) host_.toggleBurstAt(cursor, host_.shownIdOf(cursor));
    return true;
  }
  if (key == Qt::Key_Space) {
    const int cursor = selection_.cursor();
    if (cursor < 0) return false;
    if (down) {
      selectCell(cursor);
      // selectCell keeps a hidden cursor hidden, so it is shown here to mark where the keyboard
      // acts.
      selection_.setCursor(cursor, true);
    }
    return true;
  }
  return moveCursor(press);
}

}  // namespace ombrel
