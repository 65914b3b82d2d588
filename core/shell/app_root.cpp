/*
 * Ties the session, the library services and the router to the objects QML binds to.
 * AppRoot::install() reads these from a provider container, builds the shell, splash and sidebar
 * on top of them and announces the result with installedChanged; uninstall() takes it down in
 * reverse dependency order. The sidebar reaches the shell, services and settings through callbacks
 * holding raw pointers, so it must be destroyed before them. SplashModel keeps no state of its own
 * but passes the session's state on and sends the user's choices back.
 */
#include "core/shell/app_root.h"

#include <QJSEngine>
#include <QPointer>

#include "core/settings/app_settings.h"
#include "core/ui/search_focus.h"
#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "core_base/src/clock.h"

namespace ombrel {

SplashModel::SplashModel(ShellSession& session, QObject* parent) : QObject(parent), session_(session) {
  // One signal serves as the notifier for every property, so any change in the session makes QML
  // read them all again.
  connect(&session_, &RouterInputs::changed, this, &SplashModel::changed);
}

bool SplashModel::failed() const {
  return splashShowsFailure(session_.session().has_value(), session_.hasError(), session_.loading(),
                            session_.retrying());
}

QString SplashModel::errorText() const {
  return QString::fromStdString(session_.errorText().value_or(std::string()));
}

QString SplashModel::keyringTrouble() const {
  if (!failed()) return {};
  switch (session_.startFailure()) {
    case StartFailure::keyringLocked:
      return QStringLiteral("locked");
    case StartFailure::keyringMissing:
      return QStringLiteral("missing");
    case StartFailure::other:
      break;
  }
  return {};
}

bool SplashModel::unlockingKeyring() const {
  return session_.unlockingKeyring();
}

void SplashModel::unlockKeyring() {
  session_.unlockKeyring();
}

void SplashModel::tryAgain() {
  session_.retry();
}

// The first of two steps. If the session reports unsent work, signOut() emits discardAsked, and
// only the user's consent leads to forgetDiscarding().
void SplashModel::forgetDevice() {
  signOut(false);
}

void SplashModel::forgetDiscarding() {
  signOut(true);
}

void SplashModel::signOut(bool discardUnsent) {
  // The answer may arrive after the splash is gone, so the callback holds a guarded pointer that
  // turns null. The question is then dropped, while a failure is still shown because the toast
  // does not need this object.
  QPointer<SplashModel> self(this);
  session_.signOut(discardUnsent, [self](SignOutOutcome outcome) {
    if (outcome.unsent) {
      if (self) {
        Q_EMIT self->discardAsked(
            QString::fromUtf8(kUnsentWorkTitle),
            QString::fromStdString(unsentWorkText(outcome.unsent->first, outcome.unsent->second)));
      }
    } else if (outcome.failure) {
      // The splash is usually gone by now (the session is NeedsSetup): the window's toast says it.
      showToast(*outcome.failure, std::nullopt, ToastKind::error);
    }
  });
}

const Provider<std::shared_ptr<ShellSession>> shellSessionProvider(
    "shellSessionProvider",
    [](Ref&) -> std::shared_ptr<ShellSession> { return std::make_shared<UnwiredSession>(); }, Lifetime::keep);

const Provider<std::shared_ptr<ShellServices>> shellServicesProvider(
    "shellServicesProvider", [](Ref&) { return std::make_shared<ShellServices>(); }, Lifetime::keep);

const Provider<std::shared_ptr<Router>> routerProvider(
    "routerProvider",
    [](Ref& ref) {
      std::shared_ptr<ShellSession> session = ref.read(shellSessionProvider);
      // The router reads the session for its redirect; it keeps it alive as long as itself.
      auto* router = new Router(buildRouteTable(), *session, SystemClock::instance());
      // The deleter owns a share of the session and lets go of it only after running, so the
      // router is destroyed while the session still exists.
      return std::shared_ptr<Router>(router, [session](Router* r) { delete r; });
    },
    Lifetime::keep);

AppRoot& AppRoot::instance() {
  // Allocated once and never deleted, so it is not torn down among other statics at exit.
  static AppRoot* root = new AppRoot();
  return *root;
}

AppRoot* AppRoot::create(QQmlEngine*, QJSEngine*) {
  // Without this the QML engine could take ownership and delete an object that C++ code still uses
  // through instance().
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

void AppRoot::install(ProviderContainer& container) {
  // Installing again first takes down the previous set; on a first install this does nothing.
  uninstall();
  session_ = container.read(shellSessionProvider);
  services_ = container.read(shellServicesProvider);
  router_ = container.read(routerProvider);
  shell_ = std::make_unique<ShellController>(*router_, *session_, *services_);
  splash_ = std::make_unique<SplashModel>(*session_);
  // makeSidebar() copies this pointer and those of the shell and services into its callbacks, so
  // all three must be set before it runs.
  container_ = &container;
  makeSidebar();
  // Outcomes of undo and redo reach the person as toasts of this window.
  UndoStack::instance().setReporter([](const UndoToast& toast) {
    std::optional<ToastAction> action;
    // A button appears only when the undo step brings both a label and something to run.
    if (toast.actionLabel && toast.action) action = ToastAction{*toast.actionLabel, toast.action};
    std::optional<int64_t> stay;
    if (toast.stay) stay = toast.stay->count();
    showToast(toast.message, std::move(action), toast.failed ? ToastKind::error : ToastKind::info, stay);
  });
  Q_EMIT installedChanged();
}

void AppRoot::uninstall() {
  // shell_ doubles as the mark of being installed, which makes a second call harmless.
  if (!shell_) return;
  UndoStack::instance().setReporter(nullptr);
  settingsWatch_.close();
  // Moving the objects into locals makes the getters return null while the signal runs, yet the
  // objects still live as QML lets go of its bindings. After that the sidebar goes first, then the
  // shell and splash, and last the router, services and session they refer to.
  auto sidebar = std::move(sidebar_);
  auto shell = std::move(shell_);
  auto splash = std::move(splash_);
  Q_EMIT installedChanged();
  sidebar.reset();
  container_ = nullptr;
  shell.reset();
  splash.reset();
  router_.reset();
  services_.reset();
  session_.reset();
}

void AppRoot::setSidebarAlbums(SidebarAlbumSource* albums) {
  if (albums == sidebarAlbums_) return;
  sidebarAlbums_ = albums;
  // Before installation the source is only remembered, and install() hands it to the first
  // sidebar. Afterwards the sidebar is rebuilt, since it receives its albums at construction.
  if (!shell_) return;
  makeSidebar();
  Q_EMIT installedChanged();
}

void AppRoot::makeSidebar() {
  // The old subscription calls the old sidebar through a raw pointer, so it is closed before that
  // sidebar is destroyed.
  settingsWatch_.close();
  sidebar_.reset();
  ProviderContainer* container = container_;
  ShellController* shell = shell_.get();
  ShellServices* services = services_.get();
  SidebarController::Seams seams;
  seams.go = [shell](const std::string& location) { shell->goFromSidebar(QString::fromStdString(location)); };
  seams.search = [shell] { shell->focusSearch(); };
  // Settings still loading and a provider that throws look the same to the sidebar: nullopt.
  seams.settings = [container]() -> std::optional<SidebarSettings> {
    try {
      const auto value = container->read(appSettingsProvider);
      if (!value.value()) return std::nullopt;
      return SidebarSettings{value.value()->sidebarOpen, value.value()->sidebarWidth};
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  seams.writeSettings = [container](bool open, std::optional<double> width) -> QCoro::Task<> {
    // Goes through the notifier's queue, so a width dragged in the sidebar is clamped and saved in
    // turn with other changes.
    return container->notifier(appSettingsProvider).setSidebar(open, width);
  };
  seams.attention = [services](const std::string& source) { return services->attention(source); };
  sidebar_ = std::make_unique<SidebarController>(std::move(seams), sidebarAlbums_.data());
  SidebarController* sidebar = sidebar_.get();
  // The signal connected next reports only later moves, so the current location is passed once by
  // hand.
  sidebar->setLocation(shell->location());
  // Naming the sidebar as context ends the connection when it is destroyed, so the captured
  // pointer is not used after that.
  QObject::connect(shell, &ShellController::locationChanged, sidebar,
                   [shell, sidebar] { sidebar->setLocation(shell->location()); });
  QObject::connect(services, &ShellServices::attentionSourcesChanged, sidebar, &SidebarController::refresh);
  QObject::connect(&SearchFocus::instance(), &SearchFocus::requestsChanged, sidebar,
                   &SidebarController::searchRequested);
  try {
    settingsWatch_ = container->listen(appSettingsProvider, [sidebar](const auto&) { sidebar->refresh(); });
  } catch (const std::exception&) {
    // Without the settings the sidebar stays open at its default width.
  }
}

}  // namespace ombrel
