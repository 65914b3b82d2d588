#pragma once

#include <string>
#include <vector>

#include "core_chats/src/readers/chat_model.h"

namespace ombrel::chats {

inline constexpr int kEventTextBudget = 5000;

// What was said around an event, for naming it: its captions and the chat's texts from a day before to
// half a day after, under day headings on the first sender's clock, within the budget. `media` in time
// order.
std::vector<std::string> eventLines(const std::vector<ChatMedia>& media, const std::vector<ChatText>& texts);

}  // namespace ombrel::chats
