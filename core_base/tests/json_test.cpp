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

TEST(Json, LimitsRefuseLongAndDeeplyNestedText) {
  JsonLimits limits{.maxBytes = 64, .maxDepth = 3};
  EXPECT_TRUE(parseJson(R"({"a":[{"b":1}]})", limits).has_value());
  EXPECT_FALSE(parseJson(R"({"a":[{"b":[1]}]})", limits).has_value());
  EXPECT_FALSE(parseJson("[" + std::string(70, ' ') + "]", limits).has_value());
  EXPECT_FALSE(parseJson("{", limits).has_value());
  // Far beyond any stack: refused, never a crash.
  std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(parseJson(deep, JsonLimits{.maxBytes = deep.size(), .maxDepth = 64}).has_value());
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
