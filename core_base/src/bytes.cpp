/*
 * Joins byte runs and converts bytes to and from hex text, sizing each result before it is filled.
 */
#include "core_base/src/bytes.h"

namespace ombrel {

Bytes concatBytes(std::initializer_list<ByteView> parts) {
  size_t total = 0;
  for (ByteView part : parts)
    total += part.size();
  Bytes out;
  out.reserve(total);
  for (ByteView part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string toHex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Bytes> fromHex(std::string_view hex) {
  // Empty text passes this test and gives an empty value, not nullopt.
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hexValue(hex[2 * i]);
    int lo = hexValue(hex[2 * i + 1]);
    // One bad digit refuses the whole text; the test comes before the shift because hexValue marks
    // it with -1.
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "a7", hi is 10 and lo is 7, so the byte is 10 * 16 + 7 = 167.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace ombrel
