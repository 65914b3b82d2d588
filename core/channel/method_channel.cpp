/*
 * Connects a named channel end to the shared registry. Outgoing calls, by callback or awaiter, go
 * to the opposite side, while handlers are installed on the end's own side. The token from
 * setHandler ties a removal to this end's own installation.
 */
#include "core/channel/method_channel.h"

namespace ombrel {

void ChannelReplyAwaiter::await_suspend(std::coroutine_handle<> handle) {
  // The answer always comes from the event loop, after this returned, so resuming here is safe.
  registry_->send(to_, std::move(channel_), std::move(call_), [this, handle](const ChannelReply& reply) {
    reply_ = reply;
    handle.resume();
  });
}

MethodChannel::MethodChannel(ChannelRegistry& registry, std::string name, ChannelSide side)
    : registry_(registry), name_(std::move(name)), side_(side) {
  registry_.noteOpened(side_, name_);
}

MethodChannel::~MethodChannel() {
  // Token zero means this end has nothing installed; a token whose handler was since replaced
  // leaves the newer handler in place.
  if (token_) registry_.removeHandler(side_, name_, token_);
}

void MethodChannel::setCallHandler(CallHandler handler) {
  if (!handler) {
    if (token_) registry_.removeHandler(side_, name_, token_);
    token_ = 0;
    return;
  }
  token_ = registry_.setHandler(side_, name_, std::move(handler));
}

void MethodChannel::invokeMethod(std::string method, ChannelValue arguments, ReplyHandler onReply) const {
  registry_.send(other(), name_, MethodCall{std::move(method), std::move(arguments)}, std::move(onReply));
}

ChannelReplyAwaiter MethodChannel::call(std::string method, ChannelValue arguments) const {
  return ChannelReplyAwaiter(registry_, other(), name_, MethodCall{std::move(method), std::move(arguments)});
}

}  // namespace ombrel
