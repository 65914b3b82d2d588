#include "core/shell/app_root.h"

#include <QJSEngine>
#include <QPointer>

#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "core_base/src/clock.h"

namespace ombrel {

SplashModel::SplashModel(ShellSession& session, QObject* parent) : QObject(parent), session_(session) {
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

void SplashModel::forgetDevice() {
  signOut(false);
}

void SplashModel::forgetDiscarding() {
  signOut(true);
}

void SplashModel::signOut(bool discardUnsent) {
  QPointer<SplashModel> self(this);
  session_.signOut(discardUnsent, [self](SignOutOutcome outcome) {
    if (outcome.unsent) {
      if (self) {
        emit self->discardAsked(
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
      return std::shared_ptr<Router>(router, [session](Router* r) { delete r; });
    },
    Lifetime::keep);

AppRoot& AppRoot::instance() {
  static AppRoot* root = new AppRoot();
  return *root;
}

AppRoot* AppRoot::create(QQmlEngine*, QJSEngine*) {
  QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
  return &instance();
}

void AppRoot::install(ProviderContainer& container) {
  uninstall();
  session_ = container.read(shellSessionProvider);
  services_ = container.read(shellServicesProvider);
  router_ = container.read(routerProvider);
  shell_ = std::make_unique<ShellController>(*router_, *session_, *services_);
  splash_ = std::make_unique<SplashModel>(*session_);
  // Outcomes of undo and redo reach the person as toasts of this window.
  UndoStack::instance().setReporter([](const UndoToast& toast) {
    std::optional<ToastAction> action;
    if (toast.actionLabel && toast.action) action = ToastAction{*toast.actionLabel, toast.action};
    std::optional<int64_t> stay;
    if (toast.stay) stay = toast.stay->count();
    showToast(toast.message, std::move(action), toast.failed ? ToastKind::error : ToastKind::info, stay);
  });
  emit installedChanged();
}

void AppRoot::uninstall() {
  if (!shell_) return;
  UndoStack::instance().setReporter(nullptr);
  auto shell = std::move(shell_);
  auto splash = std::move(splash_);
  emit installedChanged();
  shell.reset();
  splash.reset();
  router_.reset();
  services_.reset();
  session_.reset();
}

}  // namespace ombrel
