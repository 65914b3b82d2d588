#pragma once

#include <string>
#include <string_view>

namespace ombrel::files {

// The icon (a Material icon name) that stands for a plain file, by the extension of its name: from the last
// dot, in any case; a name whose only dot is its first character has none.
std::string fileIconFor(std::string_view name);

}  // namespace ombrel::files
