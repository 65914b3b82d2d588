/*
 * Rewrites text through a character map held as packed trie units and a blob of NUL-terminated
 * replacements. parse fills both once, and normalize then walks the input by repeated longestMatch
 * calls, joining the replacements and merging spaces.
 */
#include "features/clip/text/clip_charsmap.h"

namespace ombrel {
namespace {

constexpr std::string_view kCharsmapMetaspace = "\xE2\x96\x81";

// Keeping the top bit means that a value unit, which has it set, never equals an input byte.
uint32_t charsmapLabel(uint32_t unit) {
  return unit & 0x800000FFu;
}
bool charsmapHasLeaf(uint32_t unit) {
  return (unit >> 8) & 1u;
}
uint32_t charsmapOffset(uint32_t unit) {
  // Bit 9 selects a further shift by 8: 0x200 >> 6 is 8, otherwise 0.
  return (unit >> 10) << ((unit & 0x200u) >> 6);
}
uint32_t charsmapValue(uint32_t unit) {
  return unit & 0x7FFFFFFFu;
}

size_t charsmapSequenceLength(uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // A stray continuation byte counts as 1, so the caller still moves forward.
  return 1;
}

}  // namespace

ClipCharsmap ClipCharsmap::parse(std::string_view bytes) {
  if (bytes.size() < 4) throw ClipTokenizerFormatError("the charsmap is too short");
  auto byteAt = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  uint32_t trieSize = byteAt(0) | byteAt(1) << 8 | byteAt(2) << 16 | byteAt(3) << 24;
  if (trieSize > bytes.size() - 4) throw ClipTokenizerFormatError("the charsmap's trie runs past its end");
  ClipCharsmap map;
  size_t unitCount = trieSize / 4;
  map.units_.resize(unitCount);
  for (size_t u = 0; u < unitCount; ++u) {
    size_t at = 4 + u * 4;
    map.units_[u] = byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16 | byteAt(at + 3) << 24;
  }
  map.blob_.assign(bytes.substr(4 + trieSize));
  return map;
}

// Needs start < input.size(). The replacement is a view into blob_ or input and must not outlive
// them.
ClipCharsmap::Match ClipCharsmap::longestMatch(std::string_view input, size_t start) const {
  size_t matched = 0;
  size_t value = 0;
  if (!units_.empty()) {
    size_t node = charsmapOffset(units_[0]);
    for (size_t i = start; i < input.size(); ++i) {
      auto b = static_cast<uint8_t>(input[i]);
      node ^= b;
      if (node >= units_.size()) break;
      uint32_t unit = units_[node];
      if (charsmapLabel(unit) != b) break;
      node ^= charsmapOffset(unit);
      if (charsmapHasLeaf(unit)) {
        if (node >= units_.size()) break;
        // The walk continues after a hit, so a longer match overrides a shorter one.
        matched = i - start + 1;
        value = charsmapValue(units_[node]);
      }
    }
  }
  if (matched > 0 && value <= blob_.size()) {
    std::string_view rest(blob_);
    rest.remove_prefix(value);
    size_t end = rest.find('\0');
    return {rest.substr(0, end), matched};
  }
  size_t consumed =
      std::min(charsmapSequenceLength(static_cast<uint8_t>(input[start])), input.size() - start);
  return {input.substr(start, consumed), consumed};
}

std::string ClipCharsmap::normalize(std::string_view text) const {
  size_t position = 0;
  while (position < text.size()) {
    Match match = longestMatch(text, position);
    if (match.replacement != " ") break;
    position += match.consumed;
  }
  if (position == text.size()) return {};
  std::string out(kCharsmapMetaspace);
  // The leading metaspace already counts as a space. An empty replacement leaves this flag alone,
  // so spaces on both sides of a deleted character still merge.
  bool previousWasSpace = true;
  while (position < text.size()) {
    Match match = longestMatch(text, position);
    std::string_view replacement = match.replacement;
    if (previousWasSpace) {
      while (!replacement.empty() && replacement.front() == ' ')
        replacement.remove_prefix(1);
    }
    if (!replacement.empty()) {
      for (char c : replacement) {
        if (c == ' ')
          out += kCharsmapMetaspace;
        else
          out += c;
      }
      previousWasSpace = replacement.back() == ' ';
    }
    position += match.consumed;
  }
  // This can remove the leading metaspace too, which leaves an empty string when nothing else was
  // written.
  while (out.size() >= 3 && out.ends_with(kCharsmapMetaspace))
    out.resize(out.size() - 3);
  return out;
}

}  // namespace ombrel
