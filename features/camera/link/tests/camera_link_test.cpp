/*
 * Tests the parsing of camera codes and the pull link that joins, awaits and leaves a camera's
 * network. FakeChannel scripts the host's answers and records its calls, while a fake clock lets
 * waits of minutes pass at once and be measured exactly. Failures are compared by their kind
 * through kindOf.
 */
#include "features/camera/link/camera_link.h"

#include <gtest/gtest.h>

#include "testing/src/fake_clock.h"

namespace ombrel::camera::link_test {

using namespace std::chrono_literals;

// The host's camera channel as a test scripts it.
class FakeChannel final : public CameraChannel {
 public:
  std::optional<std::string> joinRefusal;  // the platform error's code
  std::optional<std::string> scanRefusal;
  std::optional<std::string> scanned;
  std::vector<std::string> calls;

  void join(const std::string& ssid, const std::string& password) override {
    // Recorded before the refusal is thrown, so refused calls show up in the list too.
    calls.push_back("join " + ssid + " " + password);
    if (joinRefusal) throw CameraChannelError(*joinRefusal);
  }
  void leave(const std::string& ssid) override { calls.push_back("leave " + ssid); }
  void wifiSettings() override { calls.push_back("wifiSettings"); }
  std::optional<std::string> gateway() override { return std::nullopt; }
  std::optional<std::string> scanCode(const std::string& prompt) override {
    calls.push_back("scan " + prompt);
    if (scanRefusal) throw CameraChannelError(*scanRefusal);
    return scanned;
  }
};

// Returns the kind of the CameraLinkError that run throws, or "none" if it returns normally; other
// exceptions pass through and fail the test.
std::string kindOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const CameraLinkError& error) {
    return error.kind();
  }
  return "none";
}

TEST(CameraCode, ReadsBothFormsAndRefusesOtherTexts) {
  EXPECT_EQ(parseCameraCode(" OIS1,CP1Y1G1-+*%$ZYX,-+*%$ZYX \n"),
            (CameraCode{"TG-7-P-12345678", "12345678", std::nullopt, std::nullopt}));
  // The longer form has seven fields: the prefix, two that do not reach the result, name and
  // password, then the Bluetooth pair.
  EXPECT_EQ(parseCameraCode("OIS3,x,y,CP1Y1G1-+*%$ZYX,,HJ1-,////"),
            (CameraCode{"TG-7-P-12345678", "", "OM-1", "0000"}))
      << "an empty password decodes";
  EXPECT_EQ(parseCameraCode("OIS3,x,y,HJ1-,////,bad name,"),
            (CameraCode{"OM-1", "0000", std::nullopt, std::nullopt}))
      << "a Bluetooth field that does not decode, or is empty, is left out";
  // Refused here are, among others, the long form with six fields, the short form with two, a
  // lowercase letter or a space in the name, an empty name and an unknown prefix.
  for (const char* text : {"OIS3,a,b,HJ1-,////,x", "OIS1,HJ1-", "OIS1,hj1-,////", "OIS1,HJ 1,////",
                           "OIS1,,////", "OIS2,HJ1-,////", "", "https://example.com"})
    EXPECT_FALSE(parseCameraCode(text)) << text;
}

TEST(CameraPullLink, ACameraThatAlreadyAnswersIsNotJoined) {
  FakeChannel channel;
  testing::FakeClock clock;
  CameraPullLink link(channel, clock);
  int asked = 0;
  // The first question is already answered with true, so the link has no reason to call the host.
  link.join([&] { return ++asked > 0; }, CancelToken(), {}, "pw", "TG-7-P-1");
  EXPECT_TRUE(channel.calls.empty());
  link.leave();
  EXPECT_TRUE(channel.calls.empty()) << "no leave for a network this link did not join";
  auto sleeps = clock.sleeps();
  // Fifteen sleeps while the camera keeps answering plus the closing one make 16, which also shows
  // that join itself did not sleep.
  ASSERT_EQ(sleeps.size(), 16u) << "15 s of a camera still answering, then the 3 s after closing";
  EXPECT_EQ(sleeps.back(), 3s);
}

TEST(CameraPullLink, JoinsWaitsAndLeaves) {
  FakeChannel channel;
  testing::FakeClock clock;
  CameraPullLink link(channel, clock);
  int asked = 0;
  bool onNetwork = false;
  auto answers = [&] {
    ++asked;
    // The first three questions fail, so the link has to call the host and then keep asking until
    // the fourth.
    return onNetwork && asked >= 4;
  };
  channel.joinRefusal.reset();
  onNetwork = true;
  link.join(
      answers, CancelToken(), [] { FAIL() << "the host joined by itself"; }, "pw", "TG-7-P-1");
  EXPECT_EQ(channel.calls, (std::vector<std::string>{"join TG-7-P-1 pw"}));
  // The camera falls silent, as it would once its network is left.
  onNetwork = false;
  link.leave();
  EXPECT_EQ(channel.calls.back(), "leave TG-7-P-1");
}

TEST(CameraPullLink, WaitLimitsAndStopping) {
  struct Case {
    std::optional<std::string> refusal;
    int64_t waitedMs;
    int waitingCalls;
  };
  // A join the host accepts gets 40 seconds. With "no_network" the link reports once through the
  // callback that it is waiting, and allows ten minutes.
  const Case cases[] = {{std::nullopt, 40'000, 0}, {"no_network", 600'000, 1}};
  for (const auto& c : cases) {
    FakeChannel channel;
    channel.joinRefusal = c.refusal;
    testing::FakeClock clock;
    CameraPullLink link(channel, clock);
    int waiting = 0;
    int64_t start = clock.nowMs();
    EXPECT_EQ(kindOf([&] { link.join([] { return false; }, CancelToken(), [&] { ++waiting; }, "", "GP"); }),
              "timeout");
    EXPECT_EQ(clock.nowMs() - start, c.waitedMs);
    EXPECT_EQ(waiting, c.waitingCalls);
  }

  FakeChannel channel;
  testing::FakeClock clock;
  CameraPullLink link(channel, clock);
  CancelToken stop;
  int asked = 0;
  auto answers = [&] {
    // Cancels from within the fifth question; at one question a second that is no later than five
    // seconds in.
    if (++asked == 5) stop.cancel();
    return false;
  };
  int64_t start = clock.nowMs();
  EXPECT_EQ(kindOf([&] { link.join(answers, stop, {}, "", "GP"); }), "cancelled");
  EXPECT_LE(clock.nowMs() - start, 5'000) << "the stop ends the wait at its next second";
}

TEST(CameraPullLink, CodeScans) {
  struct Case {
    std::optional<std::string> refusal;
    std::optional<std::string> scanned;
    std::optional<std::string> toast;
    bool read;
  };
  // A cancelled scan shows nothing, a foreign text and a refusal each show a message, and a
  // refusal code without a text of its own, such as "broken", gets the general one.
  const Case cases[] = {
      {std::nullopt, "OIS1,HJ1-,////", std::nullopt, true},
      {std::nullopt, std::nullopt, std::nullopt, false},
      {std::nullopt, "hello", link_texts::kNotACode, false},
      {"no_camera", std::nullopt,
       "This computer has no camera to read the code with. Type in the name and password.", false},
      {"broken", std::nullopt, "This computer's camera did not start.", false},
  };
  for (const auto& c : cases) {
    FakeChannel channel;
    channel.scanRefusal = c.refusal;
    channel.scanned = c.scanned;
    CameraPullLink link(channel);
    std::optional<std::string> shown;
    auto code = readCameraCode(link, [&](const std::string& text) { shown = text; });
    EXPECT_EQ(code.has_value(), c.read);
    EXPECT_EQ(shown, c.toast);
    // The whole list is compared, so reading a code must ask the host exactly once and must not
    // join by itself.
    EXPECT_EQ(channel.calls, (std::vector<std::string>{std::string("scan ") + link_texts::kScanPrompt}));
  }
}

}  // namespace ombrel::camera::link_test
