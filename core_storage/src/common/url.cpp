/*
 * Splits absolute URLs into their parts, puts them together again and decodes percent escapes.
 * parseUrl cuts the text from the outside in: scheme, authority, then host, port, path and query
 * from what is left. It returns nothing at the first rule broken, and drops user information and
 * the fragment.
 */
#include "core_storage/src/common/url.h"
#include "core_storage/src/common/answer_text.h"

#include <algorithm>
#include <cctype>

namespace ombrel::storage {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int Url::effectivePort() const {
  if (port) return *port;
  return scheme == "https" ? 443 : 80;
}

std::string Url::toString() const {
  std::string text = scheme + "://";
  text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port) text += ":" + std::to_string(*port);
  text += path;
  if (query) text += "?" + *query;
  return text;
}

std::optional<Url> parseUrl(std::string_view text) {
  auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Url url;
  std::string_view scheme = text.substr(0, colon);
  // colon is not 0 here, so the scheme has a first character.
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  url.scheme = lowerAscii(scheme);
  std::string_view rest = text.substr(colon + 3);
  // Blanks and control characters are refused; bytes from 0x80 up pass unchanged.
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\x7f') return std::nullopt;
  }
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The last @ ends the user information, so a colon before it is not taken for the start of a
  // port.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view hostPart = authority;
  std::string_view portPart;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostPart = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      portPart = after.substr(1);
      if (portPart.empty()) return std::nullopt;
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    hostPart = authority.substr(0, c);
    portPart = authority.substr(c + 1);
    if (portPart.empty()) return std::nullopt;
  }
  if (hostPart.empty() && url.scheme != "file") return std::nullopt;
  url.host = std::string(hostPart);
  if (!portPart.empty()) {
    // Five digits cannot overflow an int; 99999 gets as far as the range check below.
    if (portPart.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : portPart) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    url.port = port;
  }
  // The fragment goes first, as it may hold a question mark: /a#b?c gives path /a and no query.
  if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (auto q = tail.find('?'); q != std::string_view::npos) {
    url.query = std::string(tail.substr(q + 1));
    tail = tail.substr(0, q);
  }
  url.path = std::string(tail);
  return url;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: %4 at the end fails, while %41 gives 4 * 16 + 1 = 65, an A.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]);
    int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace ombrel::storage
