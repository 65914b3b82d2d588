#pragma once

#include <string>

namespace ombrel {

// The text without the ASCII white space (space, tab, line ends, form feed, vertical tab) at its ends.
std::string trimAsciiSpace(const std::string& text);

}  // namespace ombrel
