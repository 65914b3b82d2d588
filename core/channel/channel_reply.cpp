/*
 * Builds the three kinds of answer and prints them as text; each factory fills only the member its
 * kind uses and leaves the rest at their defaults.
 */
#include "core/channel/channel_reply.h"

namespace ombrel {

ChannelReply ChannelReply::success(ChannelValue value) {
  ChannelReply reply(Kind::Success);
  reply.value_ = std::move(value);
  return reply;
}

ChannelReply ChannelReply::error(std::string code, std::optional<std::string> message, ChannelValue details) {
  ChannelReply reply(Kind::Error);
  reply.error_ = ChannelError{std::move(code), std::move(message), std::move(details)};
  return reply;
}

ChannelReply ChannelReply::notImplemented() {
  return ChannelReply(Kind::NotImplemented);
}

std::string ChannelReply::debugString() const {
  if (isNotImplemented()) return "not implemented";
  if (auto* failure = error()) {
    // Absent parts leave no gap: code busy with message wait and null details prints error busy
    // "wait".
    return "error " + failure->code + (failure->message ? " \"" + *failure->message + "\"" : "") +
           (failure->details.isNull() ? "" : " " + failure->details.debugString());
  }
  return value().debugString();
}

}  // namespace ombrel
