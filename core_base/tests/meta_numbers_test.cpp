/*
 * Pins how a JSON value becomes a whole number or a count of quarter turns, and which values are
 * turned down.
 */
#include "core_base/src/meta_numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace ombrel {
namespace {

TEST(MetaNumbers, WholeNumbersFollowOneRule) {
  struct Case {
    Json value;
    std::optional<int64_t> expected;
  };
  // Halves round away from zero: 12.5 gives 13 and -12.5 gives -13. 9.3e18 is above the int64_t
  // maximum, about 9.22e18, so it gives nothing.
  const Case cases[] = {
      {Json(4032), 4032},
      {Json(-7), -7},
      {Json(12.4), 12},
      {Json(12.5), 13},
      {Json(-12.5), -13},
      {Json(2.7), 3},
      {Json(1.7e12), 1'700'000'000'000},
      {Json(9.3e18), std::nullopt},
      {Json(std::numeric_limits<uint64_t>::max()), std::nullopt},
      {Json(std::numeric_limits<double>::infinity()), std::nullopt},
      {Json("12"), std::nullopt},
      {Json(true), std::nullopt},
      {Json(nullptr), std::nullopt},
      {Json::array({1}), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(metaInteger(c.value), c.expected) << c.value.dump();
}

TEST(MetaNumbers, QuarterTurnsAreOnlyWholeOneToThree) {
  EXPECT_EQ(metaQuarterTurns(Json(1)), 1);
  EXPECT_EQ(metaQuarterTurns(Json(3)), 3);
  // Json(2.0) is held as a float, so it gives 0 although its value is whole.
  for (const Json& other : {Json(0), Json(4), Json(-1), Json(2.0), Json(2.7), Json("2"), Json(nullptr)})
    EXPECT_EQ(metaQuarterTurns(other), 0) << other.dump();
}

}  // namespace
}  // namespace ombrel
