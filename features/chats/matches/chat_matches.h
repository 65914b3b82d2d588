#pragma once

// Chat photos that the library already holds, found through the near-duplicate prints: the library's
// prints sit in six bands of their hash so that a chat photo meets only the few that share a band.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_chats/src/readers/chat_model.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/duplicates/match/near_match.h"

namespace ombrel::chats {

inline constexpr int kChatBands = 6;

// Band j of a hash: its bits from 64j/6 to 64(j+1)/6, exclusive, the hash taken as unsigned.
uint32_t chatBandValue(int64_t hash, int band);

class ChatLibraryIndex {
 public:
  ChatLibraryIndex() = default;
  // Inputs without a whole grey print can never be near, and are left out.
  explicit ChatLibraryIndex(const std::vector<duplicates::NearInput>& inputs);

  // One print read in: what the near test and the ordering read of a library file, nothing more.
  struct Print {
    std::string_view id;
    int64_t dhash = 0;
    // At least 256 bytes; only the first 256 are kept.
    ByteView gray;
    int64_t width = 0;
    int64_t height = 0;
    std::optional<int64_t> captureMs;
    std::optional<std::string_view> captureSource;
    std::optional<std::string_view> fileName;
  };
  void add(const Print& print);
  // Builds the bands over what was added; before it, nothing is found.
  void finish();

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  std::string_view idAt(size_t i) const;
  // The library file that best stands for a chat photo's print: dated no more than a day after the
  // message first, then the larger, then the closer in grey, then the closer in time.
  std::optional<std::string> nearest(const duplicates::NearInput& input, int64_t sentMs) const;

 private:
  // Texts and grey prints sit in two blocks: a row object per file would cost several allocations and
  // as much again as its print.
  struct Row {
    int64_t dhash;
    int64_t width;
    int64_t height;
    int64_t captureMs;
    uint64_t textAt;
    uint32_t idSize;
    uint32_t sourceSize;
    uint32_t nameSize;
    uint8_t has;
  };
  duplicates::NearInput nearFacts(uint32_t i) const;

  std::vector<Row> rows_;
  Bytes grays_;
  std::string texts_;
  // Per band, the input numbers in order of band value, each value's in their own order; starts_[j][v]
  // is where value v begins. Band values are at most 11 bits, so a counting sort builds them.
  std::array<std::vector<uint32_t>, kChatBands> starts_;
  std::array<std::vector<uint32_t>, kChatBands> members_;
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
