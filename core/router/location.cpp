#include "core/router/location.h"

#include <algorithm>
#include <cstdint>

namespace ombrel {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t codePoint = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not text.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

bool hasControl(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// Query values write a space as "+".
std::optional<std::string> decodeQueryPart(std::string_view text) {
  std::string plusFree(text);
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
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!validUtf8(out) || hasControl(out)) return std::nullopt;
  return out;
}

std::optional<Location> parseLocation(std::string_view text) {
  if (text.empty() || text.front() != '/') return std::nullopt;
  if (hasControl(text) || text.find('#') != std::string_view::npos || !validUtf8(text)) return std::nullopt;

  Location location;
  location.text = std::string(text);
  const size_t queryStart = text.find('?');
  const std::string_view path = text.substr(0, queryStart);
  location.path = std::string(path);

  if (path != "/") {
    size_t start = 1;
    while (start <= path.size()) {
      const size_t end = std::min(path.find('/', start), path.size());
      const std::string_view segment = path.substr(start, end - start);
      if (segment.empty() || !percentDecode(segment)) return std::nullopt;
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
      auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                    : decodeQueryPart(pair.substr(equals + 1));
      if (!key || !value || key->empty()) return std::nullopt;
      location.query[*key] = *value;
    }
  }
  return location;
}

}  // namespace ombrel
