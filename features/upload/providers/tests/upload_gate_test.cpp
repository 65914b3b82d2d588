// Holds, the device gate, the host's device-state channel and the watch that looks at the device again.
#include "features/upload/providers/upload_gate.h"

#include <gtest/gtest.h>

#include <future>

#include "core/channel/method_channel.h"
#include "core_base/src/log.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/pipeline/tests/queue_worker_rig.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// Takes channel values rather than a network kind and a bool, so that tests can also build maps
// with wrong types.
ChannelValue stateMap(ChannelValue network, ChannelValue charging) {
  return ChannelValue(ChannelMap{{"network", std::move(network)}, {"charging", std::move(charging)}});
}

// The refused inputs are a charging state given as text, an unknown network name, a number as the
// network, a map without the charging state, a bare string and an empty value.
TEST(DeviceConditions, ReadOnlyWellFormedMaps) {
  EXPECT_EQ(DeviceConditions::fromMap(stateMap("wifi_metered", true)),
            (DeviceConditions{NetworkKind::meteredWifi, true}));
  EXPECT_EQ(DeviceConditions::fromMap(stateMap("none", false)), (DeviceConditions{NetworkKind::none, false}));
  for (const auto& bad :
       {stateMap("unmetered", "true"), stateMap("wifi", true), stateMap(3, false),
        ChannelValue(ChannelMap{{"network", "mobile"}}), ChannelValue("unmetered"), ChannelValue()})
    EXPECT_FALSE(DeviceConditions::fromMap(bad)) << bad.debugString();
}

// On mobile data without power and with both settings on, two conditions are unmet and only the
// charger is named. Once the device charges, the same settings give the Wi-Fi text. With both
// settings off there is no wait, whatever the network.
TEST(DeviceConditions, WaitTextPutsTheChargerFirst) {
  struct Case {
    NetworkKind network;
    bool charging, chargingOnly, wifiOnly;
    std::optional<std::string> text;
  };
  for (const auto& c : std::vector<Case>{
           {NetworkKind::meteredWifi, true, false, true, "Waiting: this Wi-Fi is metered"},
           {NetworkKind::metered, true, false, true, "Waiting: this network is metered"},
           {NetworkKind::mobile, false, true, true, "Waiting for the charger"},
           {NetworkKind::mobile, true, true, true, "Waiting for Wi-Fi"},
           {NetworkKind::none, true, false, true, "Waiting for Wi-Fi"},
           {NetworkKind::unmetered, true, true, true, std::nullopt},
           {NetworkKind::mobile, false, false, false, std::nullopt},
       })
    EXPECT_EQ((DeviceConditions{c.network, c.charging}.waitText(c.chargingOnly, c.wifiOnly)), c.text);
}

// Listeners hear only about a change of the shown holder. B holding behind A and the release of C,
// which holds nothing, are silent, so five calls give three entries: A, B and none.
TEST(UploadHold, TheOldestHolderIsShown) {
  UploadHold hold;
  std::vector<std::optional<std::string>> seen;
  auto listening = hold.onChange([&](const std::optional<std::string>& state) { seen.push_back(state); });
  hold.hold("A");
  hold.hold("B");
  EXPECT_EQ(hold.state(), "A");
  hold.release("C");
  hold.release("A");
  EXPECT_EQ(hold.state(), "B");
  hold.release("B");
  EXPECT_FALSE(hold.state());
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"A", "B", std::nullopt}));
}

// A device whose state the test sets, counting the looks and the listeners.
class FakeDevice final : public DeviceStateSource {
 public:
  // Counts the looks so that a test can prove the device was not asked.
  std::optional<DeviceConditions> conditions() override {
    ++looks;
    return state;
  }
  std::optional<int64_t> freeBytes(const std::string&) override { return std::nullopt; }
  // There is one slot, so a second listener would replace the first. Letting go of the returned
  // handle empties it.
  std::shared_ptr<void> listen(std::function<void(const DeviceConditions&)> onEvent) override {
    std::lock_guard lock(mutex);
    ++listens;
    listener = std::move(onEvent);
    return releaseHandle([this] {
      std::lock_guard lock(mutex);
      listener = nullptr;
    });
  }
  void send(const DeviceConditions& c) {
    // The listener is copied under the lock and called outside it: one that lets go of its handle
    // during the call would otherwise lock the same mutex twice.
    std::function<void(const DeviceConditions&)> l;
    {
      std::lock_guard lock(mutex);
      l = listener;
    }
    if (l) l(c);
  }
  bool listened() {
    std::lock_guard lock(mutex);
    return listener != nullptr;
  }

  std::optional<DeviceConditions> state;
  std::atomic<int> looks = 0;
  std::atomic<int> listens = 0;
  std::mutex mutex;
  std::function<void(const DeviceConditions&)> listener;
};

// The gate reads the settings through a function at each question, so the change to wifiOnly below
// takes effect without a new gate.
TEST(UploadGate, AsksTheDeviceOnlyWhenASettingWantsIt) {
  FakeDevice device;
  device.state = DeviceConditions{NetworkKind::mobile, false};
  UploadGateSettings settings;
  UploadGate gate(device, [&] { return settings; });
  EXPECT_FALSE(gate.waitReason());
  EXPECT_EQ(device.looks, 0);
  settings.wifiOnly = true;
  EXPECT_EQ(gate.waitReason(), "Waiting for Wi-Fi");
  // A device state that cannot be read does not hold uploads back.
  device.state.reset();
  EXPECT_FALSE(gate.waitReason());

  UploadHold hold;
  // Without a gate only the holds decide, and there are none yet.
  EXPECT_FALSE(uploadWaitReason(hold, nullptr));
  device.state = DeviceConditions{NetworkKind::mobile, false};
  EXPECT_EQ(uploadWaitReason(hold, &gate), "Waiting for Wi-Fi");
  // A hold comes before the gate: its text is returned although the device would also give a
  // reason, and the unchanged count shows that the device was not asked.
  hold.hold(kHomeMoveHold);
  const int looks = device.looks;
  EXPECT_EQ(uploadWaitReason(hold, &gate), kHomeMoveHold);
  EXPECT_EQ(device.looks, looks);
}

// Log lines of one scope, as the app's sink would get them.
struct LogLines final : LogSink {
  // The log sink is global, so it is set only for the life of this object; afterwards there is
  // none, whatever was set before.
  LogLines() { setLogSink(this); }
  ~LogLines() override { setLogSink(nullptr); }
  void write(LogLevel level, std::string_view scope, std::string_view message, std::string_view) override {
    std::lock_guard lock(mutex);
    // Lines of other scopes are left out, so a test can check the exact number of lines.
    if (scope == kUploadGateLogScope) lines.emplace_back(level, std::string(message));
  }
  std::mutex mutex;
  std::vector<std::pair<LogLevel, std::string>> lines;
};

TEST(DeviceStateClient, ReadsTheHostsAnswersAndEvents) {
  ChannelRegistry registry;
  MethodChannel host(registry, channelName("device_state"), ChannelSide::Host);
  ChannelReply answer = ChannelReply::success(stateMap("metered", true));
  // The handler refers to the answer variable, so assigning a new reply below changes what the
  // host says next. Free space is answered separately, and only when the argument is text.
  host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "freeBytes" && call.arguments.text()) return result.success(int64_t{123});
    result.reply(answer);
  });
  DeviceStateClient client(registry);
  LogLines log;
  // The client blocks its caller while the answer comes on the event loop.
  auto ask = [&](auto call) {
    // The blocking call runs on its own thread while this one spins until the answer is there, so
    // the final get does not wait.
    auto future = std::async(std::launch::async, call);
    EXPECT_TRUE(testing::spinUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    return future.get();
  };
  EXPECT_EQ(ask([&] { return client.conditions(); }), (DeviceConditions{NetworkKind::metered, true}));
  EXPECT_EQ(ask([&] { return client.freeBytes("/tmp"); }), 123);
  // A host that does not implement the call gives no conditions and no log line, while an error
  // reply gives no conditions and one warning.
  answer = ChannelReply::notImplemented();
  EXPECT_FALSE(ask([&] { return client.conditions(); }));
  EXPECT_TRUE(log.lines.empty());
  answer = ChannelReply::error("unavailable", "no battery service");
  EXPECT_FALSE(ask([&] { return client.conditions(); }));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            (std::pair<LogLevel, std::string>{LogLevel::warning, "no device state: no battery service"}));

  // Without the host's end of the events channel there are no events to listen to.
  EXPECT_FALSE(client.listen([](const DeviceConditions&) {}));
  MethodChannel hostEvents(registry, channelName("device_state/events"), ChannelSide::Host);
  hostEvents.setCallHandler([](const MethodCall&, const ChannelResult& result) { result.success(); });
  std::vector<DeviceConditions> events;
  auto listening = client.listen([&](const DeviceConditions& c) { events.push_back(c); });
  ASSERT_TRUE(listening);
  hostEvents.invokeMethod("changed", stateMap("mobile", false));
  // The unknown network name makes this event unreadable, so it is skipped and two of the three
  // arrive.
  hostEvents.invokeMethod("changed", stateMap("bogus", false));
  hostEvents.invokeMethod("changed", stateMap("unmetered", true));
  EXPECT_TRUE(testing::spinUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[0], (DeviceConditions{NetworkKind::mobile, false}));
}

// A real queue worker on a stepped clock. Its wait reason comes from the hold alone, with no gate,
// so the fake device in the test below cannot hold the worker back itself.
struct WatchRig {
  WatchRig() {
    QueueUploadWorker::Options options;
    options.clock = &clock;
    options.waitReason = [this] { return uploadWaitReason(hold, nullptr); };
    worker = std::make_unique<QueueUploadWorker>(
        *rig.db,
        [this](UploadPipeline::OnProgress onProgress) {
          UploadPipeline::Options o;
          o.onProgress = std::move(onProgress);
          o.clock = &clock;
          return std::shared_ptr<UploadPipeline>(rig.pipeline(std::move(o)));
        },
        options);
  }
  // The limit keeps a stuck drain from hanging the run. A failed assertion leaves only this
  // helper, so the calling test goes on to its next line.
  void drainToEnd() { ASSERT_EQ(worker->drain().wait_for(60s), std::future_status::ready); }

  testing::PipelineRig rig;
  testing::SteppedClock clock;
  UploadHold hold;
  // Declared last and so destroyed first, while the rig, clock and hold it refers to still exist.
  std::unique_ptr<QueueUploadWorker> worker;
};

// The watch's drain action only counts here. The worker's drains are started by the test, which
// keeps the two apart.
TEST(UploadGateWatch, ListensOnlyWhileHeldAndStartsADrainOnAnEvent) {
  WatchRig w;
  FakeDevice device;
  std::atomic<int> drains = 0;
  std::atomic<bool> foreground = true;
  UploadGateWatch watch(
      *w.worker, device,
      {.foreground = [&] { return foreground.load(); }, .drainAction = [&] { ++drains; }, .clock = &w.clock});
  EXPECT_FALSE(watch.listening());
  EXPECT_EQ(device.listens, 0);

  auto photo = w.rig.inbox / "p" / "IMG_1.jpg";
  testing::writeFile(photo, testing::testJpeg(64, 48, 3));
  w.rig.queue(photo);
  // Held before the drain, so the drain ends with the photo still queued and the worker reporting
  // the holder that makes the watch listen.
  w.hold.hold(kCameraWifiHold);
  w.drainToEnd();
  EXPECT_EQ(w.worker->progress().heldBy, kCameraWifiHold);
  EXPECT_TRUE(watch.listening());
  EXPECT_TRUE(device.listened());

  device.send({NetworkKind::unmetered, true});
  // Waits for the count, as the action need not have run when send returns.
  EXPECT_TRUE(testing::spinUntil([&] { return drains >= 1; }));

  // The hold ends and a drain uploads the row: the watch stops listening.
  w.hold.release(kCameraWifiHold);
  // Releasing the hold is not enough for this test: the worker reports that it is no longer held
  // after another drain.
  w.drainToEnd();
  EXPECT_FALSE(w.worker->progress().heldBy);
  EXPECT_FALSE(watch.listening());
  EXPECT_FALSE(device.listened());
  // Still one: neither the release nor the second drain made the watch ask for another.
  EXPECT_EQ(drains, 1);
}

}  // namespace
}  // namespace ombrel
