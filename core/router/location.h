#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// A location text taken apart: "/album/abc?x=1". Segments keep their raw (still encoded) form for
// matching; parameters are decoded when a route takes them.
struct Location {
  std::string text;                          // as given
  std::string path;                          // without the query
  std::vector<std::string> segments;         // path segments, raw; empty for "/"
  std::map<std::string, std::string> query;  // decoded; a repeated key keeps its last value
};

// Parses a location strictly: it starts with "/", has no empty segment (no "//", no trailing "/" but for
// "/" itself), no fragment, no control character, and every percent escape is complete and decodes to
// valid UTF-8. Anything else is malformed and gives nothing.
std::optional<Location> parseLocation(std::string_view text);

// Decodes percent escapes ("+" stays as it is); nothing when an escape is broken or the result is not
// valid UTF-8 or holds a control character.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace ombrel
