#pragma once

#include <string_view>

#include "core_base/src/path_names.h"

namespace ombrel {

// A path read from a queue row that names a local file as it stands: absolute, without NUL and without "."
// or ".." segments, so it cannot climb out of the folder it names.
inline bool isLocalFilePath(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return path.back() != '/';
}

}  // namespace ombrel
