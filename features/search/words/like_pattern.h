#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The pattern that finds `form` anywhere in a column with `LIKE ? ESCAPE '\'`: "%", the form with "\",
// "%" and "_" each preceded by "\", then "%". SQLite's LIKE ignores the case of ASCII letters only.
std::string escapeLikePattern(std::string_view form);

}  // namespace ombrel
