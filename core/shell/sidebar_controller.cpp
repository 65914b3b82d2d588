/*
 * Turns the location, the album source, the stored settings and user input into the rows, marks
 * and layout that the sidebar's views read. When the location, the albums or the expanded set
 * change, rebuild makes entries_ anew; marks just announces that the cursor, selection or focus
 * look different. A row that navigates sets pending_ before it calls go, and setLocation compares
 * the arriving row key with cursor_ and pending_ to tell the sidebar's own navigation from
 * another. Callbacks that may come late hold a weak pointer to alive_ and do nothing once it has
 * expired.
 */
#include "core/shell/sidebar_controller.h"

#include <QVariantMap>
#include <chrono>

#include "core/log/log.h"
#include "core/shell/shell_rules.h"
#include "core/shell/sidebar_places.h"

namespace ombrel {
namespace {

const ScopedLog kSidebarLog("shell.sidebar");
// How long the cursor must rest on a row before moveTo opens that row's location.
constexpr std::chrono::milliseconds kPreviewRest{180};

SidebarKey sidebarKeyOf(int key) {
  switch (key) {
    case Qt::Key_Down:
      return SidebarKey::down;
    case Qt::Key_Up:
      return SidebarKey::up;
    case Qt::Key_Right:
      return SidebarKey::right;
    case Qt::Key_Left:
      return SidebarKey::left;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return SidebarKey::enter;
    case Qt::Key_Escape:
      return SidebarKey::escape;
    // Qt reports Shift+Tab as Key_Backtab, so both directions have to be mapped for either to
    // leave the sidebar.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return SidebarKey::tab;
    default:
      return SidebarKey::other;
  }
}

}  // namespace

SidebarController::SidebarController(Seams seams, SidebarAlbumSource* albums, QObject* parent)
    : QObject(parent), seams_(std::move(seams)), albums_(albums) {
  // The model must exist before the first rebuild, which swaps the entries through it.
  rowsModel_ = std::make_unique<SidebarAlbumRows>(*this);
  if (albums_) connect(albums_, &SidebarAlbumSource::changed, this, &SidebarController::rebuild);
  // Runs even while the albums are still loading, so that the fixed rows are there from the start.
  rebuild();
  restoreExpanded();
}

SidebarController::~SidebarController() {
  *alive_ = false;
  preview_.reset();
  hold_ = false;
}

void SidebarController::setLocation(const QString& location) {
  const std::string next = location.toStdString();
  if (next == location_) return;
  location_ = next;
  const auto key = rowKey();
  // After activate("/hidden") both keys are "/hidden", so the arrival of that location changes
  // neither of them and the hold stays. A location whose row matches neither key clears both and
  // stops a waiting preview.
  if (sidebarDropsCursorFor(key, cursor_, pending_)) {
    cursor_.reset();
    pending_.reset();
    stopPreview();
    // A navigation the sidebar did not cause ends the hold.
    if (hold_) releaseHold();
  }
  rebuild();
}

void SidebarController::setWindow(double width, double height) {
  const bool fits = shellFrameFor(width, height).fitsSidebar;
  // The height matters just through fitsSidebar, while the width also sets the largest sidebar
  // width. A change of height that leaves the fit as it was therefore redraws nothing.
  if (fits == fits_ && width == windowWidth_) return;
  fits_ = fits;
  windowWidth_ = width;
  Q_EMIT layoutChanged();
}

void SidebarController::refresh() {
  Q_EMIT layoutChanged();
  marks();
}

std::optional<std::string> SidebarController::rowKey() const {
  return sidebarRowKey(location_);
}

size_t SidebarController::cursorIndex() const {
  // The cursor is kept as a key and looked up on each call, so it survives rebuilds that shift the
  // rows. Without a cursor the row of the location stands in, and without that the first row.
  return sidebarCursorIndex(entries_, cursor_, rowKey());
}

bool SidebarController::showsCursorOn(const std::string& key) const {
  // The check for empty entries guards the access below: cursorIndex answers 0 when it finds
  // nothing, which is no valid index in an empty vector.
  if (!focused_ || touch_ || entries_.empty()) return false;
  return entries_[cursorIndex()].key == key;
}

QVariantList SidebarController::placeRows(int group) const {
  QVariantList rows;
  const auto place = sidebarPlaceKey(location_);
  const auto& list = group == 0 ? kSidebarPlaces : kSidebarManage;
  for (const auto& row : list) {
    const bool selected = place && *place == row.path;
    // The keys of this map are the names by which the view reads a row, so a rename has to be made
    // on both sides.
    rows.append(QVariantMap{{"key", QString::fromLatin1(row.path)},
                            {"label", QString::fromLatin1(row.label)},
                            {"icon", QString::fromLatin1(selected ? row.selectedIcon : row.icon)},
                            {"selected", selected},
                            {"cursor", showsCursorOn(row.path)},
                            {"dot", std::string_view(row.path) == "/review" && reviewDot()}});
  }
  return rows;
}

QVariantList SidebarController::albumRows() const {
  QVariantList rows;
  // Walks the model's own roles, so a role added there turns up here without a change.
  const auto names = rowsModel_->roleNames();
  for (int i = 0; i < rowsModel_->count(); ++i) {
    QVariantMap row;
    for (auto it = names.begin(); it != names.end(); ++it)
      row.insert(QString::fromLatin1(it.value()), rowsModel_->data(rowsModel_->index(i), it.key()));
    rows.append(row);
  }
  return rows;
}

bool SidebarController::albumSelected(const std::string& id) const {
  const auto key = rowKey();
  return key && *key == sidebarAlbumKey(id);
}

QString SidebarController::albumCountText(const std::string& id) const {
  const int64_t count = albums_ ? albums_->totalCount(id) : 0;
  // Its own case: plain digits.
  return count > 0 ? QString::number(count) : QString();
}

bool SidebarController::albumsHeaderSelected() const {
  return sidebarPlaceKey(location_) == std::optional<std::string>(kSidebarAlbumsKey);
}

bool SidebarController::settingsSelected() const {
  return sidebarPlaceKey(location_) == std::optional<std::string>(kSidebarSettingsKey);
}

bool SidebarController::reviewDot() const {
  // An unset seam counts as no attention, so the dot stays off.
  return seams_.attention && seams_.attention("failedUploads");
}

bool SidebarController::settingsDot() const {
  // Failed uploads are marked on Review, not here.
  return seams_.attention && (seams_.attention("cleanup") || seams_.attention("health"));
}

SidebarLayout SidebarController::layout() const {
  const auto settings = seams_.settings ? seams_.settings() : std::nullopt;
  // Worked out anew on each read, from the live drag width as well as the stored settings. Whoever
  // changes one of these inputs has to emit layoutChanged for the views to ask again.
  return sidebarLayout(fits_, settings, sidebarMaxWidth(windowWidth_), drag_.width());
}

void SidebarController::rebuild() {
  const auto albums = albums_ ? albums_->albums() : std::nullopt;
  albumsLoaded_ = albums.has_value();
  // Has to come before the walk below, which reads expanded_: otherwise the open album would stay
  // hidden in a closed branch for this pass. Waiting for the albums also keeps lastRevealed_ from
  // being spent before there is a tree to ask.
  if (albums) reveal();
  auto entries = albums ? sidebarEntries(*albums, sidebarWalk(*albums, expanded_)) : sidebarEntries({}, {});
  if (rowsModel_) {
    // albumRowCount and albumRow read entries_ directly, so the swap is handed to the model's
    // reset instead of being done ahead of it.
    rowsModel_->reset([&] { entries_ = std::move(entries); });
  } else {
    entries_ = std::move(entries);
  }
  Q_EMIT changed();
}

void SidebarController::marks() {
  if (rowsModel_) rowsModel_->marksChanged();
  Q_EMIT changed();
}

void SidebarController::reveal() {
  const auto key = rowKey();
  const auto id = key ? sidebarAlbumIdOf(*key) : std::nullopt;
  // Reveals once per visit. If the user closes a branch above the open album, later rebuilds see
  // the same id and leave it closed; going to a place without an album clears the id, so coming
  // back reveals again.
  if (id == lastRevealed_) return;
  lastRevealed_ = id;
  if (!id || !albums_) return;
  // Opened for the location only: the stored set stays as it was.
  for (const auto& ancestor : albums_->pathTo(*id))
    expanded_.insert(ancestor);
}

void SidebarController::restoreExpanded() {
  if (!albums_) return;
  std::weak_ptr<bool> alive = alive_;
  albums_->readExpanded([this, alive](std::optional<std::string> stored) {
    // The answer can come after the controller is gone, so this test stands before any use of its
    // members.
    if (alive.expired() || !stored) return;
    if (addStoredExpandedAlbums(*stored, expanded_)) rebuild();
  });
}

void SidebarController::storeExpanded() {
  if (albums_) albums_->writeExpanded(expandedAlbumsText(expanded_));
}

void SidebarController::activate(const QString& keyText) {
  const std::string key = keyText.toStdString();
  stopPreview();
  if (key == "/search") {
    cursor_.reset();
    pending_ = key;
    // The hold ends before search runs, so the focus is given back first and search has the last
    // word on where it goes.
    releaseHold();
    if (seams_.search) seams_.search();
    marks();
    return;
  }
  cursor_ = key;
  // A tap leaves the keyboard with the sidebar, so the arrows carry on from the tapped row; open,
  // which serves the Enter key, gives the focus to the content instead.
  takeHold();
  // Set before go, because go may report the new location through setLocation before it returns.
  pending_ = key;
  if (seams_.go) seams_.go(sidebarLocationOf(key));
  marks();
}

void SidebarController::setExpanded(const QString& albumId, bool expand) {
  const std::string id = albumId.toStdString();
  // Puts the cursor on the album whose chevron was used. A cursor on a row inside a closing branch
  // would otherwise lose its row and fall back to the first one.
  cursor_ = sidebarAlbumKey(id);
  if (expand)
    expanded_.insert(id);
  else
    expanded_.erase(id);
  storeExpanded();
  takeHold();
  rebuild();
}

bool SidebarController::keyPressed(int key, int modifiers, bool repeat) {
  // A key press brings back the cursor mark that a touch had hidden. This is why even an ignored
  // key ends in marks().
  touch_ = false;
  const bool command = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  const size_t at = cursorIndex();
  const auto result = sidebarKeyResult(entries_, at, sidebarKeyOf(key), command, repeat, expanded_);
  using Kind = SidebarKeyResult::Kind;
  switch (result.kind) {
    case Kind::ignored:
      marks();
      return false;
    case Kind::handled:
      marks();
      return true;
    case Kind::release:
      stopPreview();
      releaseHold();
      marks();
      return true;
    case Kind::move:
      moveTo(result.index);
      return true;
    case Kind::expand:
    case Kind::collapse: {
      // Refers into entries_, which rebuild replaces: node must not be used after that call.
      const auto& node = *entries_[result.index].node;
      cursor_ = entries_[result.index].key;
      if (result.kind == Kind::expand)
        expanded_.insert(node.id);
      else
        expanded_.erase(node.id);
      storeExpanded();
      rebuild();
      return true;
    }
    case Kind::open:
      open(entries_[result.index].key);
      return true;
  }
  return false;
}

void SidebarController::moveTo(size_t index) {
  // A copy, since the timer's callback needs the key after entries_ may have been replaced.
  const std::string key = entries_[index].key;
  cursor_ = key;
  // Each step drops the preview of the row before. Three presses of Down within 180 ms open just
  // the third row's location.
  stopPreview();
  if (sidebarPreviews(key)) {
    std::weak_ptr<bool> alive = alive_;
    preview_ = timers().start(kPreviewRest, [this, alive, key] {
      if (alive.expired()) return;
      // The rest counts for nothing if the cursor has moved on, the focus has left, or the row's
      // location is already open.
      if (cursor_ != key || !focused_ || rowKey() == key) return;
      // The cursor and the hold stay as they are, unlike in open, so the user can step on from the
      // previewed row.
      pending_ = key;
      if (seams_.go) seams_.go(sidebarLocationOf(key));
    });
  }
  marks();
}

void SidebarController::open(const std::string& key) {
  stopPreview();
  pending_ = key;
  // With no cursor of its own, the mark falls back to the row of the location when the focus next
  // returns.
  cursor_.reset();
  releaseHold();
  if (key == "/search") {
    if (seams_.search) seams_.search();
  } else if (seams_.go) {
    seams_.go(sidebarLocationOf(key));
  }
  marks();
}

void SidebarController::takeHold() {
  hold_ = true;
  Q_EMIT focusRequested();
}

void SidebarController::releaseHold() {
  // The flag falls before the signal, so SidebarFocusKeeper finds no hold when the focus moves in
  // answer to it.
  hold_ = false;
  Q_EMIT focusReleased();
}

void SidebarController::focusChanged(bool focused) {
  focused_ = focused;
  // Losing the focus does not end the hold. That gap is what lets SidebarFocusKeeper bring the
  // focus back.
  if (focused) hold_ = true;
  marks();
}

void SidebarController::pointerPressed(bool insideSidebar, bool touch) {
  // Every press in the window comes here: the rows are redrawn only when their marks change.
  const bool release = hold_ && !insideSidebar;
  if (touch == touch_ && !release) return;
  touch_ = touch;
  if (release) releaseHold();
  marks();
}

void SidebarController::searchRequested() {
  // Unlike releaseHold this emits no focusReleased, so the focus is not sent to the content.
  hold_ = false;
  marks();
}

void SidebarController::hideSidebar() {
  releaseHold();
  if (seams_.writeSettings) write({false, std::nullopt}, drag_.counter());
}

void SidebarController::showSidebar() {
  if (seams_.writeSettings) write({true, std::nullopt}, drag_.counter());
}

void SidebarController::newAlbum() {
  if (!albums_) return;
  std::weak_ptr<bool> alive = alive_;
  albums_->createAlbum([this, alive](std::optional<std::string> id) {
    // No id means that no album was made, and the cursor and location stay as they are.
    if (alive.expired() || !id) return;
    const std::string key = sidebarAlbumKey(*id);
    cursor_ = key;
    pending_ = key;
    if (seams_.go) seams_.go(sidebarLocationOf(key));
    marks();
  });
}

void SidebarController::albumMenu(const QString& albumId, double x, double y, QObject* row) {
  if (albums_ && !albumId.isEmpty()) albums_->showMenu(albumId.toStdString(), x, y, row);
}

void SidebarController::toggle(bool sidebarHasFocus) {
  const auto settings = seams_.settings ? seams_.settings() : std::nullopt;
  // While the settings load, the default SidebarSettings decide whether the sidebar counts as
  // open.
  switch (sidebarToggleFor(settings.value_or(SidebarSettings{}).open, sidebarHasFocus)) {
    case SidebarToggle::leaveAndClose:
      releaseHold();
      if (seams_.writeSettings) write({false, std::nullopt}, drag_.counter());
      break;
    case SidebarToggle::focusIn:
      takeHold();
      break;
    case SidebarToggle::openAndFocus:
      if (seams_.writeSettings) write({true, std::nullopt}, drag_.counter());
      takeHold();
      break;
  }
}

void SidebarController::dragStarted() {
  // Read before start, because layout() takes the drag's width into account. A hidden sidebar
  // starts the drag without a width.
  const auto shown = layout();
  drag_.start(shown.showsSidebar ? std::optional(shown.width) : std::nullopt);
  Q_EMIT layoutChanged();
}

void SidebarController::dragMoved(double dx) {
  drag_.update(dx, sidebarMaxWidth(windowWidth_), layout().width);
  Q_EMIT layoutChanged();
}

void SidebarController::dragEnded() {
  const auto change = drag_.end(sidebarMaxWidth(windowWidth_));
  if (!change) return;
  // Needs no check of the writeSettings seam: without it, write goes straight on to tell drag_
  // that the change is done.
  write(*change, drag_.counter());
}

void SidebarController::edgeDoubleTapped() {
  const auto settings = seams_.settings ? seams_.settings() : std::nullopt;
  if (seams_.writeSettings)
    write({!settings.value_or(SidebarSettings{}).open, std::nullopt}, drag_.counter());
}

// Callers drop the task; a QCoro task starts at once and runs on without its handle. Both
// parameters are taken by value so that they outlive the caller across the co_await.
QCoro::Task<> SidebarController::write(SidebarWrite change, uint64_t counter) {
  std::weak_ptr<bool> alive = alive_;
  try {
    if (seams_.writeSettings) {
      auto writing = seams_.writeSettings(change.open, change.width);
      co_await std::move(writing);
    }
  } catch (...) {
    // The drag still ends on screen; the setting stays as it was until the next change.
    if (!alive.expired()) kSidebarLog.w("storing the sidebar's width failed", std::current_exception());
  }
  if (alive.expired()) co_return;
  // Reached after a failed write too, so the drag does not wait for one that will not come. The
  // counter was read when the write began and tells drag_ which write ended.
  drag_.written(counter);
  Q_EMIT layoutChanged();
}

bool SidebarController::acceptsAlbums(const QString& targetAlbumId, const QStringList& dragged) const {
  if (!albums_ || dragged.isEmpty()) return false;
  std::vector<std::string> ids;
  for (const auto& id : dragged)
    ids.push_back(id.toStdString());
  // An empty id stands for the header, which the source knows as no target.
  const auto target = targetAlbumId.isEmpty() ? std::nullopt : std::optional(targetAlbumId.toStdString());
  return albums_->acceptsAlbumDrop(target, ids);
}

void SidebarController::dropAlbums(const QString& targetAlbumId, const QStringList& dragged) {
  // Asked again at the drop, since the tree may have changed since the hover. It also covers a
  // source that is gone, so albums_ needs no check of its own below.
  if (!acceptsAlbums(targetAlbumId, dragged)) return;
  std::vector<std::string> ids;
  for (const auto& id : dragged)
    ids.push_back(id.toStdString());
  albums_->moveAlbums(ids,
                      targetAlbumId.isEmpty() ? std::nullopt : std::optional(targetAlbumId.toStdString()));
}

void SidebarController::dropPhotos(const QString& targetAlbumId, const QStringList& fileIds) {
  if (!albums_ || fileIds.isEmpty()) return;
  std::vector<std::string> ids;
  for (const auto& id : fileIds)
    ids.push_back(id.toStdString());
  if (targetAlbumId.isEmpty())
    albums_->addPhotosToPickedAlbum(ids);
  else
    albums_->addPhotos(ids, targetAlbumId.toStdString());
}

double SidebarController::scrollForCursor(double offset, double viewport) const {
  const size_t index = cursorIndex();
  const auto to = sidebarScrollFor(sidebarRowTop(index, entries_.size()), offset, viewport);
  // With an offset of 0 or more, each real answer is 0 or more as well, so -1 cannot be mistaken
  // for one.
  return to.value_or(-1);
}

}  // namespace ombrel
