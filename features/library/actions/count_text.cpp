#include "features/library/actions/count_text.h"

namespace ombrel {

std::string countLabel(int64_t n, const std::string& one, const std::string& many) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (n < 0) grouped = "-" + grouped;
  return grouped + " " + (n == 1 ? one : many);
}

std::string countDone(int64_t n, const std::string& one, const std::string& many, const std::string& verb) {
  return countLabel(n, one, many) + " " + verb + ".";
}

std::string itemsText(int64_t n) {
  return countLabel(n, "item", "items");
}

}  // namespace ombrel
