#pragma once

#include "core/channel/method_channel.h"

namespace ombrel {

// com.qorv_apps.ombrel/open_elsewhere: the applications that open a file (`handlers`) and opening it with
// one of them (`open`), from the desktop's application database.
class OpenElsewhereChannel {
 public:
  explicit OpenElsewhereChannel(ChannelRegistry& registry);

 private:
  MethodChannel channel_;
};

}  // namespace ombrel
