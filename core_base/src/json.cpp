#include "core_base/src/json.h"

namespace ombrel {

namespace {

// The parser takes a NUL byte for the end of the input, so "{}\0junk" would pass as "{}". No valid JSON
// text holds a raw NUL (inside a string it must be escaped), so any NUL refuses the text.
bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  if (holdsNul(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> parseJson(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes || holdsNul(text)) return std::nullopt;
  bool tooDeep = false;
  // The parser calls back with the depth of each container it opens; a container beyond the limit is
  // dropped, so a hostile nesting never builds a deep tree.
  auto callback = [&](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= limits.maxDepth) {
      tooDeep = true;
      return false;
    }
    return !tooDeep;
  };
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (tooDeep || value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> jsonText(const Json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string compactJson(const Json& value) {
  return value.dump();
}

}  // namespace ombrel
