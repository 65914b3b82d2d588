#pragma once

// The window and login rows joined to the live app: they follow the host's settings and the app lock,
// and the settings page finds them by name ("MenuBarSettingsRows").

#include <QObject>
#include <memory>

#include "core/container/provider_container.h"
#include "features/background/screens/window_settings_view.h"

namespace ombrel::background {

inline constexpr const char* kMenuBarSettingsRowsScreen = "MenuBarSettingsRows";

class WindowSettingsScreens : public QObject {
  Q_OBJECT

 public:
  explicit WindowSettingsScreens(ProviderContainer& container);
  ~WindowSettingsScreens() override;

  MenuBarSettingsView& view() { return *view_; }

 private:
  void follow();

  ProviderContainer& container_;
  std::unique_ptr<MenuBarSettingsView> view_;
  Subscription settings_;
  Subscription appSettings_;
};

}  // namespace ombrel::background
