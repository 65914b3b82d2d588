/*
 * Checks the camera host channel from both ends: a scripted host answers in the same registry, and
 * the code under test calls it. The blocking calls run on a worker while the test thread turns the
 * event loop, and the coroutine scan starts on the test thread itself.
 */
#include "features/camera/link/camera_host_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <future>

#include "testing/src/spin_until.h"

namespace ombrel::camera::host_channel_test {

// Runs `work` on a thread of its own while the UI thread's loop turns, as the pull's worker does.
template <class F>
auto onWorker(F work) {
  // The async policy forces a real thread; a deferred task would never become ready and would run
  // inside get on this thread.
  auto result = std::async(std::launch::async, std::move(work));
  // A zero wait only polls, which leaves this thread free to turn the loop.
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
    // Success without a value is how the host reports a cancelled scan, read below as nullopt.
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
    // Reached only if join does not throw, so a lost refusal fails the comparison.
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
  // Only the method name is compared, so the test does not depend on how debugString prints
  // arguments.
  EXPECT_EQ(seen[0].substr(0, 5), "join ");
  // Called directly on the test thread, gateway must throw, since blocking here would stop the
  // loop it waits for.
  EXPECT_THROW(channel.gateway(), std::logic_error) << "never waits on the UI thread";
}

TEST(ScanCameraCode, AsksTheHostFromTheUiThreadAndReadsItsAnswer) {
  struct Case {
    const char* what;
    std::function<void(const ChannelResult&)> answer;
    std::optional<std::string> ssid;
    std::optional<std::string> toast;
  };
  const Case cases[] = {
      {"a code", [](const ChannelResult& r) { r.success("OIS1,HJ1-,////"); }, "OM-1", std::nullopt},
      {"cancelled", [](const ChannelResult& r) { r.success(); }, std::nullopt, std::nullopt},
      {"another text", [](const ChannelResult& r) { r.success("https://example.com"); }, std::nullopt,
       link_texts::kNotACode},
      {"a number", [](const ChannelResult& r) { r.success(7); }, std::nullopt, std::nullopt},
      {"refused", [](const ChannelResult& r) { r.error("denied"); }, std::nullopt,
       scanRefusalMessage("denied")},
      {"no host", [](const ChannelResult& r) { r.notImplemented(); }, std::nullopt,
       "This computer's camera did not start."},
  };
  for (const auto& c : cases) {
    ChannelRegistry registry;
    MethodChannel host(registry, channelName("camera"), ChannelSide::Host);
    std::string prompt;
    host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
      prompt = ChannelArgs(call.arguments).text("prompt").value_or("");
      c.answer(result);
    });
    auto app = std::make_shared<MethodChannel>(registry, channelName("camera"), ChannelSide::App);
    std::optional<std::string> shown;
    // The outer optional tells whether the coroutine has finished, the inner one whether it read a
    // code.
    std::optional<std::optional<CameraCode>> read;
    // The lambda captures nothing because its closure dies at the end of this statement, while
    // parameters live on in the coroutine's frame across suspension.
    [](std::shared_ptr<MethodChannel> channel, std::optional<std::string>* shown,
       std::optional<std::optional<CameraCode>>* read) -> QCoro::Task<> {
      *read = co_await scanCameraCode(channel, [shown](const std::string& text) { *shown = text; });
    }(app, &shown, &read);
    ASSERT_TRUE(testing::spinUntil([&] { return read.has_value(); })) << c.what;
    EXPECT_EQ(read->has_value() ? std::optional(read->value().ssid) : std::nullopt, c.ssid) << c.what;
    EXPECT_EQ(shown, c.toast) << c.what;
    EXPECT_EQ(prompt, link_texts::kScanPrompt);
  }
}

}  // namespace ombrel::camera::host_channel_test
