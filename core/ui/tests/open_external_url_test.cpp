// Opening addresses in the browser: only a host that says it opened the address counts.

#include "core/ui/open_external_url.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel/channel_registry.h"
#include "testing/src/spin_until.h"

namespace ombrel::open_url_test {

// The host's side of the hand-off channel, answering as `answer` says.
struct Host {
  // Members are destroyed in reverse order, so declaring the registry first keeps it alive until
  // the channel built on it is gone.
  ChannelRegistry registry;
  std::optional<MethodChannel> handoff;
  std::vector<std::string> opened;
  // The handler reads this at the time of the call, so a test may replace it before or after
  // serve().
  std::function<void(const ChannelResult&)> answer = [](const ChannelResult& r) {
    r.success(ChannelValue(true));
  };

  // The handler keeps a pointer to this Host, so a Host must not be moved or copied once it
  // serves.
  void serve() {
    handoff.emplace(registry, channelName("handoff"), ChannelSide::Host);
    handoff->setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      if (call.method != "openUrl") return result.notImplemented();
      const auto* map = call.arguments.map();
      const auto* url = map && map->count("url") ? map->at("url").text() : nullptr;
      // The address is noted before the answer is given, so a refused one is listed too. A missing
      // or non-text url is listed as an empty string.
      opened.push_back(url ? *url : "");
      answer(result);
    });
  }
  std::shared_ptr<MethodChannel> app() {
    return std::make_shared<MethodChannel>(registry, channelName("handoff"), ChannelSide::App);
  }
};

// The lambda is held in `run` because its coroutine reads the captures through the lambda object,
// which must outlive it. The optional tells "not finished yet" from a false answer. If the wait
// gives up, the test fails and false is returned.
bool opens(std::shared_ptr<MethodChannel> channel, const std::string& address) {
  std::optional<bool> answer;
  auto run = [&]() -> QCoro::Task<> { answer = co_await openExternalUrl(channel, address); };
  auto task = run();
  EXPECT_TRUE(ombrel::testing::spinUntil([&] { return answer.has_value(); }));
  return answer.value_or(false);
}

TEST(OpenExternalUrl, OpensOnlyWebAddressesThroughTheHost) {
  Host host;
  host.serve();
  EXPECT_TRUE(opens(host.app(), "https://www.dropbox.com/oauth2/authorize?x=1"));
  EXPECT_TRUE(opens(host.app(), "http://localhost:47815/oauth"));
  EXPECT_FALSE(opens(host.app(), "file:///etc/passwd"));
  EXPECT_FALSE(opens(host.app(), "javascript:alert(1)"));
  EXPECT_FALSE(opens(host.app(), ""));
  // The exact list shows that the refused addresses never reached the host, which a false result
  // alone would not.
  EXPECT_EQ(host.opened, (std::vector<std::string>{"https://www.dropbox.com/oauth2/authorize?x=1",
                                                   "http://localhost:47815/oauth"}));
}

TEST(OpenExternalUrl, AnythingButTheHostsYesIsFalse) {
  const std::vector<std::pair<std::string, std::function<void(const ChannelResult&)>>> answers = {
      {"no", [](const ChannelResult& r) { r.success(ChannelValue(false)); }},
      {"null", [](const ChannelResult& r) { r.success(ChannelValue()); }},
      {"text", [](const ChannelResult& r) { r.success(ChannelValue(std::string("true"))); }},
      {"error", [](const ChannelResult& r) { r.error("failed", std::string("no workspace")); }},
      {"not implemented", [](const ChannelResult& r) { r.notImplemented(); }},
  };
  // A new host for each answer starts with an empty list, so the count below is that of one call.
  for (const auto& [name, answer] : answers) {
    Host host;
    host.answer = answer;
    host.serve();
    EXPECT_FALSE(opens(host.app(), "https://example.org/")) << name;
    // One recorded address means that the false came from the host's answer and not from a refusal
    // before the call.
    EXPECT_EQ(host.opened.size(), 1u) << name;
  }
  Host silent;  // no handler for the channel at all
  EXPECT_FALSE(opens(silent.app(), "https://example.org/"));
  EXPECT_FALSE(opens(nullptr, "https://example.org/"));
}

}  // namespace ombrel::open_url_test
