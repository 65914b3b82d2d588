// Where the store dialogs sit and what their header counts.

#include <gtest/gtest.h>

#include "features/stores/flow/flow_frame.h"

namespace ombrel::stores::flow_frame_test {
namespace {

TEST(FlowPresentation, ADialogFromSevenHundredPixelsAPageBelow) {
  struct Case {
    int width, height;
    FlowPresentation expected;
  };
  const Case cases[] = {
      {699, 900, {false, 699, 900}},  // one pixel short: the full window
      {700, 900, {true, 520, 600}},   // a tall window: capped
      {700, 500, {true, 520, 452}},   // window less 48
      {1280, 648, {true, 520, 600}},  // exactly at the cap
      {1280, 40, {true, 520, 0}},     // never negative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(flowPresentationFor(c.width, c.height), c.expected);
  }
}

TEST(FlowStepLine, ShownOnlyWithBothNumbers) {
  EXPECT_EQ(flowStepLine(2, 6), "Step 2 of 6");
  EXPECT_EQ(flowStepShare(3, 6), 0.5);
  EXPECT_EQ(flowStepLine(2, std::nullopt), std::nullopt);
  EXPECT_EQ(flowStepLine(std::nullopt, 6), std::nullopt);
  EXPECT_EQ(flowStepShare(std::nullopt, 6), std::nullopt);
  EXPECT_EQ(flowStepLine(7, 6), std::nullopt);
  EXPECT_EQ(flowStepLine(0, 6), std::nullopt);
}

}  // namespace
}  // namespace ombrel::stores::flow_frame_test
