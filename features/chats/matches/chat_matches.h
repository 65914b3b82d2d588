#pragma once

// Chat photos that the library already holds, found through the near-duplicate prints: the library's
// prints sit in six bands of their hash so that a chat photo meets only the few that share a band.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_chats/src/readers/chat_model.h"
#include "core_sync/src/db/library_db.h"
#include "features/duplicates/match/near_match.h"

namespace ombrel::chats {

inline constexpr int kChatBands = 6;

// Band j of a hash: its bits from 64j/6 to 64(j+1)/6, exclusive, the hash taken as unsigned.
uint32_t chatBandValue(int64_t hash, int band);

class ChatLibraryIndex {
 public:
  ChatLibraryIndex() = default;
  explicit ChatLibraryIndex(std::vector<duplicates::NearInput> inputs);

  const std::vector<duplicates::NearInput>& inputs() const { return inputs_; }
  // The library file that best stands for a chat photo's print: dated no more than a day after the
  // message first, then the larger, then the closer in grey, then the closer in time.
  std::optional<std::string> nearest(const duplicates::NearInput& input, int64_t sentMs) const;

 private:
  std::vector<duplicates::NearInput> inputs_;
  // Per band, (band value, input) sorted: a few bytes an input, where a map of lists costs a node and a
  // list for nearly every input.
  std::array<std::vector<std::pair<uint32_t, uint32_t>>, kChatBands> bands_;
};

// The library's printed photos. Blocking, on the database's connection.
ChatLibraryIndex loadChatLibraryIndex(sync::db::LibraryDb& db);

// Chat photos above this are never printed.
inline constexpr int64_t kChatPrintMaxBytes = 26'214'400;
inline constexpr int kChatPrintWidth = 320;

// A chat photo's print in the library's form, or none: too large, unreadable, no picture, or so flat that
// it would match far too much. Blocking.
std::optional<duplicates::NearInput> chatPrint(const ChatMedia& media);

using ChatPrinter = std::function<std::optional<duplicates::NearInput>(const ChatMedia&)>;

// Chat photo path → library file id, for the photos of `media` (videos are never searched). `stop` is
// asked before each photo and ends the search with what was found.
std::map<std::string, std::string> matchChatPhotos(const ChatLibraryIndex& index,
                                                   const std::vector<ChatMedia>& media,
                                                   const std::function<bool()>& stop,
                                                   const ChatPrinter& print = chatPrint);

}  // namespace ombrel::chats
