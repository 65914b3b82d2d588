#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_base/src/json_depth.h"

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

TEST(Json, RefusesAnythingButWhiteSpaceAfterTheValue) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"a":1})", true},
      {" \t\r\n[1] \n\t\r "s, true},
      {R"("a\u0000b")", true},  // an escaped NUL inside a string is text like any other
      {"{\"a\":1}\0junk"s, false},
      {"{\"a\":1}\0"s, false},
      {"[1]  \0"s, false},
      {"\0[1]"s, false},
      {"\"a\0b\""s, false},  // a raw NUL inside a string
      {"\0"s, false},
      {"", false},
      {"[1] x", false},
      {"[1][2]", false},
      {"[1]\f", false},             // form feed is no JSON white space
      {"[1]\xef\xbb\xbf", false},   // nor a byte-order mark
      {"\"\xc3\x28\"", false},      // a broken two-byte sequence
      {"\"\xed\xa0\x80\"", false},  // an encoded surrogate
      {"\"\xc0\xaf\"", false},      // an overlong form
      {"[1]\xff", false},
      {"\"caf\xc3\xa9\"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseJson(c.text).has_value(), c.valid) << testing::PrintToString(c.text);
    EXPECT_EQ(parseJson(c.text, JsonLimits{}).has_value(), c.valid) << testing::PrintToString(c.text);
  }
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

// Strings are passed over by the word: a quote or backslash at any place in a long string still ends it or
// escapes the byte after it, and brackets inside it never count.
TEST(Json, CountsNestingOutsideStringsWhereverTheirQuotesFall) {
  struct Case {
    const char* name;
    std::string inside;  // put between runs of letters in a string inside an array
    bool deeper;
  };
  const std::vector<Case> cases = {{"brackets in the string", "[[{{", false},
                                   {"an escaped quote", "\\\"[[", false},
                                   {"an escaped backslash then the closing quote", "\\\\\"[[", true},
                                   {"the closing quote", "\"[[", true}};
  for (const auto& c : cases)
    for (size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
      const std::string text = "[\"" + std::string(at, 'a') + c.inside + std::string(19 - at, 'b') + "\"]";
      EXPECT_EQ(jsonNestsDeeperThan(text, 1), c.deeper) << text;
      EXPECT_FALSE(jsonNestsDeeperThan(text, 8)) << text;
    }
}

}  // namespace
}  // namespace ombrel
