/*
 * Drives the photo viewer: holds the list of file ids and the place in it, keeps page objects for
 * the current file and its neighbours, and turns keys, buttons and menu choices into actions.
 * tryStart waits for the launcher, the finished component and the arguments, then start wires up
 * the services once. Commands meet in runCommand, runOn and act. A file that leaves goes through
 * removeId and an undo brings it back through insertId; both end in keepPages, which rebuilds the
 * window of pages. Coroutines hold a weak pointer to alive_ and test it after waiting, before they
 * touch the viewer again.
 */
#include "features/viewer/screen/viewer_controller.h"

#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "core/ui/key_chords.h"
#include "core/ui/toast_state.h"
#include "features/timeline/bars/later_actions.h"
#include "features/timeline/snapshots/locale_day_texts.h"
#include "features/viewer/screen/info_sources.h"

namespace ombrel::viewer {
namespace {

// Flattens the buttons into maps the view can read by key. A button without a shortcut gets an
// empty hint, so the key "hint" is present in each map.
QVariantList buttonList(const std::vector<BarButton>& buttons) {
  QVariantList out;
  for (const auto& button : buttons) {
    out.push_back(QVariantMap{{"name", QString::fromStdString(button.name)},
                              {"icon", QString::fromStdString(button.icon)},
                              {"label", QString::fromStdString(button.label)},
                              {"hint", QString::fromStdString(button.key.value_or(""))},
                              {"tooltip", QString::fromStdString(tooltipOf(button))},
                              {"enabled", button.enabled}});
  }
  return out;
}

// One flag for the whole process, so the panel stays open or closed from one viewer to the next.
// It sends no signal itself: whoever changes it must emit inspectorChanged.
bool& inspectorOpenState() {
  static bool open = false;
  return open;
}

// Compared with windowWidth_. At 900 the panel fits beside the photo; at 899 showInfo asks for a
// sheet instead.
constexpr double kInspectorMinWindow = 900;

}  // namespace

ViewerLauncher::ViewerLauncher(std::function<ViewerServices()> services, RouteArgs routeArgs, QObject* parent)
    : QObject(parent), services_(std::move(services)), routeArgs_(std::move(routeArgs)) {}

std::optional<ViewerArgs> ViewerLauncher::argsOfPage(const std::string& pageKey) const {
  return routeArgs_ ? routeArgs_(pageKey) : std::nullopt;
}

// Holds one set of arguments until take() collects it. A second open before that replaces the
// first.
void ViewerLauncher::open(ViewerArgs args) {
  pending_ = std::move(args);
}

std::optional<ViewerArgs> ViewerLauncher::take() {
  auto args = std::move(pending_);
  // A moved-from optional still counts as holding a value, so without the reset the same arguments
  // would look pending again.
  pending_.reset();
  return args;
}

// The viewer as its context menu sees it.
class ViewerController::MenuSite final : public PhotoMenuSite {
 public:
  explicit MenuSite(ViewerController& viewer) : viewer_(viewer) {}
  TimelineScope menuScope() const override { return viewer_.args_.scope; }
  std::optional<TimelineEntry> menuEntryOf(const std::string& id) const override {
    return viewer_.entries_ ? viewer_.entries_->entryOf(id) : std::nullopt;
  }
  bool menuMounted() const override { return !viewer_.ids_.empty(); }
  // A file that left the scope meanwhile leaves the list instead of being acted on.
  bool menuKeeps(const std::vector<std::string>& ids) override {
    // Stops at the first id that is no longer in the list or is gone, so one missing file turns
    // down the whole request.
    for (const auto& id : ids) {
      if (viewer_.ids_.positionOf(id) < 0) return false;
      if (viewer_.entries_ && viewer_.entries_->isGone(id)) {
        viewer_.removeId(id);
        return false;
      }
    }
    return true;
  }
  QObject* menuContext() override { return &viewer_; }
  void menuToast(const std::string& text) override { showToast(text); }
  bool canCopy() const override { return viewer_.services_.copies != nullptr; }
  // Copies go one by one through runOn, which pauses a playing video first. The last flag is not
  // needed, because act works out from the scope whether the files are hidden ones.
  void copyFiles(const std::vector<std::string>& ids, bool smaller, bool) override {
    for (const auto& id : ids)
      viewer_.runOn(id, smaller ? ViewerAction::copySmaller : ViewerAction::copy);
  }

 private:
  ViewerController& viewer_;
};

ViewerController::ViewerController(QObject* parent)
    : QObject(parent), menuSite_(std::make_unique<MenuSite>(*this)) {}

ViewerController::~ViewerController() {
  *alive_ = false;
  // The menu holds the site; it goes first.
  delete menu_;
  menu_ = nullptr;
  // Both callbacks capture this, and their owners can outlive the viewer: a loadName still
  // waiting, for one, holds its own copy of entries_.
  if (entries_) entries_->setOnChanged({});
  if (services_.bursts) services_.bursts->setOnChanged({});
  // A flight cut short must not leave the grid's cell empty.
  if (flying_ && args_.onFlight) args_.onFlight({});
}

// The launcher, the page key and the component's completion may come in any order. Each of the
// three setters calls tryStart, and the one that supplies the last missing part starts the viewer.
void ViewerController::setLauncher(QObject* launcher) {
  if (launcher_ == launcher) return;
  launcher_ = launcher;
  Q_EMIT launcherChanged();
  tryStart();
}

void ViewerController::setPageKey(const QString& pageKey) {
  if (pageKey_ == pageKey) return;
  pageKey_ = pageKey;
  // The page key shares the launcher's change signal.
  Q_EMIT launcherChanged();
  tryStart();
}

void ViewerController::componentComplete() {
  complete_ = true;
  tryStart();
}

// Starts the viewer at most once. Arguments left pending in the launcher win over the page key;
// with neither, it returns and waits for setPageKey to call again.
void ViewerController::tryStart() {
  auto* launcher = qobject_cast<ViewerLauncher*>(launcher_.data());
  if (!launcher || started_ || !complete_) return;
  if (launcher->hasPending()) {
    start(*launcher->take(), launcher->services());
    return;
  }
  // The route's page is given after the screen is made.
  if (pageKey_.isEmpty()) return;
  auto args = launcher->argsOfPage(pageKey_.toStdString());
  // A page key that yields no arguments still starts the viewer, with an empty list.
  start(args ? std::move(*args) : ViewerArgs{}, launcher->services());
}

// Order matters here: args_ and services_ come first because the panel, the menu and the pages are
// built from them, and the callbacks are in place before keepPages makes the first pages.
void ViewerController::start(ViewerArgs args, ViewerServices services) {
  started_ = true;
  args_ = std::move(args);
  services_ = std::move(services);
  ids_ = ViewerIds(args_.ids, args_.index);
  delete info_;
  // The hidden items' panel leads nowhere else.
  info_ = new InfoPanel(services_, args_.scope.kind() != TimelineScopeKind::hidden, this);
  delete menu_;
  // An action is filled in only when the service behind it exists; the others stay empty. The ones
  // that take a list act on its first id, since this menu is opened for one file.
  LaterActions later;
  if (services_.enhancer && services_.features.enhance)
    later.enhance = [this](std::vector<std::string> ids) { runOn(ids.front(), ViewerAction::enhance); };
  if (services_.infoSources) later.showIn = [this](std::string id) { showIn(std::move(id)); };
  if (linkSharer()) later.shareLink = linkSharer();
  if (auto looks = services_.looks) {
    later.copyLook = [this](std::string id) { runOn(id, ViewerAction::copyAdjustments); };
    later.pasteLook = [this](std::vector<std::string> ids) {
      runOn(ids.front(), ViewerAction::pasteAdjustments);
    };
    later.copiedLook = [looks] { return looks->holdsLook(); };
    later.copyableLook = [looks](const std::string& id) { return looks->hasLook(id); };
  }
  later.localCopies = services_.localCopies;
  // The menu keeps a reference to menuSite_, so the site has to live longer than the menu.
  menu_ = new PhotoMenuModel(*menuSite_, services_.actions, services_.pending, services_.repository,
                             std::move(later), this);
  if (services_.entriesFor) entries_ = services_.entriesFor(args_.scope);
  if (entries_) {
    std::weak_ptr<bool> alive = alive_;
    entries_->setOnChanged([this, alive] {
      if (alive.expired()) return;
      // Comes before the loop over pages_, because dropping a file runs keepPages, which erases
      // from that map.
      dropGone();
      for (auto& [id, page] : pages_) {
        // Refreshes the remembered facts, which currentItem and titleDetailsText fall back on when
        // entries_ has no entry for an id.
        if (auto entry = entries_->entryOf(id)) known_[id] = *entry;
      }
      keepPages();
      Q_EMIT itemChanged();
    });
  }
  // Asks as if stacking were on, so that the viewer listens even while the setting is off and can
  // react when it is switched on. updateBurst asks again with the real setting.
  if (services_.bursts && showsBursts(args_.scope, true)) {
    std::weak_ptr<bool> alive = alive_;
    services_.bursts->setOnChanged([this, alive] {
      if (!alive.expired()) updateBurst();
    });
    // Follows setOnChanged, so that a change reported during watch() already finds its listener.
    services_.bursts->watch();
  }
  Q_EMIT idsChanged();
  keepPages();
  Q_EMIT indexChanged();
  Q_EMIT itemChanged();
  // Once the screen has its size.
  if (args_.withInfo)
    QMetaObject::invokeMethod(this, &ViewerController::openInfoAtStart, Qt::QueuedConnection);
}

// Opens the panel but, unlike showInfo, does not toggle it: a panel left open by an earlier viewer
// stays open. A narrow window gets the sheet.
void ViewerController::openInfoAtStart() {
  if (ids_.empty()) return;
  if (windowWidth_ < kInspectorMinWindow) {
    Q_EMIT infoSheetRequested();
    return;
  }
  if (inspectorOpenState()) return;
  inspectorOpenState() = true;
  Q_EMIT inspectorChanged();
  Q_EMIT itemChanged();
}

QStringList ViewerController::ids() const {
  QStringList out;
  out.reserve(ids_.size());
  for (const auto& id : ids_.ids())
    out.push_back(QString::fromStdString(id));
  return out;
}

// While zoomed_ is set, step and goTo refuse to move, so code that must change the photo clears it
// first.
void ViewerController::setZoomed(bool zoomed) {
  if (zoomed_ == zoomed) return;
  zoomed_ = zoomed;
  Q_EMIT zoomedChanged();
}

void ViewerController::setWindowWidth(double width) {
  if (windowWidth_ == width) return;
  // Taken before the width changes, to tell whether the limit was crossed. With the flag on, going
  // from 899 to 900 makes the panel appear and emits inspectorChanged; going from 1000 to 1100
  // does not.
  const bool shown = inspectorShown();
  windowWidth_ = width;
  Q_EMIT layoutChanged();
  // The top bar's width class and the pattern of the title date depend on the width, so the item's
  // texts and buttons are read again.
  Q_EMIT itemChanged();
  if (shown != inspectorShown()) Q_EMIT inspectorChanged();
}

bool ViewerController::inspectorOpen() {
  return inspectorOpenState();
}

// Changes the shared flag without a signal; a viewer already on screen is not told.
void ViewerController::setInspectorOpen(bool open) {
  inspectorOpenState() = open;
}

// The flag alone is not enough: in a narrow window it stays set while the panel is not shown, and
// the panel comes back when the window widens.
bool ViewerController::inspectorShown() const {
  return inspectorOpenState() && windowWidth_ >= kInspectorMinWindow;
}

// Toggles the panel in a wide window. In a narrow one it asks for the sheet and leaves the shared
// flag as it was. Closing the panel hands the keyboard focus back to the viewer.
void ViewerController::showInfo() {
  if (ids_.empty()) return;
  if (windowWidth_ < kInspectorMinWindow) {
    Q_EMIT infoSheetRequested();
    return;
  }
  inspectorOpenState() = !inspectorOpenState();
  Q_EMIT inspectorChanged();
  Q_EMIT itemChanged();
  if (!inspectorOpenState()) Q_EMIT viewerFocusRequested();
}

void ViewerController::setWindowHeight(double height) {
  if (windowHeight_ == height) return;
  windowHeight_ = height;
  Q_EMIT layoutChanged();
}

QString ViewerController::barLayout() const {
  switch (barLayoutFor(windowWidth_, windowHeight_)) {
    case BarLayout::icons:
      return QStringLiteral("icons");
    case BarLayout::stacked:
      return QStringLiteral("stacked");
    case BarLayout::inlineRow:
      break;
  }
  return QStringLiteral("inline");
}

double ViewerController::barHeight() const {
  return viewerBarHeight(barLayoutFor(windowWidth_, windowHeight_), 1);
}

// Builds the snapshot from which buttons, keys and commands are decided, so they agree with one
// another. With an empty list it carries just the scope and the features.
ViewerItem ViewerController::currentItem() const {
  ViewerItem item;
  item.scopeKind = args_.scope.kind();
  item.hasCollection = args_.scope.collectionId().has_value();
  item.features = services_.features;
  // A feature stays on only when it is both allowed and backed by its service. This lets
  // openEditor and the archive button rely on the feature flag alone.
  item.features.archive = item.features.archive && services_.archive != nullptr;
  item.features.enhance = item.features.enhance && services_.enhancer != nullptr;
  item.features.lookClipboard = services_.looks != nullptr;
  item.lookCopied = services_.looks && services_.looks->holdsLook();
  item.features.editor = bool(photoEditorOpener());
  item.features.copy = item.features.copy && services_.copies != nullptr;
  item.plainFile = false;
  const auto id = ids_.current();
  if (!id) return item;
  if (entries_) item.entry = entries_->entryOf(*id);
  // Plain files (neither pictures nor videos) carry their name in the entry.
  if (item.entry) {
    item.video = item.entry->isVideo;
    item.plainFile = item.entry->fileName.has_value();
  } else if (auto known = known_.find(*id); known != known_.end()) {
    // With no live entry, the remembered one still tells video from photo, so the controls do not
    // change kind. item.entry itself stays empty.
    item.video = known->second.isVideo;
    item.plainFile = known->second.fileName.has_value();
  }
  return item;
}

// Adds to the item what just the top bar needs: the window's width class, the panel, a running
// enhancement, the burst and the clip's label. The label is set only when the current page has a
// clip.
TopBarState ViewerController::topState() const {
  const auto id = ids_.current();
  TopBarState state{.item = currentItem(),
                    .wide = windowWidth_ >= 560,
                    .inspectorShown = inspectorShown(),
                    .enhancing = id && enhancing_.contains(*id),
                    .burstFrames = burstFrames_.has_value(),
                    .mergedRun = !burstMerged_.empty(),
                    .canMerge = services_.merger != nullptr};
  if (auto* page = currentClipPage()) state.clipLabel = page->clipLabel().toStdString();
  return state;
}

// Empty until loadName has brought the name; itemChanged then has the view read it again.
QString ViewerController::title() const {
  const auto id = ids_.current();
  if (!id) return {};
  auto name = names_.find(*id);
  return name == names_.end() ? QString() : QString::fromStdString(name->second);
}

// Reads a file's name in the background and stores it for title(). QCoro runs a task at once and
// lets it finish though the caller drops it, so keepPages need not wait. The id is passed by value
// because it must outlive the caller.
QCoro::Task<> ViewerController::loadName(std::string id) {
  if (!entries_ || askedNames_.contains(id)) co_return;
  // Noted before the wait, so passing the same photo again starts no second read. A failed read is
  // not repeated either.
  askedNames_.insert(id);
  std::weak_ptr<bool> alive = alive_;
  // A copy of its own, which the read can use even if the viewer closes meanwhile.
  auto entries = entries_;
  std::optional<std::string> name;
  try {
    auto read = entries->fileNameOf(id);
    name = co_await std::move(read);
  } catch (...) {
    name.reset();
  }
  if (alive.expired() || !name) co_return;
  names_[id] = *name;
  // If the user has moved on, the name is just stored; the title on screen belongs to another
  // file.
  if (ids_.current() == id) Q_EMIT itemChanged();
}

// Prefers the live entry and falls back on the remembered one, so the date stays while entries_
// has nothing for the id. With neither, the text is empty.
QString ViewerController::titleDetailsText() const {
  const auto id = ids_.current();
  if (!id) return {};
  std::optional<TimelineEntry> entry = entries_ ? entries_->entryOf(*id) : std::nullopt;
  if (!entry) {
    if (auto known = known_.find(*id); known != known_.end()) entry = known->second;
  }
  if (!entry) return {};
  const std::string date =
      titleDate(entry->captureMs, entry->tzOffsetMin, titleDatePattern(windowWidth_, false));
  return QString::fromStdString(titleDetails(date, std::nullopt));
}

QString ViewerController::positionTextValue() const {
  if (ids_.empty()) return {};
  return QString::fromStdString(positionText(ids_.index(), ids_.size()));
}

// An absent or zero-sized start rectangle gives an empty one, just as cellOf does for a cell that
// cannot be found.
QRectF ViewerController::heroFrom() const {
  if (!args_.from || args_.from->width <= 0 || args_.from->height <= 0) return {};
  return {args_.from->x, args_.from->y, args_.from->width, args_.from->height};
}

QRectF ViewerController::cellOf(const QString& id) const {
  const auto rect = args_.cellOf ? args_.cellOf(id.toStdString()) : std::nullopt;
  if (!rect || rect->width <= 0 || rect->height <= 0) return {};
  return {rect->x, rect->y, rect->width, rect->height};
}

void ViewerController::setFlight(const QString& id) {
  // The destructor reads this: a viewer closed in mid-flight then sends the empty id that the view
  // could not.
  flying_ = !id.isEmpty();
  if (args_.onFlight) args_.onFlight(id.toStdString());
}

QString ViewerController::waitingTextValue() const {
  const ViewerItem item = currentItem();
  if (!item.pending()) return {};
  const auto phase = entries_ ? entries_->pendingPhaseOf(*ids_.current()) : std::nullopt;
  // Without a known phase the text for plain waiting is used.
  return QString::fromStdString(waitingText(phase.value_or(PendingPhase::waiting)));
}

QVariantList ViewerController::topButtons() const {
  return buttonList(topBarButtons(topState()));
}

QVariantList ViewerController::bottomButtons() const {
  return buttonList(bottomBarActions(currentItem()));
}

// Null for an id outside the kept window. keepPages deletes pages, so the view should ask again
// after pagesChanged rather than hold on to the pointer.
ViewerPage* ViewerController::pageFor(const QString& id) {
  auto found = pages_.find(id.toStdString());
  return found == pages_.end() ? nullptr : found->second;
}

QObject* ViewerController::videoFor(const QString& id) {
  return videoPageFor(id.toStdString());
}

// Null for a file that has a video page, and for a photo whose page has no clip. Callers use it
// both as a test and as the target.
ViewerPage* ViewerController::currentClipPage() const {
  const auto id = ids_.current();
  if (!id || videos_.contains(*id)) return nullptr;
  auto page = pages_.find(*id);
  return page != pages_.end() && page->second->hasClip() ? page->second : nullptr;
}

VideoPage* ViewerController::videoPageFor(const std::string& id) const {
  auto found = videos_.find(id);
  return found == videos_.end() ? nullptr : found->second;
}

// Keeps pages for the current file and one neighbour on each side. At index 5 of 10 files that is
// 4, 5 and 6; at index 0 it is 0 and 1. With an empty list the loop does not run, nothing is
// wanted and the remaining pages go.
void ViewerController::keepPages() {
  std::map<std::string, int> wanted;
  const int index = ids_.index();
  for (int i = std::max(0, index - 1); i <= std::min(ids_.size() - 1, index + 1); ++i)
    wanted[ids_.ids()[static_cast<size_t>(i)]] = i;
  bool changed = false;
  // A file's picture page and video page leave together, so neither map keeps an entry for a file
  // the other has let go.
  const auto drop = [&](const std::string& id) {
    if (auto page = pages_.find(id); page != pages_.end()) {
      delete page->second;
      pages_.erase(page);
    }
    if (auto video = videos_.find(id); video != videos_.end()) {
      delete video->second;
      videos_.erase(video);
    }
    changed = true;
  };
  // Collected first, because drop erases from pages_ and would break a loop running over it.
  std::vector<std::string> away;
  for (const auto& [id, page] : pages_)
    if (!wanted.contains(id)) away.push_back(id);
  for (const auto& id : away)
    drop(id);
  for (const auto& [id, position] : wanted) {
    std::optional<TimelineEntry> entry = entries_ ? entries_->entryOf(id) : std::nullopt;
    // Remembered for the time when entries_ no longer gives an entry for this id.
    if (entry) known_[id] = *entry;
    auto known = known_.find(id);
    const bool video = known != known_.end() && known->second.isVideo;
    // A page made before its entry was known is made again once it turns out to be a video.
    if (video && pages_.contains(id) && !videos_.contains(id) && services_.players) drop(id);
    // A reference into the map: a missing id gets a null slot here, which the block below fills.
    ViewerPage*& page = pages_[id];
    if (!page) {
      // A video's original is not a picture: its page shows the thumbnails as a poster.
      page = new ViewerPage(id, services_, this, video);
      // An enhancement may still be running from before the page was dropped, so the new page
      // takes over its state.
      if (enhancing_.contains(id)) page->setEnhancing(true);
      // Until its view says otherwise, a page is as large as the window on the sharpest screen.
      if (windowWidth_ > 0 && windowHeight_ > 0) {
        // Rounded up so that the picture is not a pixel short: a width of 1001 at a ratio of 1.25
        // is 1251.25, which becomes 1252.
        const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        page->setViewPixels(
            QSize(int(std::ceil(windowWidth_ * ratio)), int(std::ceil(windowHeight_ * ratio))));
      }
      // The motion button follows the current photo's clip.
      connect(page, &ViewerPage::clipChanged, this, [this, id = id] {
        if (ids_.current() == id) Q_EMIT itemChanged();
      });
      // Without a player service a video has just its poster page. videoPageFor then gives null,
      // and runVideoKey declines its keys.
      if (video && services_.players) {
        videos_[id] = new VideoPage(id, services_.fetcher, services_.actions, services_.players, this);
        videos_[id]->setOriginalDone(services_.originalDone);
      }
      changed = true;
    }
    if (known != known_.end()) {
      const auto& facts = known->second;
      // 4000 by 3000 gives a ratio of about 1.33 and a long side of 4000. A missing size gives 1.0
      // and 0. This runs for old pages too, as the facts may have arrived after the page was made.
      const bool sized = facts.width >= 1 && facts.height >= 1;
      page->setFacts(sized ? double(facts.width) / double(facts.height) : 1.0,
                     sized ? int(std::max(facts.width, facts.height)) : 0);
    }
    // Set on each kept page at every pass, so the page that was current before is told that it no
    // longer is.
    page->setCurrent(position == index);
    if (auto* videoPage = videoPageFor(id)) videoPage->setCurrent(position == index);
  }
  if (auto id = ids_.current()) {
    const std::string current = *id;
    loadName(current);
    if (info_) info_->follow(current);
  }
  // Comes after the pages are settled and whether or not they changed, since the burst depends on
  // the current id.
  updateBurst();
  if (changed) {
    // Raised before the signal, so a view that reacts at once reads the new number.
    ++pagesRevision_;
    Q_EMIT pagesChanged();
  }
}

// The common end of a move to another photo. Zoom is cleared first, and the pages are made before
// indexChanged, so the view finds them when it follows the index.
void ViewerController::moved() {
  setZoomed(false);
  if (auto id = ids_.current(); id && args_.onMoved) args_.onMoved(*id);
  keepPages();
  Q_EMIT indexChanged();
  Q_EMIT itemChanged();
}

// Takes the index the view reports. Unlike step and goTo it does not look at zoomed_; moved()
// clears the zoom afterwards.
void ViewerController::setCurrentFromView(int index) {
  if (!ids_.setIndex(index)) return;
  moved();
}

// Stops at the ends rather than wrapping: at index 0 a step of -1 gives -1 and nothing happens.
void ViewerController::step(int delta) {
  const int target = ids_.index() + delta;
  if (target < 0 || target >= ids_.size() || zoomed_) return;
  ids_.setIndex(target);
  moved();
}

void ViewerController::goTo(int position) {
  if (position < 0 || position >= ids_.size() || zoomed_) return;
  if (ids_.setIndex(position)) moved();
}

void ViewerController::toggleChrome() {
  chromeVisible_ = !chromeVisible_;
  Q_EMIT chromeVisibleChanged();
}

// Takes a file out of the list, and asks to close when it was the last. The id must not be a
// reference into ids_, since it is read again after the removal; dropGone copies its ids for that
// reason.
void ViewerController::removeId(const std::string& id) {
  const auto before = ids_.current();
  if (!ids_.remove(id)) return;
  // Losing a neighbour leaves the zoom alone; losing the photo on screen ends it.
  if (before == id) setZoomed(false);
  Q_EMIT idsChanged();
  if (ids_.empty()) {
    // Drops the last pages and clears the burst before the view is asked to close.
    keepPages();
    Q_EMIT indexChanged();
    Q_EMIT itemChanged();
    Q_EMIT closeRequested();
    return;
  }
  if (auto now = ids_.current(); now && args_.onMoved) args_.onMoved(*now);
  keepPages();
  Q_EMIT indexChanged();
  Q_EMIT itemChanged();
}

// The way back for an undone removal, used by undoHook and afterBurst. If ids_ does not take the
// id, nothing is signalled.
void ViewerController::insertId(const std::string& id, int position) {
  if (!ids_.insert(id, position)) return;
  setZoomed(false);
  Q_EMIT idsChanged();
  if (args_.onMoved) args_.onMoved(id);
  keepPages();
  Q_EMIT indexChanged();
  Q_EMIT itemChanged();
}

// Looks at the current file and its direct neighbours, not the whole list. Files further away are
// checked when they come near and entries_ changes again, or by act before it does anything to
// them.
void ViewerController::dropGone() {
  if (!entries_) return;
  const int index = ids_.index();
  // The ids are copied out first, as removeId changes the list this loop reads.
  std::vector<std::string> gone;
  for (int i = std::max(0, index - 1); i <= std::min(ids_.size() - 1, index + 1); ++i) {
    const auto& id = ids_.ids()[static_cast<size_t>(i)];
    if (entries_->isGone(id)) gone.push_back(id);
  }
  for (const auto& id : gone)
    removeId(id);
}

// Makes the undo callback for one file. The position is fixed when the action starts, while the
// file is still in the list. Called after the viewer has closed, the callback does nothing.
std::function<void()> ViewerController::undoHook(const std::string& id, int position) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, id, position] {
    if (!alive.expired()) insertId(id, position);
  };
}

// Returns whether the key was used up, not whether something ran: a key can be handled with run
// false. An empty list leaves the key to others.
bool ViewerController::handleKey(int key, int modifiers, const QString& text, bool autoRepeat) {
  if (ids_.empty()) return false;
  KeyPress press;
  press.type = autoRepeat ? KeyPress::Type::repeat : KeyPress::Type::down;
  press.key = key;
  press.keypad = modifiers & Qt::KeypadModifier;
  press.ctrl = modifiers & Qt::ControlModifier;
  press.alt = modifiers & Qt::AltModifier;
  press.shift = modifiers & Qt::ShiftModifier;
  press.text = text.toStdString();
  const auto current = ids_.current();
  ViewerKeyState state{.item = currentItem(),
                       .zoomed = zoomed_,
                       .inspectorShown = inspectorShown(),
                       .hasZoomSetter = !currentItem().video,
                       .hasClip = currentClipPage() != nullptr,
                       .hasVideoKeys = current && videoPageFor(*current) != nullptr};
  const ViewerKeyResult result = resolveViewerKey(press, state);
  if (!result.handled || !result.run) return result.handled;
  // Video keys go first. For a photo, or an action that is not a video's, this returns false and
  // the switch below decides.
  if (runVideoKey(result.action)) return true;
  using K = ViewerKeyAction;
  switch (result.action) {
    case K::command:
      // Relies on resolveViewerKey setting commandAction for this kind of result; the command
      // beside it just supplies the stars of a rating key.
      runCommand(*result.commandAction, result.command ? ratingOf(*result.command) : std::nullopt);
      break;
    case K::stepBack:
      step(-1);
      break;
    case K::stepForward:
      step(1);
      break;
    case K::goFirst:
      goTo(0);
      break;
    case K::goLast:
      goTo(ids_.size() - 1);
      break;
    case K::toggleChrome:
      toggleChrome();
      break;
    case K::toggleClip:
      // The clip is told whether the photo is unzoomed, as with the motion button.
      if (auto* page = currentClipPage()) page->toggleClip(!zoomed_);
      break;
    case K::resetZoom:
    case K::zoomOut:
      Q_EMIT zoomRequested(0);
      break;
    case K::zoomIn:
      Q_EMIT zoomRequested(1);
      break;
    case K::toggleZoom:
      Q_EMIT zoomRequested(zoomed_ ? 0 : 1);
      break;
    case K::close:
      Q_EMIT closeRequested();
      break;
    case K::closeInspector:
      // showInfo toggles, so this closes the panel only because the key is resolved with
      // inspectorShown in its state.
      showInfo();
      break;
    case K::openEditor:
      openEditor();
      break;
    default:
      break;
  }
  return true;
}

// Runs a playback action on the current file's video page. False means that there is no such page
// or that the action is not a playback one, and handleKey goes on with it.
bool ViewerController::runVideoKey(ViewerKeyAction action) {
  const auto id = ids_.current();
  VideoPage* video = id ? videoPageFor(*id) : nullptr;
  if (!video) return false;
  using K = ViewerKeyAction;
  switch (action) {
    case K::videoTogglePlay:
      video->togglePlay();
      return true;
    case K::videoMute:
      video->toggleMute();
      return true;
    case K::videoOpenElsewhere:
      video->openElsewhere();
      return true;
    case K::videoSlower:
      video->changeSpeed(-1);
      return true;
    case K::videoFaster:
      video->changeSpeed(1);
      return true;
    case K::videoSeekBack:
      video->seekBy(-kKeySeekUs);
      return true;
    case K::videoSeekForward:
      video->seekBy(kKeySeekUs);
      return true;
    case K::videoFrameBack:
      video->stepFrame(-1);
      return true;
    case K::videoFrameForward:
      video->stepFrame(1);
      return true;
    default:
      return false;
  }
}

// Gives the numbers of the commands that have an action for the current file. runMenuCommand takes
// the same numbers and checks again, because the file may have changed in between.
QList<int> ViewerController::enabledCommands() const {
  QList<int> out;
  if (ids_.empty()) return out;
  const ViewerItem item = currentItem();
  for (int command = 0; command < photoCommandCount; ++command) {
    if (viewerActionFor(static_cast<PhotoCommand>(command), item)) out.push_back(command);
  }
  return out;
}

void ViewerController::runMenuCommand(int command) {
  if (ids_.empty() || command < 0 || command >= photoCommandCount) return;
  const auto photoCommand = static_cast<PhotoCommand>(command);
  if (auto action = viewerActionFor(photoCommand, currentItem())) runCommand(*action, ratingOf(photoCommand));
}

void ViewerController::openEditor() {
  const auto id = ids_.current();
  // currentItem sets the editor feature from photoEditorOpener(), so when it is on there is an
  // opener to call.
  if (id && currentItem().features.editor) photoEditorOpener()(*id);
}

// Runs a bar button by the name that buttonList gave the view. Buttons with a flow of their own
// come first and the rest go through the command table; an unknown name does nothing.
void ViewerController::trigger(const QString& name) {
  const std::string button = name.toStdString();
  if (button == "back") {
    Q_EMIT closeRequested();
    return;
  }
  if (button == "edit") {
    openEditor();
    return;
  }
  if (button == "motion") {
    if (auto* page = currentClipPage()) page->toggleClip(!zoomed_);
    return;
  }
  // The burst's frames go oldest first, as the run was taken.
  if (button == "burstPosition" || button == "mergeBurst") {
    if (!burstFrames_) return;
    // burstFrames_ is held newest first, so it is read backwards: c, b, a becomes a, b, c.
    std::vector<std::string> frames(burstFrames_->rbegin(), burstFrames_->rend());
    if (button == "burstPosition") {
      compareBurst(std::move(frames));
    } else if (const auto top = topBarButtons(topState()); std::any_of(
                   top.begin(), top.end(), [](const BarButton& b) { return b.name == "mergeBurst"; })) {
      mergeBurst(std::move(frames), ids_.current());
    }
    return;
  }
  if (button == "archive") {
    if (!currentItem().features.archive) return;
    const std::string id = *ids_.current();
    // The scope decides: its own flag comes off, anywhere else the item is archived.
    switch (args_.scope.kind()) {
      // In setFlag the first bool picks the flag, true for hidden and false for archived, and the
      // second is its new value. So false, false takes an item out of the archive.
      case TimelineScopeKind::archived:
        setFlag(id, false, false);
        break;
      case TimelineScopeKind::hidden:
        setFlag(id, true, false);
        break;
      default:
        setFlag(id, false, true);
        break;
    }
    return;
  }
  const ViewerItem item = currentItem();
  // "trash" and "deletePermanently" share one command: viewerActionFor picks the action that suits
  // the item.
  static const std::map<std::string, PhotoCommand> commands = {
      {"favorite", PhotoCommand::favorite},
      {"rotate", PhotoCommand::rotate},
      {"info", PhotoCommand::info},
      {"addToAlbum", PhotoCommand::addToAlbum},
      {"exportCopy", PhotoCommand::exportCopy},
      {"trash", PhotoCommand::trash},
      {"restore", PhotoCommand::restore},
      {"deletePermanently", PhotoCommand::trash},
      {"removeFromQueue", PhotoCommand::removeFromQueue},
      {"enhance", PhotoCommand::enhance}};
  auto found = commands.find(button);
  if (found == commands.end()) return;
  if (auto action = viewerActionFor(found->second, item)) runCommand(*action, std::nullopt);
}

void ViewerController::runCommand(ViewerAction action, std::optional<int> stars) {
  const auto id = ids_.current();
  if (!id) return;
  // Handled before the pause below, so a video plays on while its information is opened.
  if (action == ViewerAction::infoToggle) {
    showInfo();
    return;
  }
  const std::string fileId = *id;
  // A video stops playing before another command takes it.
  if (auto* video = videoPageFor(fileId)) video->pause();
  act(action, fileId, ids_.index(), stars);
}

// Carries out one action on one file. The id is passed by value, as it must last through the
// waits. An item leaves the list only after its action has come back without an exception; a
// failure goes to the catch and the item stays.
QCoro::Task<> ViewerController::act(ViewerAction action, std::string id, int position,
                                    std::optional<int> stars) {
  // A file that left the scope meanwhile is dropped, never acted on, and the neighbour that now shows
  // is left alone.
  if (entries_ && entries_->isGone(id)) {
    removeId(id);
    co_return;
  }
  auto actions = services_.actions;
  // These actions work through other services, so they can run without services_.actions.
  const bool ownsItsPart = action == ViewerAction::removeFromQueue || action == ViewerAction::copy ||
                           action == ViewerAction::copySmaller || action == ViewerAction::copyAdjustments ||
                           action == ViewerAction::pasteAdjustments;
  if (!actions && !ownsItsPart) co_return;
  std::weak_ptr<bool> alive = alive_;
  const std::vector<std::string> ids{id};
  using A = ViewerAction;
  try {
    switch (action) {
      case A::moveToTrash: {
        // The position from before the removal goes into the undo hook, so the file can return to
        // its old place.
        auto trash = actions->trash(ids, undoHook(id, position));
        co_await std::move(trash);
        if (!alive.expired()) removeId(id);
        break;
      }
      case A::restore: {
        auto restore = actions->restore(ids, undoHook(id, position));
        co_await std::move(restore);
        if (!alive.expired()) removeId(id);
        break;
      }
      case A::deletePermanently: {
        // This step just asks. The view shows the question and, on a yes, calls confirmDelete,
        // which does the deleting. The question for a single file stands in when no service
        // supplies a better one.
        auto question = trash::permanentDeleteQuestion(1, 0, 0);
        if (services_.deleteQuestion) {
          auto asked = services_.deleteQuestion(ids);
          question = co_await std::move(asked);
          if (alive.expired()) co_return;
        }
        Q_EMIT confirmDeleteRequested(QString::fromStdString(id), QString::fromStdString(question.title),
                                      QString::fromStdString(question.text));
        break;
      }
      case A::removeFromQueue: {
        if (!services_.pending) break;
        auto remove = services_.pending->removeFromQueue(this, ids);
        const int removed = co_await std::move(remove);
        // A count of 0 means that nothing was taken out of the queue, so the file stays in the
        // list.
        if (removed > 0 && !alive.expired()) removeId(id);
        break;
      }
      case A::favorite: {
        const auto entry = entries_ ? entries_->entryOf(id) : std::nullopt;
        // The new value is the opposite of the present one, so without a live entry there is
        // nothing to turn around. The remembered entry is not used, as it may be out of date.
        if (!entry) break;
        auto favorite = actions->setFavorite(ids, !entry->favorite);
        co_await std::move(favorite);
        break;
      }
      case A::rate: {
        // Zero stars and no value both go on as "no rating": 3 stays 3, 0 becomes empty.
        auto rate = actions->setRating(ids, stars && *stars > 0 ? stars : std::nullopt);
        co_await std::move(rate);
        break;
      }
      case A::addToAlbum: {
        auto add = actions->addToAlbum(this, ids);
        co_await std::move(add);
        break;
      }
      case A::exportCopy: {
        auto save = actions->exportFiles(this, ids);
        co_await std::move(save);
        break;
      }
      case A::setDate: {
        auto date = actions->setDate(this, ids);
        co_await std::move(date);
        break;
      }
      case A::editDetails: {
        auto details = actions->editDetails(this, ids);
        co_await std::move(details);
        break;
      }
      case A::rotate: {
        auto rotate = actions->rotate(ids, 1);
        co_await std::move(rotate);
        break;
      }
      case A::enhance:
        // Not awaited: enhance keeps its own state and handles its own errors.
        enhance(id);
        break;
      case A::copy:
      case A::copySmaller: {
        if (!services_.copies) break;
        const bool hidden = args_.scope.kind() == TimelineScopeKind::hidden;
        auto copy = services_.copies->copyFiles(this, ids, hidden, action == A::copySmaller);
        co_await std::move(copy);
        break;
      }
      case A::copyAdjustments:
        if (services_.looks) co_await services_.looks->copy(id);
        break;
      case A::pasteAdjustments:
        if (services_.looks) co_await services_.looks->paste(ids);
        break;
      default:
        break;
    }
  } catch (...) {
    // The actions report their own failures.
  }
}

// Sets or clears the hidden or the archived flag and then takes the file off the list. The
// position is read before the change because undoHook needs the old place. An id no longer in the
// list is left alone.
QCoro::Task<> ViewerController::setFlag(std::string id, bool hiddenFlag, bool value) {
  auto archive = services_.archive;
  const int position = ids_.positionOf(id);
  if (!archive || position < 0) co_return;
  if (entries_ && entries_->isGone(id)) {
    removeId(id);
    co_return;
  }
  std::weak_ptr<bool> alive = alive_;
  const std::vector<std::string> ids{id};
  try {
    if (hiddenFlag) {
      auto change = archive->setHidden(ids, value, undoHook(id, position));
      co_await std::move(change);
    } else {
      auto change = archive->setArchived(ids, value, undoHook(id, position));
      co_await std::move(change);
    }
  } catch (...) {
    // The archive reports its own failures; the item stays.
    co_return;
  }
  // Either way the item leaves the scope shown.
  if (!alive.expired()) removeId(id);
}

void ViewerController::pauseVideoOf(const std::string& id) {
  if (auto* video = videoPageFor(id)) video->pause();
}

// Runs an action on a given file, which need not be the current one: the menu may still stand for
// a photo the viewer has left. An id not in the list is ignored.
void ViewerController::runOn(const std::string& id, ViewerAction action) {
  const int position = ids_.positionOf(id);
  if (position < 0) return;
  // A video stops playing before another command takes it.
  pauseVideoOf(id);
  if (action == ViewerAction::enhance) {
    enhance(id);
    return;
  }
  act(action, id, position, std::nullopt);
}

// Works out the current file's burst anew, after each pass of keepPages and when the runs or the
// setting change. With stacking off, frames stays empty and an earlier burst is cleared.
void ViewerController::updateBurst() {
  std::optional<std::vector<std::string>> frames;
  std::vector<std::string> merged;
  const auto id = ids_.current();
  const auto& bursts = services_.bursts;
  if (id && bursts && showsBursts(args_.scope, bursts->stacking())) frames = bursts->framesOf(*id);
  if (frames) {
    for (const auto& frame : *frames)
      if (bursts->isMerged(frame)) merged.push_back(frame);
  }
  // Stepping between two frames of one run usually gives the same lists, and returning here spares
  // the view a needless rebuild.
  if (frames == burstFrames_ && merged == burstMerged_) return;
  burstFrames_ = std::move(frames);
  burstMerged_ = std::move(merged);
  // The panel is updated before the signals, so whoever reacts to them finds both in step.
  if (info_) info_->setBurst(burstFrames_, burstMerged_, services_.merger);
  Q_EMIT burstChanged();
  Q_EMIT itemChanged();
}

QStringList ViewerController::burstFramesList() const {
  QStringList out;
  if (burstFrames_)
    for (const auto& id : *burstFrames_)
      out.push_back(QString::fromStdString(id));
  return out;
}

QStringList ViewerController::burstMergedList() const {
  QStringList out;
  for (const auto& id : burstMerged_)
    out.push_back(QString::fromStdString(id));
  return out;
}

// Hands the frames to the burst screen. Its callback reports what was trashed and kept and gets
// back a function that undoes the change here; if the viewer has closed by then, that function is
// empty.
void ViewerController::compareBurst(std::vector<std::string> frames) {
  if (frames.size() < 2 || !burstOpener()) return;
  std::weak_ptr<bool> alive = alive_;
  burstOpener()(std::move(frames), false,
                [this, alive](const std::vector<std::string>& trashed, const std::string& kept) {
                  return alive.expired() ? std::function<void()>() : afterBurst(trashed, kept);
                });
}

std::function<void()> ViewerController::afterBurst(const std::vector<std::string>& trashed,
                                                   const std::string& kept) {
  // Positions before any leaves: put back in rising order, each lands where it was.
  std::vector<std::pair<int, std::string>> noted;
  for (const auto& id : trashed)
    if (const int at = ids_.positionOf(id); at >= 0) noted.emplace_back(at, id);
  // From a, b, c, d, e with b and d trashed, the notes are (1, b) and (3, d), which leaves a, c,
  // e. Putting b back at 1 and then d at 3 restores the list. In falling order, d at 3 would land
  // behind e.
  std::sort(noted.begin(), noted.end());
  for (const auto& [at, id] : noted)
    removeId(id);
  if (const int at = ids_.positionOf(kept); at >= 0 && at != ids_.index()) {
    // goTo refuses to move while zoomed, so the zoom has to go first.
    setZoomed(false);
    goTo(at);
  }
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, noted] {
    if (alive.expired()) return;
    for (const auto& [at, id] : noted)
      insertId(id, at);
  };
}

void ViewerController::mergeBurst(std::vector<std::string> frames, std::optional<std::string> reference) {
  if (frames.size() < 2 || !services_.merger) return;
  services_.merger->merge(std::move(frames), std::move(reference));
}

// Builds the menu's callbacks for the file it is opened on. They capture the id, so a choice made
// after the viewer has moved still concerns that file. A callback left empty marks something this
// item does not offer.
PhotoMenuHandlers ViewerController::menuHandlers(const std::string& id) {
  PhotoMenuHandlers h;
  if (burstFrames_) {
    h.burstFrames = std::vector<std::string>(burstFrames_->rbegin(), burstFrames_->rend());
    h.onCompareFrames = [this](std::vector<std::string> frames) { compareBurst(std::move(frames)); };
    if (services_.merger) {
      h.onMergeFrames = [this](std::vector<std::string> frames, std::optional<std::string> reference) {
        mergeBurst(std::move(frames), std::move(reference));
      };
    }
  }
  h.beforeHandoff = [this, id] { pauseVideoOf(id); };
  if (currentItem().features.info) h.onInfo = [this] { showInfo(); };
  if (auto* page = currentClipPage()) {
    h.onPlayClip = [this, id] {
      // The page is looked up again rather than captured, since keepPages may have deleted it
      // while the menu was open. The clip plays only if its photo is still the current one.
      auto* clip = currentClipPage();
      if (clip && ids_.current() == id) clip->toggleClip(!zoomed_);
    };
    h.clipLabel = page->clipLabel().toStdString();
  }
  // Its own flows, on the one item the menu stands for.
  h.onTrash = [this, id](std::vector<std::string>) { runOn(id, ViewerAction::moveToTrash); };
  h.onRestore = [this, id](std::vector<std::string>) { runOn(id, ViewerAction::restore); };
  h.onDeleteForever = [this, id](std::vector<std::string>) { runOn(id, ViewerAction::deletePermanently); };
  h.onRemoveFromQueue = [this, id](std::vector<std::string>) { runOn(id, ViewerAction::removeFromQueue); };
  if (currentItem().features.archive) {
    h.onSetHidden = [this, id](std::vector<std::string>, bool hidden) { setFlag(id, true, hidden); };
    h.onSetArchived = [this, id](std::vector<std::string>, bool archived) { setFlag(id, false, archived); };
  }
  return h;
}

void ViewerController::showMenu(QPointF globalPosition) {
  const auto id = ids_.current();
  if (!id || !menu_ || !currentItem().features.menu) return;
  menu_->open({*id}, globalPosition, menuHandlers(*id), true, true);
}

void ViewerController::secondaryPressed(QPointF globalPosition) {
  secondaryClick_.press({globalPosition.x(), globalPosition.y()});
}

void ViewerController::secondaryReleased(QPointF globalPosition) {
  // The menu opens on release, and only if secondaryClick_ accepts press and release as one click
  // and returns a point.
  if (auto at = secondaryClick_.release({globalPosition.x(), globalPosition.y()})) showMenu({at->x, at->y});
}

void ViewerController::secondaryCancelled() {
  secondaryClick_.cancel();
}

// Finds the other places that show a file. None gives a message, one is opened directly, and
// several are kept for a sheet in which the user chooses.
QCoro::Task<> ViewerController::showIn(std::string id) {
  auto sources = services_.infoSources;
  if (!sources) co_return;
  std::weak_ptr<bool> alive = alive_;
  std::vector<PhotoPlace> found;
  try {
    auto read = sources->placesOf(id);
    found = co_await std::move(read);
  } catch (...) {
    // A failed lookup counts as no places and ends in the same message.
    found.clear();
  }
  if (alive.expired()) co_return;
  found = placesSeenFrom(std::move(found), args_.scope);
  if (found.empty()) {
    showToast("Nowhere else shows this one.");
    co_return;
  }
  if (found.size() == 1) {
    sources->showInPlace(id, found.front());
    co_return;
  }
  // The id is kept with its places, because the current photo may have changed by the time the
  // user chooses.
  showInId_ = id;
  showInPlaces_ = std::move(found);
  Q_EMIT showInPlacesChanged();
  Q_EMIT showInSheetRequested();
}

// The rows keep the order of showInPlaces_, since chooseShowInPlace takes a row's index back.
QVariantList ViewerController::showInPlaces() const {
  const LocaleDayTexts texts;
  QVariantList out;
  for (const auto& place : showInPlaces_) {
    const PlaceTile tile = placeTileOf(place, [&texts](const CivilDate& day) { return texts.longDay(day); });
    const char* icon = tile.icon == PlaceTile::Icon::photoLibrary ? "photo_library"
                       : tile.icon == PlaceTile::Icon::calendar   ? "calendar_today"
                                                                  : "photo_album";
    out.push_back(QVariantMap{{"icon", QString::fromLatin1(icon)},
                              {"title", QString::fromStdString(tile.title)},
                              {"subtitle", QString::fromStdString(tile.subtitle)}});
  }
  return out;
}

void ViewerController::chooseShowInPlace(int index) {
  if (index < 0 || index >= static_cast<int>(showInPlaces_.size()) || !services_.infoSources) return;
  // Works on copies, so the call does not hang on members that a later showIn replaces.
  const PhotoPlace place = showInPlaces_[static_cast<size_t>(index)];
  const std::string id = showInId_;
  services_.infoSources->showInPlace(id, place);
}

QCoro::Task<> ViewerController::enhance(std::string id) {
  auto enhancer = services_.enhancer;
  // A file already being enhanced is skipped, so a second press cannot toggle it back midway.
  // Other files may run at the same time.
  if (!enhancer || enhancing_.contains(id)) co_return;
  std::weak_ptr<bool> alive = alive_;
  enhancing_.insert(id);
  if (auto page = pages_.find(id); page != pages_.end() && page->second) page->second->setEnhancing(true);
  Q_EMIT itemChanged();
  try {
    auto toggle = enhancer->toggle(id);
    co_await std::move(toggle);
  } catch (...) {
    // The enhancer reports its own failures.
  }
  if (alive.expired()) co_return;
  enhancing_.erase(id);
  // Looked up again after the wait, as the page may have been dropped or rebuilt meanwhile. A
  // failure comes here too, so the busy mark is cleared either way.
  if (auto page = pages_.find(id); page != pages_.end() && page->second) page->second->setEnhancing(false);
  Q_EMIT itemChanged();
}

// The view's yes to confirmDeleteRequested.
void ViewerController::confirmDelete(const QString& id) {
  const std::string fileId = id.toStdString();
  deleteForGood(fileId);
}

// Checks the file again, because it may have left the list or the scope while the question was
// open. No undo hook goes along, unlike with the trash, and after a failure the item stays.
QCoro::Task<> ViewerController::deleteForGood(std::string id) {
  if (ids_.positionOf(id) < 0 || !services_.actions) co_return;
  if (entries_ && entries_->isGone(id)) {
    removeId(id);
    co_return;
  }
  std::weak_ptr<bool> alive = alive_;
  try {
    auto remove = services_.actions->deletePermanently({id});
    co_await std::move(remove);
  } catch (...) {
    co_return;
  }
  if (!alive.expired()) removeId(id);
}

}  // namespace ombrel::viewer
