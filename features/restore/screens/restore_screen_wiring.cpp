/*
 * Connects the restore page and the status strip to the app's providers, desktop prompts and file
 * manager. The constructor builds the strip's model, feeds it from the restore controller, then
 * builds the page's model with its seams, and registers both by name. The destructor withdraws the
 * names before the models go. The callbacks hold a plain pointer to the container, so the
 * container must outlive this object.
 */
#include "features/restore/screens/restore_screen_wiring.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "features/hidden/gate/hidden_gate.h"
#include "features/library/actions/desktop_prompts.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::restore {

namespace {

// The hidden items' gate as the form asks it.
class AppHiddenGate final : public HiddenGate {
 public:
  explicit AppHiddenGate(ProviderContainer& container) : container_(container) {}
  bool isOpen() const override { return container_.notifier(hidden::hiddenGateProvider).isOpen(); }
  QCoro::Task<bool> deviceOwnerCheck(std::string) override {
    auto result = co_await container_.notifier(hidden::hiddenGateProvider).unlockWithDeviceAuth();
    // Any result other than opened counts as a refusal, which leads the form on to the passphrase.
    co_return result == hidden::HiddenGateResult::opened;
  }
  // An exception from the unlock passes through to the caller, which relies on it to tell a failed
  // check from a passed one.
  QCoro::Task<> checkPassphrase(std::string passphrase) override {
    co_await container_.notifier(hidden::hiddenGateProvider).unlockWithPassphrase(std::move(passphrase));
  }

 private:
  ProviderContainer& container_;
};

}  // namespace

RestoreScreenWiring::RestoreScreenWiring(ProviderContainer& container, ChannelRegistry* channels,
                                         QObject* parent)
    : QObject(parent), container_(container) {
  // Without channels there are no prompts, pickFolder stays empty and the form's folder step does
  // nothing.
  if (channels) prompts_ = std::make_shared<library::DesktopHandOutPrompts>(*channels);
  ProviderContainer* box = &container_;
  RestoreBarActions actions;
  actions.cancel = [box] { box->notifier(restoreControllerProvider).cancel(); };
  actions.resume = [box] { (void)box->notifier(restoreControllerProvider).resume(); };
  actions.done = [box] { (void)box->notifier(restoreControllerProvider).clear(); };
  actions.reveal = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  actions.open = [box] {
    // If the router cannot be read or the push throws, the tap has no effect; the exception must
    // not reach the strip's invokable.
    try {
      box->read(routerProvider)->push("/settings/restore");
    } catch (...) {
    }
  };
  bar_ = std::make_unique<RestoreStatusBarModel>(std::move(actions));
  // The subscription holds a bare pointer to the strip's model, so view_ has to be closed while
  // bar_ still exists.
  RestoreStatusBarModel* bar = bar_.get();
  view_ = container_.listen(
      restoreControllerProvider, [bar](const RestoreViewState& view) { bar->setView(view); }, true);
  FeatureScreens::instance().setModel(QStringLiteral("RestoreStatusBar"), bar);
  // Strip and activity row share one model, so a single setView updates both.
  FeatureScreens::instance().setModel(QStringLiteral("RestoreActivityRow"), bar);

  RestoreFormSeams seams;
  if (prompts_) {
    // A weak reference keeps the page's seam from extending the prompts' life; the lock below
    // holds them only while a dialog is open.
    std::weak_ptr<library::HandOutPrompts> prompts = prompts_;
    seams.pickFolder = [prompts](std::string title) -> QCoro::Task<std::optional<std::string>> {
      auto held = prompts.lock();
      if (!held) co_return std::nullopt;
      auto path = co_await held->pickFolder(nullptr, title);
      if (!path) co_return std::nullopt;
      co_return path->string();
    };
  }
  seams.freeBytes = [box](const std::string& path) -> std::optional<int64_t> {
    return box->read(deviceStateProvider)->freeBytes(path);
  };
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine, so after
  // the wait only the local settings are used.
  seams.sidecars = [box]() -> QCoro::Task<bool> {
    auto settings = co_await box->future(appSettingsProvider);
    co_return settings.exportXmpSidecars;
  };
  seams.gate = std::make_shared<AppHiddenGate>(container_);
  seams.reveal = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  screen_ = std::make_unique<RestoreScreenModel>(container_, std::move(seams));
  FeatureScreens::instance().setModel(QStringLiteral("RestoreScreen"), screen_.get());
}

RestoreScreenWiring::~RestoreScreenWiring() {
  // The names are cleared first so that no lookup can return a model about to be destroyed. The
  // page's model goes next, and view_ closes before the members, bar_ among them, are released.
  FeatureScreens::instance().setModel(QStringLiteral("RestoreStatusBar"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("RestoreActivityRow"), nullptr);
  FeatureScreens::instance().setModel(QStringLiteral("RestoreScreen"), nullptr);
  screen_.reset();
  view_.close();
}

}  // namespace ombrel::restore
