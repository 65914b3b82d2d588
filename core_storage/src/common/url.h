#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::storage {

// The parts of an absolute URL as this package needs them. The host is kept without IPv6
// brackets; path and query are kept as written (percent-escapes untouched).
struct Url {
  std::string scheme;  // lower case
  std::string host;
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;

  // Explicit port, else 443 for https and 80 otherwise.
  int effectivePort() const;
  // scheme://host[:port]path[?query], brackets around IPv6 hosts.
  std::string toString() const;
  bool operator==(const Url&) const = default;
};

// Nothing when the text is not an absolute URL with a scheme and an authority.
std::optional<Url> parseUrl(std::string_view text);

// Percent-decodes a text (a plus sign stays a plus sign); nothing for a broken escape.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace ombrel::storage
