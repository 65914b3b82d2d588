/*
 * Turns object keys into lower-case ASCII paths and back, one segment between slashes at a time.
 * pathOfKey validates the key, splits it and encodes each segment; keyOfPath splits the path and
 * decodes each piece, giving up at the first that fails. Decoding encodes its result again and
 * compares, so a change to the encoding rules also changes which stored names can still be read.
 */
#include "core_storage/src/common/store_names.h"

#include <array>
#include <vector>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

namespace {

// Upper-case letters are left out, so "A" becomes "=41" and keys that differ only in case stay
// apart on stores that ignore case. '=' is left out too, which keeps it free to start an escape.
bool allowed(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

void appendEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '=';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool isReservedDevice(std::string_view first) {
  static constexpr std::array<std::string_view, 4> kNames = {"con", "prn", "aux", "nul"};
  for (auto name : kNames) {
    if (first == name) return true;
  }
  // Matches com0 to com9 and lpt0 to lpt9.
  if (first.size() == 4 && (first.starts_with("com") || first.starts_with("lpt")) && first[3] >= '0' &&
      first[3] <= '9') {
    return true;
  }
  return false;
}

bool isReservedWhole(std::string_view name) {
  return name == "desktop.ini" || name == "thumbs.db" || name == ".lock" || name == ".ds_store";
}

// Keeps empty parts: "a//b" gives "a", "" and "b". The views point into `text`, which must outlive
// them.
std::vector<std::string_view> splitSlash(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string StoreNames::encodeSegment(std::string_view segment) {
  // A lone "=" cannot be mistaken for an escape, which has two hex digits after it.
  if (segment.empty()) return "=";
  // Invalid UTF-8 (an unpaired surrogate in the original text) is escaped as U+FFFD.
  std::string text = isValidUtf8(segment) ? std::string(segment) : fromUtf16(toUtf16(segment));
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (allowed(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscape(out, c);
    }
  }
  // Only the last dot is escaped: "a.." becomes "a.=2e".
  if (!out.empty() && out.back() == '.') {
    out.pop_back();
    out += "=2e";
  }
  std::string replaced;
  replaced.reserve(out.size());
  for (size_t i = 0; i < out.size();) {
    if (out.compare(i, 5, "_vti_") == 0) {
      replaced += "=5fvti_";
      i += 5;
    } else {
      replaced += out[i++];
    }
  }
  out = std::move(replaced);
  // Device names are reserved with an extension too, so the part before the first dot is tested:
  // "con.txt" becomes "=63on.txt".
  std::string_view first = std::string_view(out).substr(0, out.find('.'));
  if (isReservedDevice(first) || isReservedWhole(out)) {
    std::string escaped;
    appendEscape(escaped, static_cast<unsigned char>(out[0]));
    out = escaped + out.substr(1);
  }
  return out;
}

std::optional<std::string> StoreNames::decodeSegment(std::string_view name) {
  if (name == "=") return std::string();
  if (name.empty()) return std::nullopt;
  std::string bytes;
  bytes.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    unsigned char c = name[i];
    if (c == '=') {
      // An escape takes three characters, so "a=4" is refused before the digits are read.
      if (i + 3 > name.size()) return std::nullopt;
      int hi = hexDigit(name[i + 1]);
      int lo = hexDigit(name[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes += static_cast<char>(hi * 16 + lo);
      i += 3;
    } else if (allowed(c)) {
      bytes += static_cast<char>(c);
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (!isValidUtf8(bytes)) return std::nullopt;
  // Accepts just the spelling encodeSegment produces: "=61" decodes to "a", which encodes to "a",
  // so "=61" is refused.
  if (encodeSegment(bytes) != name) return std::nullopt;
  return bytes;
}

std::string StoreNames::pathOfKey(std::string_view key) {
  validateObjectKey(key);
  std::string path;
  bool firstSegment = true;
  for (auto segment : splitSlash(key)) {
    std::string encoded = encodeSegment(segment);
    // The limit applies to the encoded name: 85 escaped bytes take 255 characters and pass, 86
    // take 258 and throw.
    if (encoded.size() > 255) {
      throw StoreException("object key segment too long for this store", std::nullopt, "InvalidKey");
    }
    if (!firstSegment) path += '/';
    path += encoded;
    firstSegment = false;
  }
  return path;
}

// An empty piece does not decode, so an empty path or one with a trailing slash gives no key.
std::optional<std::string> StoreNames::keyOfPath(std::string_view path) {
  std::string key;
  bool firstSegment = true;
  for (auto piece : splitSlash(path)) {
    auto decoded = decodeSegment(piece);
    if (!decoded) return std::nullopt;
    if (!firstSegment) key += '/';
    key += *decoded;
    firstSegment = false;
  }
  return key;
}

}  // namespace ombrel::storage
