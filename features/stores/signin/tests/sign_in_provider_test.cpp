// The app's one store sign-in opens the browser through the host's hand-off channel, and only for web
// addresses.

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "features/stores/signin/sign_in_provider.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

struct Host {
  ChannelRegistry registry;
  MethodChannel handoff{registry, channelName("handoff"), ChannelSide::Host};
  std::vector<std::string> opened;
  Host() {
    handoff.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      if (call.method != "openUrl") return result.notImplemented();
      const auto* map = call.arguments.map();
      const auto* url = map && map->count("url") ? map->at("url").text() : nullptr;
      opened.push_back(url ? *url : "");
      result.success(ChannelValue(true));
    });
  }
};

bool opens(std::shared_ptr<MethodChannel> channel, const std::string& address) {
  std::optional<bool> answer;
  auto run = [&]() -> QCoro::Task<> { answer = co_await openThroughHost(channel, address); };
  auto task = run();
  EXPECT_TRUE(ombrel::testing::spinUntil([&] { return answer.has_value(); }));
  return answer.value_or(false);
}

TEST(StoreSignInProvider, OpensOnlyWebAddressesThroughTheHost) {
  Host host;
  auto channel = std::make_shared<MethodChannel>(host.registry, channelName("handoff"), ChannelSide::App);
  EXPECT_TRUE(opens(channel, "https://www.dropbox.com/oauth2/authorize?x=1"));
  EXPECT_TRUE(opens(channel, "http://localhost:47815/oauth"));
  EXPECT_FALSE(opens(channel, "file:///etc/passwd"));
  EXPECT_FALSE(opens(channel, "javascript:alert(1)"));
  EXPECT_EQ(host.opened, (std::vector<std::string>{"https://www.dropbox.com/oauth2/authorize?x=1",
                                                   "http://localhost:47815/oauth"}));
}

TEST(StoreSignInProvider, IsOneSharedSignInOverTheHostsChannels) {
  Host host;
  ProviderContainer container({signInChannelsProvider.overrideWithValue(&host.registry)});
  auto first = container.read(storeSignInProvider);
  EXPECT_EQ(container.read(storeSignInProvider), first);
  ProviderContainer bare;
  EXPECT_TRUE(bare.read(storeSignInProvider));
}

}  // namespace
}  // namespace ombrel
