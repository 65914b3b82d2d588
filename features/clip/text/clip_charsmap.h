#pragma once

// The tokenizer's precompiled character map: a double-array trie over UTF-8 bytes whose leaves point at
// replacement strings in a blob. Offsets from the file are checked: a unit or blob offset out of range
// ends the match there.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// The tokenizer file is not one this reader takes.
class ClipTokenizerFormatError : public std::runtime_error {
 public:
  explicit ClipTokenizerFormatError(const std::string& message) : std::runtime_error(message) {}
};

class ClipCharsmap {
 public:
  // The decoded bytes: a 32-bit little-endian trie size T, T bytes of units, then the blob.
  static ClipCharsmap parse(std::string_view bytes);

  struct Match {
    std::string_view replacement;
    size_t consumed;
  };
  Match longestMatch(std::string_view input, size_t start) const;

  // The text normalised as the model's tokenizer does: a leading metaspace, spaces as metaspaces, runs
  // of spaces as one, none at the end.
  std::string normalize(std::string_view text) const;

 private:
  std::vector<uint32_t> units_;
  std::string blob_;
};

}  // namespace ombrel
