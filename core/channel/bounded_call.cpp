#include "core/channel/bounded_call.h"

#include <memory>

namespace ombrel {
namespace {

// One call's wait: the first of the answer and the timer wins.
struct BoundedWait {
  ReplyHandler onReply;
  std::unique_ptr<OneShotTimer> timer;
  bool over = false;

  void finish(const ChannelReply& reply) {
    if (over) return;
    over = true;
    auto handler = std::move(onReply);
    if (handler) handler(reply);
  }
};

}  // namespace

bool isTimeout(const ChannelReply& reply) {
  return reply.isError() && reply.error()->code == kChannelTimeoutCode;
}

std::string replyFailureType(const ChannelReply& reply) {
  if (reply.isSuccess()) return {};
  if (reply.isNotImplemented()) return "MissingHostHandler";
  return isTimeout(reply) ? "Timeout" : "ChannelError";
}

void sendWithin(ChannelRegistry& registry, ChannelSide to, std::string channel, MethodCall call,
                std::chrono::milliseconds within, ReplyHandler onReply, UiTimers& timers) {
  // The registry holds the wait until the call is answered (or dropped); the timer only looks at it, so
  // an answer that never comes costs the wait and nothing more.
  auto wait = std::make_shared<BoundedWait>();
  wait->onReply = std::move(onReply);
  std::weak_ptr<BoundedWait> looking = wait;
  wait->timer = timers.start(within, [looking] {
    if (auto live = looking.lock()) live->finish(ChannelReply::error(kChannelTimeoutCode));
  });
  registry.send(to, std::move(channel), std::move(call), [wait](const ChannelReply& reply) {
    // Not inside the timer's own call: the timer may go now.
    wait->timer.reset();
    wait->finish(reply);
  });
}

void BoundedReplyAwaiter::await_suspend(std::coroutine_handle<> handle) {
  // Both the answer and the timer come from the event loop, after this returned.
  sendWithin(
      *registry_, to_, std::move(channel_), std::move(call_), within_,
      [this, handle](const ChannelReply& reply) {
        reply_ = reply;
        handle.resume();
      },
      *timers_);
}

}  // namespace ombrel
