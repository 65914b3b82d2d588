#pragma once

#include <string>

#include "core/channel/method_channel.h"

namespace ombrel {

// A channel the host opens but does not serve yet: every method gets the not-implemented answer, so the
// app already runs against the whole set of channels.
class UnservedChannel {
 public:
  UnservedChannel(ChannelRegistry& registry, std::string name)
      : channel_(registry, std::move(name), ChannelSide::Host) {
    channel_.setCallHandler([](const MethodCall&, const ChannelResult& result) { result.notImplemented(); });
  }

 private:
  MethodChannel channel_;
};

}  // namespace ombrel
