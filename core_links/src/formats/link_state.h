#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::links {

enum class LinkState { live, withdrawn, gone };
// "linkState/<id>": "withdrawn" or "gone"; any other value, or none, is live.
LinkState linkStateOf(const std::optional<std::string>& value);
std::string_view linkStateName(LinkState state);

// The three published copies of a file, in this order, and the file's object each is copied from.
enum class LinkSlot { thumbS, thumbL, original };
std::string_view slotObjectName(LinkSlot slot);

// "linkSize/<id>": "<items>,<bytes>".
struct LinkSize {
  int64_t items = 0;
  int64_t bytes = 0;
  static LinkSize fromText(std::string_view text);
  std::string toText() const;
  bool operator==(const LinkSize&) const = default;
};

}  // namespace ombrel::links
