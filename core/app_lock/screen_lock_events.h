#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/channel/method_channel.h"

namespace ombrel {

// The app's end of the host's screen_lock channel: the host calls "locked" with a reason
// ("screen_locked", "screens_slept", "will_sleep") when the machine is left alone.
class ScreenLockEvents {
 public:
  explicit ScreenLockEvents(ChannelRegistry& registry);

  // Installs the handler: each "locked" call gives its argument as text (empty when absent); any other
  // method is answered with nothing.
  void listen(std::function<void(const std::string& reason)> onLocked);
  void stop();

 private:
  MethodChannel channel_;
};

}  // namespace ombrel
