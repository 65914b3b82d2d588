/*
 * Pins the byte layout of text shards and their manifest, the cleaning and cutting of the texts
 * inside them, and how the reader treats malformed or newer input. Expected values are literal
 * JSON and literal lists, so a change of format shows up here even when writer and reader still
 * agree with each other. The reader has two ways to give nothing: no value for a newer format, an
 * empty list for input it cannot use.
 */
#include "features/search/text_scan/text_shard.h"

#include <gtest/gtest.h>

#include "core_base/src/utf16.h"

namespace ombrel::search::text_shard_test {

using sync::db::ShardText;

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(TextShardFormat, ShardsAndTheManifestKeepTheirKeyOrder) {
  // An entry is built text first and file id second, while the JSON writes fileId first.
  EXPECT_EQ(textShardBytes({{"", "a"}, {"Exit\nNo entry", "b"}}),
            bytesOf(R"({"v":1,"engine":"tesseract-5-lstm","files":[{"fileId":"a","text":""},)"
                    R"({"fileId":"b","text":"Exit\nNo entry"}]})"));
  EXPECT_EQ(textManifestBytes(1700000000000),
            bytesOf(R"({"v":1,"engine":"tesseract-5-lstm","createdMs":1700000000000})"));
}

TEST(TextShardFormat, BadUtf8FromTheEngineBecomesReplacementCharacters) {
  EXPECT_EQ(sanitizedUtf8("\xff ok"), "\xEF\xBF\xBD ok");
  EXPECT_EQ(sanitizedUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // Writing a shard never throws on such a text, and it reads back as written.
  auto bytes = textShardBytes({{"\xff ok", "f\xc3"}});
  EXPECT_EQ(parseTextShard(bytes), (std::vector<ShardText>{{"\xEF\xBF\xBD ok", "f\xEF\xBF\xBD"}}));
}

TEST(TextShardFormat, TextsAreCutAtTwentyThousandUnitsNeverInsideAPair) {
  // The face takes four bytes in UTF-8 but counts as two UTF-16 units.
  const std::string face = "\xF0\x9F\x98\x80";  // one pair of surrogates
  struct Case {
    const char* name;
    std::string text;
    // With 19,999 letters the pair would end at unit 20,001, so all of it goes and 19,999 stay.
    // With 19,998 it ends exactly at 20,000 and only the "b" is cut.
    size_t units;
  } cases[] = {
      {"exactly the limit", std::string(20'000, 'a'), 20'000},
      {"one over", std::string(20'001, 'a'), 20'000},
      {"pair across the limit", std::string(19'999, 'a') + face + "b", 19'999},
      {"pair before the limit", std::string(19'998, 'a') + face + "b", 20'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf16Length(limitText(c.text)), c.units) << c.name;
}

TEST(TextShardFormat, ReadingTakesUsableEntriesAndTellsNewerFormatsApart) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<std::vector<ShardText>> entries;
  } cases[] = {
      {"good", R"({"v":1,"engine":"x","files":[{"fileId":"a","text":"Hi"},{"fileId":"b","text":""}]})",
       std::vector<ShardText>{{"Hi", "a"}, {"", "b"}}},
      {"newer", R"({"v":2,"files":[{"fileId":"a","text":"Hi"}]})", std::nullopt},
      {"zero", R"({"v":0,"files":[{"fileId":"a","text":"Hi"}]})", std::vector<ShardText>{}},
      {"v as text", R"({"v":"1","files":[{"fileId":"a","text":"Hi"}]})", std::vector<ShardText>{}},
      {"v fraction", R"({"v":1.0,"files":[{"fileId":"a","text":"Hi"}]})", std::vector<ShardText>{}},
      {"broken json", R"({"v":1,"files":[)", std::vector<ShardText>{}},
      {"not an object", R"([1,2])", std::vector<ShardText>{}},
      {"files not a list", R"({"v":1,"files":{}})", std::vector<ShardText>{}},
      {"bad entries skipped",
       R"({"v":1,"files":[{"fileId":"","text":"x"},{"fileId":"a","text":3},"z",{"fileId":"b","text":"ok"}]})",
       std::vector<ShardText>{{"ok", "b"}}},
      {"huge v", R"({"v":18446744073709551615,"files":[]})", std::nullopt},
      {"negative v", R"({"v":-3,"files":[]})", std::vector<ShardText>{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseTextShard(bytesOf(c.json)), c.entries) << c.name;
  EXPECT_EQ(parseTextShard(bytesOf("\xff\xfe")), std::vector<ShardText>{});
  // The reader cuts as well, so the limit holds for shards written without it. The letters are
  // ASCII, so bytes and units agree.
  auto longText = R"({"v":1,"files":[{"fileId":"a","text":")" + std::string(20'005, 'x') + "\"}]}";
  EXPECT_EQ(parseTextShard(bytesOf(longText))->at(0).body.size(), 20'000u);
}

}  // namespace ombrel::search::text_shard_test
