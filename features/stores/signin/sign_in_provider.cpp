#include "features/stores/signin/sign_in_provider.h"

#include "core/channel/channel_reply.h"
#include "core/channel/channel_value.h"

namespace ombrel {

QCoro::Task<bool> openThroughHost(std::shared_ptr<MethodChannel> channel, std::string address) {
  // Only web addresses reach the browser: a file or custom-scheme address could start a program.
  if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) co_return false;
  ChannelMap arguments{{"url", ChannelValue(std::move(address))}};
  auto calling = channel->call("openUrl", ChannelValue(std::move(arguments)));
  const ChannelReply reply = co_await std::move(calling);
  co_return reply == ChannelReply::success(true);
}

const Provider<ChannelRegistry*> signInChannelsProvider(
    "signInChannelsProvider", [](Ref&) -> ChannelRegistry* { return nullptr; }, Lifetime::keep);

const Provider<std::shared_ptr<StoreSignIn>> storeSignInProvider(
    "storeSignInProvider",
    [](Ref& ref) {
      ChannelRegistry* channels = ref.watch(signInChannelsProvider);
      std::shared_ptr<MethodChannel> channel;
      if (channels)
        channel = std::make_shared<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
      return std::make_shared<StoreSignIn>([channel](std::string address) -> QCoro::Task<bool> {
        if (!channel) co_return false;
        co_return co_await openThroughHost(channel, std::move(address));
      });
    },
    Lifetime::keep);

}  // namespace ombrel
