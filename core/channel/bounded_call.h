#pragma once

// Calls whose answer is awaited for a bounded time: a side that never answers costs the caller that time
// and no more.

#include <chrono>
#include <coroutine>
#include <optional>
#include <string>

#include "core/async/ui_timers.h"
#include "core/channel/channel_registry.h"

namespace ombrel {

// The code of the error a bounded call answers when the other side did not answer in time.
inline constexpr const char* kChannelTimeoutCode = "timeout";
bool isTimeout(const ChannelReply& reply);

// What failed in an answer, as logs name it (never the other side's message): "MissingHostHandler",
// "Timeout" or "ChannelError"; empty for a success.
std::string replyFailureType(const ChannelReply& reply);

// Sends a call and gives `onReply` its answer, or the timeout error when none came within `within`; an
// answer after that is dropped. The call itself goes on at the other side.
void sendWithin(ChannelRegistry& registry, ChannelSide to, std::string channel, MethodCall call,
                std::chrono::milliseconds within, ReplyHandler onReply,
                UiTimers& timers = UiTimers::system());

// The same from a coroutine: `ChannelReply reply = co_await BoundedReplyAwaiter(...)`. The coroutine
// resumes on the registry's thread; it must not be destroyed while it waits.
class BoundedReplyAwaiter {
 public:
  BoundedReplyAwaiter(ChannelRegistry& registry, ChannelSide to, std::string channel, MethodCall call,
                      std::chrono::milliseconds within, UiTimers& timers = UiTimers::system())
      : registry_(&registry),
        to_(to),
        channel_(std::move(channel)),
        call_(std::move(call)),
        within_(within),
        timers_(&timers) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  ChannelReply await_resume() { return std::move(*reply_); }

 private:
  ChannelRegistry* registry_;
  ChannelSide to_;
  std::string channel_;
  MethodCall call_;
  std::chrono::milliseconds within_;
  UiTimers* timers_;
  std::optional<ChannelReply> reply_;
};

}  // namespace ombrel
