/*
 * Trims and parses short texts without throwing: unusable digits give an empty optional.
 */
#include "core_storage/src/answer_text.h"

#include <cctype>

namespace ombrel::storage {

std::string_view trimSpace(std::string_view text) {
  // The cast matters because std::isspace is undefined for negative values, which a plain char can
  // hold.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::optional<int64_t> decimalDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace ombrel::storage
