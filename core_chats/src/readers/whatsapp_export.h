#pragma once

#include <cstdint>
#include <deque>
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

// One message as the text splits it; exposed for the tests of the date order. Nothing to destroy: its
// texts are views of the chat text or of its lines' `owned` strings.
struct WhatsAppMessage {
  int16_t first = 0, second = 0, third = 0;
  bool yearFirst = false;
  int8_t hour = 0, minute = 0, second_ = 0;
  // Empty when the line names no sender.
  std::string_view sender;
  // The text after the sender and the lines that continue it, joined by '\n', as valid UTF-8: a view of
  // the chat text where it holds those bytes as they are, else of `rewritten`.
  std::string_view body;
  std::string* rewritten = nullptr;
};

struct WhatsAppLines {
  std::vector<WhatsAppMessage> messages;
  // Senders and bodies rewritten from their bytes (marks taken out, other line breaks, ill-formed bytes);
  // a deque, so that each keeps its place while more are added.
  std::deque<std::string> owned;
};

enum class WhatsAppOrder { dayMonth, monthDay };

// The messages' texts may view `text`: it must outlive them.
WhatsAppLines parseWhatsAppLines(const std::string& text);
WhatsAppOrder whatsAppOrder(const std::vector<WhatsAppMessage>& messages);
inline WhatsAppOrder whatsAppOrder(const WhatsAppLines& lines) {
  return whatsAppOrder(lines.messages);
}

}  // namespace ombrel::chats
