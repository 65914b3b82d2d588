#include "core/channel/channel_reply.h"

namespace ombrel {

const ChannelValue& ChannelReply::value() const {
  static const ChannelValue null;
  auto* value = std::get_if<ChannelValue>(&answer_);
  return value ? *value : null;
}

std::string ChannelReply::debugString() const {
  if (isNotImplemented()) return "not implemented";
  if (auto* failure = error()) {
    return "error " + failure->code + (failure->message ? " \"" + *failure->message + "\"" : "") +
           (failure->details.isNull() ? "" : " " + failure->details.debugString());
  }
  return value().debugString();
}

}  // namespace ombrel
