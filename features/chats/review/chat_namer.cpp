/*
 * Asks the host over a channel whether it can name events, and sends it one event's lines with the
 * chat title, dates and place to get a title. Host errors are logged by code and, like replies of
 * the wrong shape, become unknown or none instead of an exception.
 */
#include "features/chats/review/chat_namer.h"

#include "core/log/log.h"
#include "core_chats/src/events/event_text.h"

namespace ombrel::chats {

namespace {
const ScopedLog kNamerLog("chats");
}  // namespace

ChannelChatNamer::ChannelChatNamer(ChannelRegistry& registry)
    : channel_(registry, channelName("chat_names"), ChannelSide::App) {}

QCoro::Task<ChatNamesState> ChannelChatNamer::availability() {
  const ChannelReply reply = co_await channel_.call("availability");
  // No handler on the host's side is reported as a state of its own, apart from an error.
  if (reply.isNotImplemented()) co_return ChatNamesState::os;
  if (const auto* error = reply.error()) {
    kNamerLog.w("the naming model did not say whether it is there: " + error->code);
    co_return ChatNamesState::unknown;
  }
  const auto* word = reply.value().text();
  co_return word ? chatNamesStateOf(*word) : ChatNamesState::unknown;
}

QCoro::Task<std::optional<std::string>> ChannelChatNamer::nameEvent(ChatThread thread, ChatGroup event,
                                                                    std::string dates,
                                                                    std::optional<std::string> place) {
  const auto lines = eventLines(event, thread.texts);
  if (lines.empty()) co_return std::nullopt;
  ChannelList lineValues(lines.begin(), lines.end());
  // "count" is the size of the whole event, which can differ from the number of lines sent.
  ChannelMap arguments{{"chat", thread.title},
                       {"dates", dates},
                       {"count", static_cast<int64_t>(event.size())},
                       {"lines", std::move(lineValues)}};
  if (place) arguments.emplace("place", *place);
  const ChannelReply reply = co_await channel_.call("name", std::move(arguments));
  if (reply.isNotImplemented()) co_return std::nullopt;
  if (const auto* error = reply.error()) {
    kNamerLog.w("naming an event failed: " + error->code);
    co_return std::nullopt;
  }
  const auto* map = reply.value().map();
  if (!map) co_return std::nullopt;
  const auto clear = map->find("clear");
  // Anything but a plain true here, a missing entry included, drops the title even if one was
  // sent.
  if (clear == map->end() || clear->second.toBool() != std::optional(true)) co_return std::nullopt;
  const auto title = map->find("title");
  if (title == map->end() || !title->second.text()) co_return std::nullopt;
  co_return eventTitleClean(*title->second.text(), thread.title);
}

}  // namespace ombrel::chats
