#pragma once

// The client of the phone's media_trash channel: which removal the phone offers, which assets it still
// has, and the removal itself. Only a phone's host answers it; everywhere else every call meets a missing
// handler and gets the not-available answers.

#include <qcoro/qcorotask.h>

#include "core/channel/channel_reply.h"
#include "core/channel/method_channel.h"
#include "features/cleanup/phone/phone_cleanup.h"

namespace ombrel::cleanup {

RemovalMode removalModeOf(const ChannelReply& reply);
// A reply that is not a map gives an empty map; "gone" and "trashed" are themselves, anything else present.
std::map<std::string, AssetPresence> presenceOf(const ChannelValue& value);
RemovalReply removalReplyOf(const ChannelReply& reply);

class NativeMediaRemover {
 public:
  explicit NativeMediaRemover(ChannelRegistry& registry);
  QCoro::Task<RemovalMode> mode();
  // Errors of the call reach the caller (std::runtime_error with the code).
  QCoro::Task<std::map<std::string, AssetPresence>> presence(std::vector<std::string> ids);
  QCoro::Task<RemovalReply> remove(std::vector<std::string> ids);

 private:
  MethodChannel channel_;
};

}  // namespace ombrel::cleanup
