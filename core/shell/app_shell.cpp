/*
 * Turns the router's state into values and lists the QML views bind to, and turns choices, keys
 * and drops into router and service calls. A method asks the router to move; the router's change
 * signal then makes readLocation refresh the location and the memory of each branch's last place,
 * which later choices decide by. Router, session and services are held by reference and must
 * outlive the controller. One slot shared by the process names the shell that answers the route
 * keys.
 */
#include "core/shell/app_shell.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>
#include <cctype>
#include <memory>

#include "core/router/location.h"
#include "core/shell/page_motion.h"
#include "core/shell/shell_rules.h"
#include "core/ui/focus_queries.h"
#include "core/ui/search_focus.h"
#include "core/ui/shell_shortcuts.h"

namespace ombrel {
namespace {

ShellController* handlerSlot = nullptr;

QVariant argValue(const ScreenArg& arg) {
  if (const auto* flag = std::get_if<bool>(&arg)) return *flag;
  if (const auto* number = std::get_if<int64_t>(&arg)) return QVariant::fromValue<qlonglong>(*number);
  return QString::fromStdString(std::get<std::string>(arg));
}

}  // namespace

void ShellBottomSlot::setComponent(QQmlComponent* component) {
  if (component_ == component) return;
  component_ = component;
  Q_EMIT componentChanged();
}

// Drops a trailing "Screen", then puts a space before each later capital and lowers it. Capitals
// count one by one, so "PDFScreen" gives "P d f".
std::string screenTitle(const std::string& screenName) {
  std::string name = screenName;
  if (name.ends_with("Screen")) name.resize(name.size() - 6);
  std::string title;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i > 0 && std::isupper(static_cast<unsigned char>(c))) {
      title.push_back(' ');
      title.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      title.push_back(c);
    }
  }
  return title;
}

// Flattens a page into the map the views read. For "/album/a%20b?x=1" the location stays whole,
// while the tag is the decoded path "/album/a b", or the raw path when decoding fails.
// pushWithContainer arms under a tag built the same way, so the two must change together.
QVariantMap pageDescriptor(const RouterPage& page) {
  QVariantMap args;
  for (const auto& [name, value] : page.screen.args)
    args.insert(QString::fromStdString(name), argValue(value));
  const std::string path = page.location.substr(0, page.location.find('?'));
  const std::string title =
      args.contains("title") ? args.value("title").toString().toStdString() : screenTitle(page.screen.name);
  return {{"key", QString::fromStdString(page.state.pageKey)},
          {"screen", QString::fromStdString(page.screen.name)},
          {"args", args},
          {"location", QString::fromStdString(page.location)},
          {"tag", QString::fromStdString(percentDecode(path).value_or(path))},
          {"kind", page.kind == PageKind::Fade ? QStringLiteral("fade") : QStringLiteral("app")},
          {"title", QString::fromStdString(title)},
          {"hasExtra", page.state.extra.has_value()}};
}

ShellController::ShellController(Router& router, ShellSession& session, ShellServices& services,
                                 QObject* parent)
    : QObject(parent),
      router_(router),
      session_(session),
      services_(services),
      bottomSlot_(new ShellBottomSlot(this)) {
  handlerSlot = this;
  connect(&router_, &Router::changed, this, [this] {
    // The location is refreshed before pagesChanged goes out, so a view reacting to that signal
    // already finds the new value.
    readLocation();
    Q_EMIT pagesChanged();
  });
  connect(&services_, &ShellServices::attentionChanged, this, &ShellController::attentionChanged);
  // The router may hold pages already, and no change signal would report them.
  readLocation();
}

ShellController::~ShellController() {
  // A newer shell may have taken the slot.
  if (handlerSlot == this) handlerSlot = nullptr;
}

ShellController* ShellController::routeKeyHandler() {
  return handlerSlot;
}

void ShellController::readLocation() {
  if (!router_.hasShell()) return;
  const size_t branch = router_.currentBranch();
  const auto& stack = router_.branchStack(branch);
  if (stack.empty()) return;
  const std::string location = stack.back().state.matchedLocation;
  // Written before the comparison, so a branch is remembered even when its location equals the one
  // read last.
  lastLocations_[branch] = location;
  if (location == location_) return;
  location_ = location;
  Q_EMIT locationChanged();
}

bool ShellController::showsUploadBar() const {
  return ombrel::showsUploadBar(location_);
}

bool ShellController::showsRestoreBar() const {
  return ombrel::showsRestoreBar(location_);
}

int ShellController::selectedIndex() const {
  return static_cast<int>(destinationIndexFor(location_));
}

bool ShellController::covered() const {
  const auto& root = router_.rootStack();
  return !root.empty() && !root.back().shell;
}

QVariantList ShellController::rootPages() const {
  QVariantList pages;
  for (const RootEntry& entry : router_.rootStack()) {
    if (entry.shell) {
      pages.append(QVariantMap{{"key", QStringLiteral("shell")}, {"shell", true}});
    } else {
      pages.append(pageDescriptor(entry.page));
    }
  }
  return pages;
}

QVariantList ShellController::branchPages() const {
  QVariantList branches;
  for (size_t i = 0; i < router_.branchCount(); ++i) {
    QVariantList stack;
    for (const RouterPage& page : router_.branchStack(i))
      stack.append(pageDescriptor(page));
    branches.append(QVariant(stack));
  }
  return branches;
}

QVariantList ShellController::destinations() const {
  QVariantList list;
  for (const auto& destination : shellDestinations())
    list.append(QVariantMap{{"label", QString::fromStdString(destination.label)},
                            {"location", QString::fromStdString(destination.location)}});
  return list;
}

void ShellController::go(const QString& location) {
  router_.go(location.toStdString());
}

void ShellController::push(const QString& location) {
  router_.push(location.toStdString());
}

void ShellController::pushWithContainer(const QString& location) {
  const std::string text = location.toStdString();
  const std::string path = text.substr(0, text.find('?'));
  // Armed before the push, so the tile is already waiting when the page arrives. Without a tile
  // that shows, the page is pushed all the same.
  PageMotion::instance().arm(QString::fromStdString(percentDecode(path).value_or(path)));
  router_.push(text);
}

bool ShellController::pop() {
  return router_.pop();
}

// Returns a branch to its last place, or to its home when none is remembered. The destination
// index doubles as the router's branch index, so both must keep the same order. An index out of
// range does nothing.
void ShellController::openBranch(int index) {
  const auto& destinations = shellDestinations();
  if (index < 0 || static_cast<size_t>(index) >= destinations.size()) return;
  const size_t branch = static_cast<size_t>(index);
  const std::string& home = destinations[branch].location;
  const auto last = lastLocations_.find(branch);
  const std::string target = last == lastLocations_.end() ? home : last->second;
  // A branch may have been left on a page that belongs to another destination; reopening it there
  // would select the wrong one, so it starts at its home.
  if (destinationIndexFor(target) != branch) return router_.go(home);
  const bool onScreen = router_.hasShell() && router_.currentBranch() == branch;
  if (!onScreen) {
    // A review that went idle has nothing to show: its branch opens on the cleanup page.
    if (const auto review = cleanupReviewOf(target); review && !services_.cleanupReviewLive(*review))
      return router_.go("/settings/cleanup");
  }
  // A branch in plain view needs no move; one covered by a root page still goes through goBranch.
  if (onScreen && !covered()) return;
  router_.goBranch(branch);
}

void ShellController::select(int index) {
  const auto& destinations = shellDestinations();
  if (index < 0 || static_cast<size_t>(index) >= destinations.size()) return;
  // Choosing the selected destination again leads to its first page; choosing another returns to
  // that branch's last place.
  if (static_cast<size_t>(index) == destinationIndexFor(location_))
    return router_.go(destinations[static_cast<size_t>(index)].location);
  openBranch(index);
}

void ShellController::goFromSidebar(const QString& location) {
  const std::string path = location.toStdString();
  const auto& destinations = shellDestinations();
  for (size_t i = 0; i < destinations.size(); ++i) {
    // A path equal to a destination's home acts like choosing that destination. "/albums" is
    // excepted, because select could reopen an album instead of the list.
    if (destinations[i].location == path && path != "/albums") return select(static_cast<int>(i));
  }
  router_.go(path);
}

// Chooses between the branch's last place and the path itself. With "/album/7" remembered,
// "/albums" reopens that album; with a place outside the albums it goes to the list. "/calendar"
// and "/files" reopen the branch only when it was last on exactly that path.
void ShellController::goByShortcut(const QString& pathText) {
  const std::string path = pathText.toStdString();
  const size_t index = destinationIndexFor(path);
  const auto found = lastLocations_.find(index);
  const std::string last =
      found == lastLocations_.end() ? shellDestinations()[index].location : found->second;
  if (path == "/albums") {
    if (last == "/albums" || last.starts_with("/album/")) return openBranch(static_cast<int>(index));
    return router_.go(path);
  }
  if (path == "/calendar" || path == "/files") {
    if (last == path) return openBranch(static_cast<int>(index));
    return router_.go(path);
  }
  openBranch(static_cast<int>(index));
}

// Runs the callback once, after two frames have been presented. The first swap may belong to a
// frame prepared before the caller's change, so the second is awaited.
void ShellController::afterTwoFrames(std::function<void()> then) {
  QQuickWindow* window = keyItem_ ? keyItem_->window() : nullptr;
  // A hidden window presents no frames to wait for, so two passes through the event loop stand in
  // for them.
  if (!window || !window->isVisible()) {
    QTimer::singleShot(0, this, [this, then] { QTimer::singleShot(0, this, then); });
    return;
  }
  auto frames = std::make_shared<int>(0);
  // Shared because the lambda is built before connect returns the handle, yet must find it when a
  // frame arrives.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(window, &QQuickWindow::frameSwapped, this, [window, frames, connection, then] {
    if (++*frames == 1) {
      window->update();
      return;
    }
    // Disconnecting first keeps later frames from running the callback again.
    QObject::disconnect(*connection);
    then();
  });
  // An idle window may draw nothing by itself, so a frame is requested.
  window->update();
}

void ShellController::focusSearch() {
  if (location_ == "/search" && router_.hasShell() && !covered()) return SearchFocus::instance().request();
  openBranch(2);
  // The search page must be built and shown before it can take the focus.
  afterTwoFrames([] { SearchFocus::instance().request(); });
}

// The result tells whether shellKeyFor claimed the key, not whether the action had an effect:
// lockByHand may refuse, and its answer is not passed on.
bool ShellController::handleRouteKey(int key, int modifiers, const QString& text, bool typing) {
  const ShellKeyResult result = shellKeyFor(keyPressOf(key, modifiers, false, false, text), typing);
  switch (result.action) {
    case ShellKeyAction::none:
      break;
    case ShellKeyAction::goShortcut:
      goByShortcut(QString::fromStdString(result.path));
      break;
    case ShellKeyAction::focusSearch:
      focusSearch();
      break;
    case ShellKeyAction::openSettings:
      openBranch(3);
      break;
    case ShellKeyAction::lockNow:
      lockByHand(session_);
      break;
    case ShellKeyAction::syncNow:
      services_.requestSync();
      break;
  }
  return result.handled;
}

bool ShellController::handleShellKey(int key, int modifiers, const QString& text, bool typing,
                                     double windowWidth, double windowHeight) {
  if (isSidebarToggle(keyPressOf(key, modifiers, false, false, text))) {
    // In a window too small for the sidebar the toggle key stays unhandled and is not tried as a
    // route key.
    if (!shellFrameFor(windowWidth, windowHeight).fitsSidebar) return false;
    Q_EMIT toggleSidebarRequested();
    return true;
  }
  return handleRouteKey(key, modifiers, text, typing);
}

bool ShellController::shellKeyPressed(QQuickItem* item, int key, int modifiers, const QString& text) {
  QQuickWindow* window = item ? item->window() : nullptr;
  if (!window) return false;
  return handleShellKey(key, modifiers, text, isTyping(window->activeFocusItem()), window->width(),
                        window->height());
}

QVariantMap ShellController::frameFor(double width, double height) const {
  const ShellFrame frame = shellFrameFor(width, height);
  return {{"wide", frame.wide}, {"fitsSidebar", frame.fitsSidebar}, {"railScrolls", frame.railScrolls}};
}

void ShellController::dropOnLibrary(const QVariantList& fileIds) {
  QList<QString> ids;
  for (const QVariant& id : fileIds)
    ids.append(id.toString());
  if (!ids.isEmpty()) services_.addToAlbum(ids);
}

void ShellController::attachShortcuts(AppShortcuts* shortcuts, QQuickItem* item) {
  // Kept even without a shortcut layer, since afterTwoFrames finds its window through this item.
  keyItem_ = item;
  if (!shortcuts) return;
  connect(shortcuts, &AppShortcuts::shellKey, this,
          [this](int key, int modifiers, const QString& text, bool* handled) {
            // An older shell stays connected but leaves the answer untouched, so the slot's holder
            // alone decides it.
            if (handlerSlot != this) return;
            QQuickWindow* window = keyItem_ ? keyItem_->window() : nullptr;
            const bool typing = window && isTyping(window->activeFocusItem());
            *handled = handleRouteKey(key, modifiers, text, typing);
          });
}

QObject* ShellController::bottomSlotOf(QQuickItem* item) const {
  for (QQuickItem* at = item; at; at = at->parentItem()) {
    const QVariant slot = at->property("shellBottomSlot");
    if (auto* object = slot.value<QObject*>()) return object;
  }
  return nullptr;
}

// Without an app lock nothing changes. Otherwise the mark is set first, so it is in place when the
// lock runs.
bool lockByHand(ShellSession& session) {
  if (!session.appLockEnabled()) return false;
  session.markLockedByHand();
  session.lockKeepingStoredKey();
  return true;
}

// Once there is state, an error no longer takes the splash. An error during a plain load stays
// hidden, while a retry keeps the failure on screen although loading is true.
bool splashShowsFailure(bool hasState, bool hasError, bool loading, bool retrying) {
  return !hasState && hasError && (!loading || retrying);
}

// One negative count, meaning it could not be read, replaces both numbers with the general
// warning. Otherwise a zero count is left out: 2 and 1 give "2 changes and 1 upload have", 1 and 0
// give "1 change has".
std::string unsentWorkText(int64_t operations, int64_t uploads) {
  const std::string after = " Forgetting this device deletes them, and no other device has them.";
  if (operations < 0 || uploads < 0) {
    return "The local index may hold changes and uploads that have not reached the storage yet. It cannot be "
           "read while the library is not open, so they cannot be counted." +
           after;
  }
  auto counted = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string what;
  if (operations > 0) what = counted(operations, "change", "changes");
  if (uploads > 0) what += (what.empty() ? "" : " and ") + counted(uploads, "upload", "uploads");
  return what + (operations + uploads == 1 ? " has" : " have") + " not reached the storage yet." + after;
}

}  // namespace ombrel
