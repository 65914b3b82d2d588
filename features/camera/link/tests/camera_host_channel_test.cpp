#include "features/camera/link/camera_host_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <future>

#include "testing/src/spin_until.h"

namespace ombrel::camera::host_channel_test {

// Runs `work` on a thread of its own while the UI thread's loop turns, as the pull's worker does.
template <class F>
auto onWorker(F work) {
  auto result = std::async(std::launch::async, std::move(work));
  EXPECT_TRUE(testing::spinUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return result.get();
}

TEST(CameraHostChannel, CallsTheHostAndTurnsItsRefusalsIntoCodes) {
  ChannelRegistry registry;
  MethodChannel host(registry, channelName("camera"), ChannelSide::Host);
  std::vector<std::string> seen;
  host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    seen.push_back(call.method + " " + call.arguments.debugString());
    if (call.method == "join") return result.error("not_found");
    if (call.method == "gateway") return result.success("192.168.0.1");
    if (call.method == "scanCode") return result.success();
    result.success();
  });
  QObject context;
  CameraHostChannel channel(registry, &context);
  std::string refusal = onWorker([&] {
    try {
      channel.join("TG-7-P-1", "pw");
    } catch (const CameraChannelError& error) {
      return error.code();
    }
    return std::string("none");
  });
  EXPECT_EQ(refusal, "not_found");
  EXPECT_EQ(onWorker([&] { return channel.gateway(); }), "192.168.0.1");
  EXPECT_EQ(onWorker([&] { return channel.scanCode("Hold it up"); }), std::nullopt) << "a cancelled scan";
  onWorker([&] {
    channel.leave("TG-7-P-1");
    return 0;
  });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].substr(0, 5), "join ");
  EXPECT_THROW(channel.gateway(), std::logic_error) << "never waits on the UI thread";
}

}  // namespace ombrel::camera::host_channel_test
