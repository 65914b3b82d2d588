/*
 * Builds a contains-pattern; escaping happens first, so the two outer percent signs stay
 * wildcards.
 */
#include "features/search/words/like_pattern.h"

#include "core_sync/src/db/queries.h"

namespace ombrel {

std::string escapeLikePattern(std::string_view form) {
  return "%" + sync::db::escapeLike(std::string(form)) + "%";
}

}  // namespace ombrel
