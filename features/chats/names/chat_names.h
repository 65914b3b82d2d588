#pragma once

// Event names from the messages: whether the host's language model can name events, and the tidying of
// the titles it answers.

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::chats {

enum class ChatNamesState { available, os, device, off, notReady, unknown };

// The host's word for a state; any other word is unknown.
ChatNamesState chatNamesStateOf(std::string_view word);
// "ChatNamesState.notReady".
std::string chatNamesStateText(ChatNamesState state);

// The kv row that turns naming from the messages off with "0".
inline constexpr const char* kNamesFromMessagesKey = "chats.namesFromMessages";
bool namesFromMessagesOn(const std::optional<std::string>& stored);

// A model's title made fit for an album: first line, no quotes, no years, no edge punctuation, at most
// six words and 48 characters, first letter upper case. None when nothing is left, when it says
// "unclear" or when it is only the chat's own title.
std::optional<std::string> eventTitleClean(const std::string& title, const std::string& chatTitle);

}  // namespace ombrel::chats
