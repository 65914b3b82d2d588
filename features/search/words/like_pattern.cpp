#include "features/search/words/like_pattern.h"

namespace ombrel {

std::string escapeLikePattern(std::string_view form) {
  std::string out;
  out.reserve(form.size() + 4);
  out.push_back('%');
  // The three are ASCII, so they never occur inside a multi-byte UTF-8 sequence.
  for (char c : form) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

}  // namespace ombrel
