#pragma once

#include <coroutine>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel/channel_registry.h"

namespace ombrel {

// Every channel between the app and the host is named com.qorv_apps.ombrel/<name>.
inline std::string channelName(std::string_view name) {
  return "com.qorv_apps.ombrel/" + std::string(name);
}

// Awaits the answer to one call from a coroutine (QCoro tasks included). The coroutine resumes on the
// registry's thread; it must not be destroyed while it waits.
class ChannelReplyAwaiter {
 public:
  ChannelReplyAwaiter(ChannelRegistry& registry, ChannelSide to, std::string channel, MethodCall call)
      : registry_(&registry), to_(to), channel_(std::move(channel)), call_(std::move(call)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  ChannelReply await_resume() { return std::move(*reply_); }

 private:
  ChannelRegistry* registry_;
  ChannelSide to_;
  std::string channel_;
  MethodCall call_;
  std::optional<ChannelReply> reply_;
};

// One side's end of a named channel: it serves the calls that the other side sends on this name and
// sends calls to the other side. Ends of the same name on both sides may exist any number of times; the
// handler belongs to the end that installed it last and leaves with it.
class MethodChannel {
 public:
  MethodChannel(ChannelRegistry& registry, std::string name, ChannelSide side);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }
  ChannelSide side() const { return side_; }
  ChannelRegistry& registry() const { return registry_; }

  // Serves calls from the other side; an empty handler removes this end's handler.
  void setCallHandler(CallHandler handler);

  // Calls `method` on the other side; onReply (when given) gets the answer on the registry's thread.
  // Events are calls whose answer nobody waits for.
  void invokeMethod(std::string method, ChannelValue arguments = {}, ReplyHandler onReply = {}) const;

  // The same as an awaitable: `ChannelReply reply = co_await channel.call("method", args);`
  ChannelReplyAwaiter call(std::string method, ChannelValue arguments = {}) const;

 private:
  ChannelSide other() const { return side_ == ChannelSide::App ? ChannelSide::Host : ChannelSide::App; }

  ChannelRegistry& registry_;
  std::string name_;
  ChannelSide side_;
  uint64_t token_ = 0;
};

}  // namespace ombrel
