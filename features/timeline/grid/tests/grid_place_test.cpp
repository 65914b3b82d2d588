/*
 * Checks both halves of keeping the scroll place: what is captured at an offset, and which cell
 * and offset that record leads back to, also when its file is gone.
 */
#include "features/timeline/grid/grid_place.h"

#include <gtest/gtest.h>

#include "features/timeline/model/tests/model_fixtures.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// a0..a6 on 2024-03-06 (hours 20..14), b0..b2 on 2024-03-05 (hours 20..18); laid out as in the geometry
// tests: day one 0..290, day two 290..426.
GridGeometry layout() {
  std::vector<TimelineEntry> entries;
  for (int i = 0; i < 7; ++i)
    entries.push_back(entry("a" + std::to_string(i), utcMs(2024, 3, 6, 20 - i)));
  for (int i = 0; i < 3; ++i)
    entries.push_back(entry("b" + std::to_string(i), utcMs(2024, 3, 5, 20 - i)));
  return GridGeometry(4, TimelineSnapshot::fromEntries(listOf(entries), IsoDayTexts()), 2, 100, 36, 52, 406);
}

TEST(GridPlace, CapturesTheTopCell) {
  ZoneScope zone("UTC");
  auto geometry = layout();
  // Offset 0 gives no place to keep; at 300 the top edge lies in day two's header, and that day's
  // first cell, b0, stands for it.
  EXPECT_EQ(capturePosition(geometry, 0), std::nullopt);
  EXPECT_EQ(capturePosition(geometry, 150), (GridPosition{"a0", utcMs(2024, 3, 6, 20)}));
  EXPECT_EQ(capturePosition(geometry, 300), (GridPosition{"b0", utcMs(2024, 3, 5, 20)}));
  EXPECT_EQ(capturePosition(GridGeometry(4, TimelineSnapshot::empty(), 2, 100, 36, 52, 406), 50),
            std::nullopt);
}

TEST(GridPlace, RestoresTheFileOrTheNextOlderOne) {
  ZoneScope zone("UTC");
  auto geometry = layout();
  struct Case {
    const char* name;
    GridPosition position;
    double viewport;
    int cell;
    double offset;
  };
  // The offset leaves room for the 36 day header above the cell: a5's row starts at 190, hence
  // 154. The id wins over the time, as b0 with time 0 shows. In the clamped case 200 + 250 = 450,
  // so the scroll range ends 24 below the grid's 426.
  const Case cases[] = {
      {"the file itself", {"b0", 0}, 100, 7, 290},
      {"clamped to the end", {"b0", 0}, 250, 7, 200},
      {"deleted: the first at or before its time", {"gone", utcMs(2024, 3, 6, 15, 30)}, 100, 5, 154},
      {"deleted, older than all: the last", {"gone", utcMs(2000, 1, 1)}, 100, 9, 290},
      {"deleted, newer than all: the first", {"gone", utcMs(2030, 1, 1)}, 100, 0, 52},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellForPosition(*geometry.snapshot(), c.position), c.cell) << c.name;
    EXPECT_DOUBLE_EQ(restoreOffset(geometry, c.position, c.viewport), c.offset) << c.name;
  }
  EXPECT_EQ(cellForPosition(*TimelineSnapshot::empty(), GridPosition{"x", 1}), -1);
}

}  // namespace
}  // namespace ombrel
