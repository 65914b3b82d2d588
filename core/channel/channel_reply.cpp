#include "core/channel/channel_reply.h"

namespace ombrel {

ChannelReply ChannelReply::success(ChannelValue value) {
  return ChannelReply(std::move(value));
}

ChannelReply ChannelReply::error(std::string code, std::optional<std::string> message, ChannelValue details) {
  return ChannelReply(ChannelError{std::move(code), std::move(message), std::move(details)});
}

ChannelReply ChannelReply::notImplemented() {
  return ChannelReply(NotImplemented{});
}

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
