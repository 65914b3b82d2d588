/*
 * Joins the keep-running, hourly-run and login rows to the running app. The constructor wraps the
 * view's switches in coroutines that call the window settings notifier, then listens to the window
 * settings and the app settings. A change or an error in either runs follow(), which reads both
 * states again and hands them to the view. The view must therefore exist before the listening
 * starts.
 */
#include "features/background/screens/window_settings_screens.h"

#include "core/settings/app_settings.h"
#include "core/ui/feature_screens.h"
#include "core/ui/toast_state.h"

namespace ombrel::background {
namespace {

// Runs as a side effect of initialising the constant, so the QML file is known under the name to
// which the constructor later attaches its model.
const bool kWindowSettingsRowsRegistered = [] {
  FeatureScreens::instance().add(QString::fromLatin1(kMenuBarSettingsRowsScreen),
                                 QStringLiteral("qrc:/qt/qml/Ombrel/Background/qml/MenuBarSettingsRows.qml"));
  return true;
}();

MacWindowSettingsNotifier& windowSettingsOf(ProviderContainer& container) {
  return container.notifier(macWindowSettingsProvider);
}

}  // namespace

WindowSettingsScreens::WindowSettingsScreens(ProviderContainer& container) : container_(container) {
  (void)kWindowSettingsRowsRegistered;
  ProviderContainer* box = &container;
  MenuBarSettingsView::Actions actions;
  actions.setKeepRunning = [box](bool on) {
    // The lambda captures nothing and takes box and on as parameters: a coroutine keeps its
    // parameters in its frame, while captures would die with this temporary lambda once the call
    // returns at its first suspension.
    [](ProviderContainer* box, bool on) -> QCoro::Task<> {
      auto change = windowSettingsOf(*box).setKeepRunning(on);
      co_await std::move(change);
    }(box, on);
  };
  actions.setOpenAtLogin = [box](bool on, std::function<void(std::optional<LoginItem>)> done) {
    [](ProviderContainer* box, bool on, std::function<void(std::optional<LoginItem>)> done) -> QCoro::Task<> {
      auto change = windowSettingsOf(*box).setOpenAtLogin(on);
      std::optional<LoginItem> item;
      // A throw leaves item empty and still reaches done(), so the view can show its error toast.
      try {
        item = co_await std::move(change);
      } catch (const std::exception&) {
        // Reported as a change not made.
      }
      done(item);
    }(box, on, std::move(done));
  };
  actions.openLoginItems = [box] {
    [](ProviderContainer* box) -> QCoro::Task<> {
      auto opening = windowSettingsOf(*box).openLoginItems();
      co_await std::move(opening);
    }(box);
  };
  actions.setHourlyRun = [box](bool on, std::function<void(std::optional<bool>)> done) {
    [](ProviderContainer* box, bool on, std::function<void(std::optional<bool>)> done) -> QCoro::Task<> {
      auto change = windowSettingsOf(*box).setHourlyRun(on);
      done(co_await std::move(change));
    }(box, on, std::move(done));
  };
  actions.showError = [](const std::string& text) { showToast(text, std::nullopt, ToastKind::error); };
  view_ = std::make_unique<MenuBarSettingsView>(std::move(actions));
  settings_ = container_.listen(
      macWindowSettingsProvider, [this](const AsyncValue<MacWindowSettings>&) { follow(); }, true,
      [this](std::exception_ptr) { follow(); });
  appSettings_ = container_.listen(
      appSettingsProvider, [this](const AsyncValue<AppSettings>&) { follow(); }, true,
      [this](std::exception_ptr) { follow(); });
  FeatureScreens::instance().setModel(QString::fromLatin1(kMenuBarSettingsRowsScreen), view_.get());
}

WindowSettingsScreens::~WindowSettingsScreens() {
  // The registry was given a raw pointer to view_, so it is cleared while the view still exists.
  FeatureScreens::instance().setModel(QString::fromLatin1(kMenuBarSettingsRowsScreen), nullptr);
  settings_.close();
  appSettings_.close();
}

void WindowSettingsScreens::follow() {
  // Both stay at their defaults if the first read throws; if only the app settings throw, loaded
  // is kept and appLock is false.
  std::optional<MacWindowSettings> loaded;
  bool appLock = false;
  try {
    // The loaded value holds while a reload runs and after a failed one.
    loaded = windowSettingsOf(container_).state().value();
    const auto& settings = container_.notifier(appSettingsProvider).state().value();
    appLock = settings && settings->appLockEnabled;
  } catch (const std::exception&) {
  }
  view_->setState(loaded, appLock);
}

}  // namespace ombrel::background
