// The app's one store sign-in opens the browser through the host's hand-off channel.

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

// Plays the host's end of the hand-off channel: it records each address it is asked to open and
// answers true. A call without a text "url" is recorded as an empty string. The registry is
// declared first because the channel is built on it.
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

TEST(StoreSignInProvider, IsOneSharedSignInOverTheHostsChannels) {
  Host host;
  ProviderContainer container({signInChannelsProvider.overrideWithValue(&host.registry)});
  auto first = container.read(storeSignInProvider);
  EXPECT_EQ(container.read(storeSignInProvider), first);
  // No override here, so the channels default to null; the sign-in must still be created, even
  // though it could open no browser.
  ProviderContainer bare;
  EXPECT_TRUE(bare.read(storeSignInProvider));
}

}  // namespace
}  // namespace ombrel
