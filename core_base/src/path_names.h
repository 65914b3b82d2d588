#pragma once

#include <string_view>

namespace ombrel {

// A name that can only mean an entry of the folder it is joined to: not empty, not "." or "..", without a
// slash or a NUL. Names that come from outside pass this before they become part of a path.
inline bool isPlainEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace ombrel
