#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_chats/src/readers/chat_model.h"

namespace ombrel::chats {

// The chat of a WhatsApp export: `paths` are the files beside the text, `text` the whole chat text.
// Never fails: lines that do not parse continue the message before them.
ChatThread readWhatsAppChat(const std::vector<std::string>& paths, const std::string& text,
                            const std::string& title, std::optional<int64_t> nowMs = std::nullopt);

// The chat's title from an export's or text file's name ("WhatsApp Chat with Family" is "Family").
std::string whatsAppTitle(const std::string& name);

ChatMediaKind mediaKindOf(std::string_view path);
// The time a WhatsApp media file's name gives, as local time, with the zone's offset then.
std::optional<std::pair<int64_t, int>> mediaFileTime(std::string_view path);
// Removes the direction marks the phone apps sprinkle into chat texts.
std::string stripMarks(std::string_view text);

// One message as the text splits it; exposed for the tests of the date order.
struct WhatsAppMessage {
  int first = 0, second = 0, third = 0;
  bool yearFirst = false;
  int hour = 0, minute = 0, second_ = 0;
  std::optional<std::string> sender;
  // The text after the sender and the lines that continue it, joined by '\n', as valid UTF-8: a view of
  // the chat text where it holds those bytes as they are, else of `rewritten`.
  std::string_view body;
  std::unique_ptr<std::string> rewritten;
};

enum class WhatsAppOrder { dayMonth, monthDay };

// The messages' bodies may view `text`: it must outlive them.
std::vector<WhatsAppMessage> parseWhatsAppLines(const std::string& text);
WhatsAppOrder whatsAppOrder(const std::vector<WhatsAppMessage>& messages);

}  // namespace ombrel::chats
