#pragma once

#include <filesystem>

#include "core/channel/method_channel.h"

namespace ombrel {

// com.qorv_apps.ombrel/trim: "trim" cuts a stretch of a local video into a new file without encoding it
// again, off the main thread. Answers the written path; the error "unsupported" when the streams do not
// fit the target's container, "failed" for anything else. "frames" answers a strip of small JPEG stills
// evenly spread over the video, none for a file that does not play.
class TrimChannel {
 public:
  explicit TrimChannel(ChannelRegistry& registry);

 private:
  void handle(const MethodCall& call, const ChannelResult& result);
  void frames(const MethodCall& call, const ChannelResult& result);

  MethodChannel channel_;
};

}  // namespace ombrel
