/*
 * Escapes the five markup characters in one pass over the bytes. Entities already in the text are
 * escaped again: "&lt;" becomes "&amp;lt;".
 */
#include "core_base/src/markup_escape.h"

namespace ombrel {

std::string markupEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace ombrel
