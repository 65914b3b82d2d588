#pragma once

// One computer of a multi-device test: its own folders, keychain, container, fake UI timers and running
// sync service, over the session fixture. Header only: the tests that use it link the session fixture
// and the application library.

#include <chrono>
#include <functional>
#include <string>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core_sync/src/db/query_rows.h"
#include "features/sync/service/sync_service_providers.h"
#include "features/sync/service/sync_wiring.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing {

class StillLifecycle final : public AppLifecycle {
 public:
  std::optional<AppLifecycleState> state() const override { return AppLifecycleState::resumed; }
};

struct Computer {
  // `extra` joins the overrides of every start of this computer's app.
  explicit Computer(std::vector<ProviderOverride> extra = {}) {
    device.extraOverrides = {syncTimersProvider.overrideWithValue(&timers),
                             syncLifecycleProvider.overrideWithValue(&lifecycle)};
    device.extraOverrides.insert(device.extraOverrides.end(), extra.begin(), extra.end());
    device.restart();
    device.start();
  }
  ~Computer() {
    if (running) quiesce();
    keep.close();
  }

  AppSyncService& service() { return *device.container().read(syncServiceProvider); }
  void run() {
    keep = keepSyncService(device.container());
    running = true;
    settle();
  }
  // Stops the service and lets the turns under way end, the fake clock moving on meanwhile, so that
  // nothing of this computer's app runs on after it is gone or restarted.
  void quiesce() {
    running = false;
    service().stop();
    bool done = false;
    service().runExclusive([]() -> QCoro::Task<> { co_return; }).onDone([&done] { done = true; });
    spinUntil(
        [&] {
          if (!done) timers.advance(std::chrono::milliseconds(500));
          return done;
        },
        60'000);
  }
  void settle() { await(service().settle()); }
  // One period of the service's timer.
  void tick() {
    timers.advance(std::chrono::seconds(15));
    settle();
  }
  void addFile(const std::string& id) {
    auto writer = await(device.container().future(opWriterProvider));
    writer->addFile(id, "", Json::object(), "", 10, 1, 1);
  }
  bool hasFile(const std::string& id) {
    auto db = device.container().read(databaseProvider);
    return db->call([&](sync::db::DbContext& context) {
      return sync::db::countOf(context, "SELECT COUNT(id) FROM files WHERE id = ?", {sync::db::DbValue(id)});
    }) == 1;
  }

  FakeUiTimers timers;
  StillLifecycle lifecycle;
  Device device;
  Subscription keep;
  bool running = false;
};

// Ticks both computers, at most `periods` times, until `done`; how many periods it took.
inline int periodsUntil(Computer& a, Computer& b, int periods, const std::function<bool()>& done) {
  for (int i = 1; i <= periods; ++i) {
    a.tick();
    b.tick();
    if (done()) return i;
  }
  return periods + 1;
}

}  // namespace ombrel::testing
