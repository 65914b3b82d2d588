#include "core_base/src/json_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"

namespace ombrel {

namespace {

// What each byte becomes inside a JSON string: 0 as it is, 'u' as \u00XX, any other letter after a
// backslash. Bytes of 0x80 and above pass as they are once the whole text is known to be UTF-8.
constexpr std::array<char, 256> makeEscapes() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
constexpr auto kEscapes = makeEscapes();

}  // namespace

void appendJsonText(std::string& out, std::string_view text) {
  bool ascii = true;
  for (char c : text)
    ascii &= static_cast<unsigned char>(c) < 0x80;
  // The library's own writer raises the error this caller would have met.
  if (!ascii && !isValidUtf8(text)) {
    out += Json(std::string(text)).dump();
    return;
  }
  out += '"';
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const char escape = kEscapes[static_cast<unsigned char>(text[i])];
    if (escape == 0) continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    out += '\\';
    if (escape != 'u') {
      out += escape;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(text[i]);
    out += "u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void appendJsonNumber(std::string& out, int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The library's own shortest round-trip form, so these bytes match compactJson's.
  char digits[64];
  auto end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace ombrel
