#pragma once

#include <string_view>

namespace ombrel {

// Whether JSON text opens arrays and objects more than `maxDepth` levels deep, counted before any parser
// follows the nesting. Brackets inside strings (escapes respected) do not count.
bool jsonNestsDeeperThan(std::string_view text, int maxDepth);

}  // namespace ombrel
