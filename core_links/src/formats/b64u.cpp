/*
 * Converts to and from URL-safe base64 by swapping two alphabet characters and adjusting the
 * padding around the standard codec in core_base.
 */
#include "core_links/src/formats/b64u.h"

#include "core_base/src/base64.h"

namespace ombrel::links {

std::string base64UrlNoPad(ByteView bytes) {
  std::string text = base64Encode(bytes);
  while (!text.empty() && text.back() == '=')
    text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::optional<Bytes> base64UrlLoose(std::string_view text) {
  std::string normal;
  normal.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '+' || c == '/') return std::nullopt;
    normal.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  size_t unpadded = normal.size();
  while (unpadded > 0 && normal[unpadded - 1] == '=')
    --unpadded;
  // A single leftover character holds 6 bits, less than a byte, so 5 unpadded characters cannot be
  // the encoding of anything.
  if (unpadded % 4 == 1) return std::nullopt;
  if (normal.size() == unpadded) normal.append((4 - unpadded % 4) % 4, '=');
  return base64Decode(normal);
}

}  // namespace ombrel::links
