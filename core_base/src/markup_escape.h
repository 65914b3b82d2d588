#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The text with &, <, >, " and ' written as entities, safe inside XML or HTML text and attribute values.
std::string markupEscaped(std::string_view text);

}  // namespace ombrel
