/*
 * Shows a photo timeline through QML items made only for the rows near the view, keyed by index in
 * cells_ and headers_, with items that leave the range kept hidden in pools for reuse. Layout and
 * window changes and requested scrolls lead to rebuild(), which takes the wanted range from the
 * controller's geometry, places the items and has setCellProperties() fill them; selection and
 * entry changes refresh the items already built. Mouse, touch, wheel and key input becomes
 * selection, zoom and open calls on the controller, whose signals come back as refreshes. A mouse
 * press lives in press_ until endPress() and a finger in touchId_ until endTouch(); both use the
 * same sweep and edge scrolling.
 */
#include "features/timeline/screens/timeline_grid.h"

#include "features/files/commands/file_icon.h"

#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

#include "core/ui/photo_drag_mime.h"
#include "features/library/screens/thumb_loader.h"

namespace ombrel {

namespace {

// Entries not flagged as pending skip the lookup, so stored photos cost nothing here; a missing
// index gives the same empty answer.
std::optional<PendingItem> pendingItemOf(const PendingIndex* pending, const TimelineEntry& entry) {
  if (!entry.pending || !pending) return std::nullopt;
  return pending->lookup(entry.id);
}

// A file that left the queue, or landed, shows no upload badge: it no longer waits, whatever the grid's
// list still says until the library's next list comes.
QString pendingPhaseName(const PendingIndex* pending, const TimelineEntry& entry) {
  // The condition covers both tests, entry.pending and a non-null index; without either the phase
  // is empty and so is the name.
  const auto phase = entry.pending && pending ? pending->badgePhaseOf(entry.id) : std::nullopt;
  if (!phase) return {};
  switch (*phase) {
    case PendingPhase::waiting:
      return QStringLiteral("waiting");
    case PendingPhase::uploading:
      return QStringLiteral("uploading");
    case PendingPhase::failed:
      // mousePressEvent() compares with this exact text to know a failed badge, so the word has to
      // change in both places or in neither.
      return QStringLiteral("failed");
  }
  return {};
}

}  // namespace

TimelineGrid::TimelineGrid(QQuickItem* parent) : QQuickItem(parent) {
  // The grid paints nothing of its own: what is seen are the cell and header items made as its
  // children.
  setFlag(ItemHasContents, false);
  setFlag(ItemIsFocusScope, false);
  setActiveFocusOnTab(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  setAcceptHoverEvents(true);
  setAcceptTouchEvents(true);
  // One press gives at most one long press; the timer is started again by the next finger that
  // lands.
  longPress_.setSingleShot(true);
  connect(&longPress_, &QTimer::timeout, this, &TimelineGrid::longPressed);
  // About sixty ticks a second. The distance moved comes from the measured time, not from the tick
  // count, so a late tick does not slow the scrolling.
  autoScroll_.setInterval(16);
  connect(&autoScroll_, &QTimer::timeout, this, &TimelineGrid::autoScrollTick);
  // The delegates may be set after the controller and the size are known; warming that found no
  // delegate then gets another chance.
  connect(this, &TimelineGrid::delegatesChanged, this, &TimelineGrid::scheduleWarming);
}

// The controller can outlive the grid, so both the connections and the locator that points back
// here are taken away from it.
TimelineGrid::~TimelineGrid() {
  for (auto& connection : connections_)
    disconnect(connection);
  if (controller_) controller_->setCellLocator({});
}

// Unhooks the old controller completely before the new one is stored, so that no signal or cell
// lookup of the old one reaches the grid afterwards. The stored handles make it possible to drop
// just these connections.
void TimelineGrid::setController(TimelineScreenController* controller) {
  if (controller_ == controller) return;
  for (auto& connection : connections_)
    disconnect(connection);
  connections_.clear();
  if (controller_) controller_->setCellLocator({});
  controller_ = controller;
  if (controller_) {
    // The locator is kept by the controller, so it holds a guarded pointer: once the grid is gone
    // it answers with no rectangle instead of touching freed memory.
    QPointer<TimelineGrid> self(this);
    controller_->setCellLocator([self](int index) -> std::optional<ViewerRect> {
      const auto rect = self ? self->cellInWindow(index) : std::nullopt;
      if (!rect) return std::nullopt;
      return ViewerRect{rect->x(), rect->y(), rect->width(), rect->height()};
    });
    // A new flight changes only which cell is marked as flying, so false leaves the properties
    // that come from the entry alone.
    connections_.push_back(connect(controller_, &TimelineScreenController::flightIdChanged, this,
                                   [this] { refreshCells(false); }));
    // The pictures of the new layout start to load first, before any cell asks for them. The cells
    // at hand get their new entries at once, while positions and the set of cells follow in the
    // queued rebuild. headersStale_ is needed because the same section number can now stand for
    // another day.
    connections_.push_back(connect(controller_, &TimelineScreenController::layoutChanged, this, [this] {
      warmPictures();
      headersStale_ = true;
      refreshCells(true);
      scheduleRebuild();
    }));
    connections_.push_back(
        connect(controller_, &TimelineScreenController::windowChanged, this, &TimelineGrid::scheduleRebuild));
    connections_.push_back(connect(controller_, &TimelineScreenController::entriesChanged, this,
                                   [this] { refreshCells(true); }));
    // Headers are refreshed too, since a day's header shows whether the whole day is selected.
    connections_.push_back(connect(controller_, &TimelineScreenController::selectionChanged, this, [this] {
      refreshCells(false);
      refreshHeaders();
    }));
    connections_.push_back(
        connect(controller_, &TimelineScreenController::scrollRequested, this, &TimelineGrid::applyScroll));
    // The new controller has not been told this grid's size yet, and no resize may come to tell
    // it.
    pushViewport();
  }
  scheduleRebuild();
  Q_EMIT controllerChanged();
}

void TimelineGrid::setFlickable(QQuickItem* flickable) {
  if (flickable_ == flickable) return;
  // Drops all links from the old flickable to this grid, the one made through the meta-object
  // included.
  if (flickable_) disconnect(flickable_, nullptr, this, nullptr);
  flickable_ = flickable;
  if (flickable_) {
    connect(flickable_, &QQuickItem::heightChanged, this, &TimelineGrid::pushViewport);
    connect(flickable_, &QQuickItem::widthChanged, this, &TimelineGrid::pushViewport);
    // contentY has no typed signal outside Qt's private headers: follow it through the meta-object.
    const int signal = flickable_->metaObject()->indexOfSignal("contentYChanged()");
    // The lookup goes by text, so rebuildNow() has to stay a slot or invokable method with exactly
    // this signature. Otherwise the index is -1, the connection is skipped without a message, and
    // scrolling no longer brings in new rows.
    const int slot = metaObject()->indexOfMethod("rebuildNow()");
    if (signal >= 0 && slot >= 0)
      QObject::connect(flickable_, flickable_->metaObject()->method(signal), this,
                       metaObject()->method(slot));
  }
  pushViewport();
  Q_EMIT flickableChanged();
}

// The scroll position in content coordinates; without a flickable the content does not scroll and
// the offset is 0.
double TimelineGrid::offset() const {
  return flickable_ ? flickable_->property("contentY").toDouble() : 0;
}

// The visible height, which is the flickable's and not the grid's own, as the grid is the content
// that moves inside it. Only a grid without a flickable is its own view.
double TimelineGrid::viewportHeight() const {
  return flickable_ ? flickable_->height() : height();
}

// Tells the controller the grid's width, the visible height, the window's width and the pixel
// ratio. Outside a window the grid's own width and a ratio of 1 stand in.
void TimelineGrid::pushViewport() {
  if (!controller_) return;
  const double windowWidth = window() ? window()->width() : width();
  const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  controller_->setViewport(width(), viewportHeight(), windowWidth, ratio);
  // Before the first layout the new size may change how many cells fill the first screen, so
  // warming looks again.
  if (!controller_->geometry()) scheduleWarming();
}

void TimelineGrid::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Only the width is followed here: with a flickable the visible height comes from the
  // flickable's own heightChanged signal.
  if (newGeometry.width() != oldGeometry.width()) pushViewport();
}

// Moves the content where the controller asked. Writing contentY can run a rebuild from within the
// write, and applying_ keeps that one from reporting the offset back as a scroll. The rebuild
// after it reports the offset the flickable really took, and also runs when contentY did not
// change and so sent no signal.
void TimelineGrid::applyScroll(double offset) {
  if (!flickable_) return;
  applying_ = true;
  flickable_->setProperty("contentY", offset);
  applying_ = false;
  rebuild();
}

// Many requests within one turn of the event loop become a single rebuild.
void TimelineGrid::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the work, so a request made during rebuild() queues another run instead
        // of being lost.
        rebuildQueued_ = false;
        rebuild();
      },
      Qt::QueuedConnection);
}

// Hands out a hidden item from the pool, the last one put in first, or makes a new one when the
// pool is empty. In both cases fill runs before the caller gets the item. Returns null when the
// component is missing or cannot be created.
QQuickItem* TimelineGrid::take(std::vector<QQuickItem*>& pool, QQmlComponent* component,
                               const std::function<void(QQuickItem*)>& fill) {
  if (!pool.empty()) {
    QQuickItem* item = pool.back();
    pool.pop_back();
    item->setVisible(true);
    if (fill) fill(item);
    return item;
  }
  return make(component, fill);
}

void TimelineGrid::scheduleWarming() {
  if (warmingQueued_) return;
  warmingQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared first, because warmCells() asks for its own next run through this same flag.
        warmingQueued_ = false;
        warmCells();
      },
      Qt::QueuedConnection);
}

// Makes hidden headers and cells into the pools, where take() later finds them ready. It queues
// itself again until the pool holds a first screen of cells, and stops for good once a layout
// exists or a cell is built.
void TimelineGrid::warmCells() {
  // Only while the first list loads: the screen's cells are made then, while the event loop would
  // otherwise wait for the index, instead of all at once in the frame that lays out the list.
  if (!controller_ || controller_->geometry() || !cells_.empty()) return;
  // With 0 wanted nothing is made, not even the headers.
  const size_t wanted = static_cast<size_t>(controller_->firstScreenCells());
  QElapsedTimer spent;
  spent.start();
  // The headers first: the first one loads the fonts of the day labels.
  while (wanted > 0 && headerPool_.size() < static_cast<size_t>(kWarmHeaders)) {
    QQuickItem* item = make(headerDelegate_);
    // A failing header delegate ends only the headers; the cells below still get their turn.
    if (!item) break;
    item->setVisible(false);
    headerPool_.push_back(item);
  }
  while (cellPool_.size() < wanted) {
    QQuickItem* item = make(cellDelegate_);
    // Returning here, not breaking, skips the new request at the end: a delegate that cannot be
    // made would otherwise be tried again without end.
    if (!item) return;
    item->setVisible(false);
    cellPool_.push_back(item);
    // A slice of a frame at a time, so the loading screen keeps drawing.
    if (spent.elapsed() >= kWarmSliceMs) break;
  }
  // The clock is read after an item is stored, so a run makes at least one cell and the chain of
  // runs comes to an end.
  if (cellPool_.size() < wanted) scheduleWarming();
}

// Asks for the pictures the new layout is about to show and holds them in warmed_ until the cells
// have taken them over. Without a usable layout the list stays empty, which lets go of the earlier
// holds.
void TimelineGrid::warmPictures() {
  const GridGeometry* geometry = controller_ ? controller_->geometry() : nullptr;
  std::vector<std::shared_ptr<void>> warmed;
  if (geometry && geometry->snapshot() && geometry->snapshot()->size() > 0 && geometry->sectionCount() > 0) {
    const TimelineSnapshot& snapshot = *geometry->snapshot();
    const int last = snapshot.size() - 1;
    const double at = controller_->scrollOffset();
    const double height = viewportHeight();
    // A point before the first or after the last cell gives the nearest valid index. The clamp
    // needs last to be 0 or more, which the size test above ensures.
    const auto cellAt = [&](double x, double y) { return std::clamp(geometry->cellIndexAt(x, y), 0, last); };
    const int shownFirst = cellAt(0, at);
    const int shownLast = cellAt(geometry->width(), at + height);
    // The rows the grid builds around the view, as rebuild() does.
    const int builtFirst = cellAt(0, std::max(0.0, at - height / 2));
    // With the view 800 high at offset 1000, the rows from 600 to 2200 are wanted: half a view
    // above the top and half a view below the bottom edge at 1800.
    const int builtLast = cellAt(geometry->width(), at + height * 1.5);
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const ThumbKind kind = controller_->decodeSize().large ? ThumbKind::large : ThumbKind::small;
    const auto warm = [&](int index) {
      const TimelineEntry& entry = snapshot.entries()[static_cast<size_t>(index)];
      // A plain file shows its name.
      if (entry.fileName) return;
      const GridRect rect = geometry->cellRect(index);
      // The width is asked for in device pixels and rounded up: a cell 100.5 wide at a ratio of
      // 1.5 is 150.75, so 151. An empty hold is not kept.
      if (auto hold =
              ThumbLoader::warm(entry.id, kind, static_cast<int>(std::ceil((rect.right - rect.left) * ratio)),
                                ThumbLoader::Cover))
        warmed.push_back(std::move(hold));
    };
    // The order is the priority: what is in view, then the rows below, then the rows above from
    // the nearest upwards.
    for (int index = shownFirst; index <= shownLast; ++index)
      warm(index);
    for (int index = shownLast + 1; index <= builtLast; ++index)
      warm(index);
    for (int index = shownFirst - 1; index >= builtFirst; --index)
      warm(index);
  }
  // The new holds first: a picture both layouts want is not given up in between.
  warmed_ = std::move(warmed);
}

// Creates an item in two steps, so that fill can set its values between beginCreate() and
// completeCreate(). Returns null for a missing or broken component.
QQuickItem* TimelineGrid::make(QQmlComponent* component, const std::function<void(QQuickItem*)>& fill) {
  if (!component || component->isError()) return nullptr;
  // The delegate sees the names of the QML context this grid was made in; a grid made outside QML
  // uses the engine's root context.
  QQmlContext* context = qmlContext(this);
  QObject* made = component->beginCreate(context ? context : qmlEngine(this)->rootContext());
  auto* item = qobject_cast<QQuickItem*>(made);
  if (!item) {
    // Either nothing was made, and deleting null does nothing, or the delegate's root is not a
    // visual item and must not leak.
    delete made;
    return nullptr;
  }
  // The maps and pools hold plain pointers, so the JavaScript collector must not own the item. The
  // parent set next deletes it together with the grid, while the parent item is what puts it on
  // screen.
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  item->setParent(this);
  item->setParentItem(this);
  // Before the bindings run: each runs once, with what the item shows.
  if (fill) fill(item);
  component->completeCreate();
  return item;
}

// Brings the built items in line with the geometry and the scroll offset in three steps: work out
// the wanted indexes, send the rest to the pools, then place and fill. It can run at any time,
// since a cell that stays is only moved and sized again.
void TimelineGrid::rebuild() {
  if (!controller_) return;
  const double at = offset();
  if (!applying_) controller_->setScrollOffset(at, true);
  const GridGeometry* geometry = controller_->geometry();
  std::vector<int> wantedCells;
  std::vector<int> wantedHeaders;
  bool partial = false;
  if (geometry && geometry->sectionCount() > 0 && geometry->snapshot()) {
    // The range is half-open: end is the first section that is not built.
    const auto [first, end] = controller_->builtWindow();
    const auto& sections = geometry->snapshot()->sections();
    const double height = viewportHeight();
    for (int section = first; section < end && section < static_cast<int>(sections.size()); ++section)
      wantedHeaders.push_back(section);
    if (end > first && !sections.empty()) {
      // Within the built sections, cells only for the rows a little above and below the view.
      const int low = std::max(sections[static_cast<size_t>(first)].start,
                               geometry->cellIndexAt(0, std::max(0.0, at - height / 2)));
      // end may lie past the last section, so it is cut to the section count before the last built
      // section is read.
      const auto& last = sections[static_cast<size_t>(std::min<int>(end, sections.size()) - 1)];
      // The index of the last cell, both ends included: a section starting at 90 with 10 cells
      // ends at 99.
      int high =
          std::min(last.start + last.count - 1, geometry->cellIndexAt(geometry->width(), at + height * 1.5));
      int from = std::max(0, low);
      // With nothing built yet, the rows in view come first and the frame that shows them waits for no
      // other cell; the rows around them follow once that frame is drawn, whatever rebuilds before it.
      if (cells_.empty() || restQueued_) {
        const int shownFrom = std::max(from, geometry->cellIndexAt(0, at));
        const int shownTo = std::min(high, geometry->cellIndexAt(geometry->width(), at + height));
        // With cells 20 to 59 wanted and 30 to 44 in view, partial is true and only 30 to 44 are
        // built now. If the view covers the whole range, or no wanted cell is in view, the full
        // range is built at once.
        partial = shownFrom <= shownTo && (shownFrom > from || shownTo < high);
        if (partial) {
          from = shownFrom;
          high = shownTo;
        }
      }
      for (int index = from; index <= high; ++index)
        wantedCells.push_back(index);
    }
  }

  // Return what left the range to the pools first, so new indexes reuse their items.
  for (auto it = cells_.begin(); it != cells_.end();) {
    // The binary search relies on wantedCells being in rising order, which the loop that fills it
    // gives; the same holds for wantedHeaders.
    if (std::binary_search(wantedCells.begin(), wantedCells.end(), it->first)) {
      ++it;
      continue;
    }
    it->second->setVisible(false);
    // setHovered() reaches only cells that are in cells_, so a cell going to the pool must lose
    // its highlight here or it would bring it to another photo.
    it->second->setProperty("hovered", false);
    cellPool_.push_back(it->second);
    it = cells_.erase(it);
  }
  for (auto it = headers_.begin(); it != headers_.end();) {
    if (std::binary_search(wantedHeaders.begin(), wantedHeaders.end(), it->first)) {
      ++it;
      continue;
    }
    it->second->setVisible(false);
    headerPool_.push_back(it->second);
    it = headers_.erase(it);
  }

  // There are wanted cells only if a geometry was found above, so it is not tested again here.
  for (int index : wantedCells) {
    const GridRect rect = geometry->cellRect(index);
    const auto place = [&](QQuickItem* cell) {
      cell->setPosition(QPointF(rect.left, rect.top));
      cell->setSize(QSizeF(rect.right - rect.left, rect.bottom - rect.top));
      cell->setZ(0);
    };
    auto found = cells_.find(index);
    if (found != cells_.end()) {
      place(found->second);
      continue;
    }
    QQuickItem* item = take(cellPool_, cellDelegate_, place);
    // If one cell cannot be made the next would fail the same way, so the loop ends.
    if (!item) break;
    // The file once the cell is complete: a new cell's thumbnail learns its size from its anchors only
    // then, and given its file before would decode it at no size and read it again.
    setCellProperties(item, index, true);
    cells_[index] = item;
    // Noted for updatePolish() even when the reused item showed this very file before.
    filled_.emplace_back(item);
  }
  // While cells are still missing, warmed_ keeps its holds, because the rows to come still need
  // those pictures.
  if (partial) {
    buildRestAfterFrame();
  } else {
    // The cells built have taken over the pictures warmed for them; the others are not wanted.
    warmed_.clear();
  }
  // Asks Qt to call updatePolish() before the next frame is drawn.
  if (!filled_.empty()) polish();

  const auto& sections = geometry ? geometry->snapshot()->sections() : std::vector<DaySection>{};
  for (int section : wantedHeaders) {
    auto found = headers_.find(section);
    QQuickItem* item = found != headers_.end() ? found->second : take(headerPool_, headerDelegate_);
    if (!item) break;
    headers_[section] = item;
    const auto& day = sections[static_cast<size_t>(section)];
    const double top = geometry->sectionTops()[static_cast<size_t>(section)];
    // Where this section's room ends: the top of the next header, or the bottom of the content for
    // the last section.
    const double next = section + 1 < geometry->sectionCount()
                            ? geometry->sectionTops()[static_cast<size_t>(section) + 1]
                            : geometry->totalHeight();
    const double full = geometry->headerHeight(section);
    const double title = day.monthTitle ? geometry->monthTitleHeight() : 0;
    // Worked out on each rebuild, even for a header that stays, because its place depends on the
    // scroll offset as well as on its section.
    item->setPosition(QPointF(0, pinnedHeaderTop(top, next, full, title, at)));
    item->setSize(QSizeF(width(), full));
    // Above the cells, which have z 0, so that rows scroll under a pinned header.
    item->setZ(2);
    // The texts are written only for a header just taken, one that shows another section, or after
    // a layout change. Plain scrolling then moves headers without setting their labels again.
    if (headersStale_ || found == headers_.end() || item->property("section").toInt() != section) {
      item->setProperty("section", section);
      item->setProperty("label", QString::fromStdString(controller_->headerLabel(section)));
      item->setProperty("monthTitle", day.monthTitle ? QString::fromStdString(*day.monthTitle) : QString());
      // The day's own photo count when it is given, else its number of cells.
      item->setProperty("count", day.photoCount.value_or(day.count));
      item->setProperty("rowHeight", geometry->dayHeaderHeight());
      item->setProperty("titleHeight", title);
    }
  }
  headersStale_ = false;
  // A header just taken from the pool may still carry the selection state of another day.
  refreshHeaders();
  Q_EMIT built();
}

// Plans the rebuild that adds the rows around the view after a partial one. Both the next drawn
// frame and a timer can start it: the first to come clears restQueued_, and the other then finds
// nothing to do.
void TimelineGrid::buildRestAfterFrame() {
  if (restQueued_) return;
  restQueued_ = true;
  const auto rest = [self = QPointer<TimelineGrid>(this)] {
    if (!self || !self->restQueued_) return;
    // Must come before rebuild(), which builds only the rows in view for as long as the flag is
    // set.
    self->restQueued_ = false;
    self->rebuild();
  };
  if (QQuickWindow* shown = window()) {
    // frameSwapped can be sent from the render thread; the queued connection brings the call to
    // the grid's own thread, and the single shot keeps later frames from repeating it.
    connect(shown, &QQuickWindow::frameSwapped, this, rest,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  }
  // A window that draws no frame (hidden) gets them all the same.
  QTimer::singleShot(kRestLaterMs, this, rest);
}

// Writes a cell's properties from the entry at index and returns whether the cell now shows
// another file, which tells refreshCells() to list it for updatePolish(). With entries false only
// the selection, focus and flight values are written.
bool TimelineGrid::setCellProperties(QQuickItem* item, int index, bool entries) {
  const GridGeometry* geometry = controller_->geometry();
  // A cell can be past the end for a moment, when the new list is shorter and the queued rebuild
  // has not run yet. It is left as it is until then.
  if (!geometry || !geometry->snapshot() || index >= geometry->snapshot()->size()) return false;
  const TimelineSnapshot& snapshot = *geometry->snapshot();
  const TimelineEntry& entry = snapshot.entries()[static_cast<size_t>(index)];
  TimelineSelection& selection = controller_->selection();
  bool newFile = false;
  if (entries) {
    const QString id = QString::fromStdString(entry.id);
    // Compared before fileId is overwritten below; afterwards the two would be equal every time.
    newFile = item->property("fileId").toString() != id;
    item->setProperty("index", index);
    // The kind before the file: the file's load asks for the kind it will show.
    item->setProperty("large", controller_->decodeSize().large);
    item->setProperty("fileId", id);
    item->setProperty("isVideo", entry.isVideo);
    item->setProperty("durationText", entry.isVideo && entry.durationMs
                                          ? QString::fromStdString(formatDuration(*entry.durationMs))
                                          : QString());
    // A screen's own badge takes the heart's corner.
    const auto overlay = controller_->badgeFor(entry);
    item->setProperty("overlayText", overlay ? QString::fromStdString(overlay->text) : QString());
    item->setProperty("favorite", entry.favorite && !overlay);
    item->setProperty("pillText", QString::fromStdString(controller_->pillFor(entry)));
    const auto mark = controller_->editMarkOf(entry);
    item->setProperty(
        "label", QString::fromStdString(cellLabel(entry, static_cast<int>(snapshot.cellFrames(index).size()),
                                                  overlay.has_value(), mark.has_value())));
    // A folded stack wears its count, every frame of an unfolded run the run's bar, its first the fold pill.
    const auto open = snapshot.openRunAt(index);
    item->setProperty("burstCount",
                      open ? open->frames : static_cast<int>(snapshot.cellFrames(index).size()));
    item->setProperty("burstOpen", open.has_value());
    item->setProperty("burstFirst", open.has_value() && open->first);
    // An unfolded run offers no merge, so the controller is asked only for cells outside one.
    item->setProperty("mergeable", !open && controller_->canMergeStackAt(index));
    item->setProperty("editMark", !mark                               ? QString()
                                  : *mark == media::EditMark::sparkle ? QStringLiteral("auto_awesome")
                                                                      : QStringLiteral("tune"));
    // The queue item is needed for its rowId, since the upload's progress is looked up by row and
    // not by the entry's id.
    const auto pending = pendingItemOf(controller_->pendingIndex(), entry);
    item->setProperty("pendingPhase", pendingPhaseName(controller_->pendingIndex(), entry));
    const auto fraction = pending ? controller_->uploadFraction(pending->rowId) : std::nullopt;
    // -1 stands for no progress to show, which covers an unknown fraction and one of 0. A value of
    // 0.4 stays 0.4, and 1.2 becomes 1.
    item->setProperty("uploadFraction", fraction && *fraction > 0 ? std::clamp(*fraction, 0.0, 1.0) : -1.0);
    item->setProperty("uploadText", QString::fromStdString(uploadingText(fraction)));
    item->setProperty("plainName", entry.fileName ? QString::fromStdString(*entry.fileName) : QString());
    if (entry.fileName)
      item->setProperty("plainIcon", QString::fromStdString(files::fileIconFor(*entry.fileName)));
  }
  item->setProperty("selected", selection.contains(entry.id));
  item->setProperty("selectionActive", selection.isActive());
  // The cursor keeps its index while hidden, so both must hold; a mouse press hides it and takes
  // the focus mark away.
  item->setProperty("focused", selection.cursorVisible() && selection.cursor() == index);
  // An empty flight id means no photo is in flight and must not be compared with the entry.
  item->setProperty("flying", !controller_->flightId().empty() && controller_->flightId() == entry.id);
  return newFile;
}

// Updates the built cells where they are, without adding, moving or removing any; that is left to
// rebuild(). Pooled cells are skipped, as they are filled when they are taken.
void TimelineGrid::refreshCells(bool entries) {
  if (!controller_) return;
  for (auto& [index, item] : cells_)
    if (setCellProperties(item, index, entries)) filled_.emplace_back(item);
  if (!filled_.empty()) polish();
}

void TimelineGrid::updatePolish() {
  // Cells given a file since the last frame show, in the frame about to be drawn, what was decoded for
  // them meanwhile.
  const auto filled = std::move(filled_);
  // A moved-from vector has no promised content, so it is emptied here. Working on the moved list
  // lets showWarmed() lead to new entries in filled_ without upsetting the loop.
  filled_.clear();
  for (const auto& item : filled) {
    auto* loader = item ? item->property("thumbLoader").value<ThumbLoader*>() : nullptr;
    if (loader) loader->showWarmed();
  }
}

// Marks a header as all selected only if the selection holds all frames of all the day's cells,
// those folded into a stack included.
void TimelineGrid::refreshHeaders() {
  if (!controller_ || !controller_->geometry()) return;
  const auto& snapshot = *controller_->geometry()->snapshot();
  TimelineSelection& selection = controller_->selection();
  for (auto& [section, item] : headers_) {
    // A header of the earlier layout may have no section in a shorter list; it waits for the
    // rebuild.
    if (section >= static_cast<int>(snapshot.sections().size())) continue;
    const auto& day = snapshot.sections()[static_cast<size_t>(section)];
    // A day without cells does not count as selected. For a day starting at 10 with 3 cells the
    // loop checks 10, 11 and 12 and ends at the first one that is not fully selected.
    bool all = selection.isActive() && day.count > 0;
    for (int i = day.start; all && i < day.start + day.count; ++i)
      all = selection.containsAll(snapshot.cellFrames(i));
    item->setProperty("allSelected", all);
    item->setProperty("selectionActive", selection.isActive());
  }
}

// Null means the cell is not built now, which is normal for an index outside the rows near the
// view.
QQuickItem* TimelineGrid::cellAt(int index) const {
  auto found = cells_.find(index);
  return found == cells_.end() ? nullptr : found->second;
}

// Gives a cell's place in the window, and only if the whole cell is in view; one cut by the edge
// gives nothing. It reads the geometry and not the item, so the cell does not have to be built.
std::optional<QRectF> TimelineGrid::cellInWindow(int index) const {
  const GridGeometry* geometry = controller_ ? controller_->geometry() : nullptr;
  if (!geometry || !geometry->snapshot() || index < 0 || index >= geometry->snapshot()->size())
    return std::nullopt;
  const GridRect rect = geometry->cellRect(index);
  const QRectF cell =
      mapRectToScene(QRectF(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
  // The part on screen is the flickable's area, because the grid itself reaches beyond it.
  const QQuickItem* view = flickable_ ? flickable_.data() : this;
  const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
  if (cell.isEmpty() || !shown.contains(cell)) return std::nullopt;
  return cell;
}

// Tests the bottom right corner of the cell. With the right edge at 200 and a zone of 40, x counts
// from 160 up to but not including 200.
bool TimelineGrid::onBurstMark(int index, const GridRect& rect, QPointF position) const {
  QQuickItem* item = cellAt(index);
  // The cell says how wide its pill and the space around it are: none without a pill.
  const double zone = item ? item->property("burstZoneWidth").toDouble() : 0;
  return zone > 0 && position.x() >= rect.right - zone && position.x() < rect.right &&
         position.y() >= rect.bottom - kBurstZoneHeight && position.y() < rect.bottom;
}

bool TimelineGrid::onMergeMark(int index, const GridRect& rect, QPointF position) const {
  QQuickItem* item = cellAt(index);
  // The merge pill sits left of the count while the cell offers it; the cell says how wide it is.
  const double zone = item ? item->property("mergeZoneWidth").toDouble() : 0;
  // The merge zone ends where the count's zone begins. With the right edge at 200, a count zone of
  // 40 and a merge zone of 30, x counts from 130 up to but not including 160, so the two do not
  // overlap.
  const double right = rect.right - (item ? item->property("burstZoneWidth").toDouble() : 0);
  return zone > 0 && position.x() >= right - zone && position.x() < right &&
         position.y() >= rect.bottom - kMergeZoneHeight && position.y() < rect.bottom;
}

QQuickItem* TimelineGrid::headerAt(int section) const {
  auto found = headers_.find(section);
  return found == headers_.end() ? nullptr : found->second;
}

// Works out what this press may turn into and keeps it in press_; the click itself happens on
// release, once it is clear that the press became neither a sweep nor a drag. The state is read
// now because the selection may change before then.
void TimelineGrid::mousePressEvent(QMouseEvent* event) {
  if (!controller_) return event->ignore();
  if (!hasActiveFocus()) forceActiveFocus(Qt::MouseFocusReason);
  controller_->selection().hideCursor();
  const GridGeometry* geometry = controller_->geometry();
  const QPointF position = event->position();
  // Only a cell's own square counts: a press on a header, a gap or beside a short row opens nothing.
  const int index = geometry ? geometry->cellIndexOn(position.x(), position.y()) : -1;
  // A right press asks for the menu and leaves press_ unset, so the moves and the release that
  // follow do nothing.
  if (event->button() == Qt::RightButton) {
    if (index >= 0) Q_EMIT contextMenuRequested(index, event->scenePosition());
    return event->accept();
  }
  // Left alone are presses with another button held as well, presses off a cell, and those on the
  // strip at the right edge, where the scroll bar is.
  if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton || index < 0 ||
      position.x() > width() - kScrollBarStrip)
    return event->ignore();
  const GridRect rect = geometry->cellRect(index);
  // The check mark's square in the top left corner of the cell.
  const bool hot = position.x() >= rect.left && position.x() < rect.left + kCheckZone &&
                   position.y() >= rect.top && position.y() < rect.top + kCheckZone;
  TimelineSelection& selection = controller_->selection();
  const std::string& id = geometry->snapshot()->ids()[static_cast<size_t>(index)];
  const bool selected = selection.contains(id);
  Press press;
  press.index = index;
  press.position = position;
  press.hot = hot;
  // From the check mark a sweep does the opposite of the cell's state: starting on a selected
  // photo it removes, starting on another it adds. A sweep from elsewhere starts on an unselected
  // cell, so it adds.
  press.adds = hot ? !selected : true;
  press.sweeps = hot || (selection.isActive() && !selected);
  const TimelineEntry& entry = geometry->snapshot()->entries()[static_cast<size_t>(index)];
  // The top right corner counts as the badge only while the upload has failed; in other phases the
  // press is an ordinary one.
  press.failedBadge = entry.pending && position.x() >= rect.right - kBadgeZone &&
                      position.y() < rect.top + kBadgeZone &&
                      pendingPhaseName(controller_->pendingIndex(), entry) == "failed";
  press.burstMark = onBurstMark(index, rect, position);
  press.mergeMark = !press.burstMark && onMergeMark(index, rect, position);
  const bool stored = !geometry->snapshot()->entries()[static_cast<size_t>(index)].fileName.has_value();
  // A selected cell pressed outside its check mark drags the selection, an unselected one sweeps,
  // and with no selection active dragsOut takes just the pressed file. So at most one of sweeps,
  // drags, leaves and dragsOut is set.
  press.drags = !press.sweeps && selected && stored;
  // A selected plain file goes onto no album, but it leaves the window as a file with the rest.
  press.leaves = !press.sweeps && selected && !stored;
  press.dragsOut = !hot && !selection.isActive();
  press.modifiers = event->modifiers();
  press_ = press;
  // The flickable must not take a marquee or a click over for dragging the content.
  setKeepMouseGrab(true);
  event->accept();
}

// Tries the kinds of drag in a fixed order: the in-app drag, the plain files leaving the window,
// the single file dragged out, then the sweep. Each of the first three returns, so a press does
// not turn into a sweep by the way.
void TimelineGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!press_ || !controller_) return event->ignore();
  if (press_->drags && followDrag(event)) return;
  if (press_->leaves) {
    const QPointF scene = event->scenePosition();
    if (window() && !QRectF(0, 0, window()->width(), window()->height()).contains(scene)) {
      // Cleared before the call, so further moves of the same press do not start a second drag.
      // draggedOut then keeps the release from counting as a click.
      press_->leaves = false;
      press_->draggedOut = controller_->dragOut(pressedFirst(press_->index));
    }
    return;
  }
  if (press_->dragsOut) {
    if (QLineF(press_->position, event->position()).length() <= kDragOutSlop) return;
    press_->dragsOut = false;
    const GridGeometry* geometry = controller_->geometry();
    // The list may have become shorter since the press, so the index is checked again before it is
    // used.
    if (geometry && press_->index < geometry->snapshot()->size())
      press_->draggedOut = controller_->dragOut(
          {QString::fromStdString(geometry->snapshot()->ids()[static_cast<size_t>(press_->index)])});
    return;
  }
  TimelineSelection& selection = controller_->selection();
  if (!selection.sweeping()) {
    if (!press_->sweeps) return;
    if (QLineF(press_->position, event->position()).length() < kSweepThreshold) return;
    // The sweep starts at the pressed cell and not where the pointer is now, so the cells passed
    // before the threshold was reached are part of it.
    selection.beginSweep(press_->index, press_->adds);
  }
  followSweep(event->position());
}

// Ends a drag or a sweep, or carries out the click that the press stood for. The zones are tried
// from the check mark through the pills to the badge, and a plain tap comes last.
void TimelineGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (!press_ || !controller_) return event->ignore();
  // A copy, and the sweep is asked about before endPress(), because that call clears press_ and
  // ends the sweep.
  const Press press = *press_;
  const bool swept = controller_->selection().sweeping();
  if (dragging_) {
    dragging_ = false;
    endPress();
    Q_EMIT dragFinished(event->scenePosition(), true);
    return;
  }
  endPress();
  if (press.draggedOut) return;
  // A pointer that moved this far was not clicking, even if the press could not sweep.
  if (swept || QLineF(press.position, event->position()).length() >= kSweepThreshold) return;
  if (press.hot) {
    controller_->commands().selectCell(press.index);
    return;
  }
  if (press.mergeMark) {
    controller_->mergeStackAt(press.index);
    return;
  }
  if (press.burstMark) {
    // The stack's own pill: during a selection it toggles the cell, else it unfolds the stack or folds
    // the run.
    if (controller_->selection().isActive())
      controller_->commands().selectCell(press.index);
    else
      controller_->toggleBurstAt(press.index, controller_->shownIdOf(press.index));
    return;
  }
  if (press.failedBadge) {
    // The badge's own tap: during a selection it toggles the cell, else it opens the failed uploads.
    if (controller_->selection().isActive())
      controller_->commands().selectCell(press.index);
    else
      controller_->openFailedUploads();
    return;
  }
  controller_->commands().tapCell(press.index, true, press.modifiers.testFlag(Qt::ShiftModifier),
                                  press.modifiers.testFlag(Qt::ControlModifier));
}

// The grab was taken away: a running drag ends with false, meaning no drop. After a normal release
// dragging_ is already false, so the drag is not reported as finished twice.
void TimelineGrid::mouseUngrabEvent() {
  if (dragging_) {
    dragging_ = false;
    Q_EMIT dragFinished(QPointF(), false);
  }
  endPress();
}

// Starts the in-app drag once the pointer has moved far enough, reports its moves, and hands the
// photos over as files when it leaves the window. It returns true throughout, so mouseMoveEvent()
// goes no further with this press.
bool TimelineGrid::followDrag(QMouseEvent* event) {
  if (!dragging_) {
    if (QLineF(press_->position, event->position()).length() <
        QGuiApplication::styleHints()->startDragDistance())
      return true;
    startDrag(event->scenePosition());
    return true;
  }
  const QPointF scene = event->scenePosition();
  if (window() && !QRectF(0, 0, window()->width(), window()->height()).contains(scene)) {
    // Out of the window the photos leave as files; the in-app drag ends without a drop.
    dragging_ = false;
    // The same press must not start a second in-app drag when the pointer comes back into the
    // window.
    press_->drags = false;
    Q_EMIT dragFinished(scene, false);
    Q_EMIT dragLeftWindow(dragIds_);
    controller_->dragOut(dragIds_);
    return true;
  }
  Q_EMIT dragMoved(scene);
  return true;
}

// Collects the selected ids, the pile drawn under the pointer and the payload, then announces the
// drag. If the pressed cell is no longer in the list no drag starts, and dragging_ stays false.
void TimelineGrid::startDrag(QPointF scenePosition) {
  const GridGeometry* geometry = controller_->geometry();
  if (!geometry || press_->index >= geometry->snapshot()->size()) return;
  const std::string startId = geometry->snapshot()->ids()[static_cast<size_t>(press_->index)];
  const auto data = controller_->selection().dragData(controller_->scope());
  const DragPile pile = dragPile(data->ids, startId);
  QStringList further;
  for (const auto& id : pile.further)
    further.append(QString::fromStdString(id));
  // Kept for the whole drag, since followDrag() needs the list when the pointer leaves the window.
  dragIds_ = pressedFirst(press_->index);
  const QByteArray payload = encodePhotoDrag({data->ids, controller_->scope().key()});
  dragging_ = true;
  Q_EMIT dragStarted(further, QString::fromStdString(startId), static_cast<int>(data->ids.size()),
                     QString::fromUtf8(payload), scenePosition);
}

// The selected ids with the pressed one moved to the front: for a, b, c with b pressed the result
// is b, a, c. An index outside the list gives an empty result.
QStringList TimelineGrid::pressedFirst(int index) const {
  QStringList ids;
  const GridGeometry* geometry = controller_ ? controller_->geometry() : nullptr;
  if (!geometry || index < 0 || index >= geometry->snapshot()->size()) return ids;
  // The pressed file goes first when the selection leaves as files.
  const std::string& pressed = geometry->snapshot()->ids()[static_cast<size_t>(index)];
  ids.append(QString::fromStdString(pressed));
  for (const auto& id : controller_->selection().dragData(controller_->scope())->ids)
    if (id != pressed) ids.append(QString::fromStdString(id));
  return ids;
}

// Clears what a press can leave behind, and may be called without one. It also ends a sweep, so a
// caller that wants to know about the sweep has to ask first.
void TimelineGrid::endPress() {
  press_.reset();
  dragPosition_.reset();
  stopAutoScroll();
  setKeepMouseGrab(false);
  if (controller_ && controller_->selection().sweeping()) controller_->selection().endSweep();
}

// Extends the sweep to the cell at the pointer and starts or stops the edge scrolling. The
// position is kept because the timer must go on sweeping while the pointer rests.
void TimelineGrid::followSweep(QPointF position) {
  dragPosition_ = position;
  const GridGeometry* geometry = controller_->geometry();
  if (geometry) {
    const int index = geometry->cellIndexAt(position.x(), position.y());
    if (index >= 0) controller_->selection().sweepTo(index, geometry->snapshot()->ids());
  }
  // From content to view coordinates: y 1250 at offset 1200 is 50 below the top of the view.
  const double inView = position.y() - offset();
  if (inView < kEdgeZone || inView > viewportHeight() - kEdgeZone) {
    if (!autoScroll_.isActive()) {
      // The clock starts only together with the timer; starting it on each move would cut short
      // the time the next tick measures.
      autoScrollClock_.start();
      autoScrollLast_ = 0;
      autoScroll_.start();
    }
  } else {
    stopAutoScroll();
  }
}

// Scrolls one step and extends the sweep to the cell that has come under the pointer. It stops
// itself when the sweep has ended, the flickable is gone or the content's end is reached.
void TimelineGrid::autoScrollTick() {
  if (!dragPosition_ || !controller_ || !controller_->selection().sweeping() || !flickable_)
    return stopAutoScroll();
  // Microseconds, divided by a million below: a tick after 16 ms gives 16000 and so 0.016 seconds.
  const qint64 now = autoScrollClock_.nsecsElapsed() / 1000;
  const double seconds = static_cast<double>(now - autoScrollLast_) / 1e6;
  autoScrollLast_ = now;
  const double at = offset();
  const double factor = autoScrollFactor(dragPosition_->y() - at, viewportHeight());
  const double max = controller_->maxScrollExtent();
  if ((factor < 0 && at <= 0) || (factor > 0 && at >= max)) return stopAutoScroll();
  const double next = std::clamp(at + factor * kAutoScrollSpeed * seconds, 0.0, max);
  if (next == at) return;
  // The pointer rests in the view while the content moves under it.
  dragPosition_->setY(dragPosition_->y() + (next - at));
  flickable_->setProperty("contentY", next);
  const GridGeometry* geometry = controller_->geometry();
  const int index = geometry ? geometry->cellIndexAt(dragPosition_->x(), dragPosition_->y()) : -1;
  if (index >= 0) controller_->selection().sweepTo(index, geometry->snapshot()->ids());
}

void TimelineGrid::stopAutoScroll() {
  autoScroll_.stop();
}

// Ctrl with the wheel changes the grid level; without Ctrl the event is ignored, so the flickable
// can scroll.
void TimelineGrid::wheelEvent(QWheelEvent* event) {
  if (!controller_ || !event->modifiers().testFlag(Qt::ControlModifier)) return event->ignore();
  wheelZoom_ += event->angleDelta().y();
  // Qt gives 120 for one notch of a common wheel, and finer devices send less. Three events of 50
  // make 150: one step is taken and 30 stays for the next event.
  while (std::abs(wheelZoom_) >= 120) {
    const int step = wheelZoom_ > 0 ? 1 : -1;
    wheelZoom_ -= step * 120;
    controller_->stepGridLevel(step);
  }
  event->accept();
}

bool TimelineGrid::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture && controller_) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::BeginNativeGesture) {
      pinchBase_ = pinchScale_ = 1;
    } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // Each event brings a relative change, so the factors multiply. Three events of 0.1 give
      // 1.1, 1.21 and 1.331, and the third passes 1.25 and makes a step.
      pinchScale_ *= 1 + gesture->value();
      const double ratio = pinchScale_ / pinchBase_;
      if (ratio >= 1.25 || ratio <= 0.8) {
        // The next step is measured from here, so it needs a further quarter and not just any
        // further movement. The limits 1.25 and 0.8 are inverses, which makes zooming in and out
        // equally easy.
        pinchBase_ = pinchScale_;
        controller_->stepGridLevel(ratio >= 1.25 ? 1 : -1);
      }
    }
    event->accept();
    return true;
  }
  return QQuickItem::event(event);
}

// Moves the highlight from the old cell to the new one. -1 means none, and an index whose cell is
// not built is remembered without marking anything.
void TimelineGrid::setHovered(int index) {
  if (index == hovered_) return;
  if (QQuickItem* before = cellAt(hovered_)) before->setProperty("hovered", false);
  hovered_ = index;
  if (QQuickItem* now = cellAt(hovered_)) now->setProperty("hovered", true);
}

// The pointer coming onto the grid is over a cell already: Qt sends the enter alone, and the next move
// may not come until the hand moves again.
void TimelineGrid::hoverEnterEvent(QHoverEvent* event) {
  hoverMoveEvent(event);
}

void TimelineGrid::hoverMoveEvent(QHoverEvent* event) {
  const GridGeometry* geometry = controller_ ? controller_->geometry() : nullptr;
  int index = -1;
  if (geometry) {
    const QPointF at = event->position();
    // Over a header or a gap the index is -1, which clears the highlight.
    index = geometry->cellIndexOn(at.x(), at.y());
  }
  setHovered(index);
}

void TimelineGrid::hoverLeaveEvent(QHoverEvent*) {
  setHovered(-1);
}

// Passes the key to the controller's commands. A key they do not use is ignored, so the items
// above the grid can have it.
void TimelineGrid::keyPressEvent(QKeyEvent* event) {
  if (!controller_) return event->ignore();
  KeyPress press;
  press.type = event->isAutoRepeat() ? KeyPress::Type::repeat : KeyPress::Type::down;
  press.key = event->key();
  press.keypad = event->modifiers().testFlag(Qt::KeypadModifier);
  press.ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  press.alt = event->modifiers().testFlag(Qt::AltModifier);
  press.shift = event->modifiers().testFlag(Qt::ShiftModifier);
  press.text = event->text().toStdString();
  if (controller_->commands().onKey(press)) {
    event->accept();
    // Done at once and not queued, so the effect of the key on the view is there without waiting
    // for the event loop.
    rebuild();
  } else {
    event->ignore();
  }
}

// Follows one finger for tap, long press and sweep, and turns to zooming as soon as two are down.
// Scrolling is left to the flickable.
void TimelineGrid::touchEvent(QTouchEvent* event) {
  if (!controller_ || !controller_->geometry()) return event->ignore();
  const auto& points = event->points();
  int down = 0;
  for (const auto& point : points)
    if (point.state() != QEventPoint::Released) ++down;

  if (down >= 2 && points.size() >= 2) {
    // Two fingers zoom, a step each time their distance grows by a quarter or shrinks by a fifth.
    longPress_.stop();
    if (controller_->selection().sweeping()) controller_->selection().endSweep();
    const double distance = QLineF(points[0].position(), points[1].position()).length();
    if (!pinching_) {
      setPinching(true);
      pinchStart_ = distance;
    } else if (pinchStart_ > 0) {
      const double ratio = distance / pinchStart_;
      if (ratio >= 1.25 || ratio <= 0.8) {
        pinchStart_ = distance;
        controller_->stepGridLevel(ratio >= 1.25 ? 1 : -1);
      }
    }
    event->accept();
    return;
  }

  // With no finger followed yet any point will do, later only the one in touchId_. An event that
  // does not contain that finger is accepted without effect.
  const QEventPoint* mine = nullptr;
  for (const auto& point : points)
    if (touchId_ < 0 || point.id() == touchId_) mine = &point;
  if (!mine) return event->accept();
  const QPointF at = mine->position();
  switch (mine->state()) {
    case QEventPoint::Pressed:
      // A finger is already being followed, so a new press must not replace its start point.
      if (touchId_ >= 0) break;
      controller_->selection().hideCursor();
      touchId_ = mine->id();
      touchStart_ = touchAt_ = at;
      touchMoved_ = false;
      longPress_.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
      break;
    case QEventPoint::Updated:
    case QEventPoint::Stationary:
      touchAt_ = at;
      if (controller_->selection().sweeping()) {
        followSweep(at);
      } else if (QLineF(touchStart_, at).length() >= QGuiApplication::styleHints()->startDragDistance()) {
        // A moving finger scrolls: the flickable takes it from here.
        touchMoved_ = true;
        longPress_.stop();
      }
      break;
    case QEventPoint::Released: {
      const bool swept = controller_->selection().sweeping();
      // A running timer means the long press has not fired. pinching_ stays set until endTouch(),
      // so the finger left over from a zoom makes no tap when it lifts. Both are read before
      // endTouch(), which resets them.
      const bool tap = !touchMoved_ && !swept && !pinching_ && longPress_.isActive();
      endTouch();
      if (tap) {
        const int index = controller_->geometry()->cellIndexOn(at.x(), at.y());
        if (index >= 0) controller_->commands().tapCell(index, false, false, false);
      }
      break;
    }
    default:
      break;
  }
  event->accept();
}

// Starts a sweep at the finger if it is still down, has not moved and is not part of a zoom. Off a
// cell nothing happens and the finger can still scroll.
void TimelineGrid::longPressed() {
  if (touchId_ < 0 || touchMoved_ || pinching_ || !controller_ || !controller_->geometry()) return;
  const GridGeometry& geometry = *controller_->geometry();
  const int index = geometry.cellIndexOn(touchAt_.x(), touchAt_.y());
  if (index < 0) return;
  // The finger now sweeps over cells instead of scrolling; the pressed cell flips at once.
  setKeepTouchGrab(true);
  const std::string& id = geometry.snapshot()->ids()[static_cast<size_t>(index)];
  // An unselected cell starts a sweep that adds, a selected one a sweep that removes.
  controller_->selection().beginSweep(index, !controller_->selection().contains(id));
  // Without this call the pressed cell would wait for the next movement of the finger.
  followSweep(touchAt_);
}

// Returns all touch state to rest, gives the grab back and lets the flickable scroll again. It may
// be called when no finger is followed.
void TimelineGrid::endTouch() {
  longPress_.stop();
  touchId_ = -1;
  dragPosition_.reset();
  stopAutoScroll();
  setKeepTouchGrab(false);
  setPinching(false);
  if (controller_ && controller_->selection().sweeping()) controller_->selection().endSweep();
}

// Another item has taken the touch over, so this ends as a release does but without a tap.
void TimelineGrid::touchUngrabEvent() {
  endTouch();
}

// Switches the zoom state, and with it the touch grab and the flickable's scrolling, which must
// change together. Ending a zoom clears the start distance, so the next one measures its own.
void TimelineGrid::setPinching(bool pinching) {
  if (pinching_ == pinching) return;
  pinching_ = pinching;
  if (!pinching) pinchStart_ = 0;
  setKeepTouchGrab(pinching);
  // While two fingers are down the grid does not scroll.
  if (flickable_) flickable_->setProperty("interactive", !pinching);
}

// The controller is told before the base class handles the event.
void TimelineGrid::focusInEvent(QFocusEvent* event) {
  if (controller_) controller_->setGridFocus(true);
  QQuickItem::focusInEvent(event);
}

void TimelineGrid::focusOutEvent(QFocusEvent* event) {
  if (controller_) controller_->setGridFocus(false);
  QQuickItem::focusOutEvent(event);
}

}  // namespace ombrel
