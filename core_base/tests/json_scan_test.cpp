#include "core_base/src/json_scan.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace ombrel {
namespace {

// A value's text with each number's kind beside it: the parser's equality takes 5 and 5u for one value.
std::string typed(const Json& value) {
  if (value.is_object()) {
    std::string out = "{";
    for (const auto& [key, member] : value.items())
      out += Json(key).dump() + ":" + typed(member) + ",";
    return out + "}";
  }
  if (value.is_array()) {
    std::string out = "[";
    for (const auto& element : value)
      out += typed(element) + ",";
    return out + "]";
  }
  const char* kind = value.is_number_unsigned()  ? "u"
                     : value.is_number_integer() ? "i"
                     : value.is_number_float()   ? "f"
                                                 : "";
  return kind + value.dump();
}

// The library's own handler builds a document from the scan's calls: it must be the document its parser
// builds from the same text, and a text one refuses the other refuses.
void expectAsTheParser(const std::string& text) {
  SCOPED_TRACE(text);
  Json built;
  nlohmann::detail::json_sax_dom_parser<Json> handler(built, false);
  const bool scanned = scanJson(text, handler);
  const auto parsed = parseJson(text);
  ASSERT_EQ(scanned, parsed.has_value());
  if (parsed) EXPECT_EQ(typed(built), typed(*parsed));
}

TEST(JsonScan, AcceptsAndReadsWhatTheParserDoes) {
  const std::vector<std::string> texts = {
      "{}", "[]", " \t\r\n{ } ", "[[[[]]],{}]", R"({"a":{"b":[{"c":[]}]},"d":[1,[2,[3]]]})",
      R"({"a":1,"a":2,"b":3})", "true", "false", " null ", "\xEF\xBB\xBF[1]", "\"\"", R"({"":""})",
      "[0, -0, 7, -7, 18446744073709551615, 18446744073709551616, 9223372036854775807, "
      "-9223372036854775808, -9223372036854775809, 123456789012345678901234567890]",
      "[3.5, -0.0, 1e2, 1E+2, 2.5e-3, 1e-400, 2.5e-310, 1.7976931348623157e308, 0.1, 1.0000000000000002]",
      R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00", "\u0000x", "a\u0041b"])",
      "[\"h\xC3\xA9llo \xF0\x9F\x98\x80\"]", R"({"k\"ey":"v\\"})",
      // Refused.
      "", " ", "{", "[", "}", "[1,]", "[,1]", "[1,,2]", R"({"a":1,})", R"({"a"})", R"({"a" 1})", "{a:1}",
      R"({"a":1 "b":2})", "[01]", "[1.]", "[.5]", "[1e]", "[1e+]", "[-]", "[+1]", "[- 1]", "[1e400]",
      "[-1e400]", "[NaN]", "[Infinity]", "\"\x01\"", "\"a\tb\"", R"("\u12")", R"("\u12g4")", R"("\ud800")",
      R"("\ud800\u0041")", R"("\ud800x")", R"("\udc00")", R"("\x")", "\"abc", "\"abc\\", "[true false]",
      "tru", "nul", "falsey", "[1] x", "{} {}", "\xEF\xBB[1]",
      "[\xEF\xBB\xBF"
      "1]",
      "//c\n1", "'a'", "[1]]", "{\"a\":[}"};
  for (const auto& text : texts)
    expectAsTheParser(text);
}

// Strings are taken eight bytes at a time while no byte ends them: a quote, an escape or a control character
// at each place of a word, and a UTF-8 character across one, still read as the parser reads them.
TEST(JsonScan, ReadsStringsWhateverPlaceTheirStopsTake) {
  const std::vector<std::string> stops = {
      "\\\"", "\\\\", "\\n", "\\u00e9", "\x01", "\t", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x7F", "\x1F", " "};
  for (const auto& stop : stops)
    for (size_t before = 0; before <= 17; ++before)
      for (size_t after : {0, 1, 7, 8, 9}) {
        const std::string inner = std::string(before, 'a') + stop + std::string(after, 'b');
        expectAsTheParser("[\"" + inner + "\"]");
        // Cut short: the text ends inside the string.
        expectAsTheParser("[\"" + inner);
        expectAsTheParser("{\"" + inner + "\":1}");
      }
}

// Nesting bounded by the scanner: a container deeper than the bound stops it, told apart from a text that
// is no JSON, whether or not the deep containers are empty; none deeper, and any depth without a bound, do
// not.
TEST(JsonScan, StopsAtAContainerDeeperThanItsBound) {
  struct Counted {
    int opened = 0;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return ++opened > 0; }
    bool start_array(std::size_t) { return ++opened > 0; }
    bool end_object() { return true; }
    bool end_array() { return true; }
  };
  struct Case {
    std::string text;
    int bound;
    bool scans;
    bool tooDeep;
  };
  const std::vector<Case> cases = {
      {"[[[]]]", 3, true, false},
      {"[[[]]]", 2, false, true},
      {"[[{}]]", 2, false, true},
      {R"({"a":[{"b":[]}]})", 4, true, false},
      {R"({"a":[{"b":[]}]})", 3, false, true},
      {R"(["[[[[[[", {"{{{{":1}])", 2, true, false},
      {"[1,]", 5, false, false},
      {"[[[[1,]]]]", 2, false, true},
      {std::string(500, '[') + std::string(500, ']'), -1, true, false},
      {"7", 0, true, false},
      {"[]", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " bound " + std::to_string(c.bound));
    Counted handler;
    JsonScanner<Counted> scanner(c.text, handler, c.bound);
    EXPECT_EQ(scanner.scan(), c.scans);
    EXPECT_EQ(scanner.tooDeep(), c.tooDeep);
    if (c.tooDeep) EXPECT_EQ(handler.opened, c.bound);
  }
}

// Only the named members of an object, each as the parser reads it; whatever the parser refuses, or any
// text that is no object, gives nothing, however deep in a member nobody asked for the fault lies.
TEST(JsonScan, ReadsOnlyTheNamedMembersOfAnObject) {
  std::vector<std::string> texts = {
      R"({"v":1,"kind":"image","rating":3})",
      R"({"tags":["Beach",7,["sea"],{"tags":"x"}],"caption":" On the pier ","rating":4.5})",
      R"({"caption":1,"caption":"the last","tags":null})",
      R"({"deep":{"rating":5,"tags":["no"]},"list":[{"caption":"no"}],"rating":[[1],{"a":[2]}]})",
      R"({"tags":[],"rating":{},"caption":"\u00e9\ud83d\ude00"})", "{}",
      " {\"rating\":18446744073709551615} ",
      // Refused by the parser, in a member nobody asked for too.
      R"({"rating":1,"other":"\ud800"})", "{\"rating\":1,\"other\":\"\xC3\"}", R"({"rating":1,"other":[1,]})",
      R"({"rating":1} x)", R"({"rating":1)", "",
      // No object.
      "[1,2]", R"("rating")", "3", "null"};
  texts.push_back(std::string("{\"rating\":1}\0", 13));
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto members = parseJsonMembers(text, {"tags", "rating", "caption"});
    const auto parsed = parseJson(text);
    ASSERT_EQ(members.has_value(), parsed && parsed->is_object());
    if (!members) continue;
    // The named ones, in the order the text gives them.
    Json expected = Json::object();
    for (const auto& [key, value] : parsed->items())
      if (key == "tags" || key == "rating" || key == "caption") expected[key] = value;
    EXPECT_EQ(typed(*members), typed(expected));
  }
}

// A number with a fraction reads the same whatever decimal point the device's locale uses.
TEST(JsonScan, ReadsFractionsTheSameUnderAnyLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  expectAsTheParser("[3.25, -1.5e3, 0.1]");
  EXPECT_EQ(jsonFloatOf("3.25"), 3.25);
  std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace
}  // namespace ombrel
