#pragma once

#include <optional>
#include <ostream>

#include "core/channel/method_channel.h"
#include "testing/src/spin_until.h"

namespace ombrel {

inline void PrintTo(const ChannelReply& reply, std::ostream* out) {
  *out << reply.debugString();
}

}  // namespace ombrel

namespace ombrel::testing {

// Calls `method` on the host's end of `channel`, as the app does, and waits for the answer.
inline ChannelReply callHost(ChannelRegistry& registry, std::string_view channel, std::string method,
                             ChannelValue arguments = {}) {
  std::optional<ChannelReply> reply;
  registry.send(ChannelSide::Host, channelName(channel), MethodCall{std::move(method), std::move(arguments)},
                [&](const ChannelReply& answer) { reply = answer; });
  if (!spinUntil([&] { return reply.has_value(); })) return ChannelReply::error("no answer");
  return *reply;
}

}  // namespace ombrel::testing
