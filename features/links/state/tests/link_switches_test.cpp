#include "features/links/state/link_switches.h"

#include <gtest/gtest.h>

namespace ombrel::link_switches_test {

TEST(LinkSwitches, AChangeShowsItsValueAndHoldsTheOthersUntilItEnds) {
  LinkSwitches switches;
  EXPECT_TRUE(switches.begin("details", false));
  EXPECT_TRUE(switches.busy());
  EXPECT_FALSE(switches.shown("details", true));
  EXPECT_EQ(switches.note("details", "Date and time"), "Updating the link\u2026");
  // Only the changing row says so; the others keep their stored values and texts.
  EXPECT_TRUE(switches.shown("place", true));
  EXPECT_EQ(switches.note("place", "The nearest town"), "The nearest town");
  // Nothing else starts meanwhile, a sync neither.
  EXPECT_FALSE(switches.begin("originals", true));
  EXPECT_FALSE(switches.beginSync());
  EXPECT_FALSE(switches.shown("originals", false));

  // A failed change ends the same way: the stored value shows again.
  switches.end("details");
  EXPECT_FALSE(switches.busy());
  EXPECT_TRUE(switches.shown("details", true));
  EXPECT_EQ(switches.note("details", "Date and time"), "Date and time");
  EXPECT_TRUE(switches.beginSync());
  EXPECT_FALSE(switches.begin("add", true));
  switches.endSync();
  EXPECT_TRUE(switches.begin("add", true));
}

}  // namespace ombrel::link_switches_test
