// Feeds arbitrary bytes to the tokenizer's readers: as a character map (split at the first zero byte
// into map and text, then matched and normalised) and as a tokenizer file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/clip/text/clip_tokenizer.h"

using ombrel::ClipCharsmap;
using ombrel::ClipTokenizer;
using ombrel::ClipTokenizerFormatError;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view mapBytes = input.substr(0, split == std::string_view::npos ? size : split);
  std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  try {
    ClipCharsmap map = ClipCharsmap::parse(mapBytes);
    for (size_t at = 0; at < text.size();) {
      ClipCharsmap::Match match = map.longestMatch(text, at);
      if (match.consumed == 0 || match.consumed > text.size() - at) std::abort();
      at += match.consumed;
    }
    (void)map.normalize(text);
  } catch (const ClipTokenizerFormatError&) {
  }
  try {
    ClipTokenizer tokenizer = ClipTokenizer::fromJson(input);
    if (tokenizer.encode(std::string(text)).size() != 64) std::abort();
  } catch (const ClipTokenizerFormatError&) {
  }
  return 0;
}
