#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/thumb_pack_queries.h"

namespace ombrel::library {

using sync::db::PackSlotRow;

// Longest slot: one whole stored small thumbnail.
inline constexpr int64_t kMaxPackSlotBytes = 8'388'608;
// Index objects larger than this are not read at all.
inline constexpr int64_t kMaxPackIndexBytes = 16LL * 1024 * 1024;

// Any text a reader takes as a pack id: [A-Za-z0-9-]{1,64}.
bool isPackId(std::string_view text);
std::string thumbPackKey(std::string_view packId);
std::string thumbIndexKey(std::string_view packId);
// A fresh random (version 4) pack id.
std::string newPackId();

// A malformed pack index; the whole index is unusable.
class ThumbIndexFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index written by a newer format; skipped, not marked. `version` is the value under "v", if any.
class UnknownThumbIndexVersion : public std::runtime_error {
 public:
  explicit UnknownThumbIndexVersion(std::optional<Json> version);
  const std::optional<Json>& version() const { return version_; }

 private:
  std::optional<Json> version_;
};

// The plaintext of `thumbs/index/<pack id>`: the pack's length, the packs it takes over and its slots in
// pack order.
struct ThumbPackIndex {
  int64_t size = 0;
  std::vector<std::string> replaces;
  std::vector<PackSlotRow> files;

  // Compact JSON, members in the order v, size, replaces, files.
  static Bytes toBytes(const ThumbPackIndex& index);
  // Throws ThumbIndexFormatError or UnknownThumbIndexVersion; never anything else for any input.
  static ThumbPackIndex parse(const Bytes& bytes);
};

}  // namespace ombrel::library
