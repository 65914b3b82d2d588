/*
 * Splits an in-app location into path segments and query values, and answers nullopt for anything
 * malformed instead of repairing it. Percent escapes are decoded by one strict routine, which the
 * path uses only as a check and the query uses for its stored values.
 */
#include "core/router/location.h"

#include <algorithm>
#include <cstdint>

#include "core_base/src/bytes.h"
#include "core_base/src/utf16.h"

namespace ombrel {
namespace {

bool hasControl(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes of multi-byte UTF-8 characters would be negative and pass for
    // controls.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// Query values write a space as "+".
std::optional<std::string> decodeQueryPart(std::string_view text) {
  std::string plusFree(text);
  // Done before the escapes are decoded, so "a+b%2Bc" gives "a b+c".
  for (char& c : plusFree) {
    if (c == '+') c = ' ';
  }
  return percentDecode(plusFree);
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two digits must follow: "%4" fails because 2 >= 2, while "%41" passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto byte = fromHex(text.substr(i + 1, 2));
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(byte->front()));
    i += 2;
  }
  // Checked on the whole result, since "%C3%A9" is valid only as a pair; "%0A" is refused here.
  if (!isValidUtf8(out) || hasControl(out)) return std::nullopt;
  return out;
}

std::optional<Location> parseLocation(std::string_view text) {
  if (text.empty() || text.front() != '/') return std::nullopt;
  if (hasControl(text) || text.find('#') != std::string_view::npos || !isValidUtf8(text)) return std::nullopt;

  Location location;
  location.text = std::string(text);
  const size_t queryStart = text.find('?');
  const std::string_view path = text.substr(0, queryStart);
  location.path = std::string(path);

  if (path != "/") {
    size_t start = 1;
    // The <= gives a trailing slash one more, empty segment: "/a/" is refused.
    while (start <= path.size()) {
      const size_t end = std::min(path.find('/', start), path.size());
      const std::string_view segment = path.substr(start, end - start);
      if (segment.empty() || !percentDecode(segment)) return std::nullopt;
      // Stored still encoded, so "%2F" stays inside its segment.
      location.segments.emplace_back(segment);
      start = end + 1;
    }
  }

  if (queryStart != std::string_view::npos) {
    std::string_view query = text.substr(queryStart + 1);
    while (!query.empty()) {
      const size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      if (pair.empty()) continue;
      const size_t equals = pair.find('=');
      auto key = decodeQueryPart(pair.substr(0, equals));
      // "a" alone gets an empty value; "a=b=c" gives "b=c".
      auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                    : decodeQueryPart(pair.substr(equals + 1));
      if (!key || !value || key->empty()) return std::nullopt;
      // A repeated key keeps its last value.
      location.query[*key] = *value;
    }
  }
  return location;
}

}  // namespace ombrel
