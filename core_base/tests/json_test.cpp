#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "core_base/src/json_depth.h"
#include "core_base/src/json_text.h"

namespace ombrel {
namespace {

TEST(Json, KeepsKeyOrderAndWritesCompactly) {
  Json value = Json::object();
  value["z"] = 1;
  value["a"] = "x";
  EXPECT_EQ(compactJson(value), R"({"z":1,"a":"x"})");
}

TEST(Json, TextLiteralsAndCharArraysBecomeTheStringsTheirTextNames) {
  char buffer[16] = "held";  // room after the text, all NUL
  const char withNul[] = "cut\0after";
  struct Case {
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {Json("plain"), R"("plain")"},
      {Json(""), R"("")"},
      {Json(buffer), R"("held")"},
      {Json(withNul), R"("cut")"},  // read to the first NUL, as a std::string from it is
      {Json{{"key", "value"}, {"n", 1}}, R"({"key":"value","n":1})"},
      {Json::array({"a", "bb", std::string("ccc")}), R"(["a","bb","ccc"])"},
      {Json{"pair", "of texts"}, R"(["pair","of texts"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactJson(c.value), c.text);
    EXPECT_TRUE(c.value.is_structured() || c.value.is_string()) << c.text;
  }
  Json list = Json::array();
  list.push_back("pushed");
  list.emplace_back("placed");
  Json object = Json::object();
  object["set"] = "literal";
  object["copy"] = buffer;
  EXPECT_EQ(compactJson(list), R"(["pushed","placed"])");
  EXPECT_EQ(compactJson(object), R"({"set":"literal","copy":"held"})");
  EXPECT_EQ(object["set"], "literal");
  EXPECT_EQ(object["set"], Json(std::string("literal")));
}

TEST(Json, TextWritersGiveTheBytesOfTheTreeWriter) {
  std::string controls;
  for (char c = 0; c < 0x20; ++c)
    controls += c;
  const std::string texts[] = {"",
                               "plain",
                               "say \"hi\" \\ back/slash",
                               controls,
                               "\x7f del",
                               "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8a",
                               std::string("nul\0inside", 11)};
  for (const auto& text : texts) {
    std::string out = "[";
    appendJsonText(out, text);
    EXPECT_EQ(out, "[" + compactJson(Json(text))) << text;
  }
  const double numbers[] = {0.0,   -0.0, 1.0,     100.0,  0.004,  1e-7,     1e21, 1.5e300,  5e-324,
                            -2.25, 1e16, 1.0 / 3, 4032.0, 1e-300, 123456.5, NAN,  INFINITY, -INFINITY};
  for (double number : numbers) {
    std::string out;
    appendJsonNumber(out, number);
    EXPECT_EQ(out, compactJson(Json(number))) << number;
  }
  for (int64_t number : {int64_t{0}, int64_t{-1}, INT64_MIN, INT64_MAX, int64_t{1700000000000}}) {
    std::string out;
    appendJsonNumber(out, number);
    EXPECT_EQ(out, compactJson(Json(number)));
  }
  std::string flags;
  appendJsonBool(flags, true);
  appendJsonBool(flags, false);
  EXPECT_EQ(flags, "truefalse");
}

TEST(Json, TextWriterFailsOnBrokenUtf8AsTheTreeWriterDoes) {
  // A cut sequence, an overlong form, a surrogate, a code point beyond U+10FFFF and a stray continuation.
  for (std::string_view text : {"a\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "x\x80y"}) {
    EXPECT_THROW(compactJson(Json(std::string(text))), Json::type_error) << text;
    std::string out;
    EXPECT_THROW(appendJsonText(out, text), Json::type_error) << text;
  }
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
