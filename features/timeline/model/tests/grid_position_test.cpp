/*
 * Checks how a saved grid position is read from JSON text and written back. Reading needs a string
 * id and a whole-number ms, and gives nothing for other input instead of failing.
 */
#include "features/timeline/model/grid_position.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(GridPosition, ReadsWhatAnyVersionWrote) {
  struct Case {
    const char* text;
    std::optional<GridPosition> position;
  };
  // The version, unknown fields and field order do not matter. 18446744073709551615 is 2^64 - 1,
  // beyond int64_t, so it is refused and not wrapped to -1.
  const Case cases[] = {
      {R"({"v":1,"id":"f1","ms":1700000000000})", GridPosition{"f1", 1700000000000}},
      {R"({"v":7,"id":"f1","ms":-5,"extra":[1]})", GridPosition{"f1", -5}},
      {R"({"ms":3,"id":"f2"})", GridPosition{"f2", 3}},
      {R"({"id":"f1","ms":1.5})", std::nullopt},
      {R"({"id":"f1","ms":"3"})", std::nullopt},
      {R"({"id":7,"ms":3})", std::nullopt},
      {R"({"id":"f1"})", std::nullopt},
      {R"({"id":"f1","ms":18446744073709551615})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {R"("text")", std::nullopt},
      {R"({"id":"f1","ms":)", std::nullopt},
      {"", std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GridPosition::parse(c.text), c.position) << c.text;
}

TEST(GridPosition, WritesVersionOne) {
  // The quote in the id shows that the text is escaped on writing and restored on reading.
  GridPosition position{"f\"1", 42};
  EXPECT_EQ(position.toText(), R"({"v":1,"id":"f\"1","ms":42})");
  EXPECT_EQ(GridPosition::parse(position.toText()), position);
  EXPECT_EQ(gridPositionKvKey("album.x"), "ui.gridPosition.album.x");
}

}  // namespace
}  // namespace ombrel
