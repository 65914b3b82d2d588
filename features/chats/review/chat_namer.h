#pragma once

// Event names from the messages through the host's language model, over the chat_names channel.

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "core/channel/method_channel.h"
#include "core_chats/src/events/chat_splits.h"
#include "features/chats/names/chat_names.h"

namespace ombrel::chats {

class ChatNamer {
 public:
  virtual ~ChatNamer() = default;
  virtual QCoro::Task<ChatNamesState> availability() = 0;
  // The model's title for one event, tidied; none when it cannot tell or the event has no messages.
  virtual QCoro::Task<std::optional<std::string>> nameEvent(ChatThread thread, ChatGroup event,
                                                            std::string dates,
                                                            std::optional<std::string> place) = 0;
};

class ChannelChatNamer final : public ChatNamer {
 public:
  explicit ChannelChatNamer(ChannelRegistry& registry);
  QCoro::Task<ChatNamesState> availability() override;
  QCoro::Task<std::optional<std::string>> nameEvent(ChatThread thread, ChatGroup event, std::string dates,
                                                    std::optional<std::string> place) override;

 private:
  MethodChannel channel_;
};

}  // namespace ombrel::chats
