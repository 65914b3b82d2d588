/*
 * Converts bytes to base64 text and back, working in groups of three bytes and four characters.
 * Both encoders share appendBase64. The lenient decoder only rewrites its input into the standard
 * form and leaves the final judgement to the strict one, so characters it does not know pass
 * through and are refused there.
 */
#include "core_base/src/base64.h"

#include <array>

namespace ombrel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its 6-bit value at compile time. Everything else, "=" included, is -1, since
// 0 is the value of "A".
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table)
    v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

void appendBase64(std::string& out, ByteView bytes) {
  const size_t start = out.size();
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters. Text already in `out`
  // stays in front.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four 6-bit indices from the top: "Man" gives 19, 22, 5,
    // 46, which is "TWFu".
    uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    *to++ = kAlphabet[v >> 18 & 63];
    *to++ = kAlphabet[v >> 12 & 63];
    *to++ = kAlphabet[v >> 6 & 63];
    *to++ = kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  // One byte left over gives two digits and "==", two give three digits and "=": "M" becomes
  // "TQ==".
  if (rest > 0) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    *to++ = kAlphabet[v >> 18 & 63];
    *to++ = kAlphabet[v >> 12 & 63];
    *to++ = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    *to++ = '=';
  }
}

std::string base64Encode(ByteView bytes) {
  std::string out;
  appendBase64(out, bytes);
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // Counts at most two "=" at the very end; one anywhere else is looked up as a digit and refused.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t digits = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      // A padding place adds zero bits, which keeps the digits aligned: "TQ==" gives 0x4D0000, and
      // only its top byte is written.
      int d = 0;
      if (j < digits) {
        d = kDecode[static_cast<uint8_t>(text[i + j])];
        if (d < 0) return std::nullopt;
      }
      v = v << 6 | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (digits > 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (digits > 3) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::optional<Bytes> base64DecodeLenient(std::string_view text) {
  std::string normal;
  normal.reserve(text.size() + 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '-') {
      normal.push_back('+');
    } else if (c == '_') {
      normal.push_back('/');
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      char hi = text[i + 1];
      // Setting this bit turns "B" into "b", so "%2B" and "%2b" read alike.
      char lo = static_cast<char>(text[i + 2] | 0x20);
      if (hi == '2' && lo == 'b') {
        normal.push_back('+');
      } else if (hi == '2' && lo == 'f') {
        normal.push_back('/');
      } else if (hi == '3' && lo == 'd') {
        normal.push_back('=');
      } else {
        return std::nullopt;
      }
      i += 2;
    } else {
      normal.push_back(c);
    }
  }
  // Add the padding a writer left out; a group with a single character left over cannot be completed.
  size_t unpadded = normal.size();
  while (unpadded > 0 && normal[unpadded - 1] == '=')
    --unpadded;
  size_t rest = unpadded % 4;
  // One character carries 6 bits, too few for a byte.
  if (rest == 1) return std::nullopt;
  // Only text without any padding is completed: "TWFuTQ" has 2 left over and gains "==". "TQ="
  // stays as it is and fails the strict length test.
  if (normal.size() == unpadded && rest != 0) normal.append(4 - rest, '=');
  return base64Decode(normal);
}

}  // namespace ombrel
