#pragma once

#include <memory>

#include "core/channel/channel_registry.h"
#include "core/container/provider_container.h"

namespace ombrel::chats {

// Opens chat reviews in the live app: each review gets its own controller over the container's
// services, shows at /settings/chats/review and goes when its page closes.
class ChatReviewWiring {
 public:
  ChatReviewWiring(ProviderContainer& container, ChannelRegistry* channels);
  ~ChatReviewWiring();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ombrel::chats
