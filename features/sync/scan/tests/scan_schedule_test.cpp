/*
 * Checks how scans learn whether the device runs on battery and what follows from the answer. The
 * first test puts several host replies behind hostPowerAsk and asks from a second thread, because
 * the UI thread must keep its loop turning to carry the reply. The other two go through the
 * providers: the power state without a host, and the battery permission across a lock and an
 * unlock.
 */
#include "features/sync/scan/scan_schedule.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/session/tests/session_fixture.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::await;
using testing::kPassphrase;
using testing::spinUntil;

// Asks from a worker thread, as the scanners do, while the UI thread's loop carries the answer.
PowerAnswer askFromWorker(const std::function<PowerAnswer()>& ask) {
  // std::launch::async forces a real thread; a deferred call would never report ready to the wait
  // below.
  auto asked = std::async(std::launch::async, ask);
  // Polls with a zero wait while the loop spins. Calling get() straight away would block the very
  // loop that has to deliver the answer.
  EXPECT_TRUE(
      spinUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return asked.get();
}

TEST(ScanSchedule, TheHostTellsThePowerSource) {
  struct Case {
    const char* name;
    std::function<void(const ChannelResult&)> host;  // none: no handler
    PowerAnswer::Kind kind;
    bool onBattery;
  };
  const std::vector<Case> cases{
      {"on battery", [](const ChannelResult& r) { r.success(true); }, PowerAnswer::Kind::answered, true},
      {"on mains", [](const ChannelResult& r) { r.success(false); }, PowerAnswer::Kind::answered, false},
      {"no channel", nullptr, PowerAnswer::Kind::noHandler, false},
      {"not served", [](const ChannelResult& r) { r.notImplemented(); }, PowerAnswer::Kind::noHandler, false},
      {"an unreadable power source", [](const ChannelResult& r) { r.error("upower", "no daemon"); },
       PowerAnswer::Kind::failed, false},
      {"an answer that is no boolean",
       [](const ChannelResult& r) { r.success(ChannelValue(std::string("yes"))); }, PowerAnswer::Kind::failed,
       false},
  };
  for (const auto& c : cases) {
    ChannelRegistry registry;
    // Without a host function no handler is registered at all, which must read the same as a
    // handler that answers notImplemented: noHandler.
    if (c.host)
      registry.setHandler(ChannelSide::Host, channelName("device_state"),
                          [&c](const MethodCall& call, const ChannelResult& result) {
                            // Another method name gets notImplemented, so asking for the wrong
                            // method would fail the answered cases.
                            if (call.method == "isOnBattery")
                              c.host(result);
                            else
                              result.notImplemented();
                          });
    const PowerAnswer answer = askFromWorker(hostPowerAsk(registry));
    EXPECT_EQ(answer.kind, c.kind) << c.name;
    // onBattery is true only for a real answer of true; a missing or failed answer leaves it
    // false, so kind has to be read with it.
    EXPECT_EQ(answer.onBattery, c.onBattery) << c.name;
  }
}

TEST(ScanSchedule, WithoutTheHostsChannelsScansRunAtTheBatteryPaceAndNeverWait) {
  ProviderContainer container;
  auto power = container.read(macPowerProvider);
  EXPECT_EQ(power->isOnBattery(), std::nullopt);
  EXPECT_EQ(scanPace(false, *power), batteryScanPace());
  EXPECT_EQ(scanWaitReason(false, *power), std::nullopt);
  // A second read gives the same object, so readers share one power state.
  EXPECT_EQ(container.read(macPowerProvider), power);
}

TEST(ScanSchedule, ThePermissionToScanOnBatteryEndsWhenTheLibraryLocks) {
  testing::Device device;
  device.start();
  await(device.session().create(testing::memoryHome(), kPassphrase));
  auto& permission = device.container().notifier(scanOnBatteryProvider);
  EXPECT_FALSE(device.container().read(scanOnBatteryProvider));
  EXPECT_TRUE(permission.allow());
  EXPECT_TRUE(device.container().read(scanOnBatteryProvider));
  await(device.session().lock(true));
  EXPECT_FALSE(device.container().read(scanOnBatteryProvider));
  await(device.session().unlock(std::nullopt, kPassphrase));
  // Unlocking does not bring the permission back; it has to be given again.
  EXPECT_FALSE(device.container().read(scanOnBatteryProvider));
}

}  // namespace
}  // namespace ombrel
