/*
 * Joins countLabel's count and noun with a verb and a full stop, or returns that label alone.
 */
#include "features/library/actions/count_text.h"

#include "core/ui/size_format.h"

namespace ombrel {

std::string countDone(int64_t n, const std::string& one, const std::string& many, const std::string& verb) {
  return countLabel(n, one, many) + " " + verb + ".";
}

std::string itemsText(int64_t n) {
  return countLabel(n, "item", "items");
}

}  // namespace ombrel
