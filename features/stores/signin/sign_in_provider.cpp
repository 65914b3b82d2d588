/*
 * Builds the app's shared sign-in on top of whatever host channels are registered. The opener it
 * passes in holds a shared pointer to the hand-off channel, so the channel lives as long as the
 * sign-in.
 */
#include "features/stores/signin/sign_in_provider.h"

#include "core/ui/open_external_url.h"

namespace ombrel {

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
        // Without host channels the opener answers false, which signIn reports as noBrowser.
        if (!channel) co_return false;
        co_return co_await openExternalUrl(channel, std::move(address));
      });
    },
    Lifetime::keep);

}  // namespace ombrel
