#include "features/search/words/like_pattern.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(EscapeLikePattern, EscapesTheThreeSpecialCharactersOnly) {
  struct Case {
    const char* form;
    const char* pattern;
  };
  // Quotes pass through unchanged, and an empty form leaves two bare wildcards.
  const Case cases[] = {
      {"50%_off\\", "%50\\%\\_off\\\\%"},
      {"", "%%"},
      {"Émile", "%Émile%"},
      {"100%", "%100\\%%"},
      {"a'b\"c", "%a'b\"c%"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escapeLikePattern(c.form), c.pattern) << c.form;
}

}  // namespace
}  // namespace ombrel
