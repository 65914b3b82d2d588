#include <gtest/gtest.h>

#include "core_base/src/json.h"

namespace ombrel {
namespace {

TEST(Json, KeepsKeyOrderAndWritesCompactly) {
  Json value = Json::object();
  value["z"] = 1;
  value["a"] = "x";
  EXPECT_EQ(compactJson(value), R"({"z":1,"a":"x"})");
}

TEST(Json, InvalidTextGivesNothing) {
  EXPECT_FALSE(parseJson("{").has_value());
  EXPECT_FALSE(parseJson("\"\xff\"").has_value());
  EXPECT_TRUE(parseJson("[1]").has_value());
}

TEST(Json, TellsIntegersFromNumbersWithAFraction) {
  EXPECT_TRUE(isJsonInteger(*parseJson("3")));
  EXPECT_TRUE(isJsonInteger(*parseJson("-3")));
  EXPECT_FALSE(isJsonInteger(*parseJson("3.0")));
  EXPECT_FALSE(isJsonInteger(*parseJson("1e3")));
  EXPECT_FALSE(isJsonInteger(*parseJson("\"3\"")));
}

}  // namespace
}  // namespace ombrel
