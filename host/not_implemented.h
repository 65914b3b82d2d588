#pragma once

#include "core/channel/channel_registry.h"

namespace ombrel {

// Answers the not-implemented answer from a copy made once: building it inline at each call trips a false
// uninitialised-use warning of GCC 12.
inline void answerNotImplemented(const ChannelResult& result) {
  static const ChannelReply notImplemented = ChannelReply::notImplemented();
  result.reply(notImplemented);
}

}  // namespace ombrel
