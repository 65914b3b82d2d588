#pragma once

// The one StoreSignIn of the app, over the host's hand-off channel that opens addresses in the desktop's
// browser; the onboarding's cloud home and the store screens both sign in through it.

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

#include "core/channel/channel_registry.h"
#include "core/channel/method_channel.h"
#include "core/container/provider_container.h"
#include "features/stores/signin/store_sign_in.h"

namespace ombrel {

// The host's channels; none (the default) means no browser can open.
extern const Provider<ChannelRegistry*> signInChannelsProvider;
extern const Provider<std::shared_ptr<StoreSignIn>> storeSignInProvider;

}  // namespace ombrel
