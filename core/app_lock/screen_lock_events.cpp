/*
 * Turns "locked" calls on the screen_lock channel into a callback that carries the reason, and
 * answers each call with an empty success.
 */
#include "core/app_lock/screen_lock_events.h"

namespace ombrel {

ScreenLockEvents::ScreenLockEvents(ChannelRegistry& registry)
    : channel_(registry, channelName("screen_lock"), ChannelSide::App) {}

void ScreenLockEvents::listen(std::function<void(const std::string& reason)> onLocked) {
  channel_.setCallHandler(
      [onLocked = std::move(onLocked)](const MethodCall& call, const ChannelResult& result) {
        if (call.method == "locked") {
          const std::string* reason = call.arguments.text();
          // An argument without text still reports the lock, with an empty reason.
          onLocked(reason ? *reason : std::string());
        }
        result.success();
      });
}

void ScreenLockEvents::stop() {
  channel_.setCallHandler({});
}

}  // namespace ombrel
