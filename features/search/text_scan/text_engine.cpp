/*
 * Sends a JPEG over the host's channel and turns the reply into a text or an exception.
 */
#include "features/search/text_scan/text_engine.h"

namespace ombrel::search {

ChannelTextEngine::ChannelTextEngine(ChannelRegistry& registry)
    : channel_(registry, channelName("text_recognition"), ChannelSide::App) {}

QCoro::Task<std::string> ChannelTextEngine::read(Bytes jpeg) {
  ChannelReply reply = co_await channel_.call("read", ChannelValue(std::move(jpeg)));
  // Separate exception types let a caller tell a host without recognition from a single refused
  // picture.
  if (reply.isNotImplemented()) throw TextEngineMissing();
  if (reply.isError()) throw TextEngineRefused();
  if (reply.value().isNull()) co_return std::string();
  if (const std::string* text = reply.value().text()) co_return *text;
  throw std::runtime_error("the text recognition answered no text");
}

}  // namespace ombrel::search
