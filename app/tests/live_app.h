#pragma once

// The running app in a test: a device with a library, the root's overrides and installation, the features'
// screens and the window with its shell, started in the app's own order. Torn down as the app quits.

#include <QQuickWindow>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/container/provider_container.h"
#include "core/session/tests/session_fixture.h"
#include "core/ui/tests/ui_harness.h"

namespace ombrel {

class FeatureWiring;
class Router;
namespace sync::db {
class LibraryDb;
}

namespace testing {

class LiveApp {
 public:
  // When the features' screens are wired. The app wires them while the library opens, before its index is
  // there; some tests need the window at "/" over the open library first.
  enum class Wiring { whileOpening, atHome };

  struct Options {
    // Added after the root's.
    std::vector<ProviderOverride> overrides;
    int width = 1000;
    int height = 700;
    // The window's content.
    QString body = QStringLiteral("AppRootView { anchors.fill: parent }");
    Wiring wiring = Wiring::whileOpening;
    // Runs after the restart, before the root is installed.
    std::function<void()> afterRestart;
    // With Wiring::atHome: runs at "/", before the features are wired.
    std::function<void()> beforeWiring;
  };

  // How the library is made.
  enum class Creation {
    plain,
    // As a person would on a new device: the app starts and finds no library first.
    afterStartUp,
  };

  // A device with a library made on a fresh memory folder, or on `home`.
  LiveApp();
  explicit LiveApp(const HomeStore& home, Creation creation = Creation::plain);
  ~LiveApp();
  LiveApp(const LiveApp&) = delete;
  LiveApp& operator=(const LiveApp&) = delete;

  // The restart into the app, the root, the features and the window at "/" (fatal failures as the test's).
  void start();
  void start(Options options);
  // Its first step alone: a restart with the root's overrides and `overrides`, as a run with no window.
  void restart(std::vector<ProviderOverride> overrides = {});

  ChannelRegistry& channels() { return channels_; }
  // The host's side of a channel, kept until the app is torn down.
  MethodChannel& host(const std::string& name);
  Device& device() { return device_; }
  ProviderContainer& container() { return device_.container(); }
  // The harness, made on first use (a run with no window makes none).
  UiHarness& ui();
  QQuickWindow* window() { return window_; }
  FeatureWiring& features() { return *features_; }

  Router* router();
  std::string location();
  // Goes to `route` in place of the page shown.
  void go(const std::string& route);
  // The model the named screen is shown with now, or null.
  QObject* screenModel(const QString& name);
  std::shared_ptr<sync::db::LibraryDb> db();
  // Runs `sql` on the library's index.
  void exec(const std::string& sql);

 private:
  ChannelRegistry channels_;
  std::map<std::string, std::unique_ptr<MethodChannel>> hosts_;
  Device device_;
  std::optional<UiHarness> ui_;
  std::unique_ptr<FeatureWiring> features_;
  QQuickWindow* window_ = nullptr;
  bool installed_ = false;
};

}  // namespace testing
}  // namespace ombrel
