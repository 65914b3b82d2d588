#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The JSON library's members, compiled once in core_base (json_library.cpp) for the form this program uses:
// every other file that handles JSON compiling and emitting them again was a large share of its build time.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

// A string literal becomes a JSON string through this one short path. The library's own path checks
// every conversion it knows again for each literal length, and a file with many keyed literals spent
// seconds of its compile there. The text ends at its first NUL, as with the library's path.
template <std::size_t N>
struct nlohmann::adl_serializer<char[N], void> {
  template <typename BasicJsonType>
  static void to_json(BasicJsonType& json, const char* text) {
    json = typename BasicJsonType::string_t(text);
  }
};

namespace ombrel {

// Writers emit keys in the format's order; readers accept any order.
using Json = nlohmann::ordered_json;

// Parses JSON text; invalid JSON (including invalid UTF-8, a NUL byte anywhere, or anything but white
// space after the value) gives nothing, never an exception.
std::optional<Json> parseJson(std::string_view text);

// Bounds for JSON read from outside: larger or more deeply nested text is refused before it costs memory.
struct JsonLimits {
  size_t maxBytes = 1 << 20;
  int maxDepth = 64;
};

// As parseJson, and nothing when the text is longer or nests arrays and objects deeper than the limits.
std::optional<Json> parseJson(std::string_view text, const JsonLimits& limits);

// Compact text form: no white space between tokens, UTF-8 kept as is.
std::string compactJson(const Json& value);

// The text member `name` of an object; nothing when the value is no object or the member is
// missing or not text.
std::optional<std::string> jsonText(const Json& value, std::string_view name);

// True for a JSON number without a fraction or exponent part as written.
inline bool isJsonInteger(const Json& value) {
  return value.is_number_integer();
}

}  // namespace ombrel
