#include "core_base/src/json_depth.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ombrel {

namespace {

// Whether any of the eight bytes is `byte`.
bool holds(uint64_t word, uint8_t byte) {
  const uint64_t x = word ^ (0x0101010101010101ull * byte);
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

}  // namespace

bool jsonNestsDeeperThan(std::string_view text, int maxDepth) {
  // Bytes of UTF-8 stand in for UTF-16 code units: quotes, brackets and backslashes are ASCII either way.
  int depth = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char c = *at++;
    if (c == '"') {
      // Through the string to its closing quote, eight bytes at a time while they hold no quote or
      // backslash: strings are most of a large document.
      while (at < end) {
        uint64_t word;
        if (end - at >= static_cast<std::ptrdiff_t>(sizeof word)) {
          std::memcpy(&word, at, sizeof word);
          if (!holds(word, '"') && !holds(word, '\\')) {
            at += sizeof word;
            continue;
          }
        }
        const char inside = *at++;
        if (inside == '"') break;
        if (inside == '\\' && at < end) ++at;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace ombrel
