#include "core_base/src/json_depth.h"

namespace ombrel {

bool jsonNestsDeeperThan(std::string_view text, int maxDepth) {
  // Bytes of UTF-8 stand in for UTF-16 code units: quotes, brackets and backslashes are ASCII either way.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace ombrel
