#include "features/timeline/model/entry_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {
namespace {

// A row's name reads as the optional it replaced: no name and an empty name stay apart through copies,
// moves and the way back to an optional, and a copy owns its own text.
TEST(EntryName, ReadsAsTheOptionalItReplacesThroughCopiesAndMoves) {
  const std::vector<std::optional<std::string>> names{std::nullopt, "", "notes.txt", std::string(300, 'n')};
  for (const auto& name : names) {
    const EntryName held(name);
    EXPECT_EQ(held.has_value(), name.has_value());
    EXPECT_EQ(held.optional(), name);
    EXPECT_EQ(held == std::nullopt, !name);
    if (name) EXPECT_EQ(held, *name);
    EXPECT_EQ(held.value_or("none"), name.value_or("none"));
    EntryName copy = held;
    EXPECT_EQ(copy, held);
    if (name) EXPECT_NE(copy.operator->(), held.operator->()) << "a copy owns its own text";
    EntryName moved = std::move(copy);
    EXPECT_EQ(moved, held);
    const std::optional<std::string> back = moved;
    EXPECT_EQ(back, name);
    for (const auto& other : names)
      EXPECT_EQ(EntryName(other) == held, other == name)
          << other.value_or("(none)") << " against " << name.value_or("(none)");
  }
  EntryName reset("a.jpg");
  reset = std::nullopt;
  EXPECT_FALSE(reset);
  EXPECT_FALSE(reset == "");
}

}  // namespace
}  // namespace ombrel
