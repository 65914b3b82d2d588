#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_chats/src/readers/chat_model.h"

namespace ombrel::chats {

enum class ChatSplitKind { none, events, months };

using ChatGroup = std::vector<ChatMedia>;

// One way of cutting a chat album into inner albums.
struct ChatSplit {
  ChatSplitKind kind = ChatSplitKind::none;
  std::vector<ChatGroup> groups;
  // Events found from busy days rather than from gaps.
  bool busyDays = false;
  bool operator==(const ChatSplit&) const = default;
};

// The split of no groups.
const ChatSplit& emptySplit();

// The splits a chat is offered, events first; `media` in chat order.
std::vector<ChatSplit> splitsFor(const std::vector<ChatMedia>& media);

std::vector<ChatGroup> gapGroups(const std::vector<ChatMedia>& media);
std::vector<ChatGroup> busyDayGroups(const std::vector<ChatMedia>& media);
std::vector<ChatGroup> monthGroups(const std::vector<ChatMedia>& media);
// Three times the median count of the days within three weeks, at least 8. `counts` maps day numbers.
double busyThreshold(int64_t day, const std::map<int64_t, int>& counts);

// The sent time on the sender's clock, as UTC calendar fields.
struct ChatWallTime {
  int year, month, day;
};
ChatWallTime chatWallTime(const ChatMedia& media);
// The UTC calendar date of an instant.
ChatWallTime utcDateOf(int64_t ms);

std::string chatGroupKey(ChatSplitKind kind, const ChatGroup& group);
// The group's dates ("9–12 Mar 2024", "March 2024") in the given locale's words, default the device's.
std::string groupLabel(ChatSplitKind kind, const ChatGroup& group, const char* locale = nullptr);

enum class ChatNameFrom { typed, messages, place, date };

// What the review knows of one chat for naming its albums.
struct ChatSplitState {
  std::vector<ChatSplit> splits;
  ChatSplitKind split = ChatSplitKind::none;
  std::map<std::string, std::string> typedNames;
  std::map<std::string, std::string> messageNames;
  std::map<std::string, std::string> places;
};

const ChatSplit& currentSplit(const ChatSplitState& chat);
const ChatSplit* eventsSplit(const ChatSplitState& chat);
std::pair<ChatNameFrom, std::string> sectionName(const ChatSplitState& chat, const ChatGroup& group,
                                                 const char* locale = nullptr);
// The names of the events split's groups that do not come from their dates, by group key.
std::map<std::string, std::string> sectionNames(const ChatSplitState& chat, const char* locale = nullptr);

}  // namespace ombrel::chats
