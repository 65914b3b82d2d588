/*
 * Pins how merge marks are read from JSON values, JSON texts and file metadata, and how they are
 * written. The reading cases go through mergeMarkOf, so they cover the parsing of the text as well
 * as the rules for the value.
 */
#include "features/bursts/rules/burst_mark.h"

#include <gtest/gtest.h>

namespace ombrel::bursts::mark_test {

// `expected` is none where the text must not count as a mark.
struct MarkCase {
  const char* name;
  const char* text;
  std::optional<BurstMergeMark> expected;
};

// Builds the expected mark directly, past the reading rules under test.
BurstMergeMark markOf(std::vector<std::string> frames, std::string ref, int64_t used, bool fused = false) {
  return BurstMergeMark{std::move(frames), std::move(ref), used, fused};
}

TEST(BurstMergeMark, ReadsMarksOfAnyShapeByItsRules) {
  // A bad "used" or "fused" costs only that field: "used" falls back to the number of ids kept, so
  // ["a","","a",7,"b"] gives 2, and "fused" to false. A bad "v", "ref" or "frames" costs the whole
  // mark. "ref" need not be among the frames, as the case with "x" shows.
  const MarkCase cases[] = {
      {"plain", R"({"v":1,"frames":["a","b"],"ref":"a","used":2})", markOf({"a", "b"}, "a", 2)},
      {"fused only when true", R"({"v":1,"frames":["a"],"ref":"a","fused":true})",
       markOf({"a"}, "a", 1, true)},
      {"fused as text", R"({"v":1,"frames":["a"],"ref":"a","fused":"true"})", markOf({"a"}, "a", 1)},
      {"odd frames", R"({"v":1,"frames":["a","","a",7,"b"],"ref":"a"})", markOf({"a", "b"}, "a", 2)},
      {"used 0 counts frames", R"({"v":1,"frames":["a","b","c"],"ref":"b","used":0})",
       markOf({"a", "b", "c"}, "b", 3)},
      {"used fraction", R"({"v":1,"frames":["a"],"ref":"a","used":1.5})", markOf({"a"}, "a", 1)},
      {"used beyond int64", R"({"v":1,"frames":["a"],"ref":"a","used":18446744073709551615})",
       markOf({"a"}, "a", 1)},
      {"later version", R"({"v":3,"frames":["a"],"ref":"x"})", markOf({"a"}, "x", 1)},
      {"no ref", R"({"v":1,"frames":["a"]})", std::nullopt},
      {"empty ref", R"({"v":1,"frames":["a"],"ref":""})", std::nullopt},
      {"ref a number", R"({"v":1,"frames":["a"],"ref":1})", std::nullopt},
      {"v 0", R"({"v":0,"frames":["a"],"ref":"a"})", std::nullopt},
      {"v fraction", R"({"v":1.5,"frames":["a"],"ref":"a"})", std::nullopt},
      {"v text", R"({"v":"1","frames":["a"],"ref":"a"})", std::nullopt},
      {"only empty ids", R"({"v":1,"frames":["",""],"ref":"a"})", std::nullopt},
      {"frames not a list", R"({"v":1,"frames":"a","ref":"a"})", std::nullopt},
      {"a list", R"([1,2])", std::nullopt},
      {"a text", R"("mark")", std::nullopt},
      {"not JSON", R"({"v":1,)", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mergeMarkOf(c.text), c.expected) << c.name;
}

TEST(BurstMergeMark, ReadsAtMost64FrameIds) {
  Json ids = Json::array();
  for (int i = 0; i < 200; ++i)
    ids.push_back("f" + std::to_string(i));
  auto mark = BurstMergeMark::fromJson(Json{{"v", 1}, {"frames", ids}, {"ref", "f0"}});
  // Stops the test here, as the lines below read through the optional.
  ASSERT_TRUE(mark);
  ASSERT_EQ(mark->frames.size(), 64u);
  EXPECT_EQ(mark->frames.back(), "f63");
  // Without "used" the count is taken after the cut: 64, not 200.
  EXPECT_EQ(mark->used, 64);
}

TEST(BurstMergeMark, WritesItsOwnFormThatReadsBack) {
  const auto mark = markOf({"a", "b"}, "b", 2, true);
  // Compared as text, so the order of the keys is fixed too.
  EXPECT_EQ(compactJson(mark.toJson()), R"({"v":1,"frames":["a","b"],"ref":"b","used":2,"fused":true})");
  EXPECT_EQ(BurstMergeMark::fromJson(mark.toJson()), mark);
  EXPECT_EQ(compactJson(markOf({"a"}, "a", 1).toJson()), R"({"v":1,"frames":["a"],"ref":"a","used":1})");
}

TEST(BurstMergeMark, IsFoundUnderTheMetadataExtension) {
  EXPECT_EQ(burstMergeMarkOfMeta(R"({"rating":2,"ext":{"burstMerge":{"v":1,"frames":["a"],"ref":"a"}}})"),
            markOf({"a"}, "a", 1));
  // Near misses: "ext" as a list, the mark as a text, the mark outside "ext", and input that does
  // not parse.
  for (const char* meta : {R"({"ext":[{"burstMerge":{}}]})", R"({"ext":{"burstMerge":"{}"}})",
                           R"({"burstMerge":{"v":1,"frames":["a"],"ref":"a"}})", "not json", ""})
    EXPECT_EQ(burstMergeMarkOfMeta(meta), std::nullopt) << meta;
}

}  // namespace ombrel::bursts::mark_test
