/*
 * Converts a link's state, its published copies' object names and its size to and from short
 * stored texts. Input that does not fit falls back to a default instead of failing: live for a
 * state, zeros for a size.
 */
#include "core_links/src/formats/link_state.h"

#include <charconv>

namespace ombrel::links {

namespace {

// The whole text must be one number: "12a", empty text and a value beyond int64 all give 0.
int64_t decimal(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

LinkState linkStateOf(const std::optional<std::string>& value) {
  if (value == "withdrawn") return LinkState::withdrawn;
  if (value == "gone") return LinkState::gone;
  return LinkState::live;
}

std::string_view linkStateName(LinkState state) {
  switch (state) {
    case LinkState::withdrawn:
      return "withdrawn";
    case LinkState::gone:
      return "gone";
    case LinkState::live:
      break;
  }
  return "live";
}

std::string_view slotObjectName(LinkSlot slot) {
  switch (slot) {
    case LinkSlot::thumbS:
      return "thumb_s";
    case LinkSlot::thumbL:
      return "thumb_l";
    case LinkSlot::original:
      break;
  }
  return "original";
}

LinkSize LinkSize::fromText(std::string_view text) {
  size_t comma = text.find(',');
  // Exactly one comma is required: "12,3456" gives 12 items and 3456 bytes, "12,x" gives 12 and 0,
  // while "1,2,3" gives zeros for both.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) return {};
  return {decimal(text.substr(0, comma)), decimal(text.substr(comma + 1))};
}

std::string LinkSize::toText() const {
  return std::to_string(items) + "," + std::to_string(bytes);
}

}  // namespace ombrel::links
