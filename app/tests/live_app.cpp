/*
 * Brings the app up inside a test and takes it down again. Construction creates a library on the
 * device; start() then restarts the device with the root's overrides, installs the root on its
 * container, loads the window and waits for "/". The features are wired before the window loads or
 * after "/" is reached, as the options choose.
 */
#include "app/tests/live_app.h"

#include <gtest/gtest.h>

#include "app/root/ombrel_root.h"
#include "app/wiring/feature_wiring.h"
#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/feature_screens.h"
#include "core_sync/src/db/library_db.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing {

// Only a deadline for a failing test: a loaded machine may take long to start a session.
constexpr int kHomeLimitMs = 60'000;

LiveApp::LiveApp() : LiveApp(memoryHome()) {}

LiveApp::LiveApp(const HomeStore& home, Creation creation) {
  if (creation == Creation::afterStartUp) device_.start();
  await(device_.session().create(home, kPassphrase));
}

LiveApp::~LiveApp() {
  features_.reset();
  // The window goes before the root, as when the app quits: a shell taken down under a live window
  // starts animations that outlive it.
  window_ = nullptr;
  ui_.reset();
  // After restart() alone no root was installed, so there is nothing to undo.
  if (installed_) OmbrelRoot::instance().uninstall();
}

void LiveApp::restart(std::vector<ProviderOverride> overrides) {
  // Assigned, not appended: a second restart begins again from the root's overrides and drops
  // those given to the first.
  device_.extraOverrides = rootOverrides(&channels_);
  for (auto& each : overrides)
    device_.extraOverrides.push_back(std::move(each));
  device_.restart();
}

void LiveApp::start() {
  start(Options());
}

void LiveApp::start(Options options) {
  restart(std::move(options.overrides));
  if (options.afterRestart) options.afterRestart();
  OmbrelRoot::instance().install(device_.container());
  installed_ = true;
  if (options.wiring == Wiring::whileOpening)
    features_ = std::make_unique<FeatureWiring>(device_.container(), &channels_);
  window_ = ui().load(options.body, options.width, options.height);
  // A failed ASSERT leaves only this function, so the caller has to check for a fatal failure
  // before using the window.
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(spinUntil([&] { return location() == "/"; }, kHomeLimitMs));
  if (options.wiring == Wiring::atHome) {
    if (options.beforeWiring) options.beforeWiring();
    features_ = std::make_unique<FeatureWiring>(device_.container(), &channels_);
  }
}

UiHarness& LiveApp::ui() {
  if (!ui_) ui_.emplace();
  return *ui_;
}

MethodChannel& LiveApp::host(const std::string& name) {
  // A new name gets an empty pointer here, filled below; later calls with that name return the
  // same channel.
  auto& channel = hosts_[name];
  if (!channel) channel = std::make_unique<MethodChannel>(channels_, channelName(name), ChannelSide::Host);
  return *channel;
}

Router* LiveApp::router() {
  return AppRoot::instance().router();
}

std::string LiveApp::location() {
  return router()->currentLocation();
}

void LiveApp::go(const std::string& route) {
  router()->go(route);
}

QObject* LiveApp::screenModel(const QString& name) {
  return FeatureScreens::instance().modelOf(name);
}

std::shared_ptr<sync::db::LibraryDb> LiveApp::db() {
  return device_.container().read(databaseProvider);
}

void LiveApp::exec(const std::string& sql) {
  // Nothing is bound, so `sql` has to carry its values as literals.
  db()->call([&](sync::db::DbContext& context) { context.execute(sql, {}); });
}

}  // namespace ombrel::testing
