#include "features/library/actions/count_text.h"

#include "core/ui/count_format.h"

namespace ombrel {

std::string countLabel(int64_t n, const std::string& one, const std::string& many) {
  return formatCount(n) + " " + (n == 1 ? one : many);
}

std::string countDone(int64_t n, const std::string& one, const std::string& many, const std::string& verb) {
  return countLabel(n, one, many) + " " + verb + ".";
}

std::string itemsText(int64_t n) {
  return countLabel(n, "item", "items");
}

}  // namespace ombrel
