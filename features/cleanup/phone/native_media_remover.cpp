/*
 * Turns coroutine calls on the media_trash channel into typed answers: each call sends a method
 * name, with the ids wrapped in a map where there are any to pass, awaits the reply and hands it
 * to a plain converter function. The converters touch no channel, so they can be run on any reply
 * at hand. A failed call ends differently by method: asking the mode gives unavailable, a removal
 * carries the error in its failure field, and a presence query throws.
 */
#include "features/cleanup/phone/native_media_remover.h"

#include <stdexcept>

namespace ombrel::cleanup {
namespace {

ChannelValue idsOf(const std::vector<std::string>& ids) {
  ChannelList list;
  for (const auto& id : ids)
    list.emplace_back(id);
  return ChannelMap{{"ids", ChannelValue(std::move(list))}};
}

}  // namespace

RemovalMode removalModeOf(const ChannelReply& reply) {
  // The value is read only once the not-implemented and error cases are ruled out. A value that is
  // not text counts as unavailable, as does an unknown word below.
  if (reply.isNotImplemented() || reply.error() || !reply.value().text()) return RemovalMode::unavailable;
  const std::string& text = *reply.value().text();
  if (text == "systemTrash") return RemovalMode::systemTrash;
  if (text == "oneByOne") return RemovalMode::oneByOne;
  return RemovalMode::unavailable;
}

std::map<std::string, AssetPresence> presenceOf(const ChannelValue& value) {
  std::map<std::string, AssetPresence> presence;
  const auto* map = value.map();
  if (!map) return presence;
  for (const auto& [key, each] : *map) {
    const std::string* word = each.text();
    presence[key] = word && *word == "gone"      ? AssetPresence::gone
                    : word && *word == "trashed" ? AssetPresence::trashed
                                                 : AssetPresence::present;
  }
  return presence;
}

RemovalReply removalReplyOf(const ChannelReply& reply) {
  RemovalReply out;
  if (reply.isNotImplemented()) {
    out.failure = "not_available";
    return out;
  }
  if (const auto* error = reply.error()) {
    out.failure = error->code;
    return out;
  }
  const auto* map = reply.value().map();
  if (!map) {
    out.failure = "no_reply";
    return out;
  }
  if (auto it = map->find("presence"); it != map->end()) out.presence = presenceOf(it->second);
  // Only a boolean true counts as a decline; the text "true" leaves the flag false.
  if (auto it = map->find("declined"); it != map->end()) out.declined = it->second.toBool() == true;
  if (auto it = map->find("failure"); it != map->end() && it->second.text()) out.failure = *it->second.text();
  return out;
}

NativeMediaRemover::NativeMediaRemover(ChannelRegistry& registry)
    : channel_(registry, channelName("media_trash"), ChannelSide::App) {}

QCoro::Task<RemovalMode> NativeMediaRemover::mode() {
  ChannelReply reply = co_await channel_.call("mode");
  co_return removalModeOf(reply);
}

QCoro::Task<std::map<std::string, AssetPresence>> NativeMediaRemover::presence(std::vector<std::string> ids) {
  // An empty list is answered here, without a call to the phone.
  if (ids.empty()) co_return std::map<std::string, AssetPresence>{};
  ChannelReply reply = co_await channel_.call("presence", idsOf(ids));
  // Throwing keeps a failed query apart from a reply that merely reports on no asset.
  if (reply.isNotImplemented()) throw std::runtime_error("not_available");
  if (const auto* error = reply.error()) throw std::runtime_error(error->code);
  co_return presenceOf(reply.value());
}

QCoro::Task<RemovalReply> NativeMediaRemover::remove(std::vector<std::string> ids) {
  ChannelReply reply = co_await channel_.call("remove", idsOf(ids));
  co_return removalReplyOf(reply);
}

}  // namespace ombrel::cleanup
