#include "core/ui/open_external_url.h"

#include "core/channel/channel_reply.h"
#include "core/channel/channel_value.h"

namespace ombrel {

QCoro::Task<bool> openExternalUrl(std::shared_ptr<MethodChannel> channel, std::string url) {
  // Only web addresses reach the browser: a file or custom-scheme address could start a program.
  if (!channel || (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)) co_return false;
  ChannelMap arguments{{"url", ChannelValue(std::move(url))}};
  auto calling = channel->call("openUrl", ChannelValue(std::move(arguments)));
  const ChannelReply reply = co_await std::move(calling);
  co_return reply == ChannelReply::success(true);
}

}  // namespace ombrel
