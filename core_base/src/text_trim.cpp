/*
 * Trims by searching for the first and last byte that is not white space.
 */
#include "core_base/src/text_trim.h"

namespace ombrel {

std::string trimAsciiSpace(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  // The second search cannot fail here: " a b " gives first 1, last 3, length 3.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace ombrel
