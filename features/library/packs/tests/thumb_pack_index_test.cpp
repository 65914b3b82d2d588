/*
 * Pins down the JSON format of a pack index and the rules for pack ids. The tests go from a round
 * trip over the largest allowed values to malformed input, where the exact error text is compared.
 * Because one input can break several rules, they also fix which check comes first: the version is
 * judged before the size, the lists and the slots.
 */
#include "features/library/packs/thumb_pack_index.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrel::sync::db {
// It stands in the namespace of `PackSlotRow` so that comparing two vectors of slots finds it
// through argument-dependent lookup.
bool operator==(const PackSlotRow& a, const PackSlotRow& b) {
  return a.fileId == b.fileId && a.byteOffset == b.byteOffset && a.byteLength == b.byteLength;
}
}  // namespace ombrel::sync::db

namespace ombrel::library {
namespace {

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string textOf(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ThumbPackIndex, EncodesCompactlyInFormatOrderAndParsesBack) {
  // f1 comes before f0 on purpose: the files are written in the order given, not sorted.
  ThumbPackIndex index{.size = 30, .replaces = {"old-1", "B2"}, .files = {{"f1", 0, 10}, {"f0", 10, 20}}};
  auto bytes = ThumbPackIndex::toBytes(index);
  EXPECT_EQ(textOf(bytes),
            R"({"v":1,"size":30,"replaces":["old-1","B2"],"files":[["f1",0,10],["f0",10,20]]})");
  auto back = ThumbPackIndex::parse(bytes);
  EXPECT_EQ(back.size, 30);
  EXPECT_EQ(back.replaces, index.replaces);
  EXPECT_EQ(back.files, index.files);

  // An index of an empty pack is valid.
  auto empty = ThumbPackIndex::parse(bytesOf(R"({"v":1,"size":0,"replaces":[],"files":[]})"));
  EXPECT_EQ(empty.size, 0);
  EXPECT_TRUE(empty.files.empty());
}

TEST(ThumbPackIndex, AcceptsTheLargestSlotEndingAtTheSize) {
  // 2 + 8388608 = 8388610, so the slot has the greatest length and ends exactly at the pack size.
  // Both limits are inclusive.
  auto index =
      ThumbPackIndex::parse(bytesOf(R"({"v":1,"size":8388610,"replaces":[],"files":[["a",2,8388608]]})"));
  ASSERT_EQ(index.files.size(), 1u);
  EXPECT_EQ(index.files[0].byteLength, kMaxPackSlotBytes);
}

TEST(ThumbPackIndex, VersionIsCheckedBeforeAnythingElse) {
  try {
    // The bad size goes unreported because the missing version is found first. The error then
    // carries no version.
    ThumbPackIndex::parse(bytesOf(R"({"size":-1})"));
    FAIL();
  } catch (const UnknownThumbIndexVersion& error) {
    EXPECT_FALSE(error.version());
  }
  try {
    // `files` is no list, yet only the version is reported, so a newer format may change the other
    // fields freely.
    ThumbPackIndex::parse(bytesOf(R"({"v":2,"files":7})"));
    FAIL();
  } catch (const UnknownThumbIndexVersion& error) {
    ASSERT_TRUE(error.version());
    EXPECT_EQ(*error.version(), Json(2));
  }
  // The version must be a JSON integer; neither the text "1" nor the number 1.0 will do.
  EXPECT_THROW(ThumbPackIndex::parse(bytesOf(R"({"v":"1"})")), UnknownThumbIndexVersion);
  EXPECT_THROW(ThumbPackIndex::parse(bytesOf(R"({"v":1.0})")), UnknownThumbIndexVersion);
}

TEST(ThumbPackIndex, MalformedIndexesGiveTheirFormatError) {
  // One character longer than the longest valid id.
  const std::string id65(65, 'a');
  struct Case {
    std::string text;
    std::string error;
  };
  // Each bad slot breaks one rule. 8388609 is one over the slot limit though the pack would hold
  // it, and offset 1 with length 5 ends at 6 in a pack of 5. The offset 9223372036854775807 would
  // overflow when the length is added, and the size 18446744073709551615 does not fit a signed
  // 64-bit number. In the last case both slots are valid and only the repeated file id is wrong.
  const Case cases[] = {
      {R"([1,2])", "index is not an object"},
      {"{\"v\":1,\"size\":\xff}", "index is not JSON"},
      {R"({"v":1,"size":)", "index is not JSON"},
      {R"({"v":1,"size":-1,"replaces":[],"files":[]})", "bad pack size"},
      {R"({"v":1,"size":2.5,"replaces":[],"files":[]})", "bad pack size"},
      {R"({"v":1,"size":5.0,"replaces":[],"files":[]})", "bad pack size"},
      {R"({"v":1,"size":18446744073709551615,"replaces":[],"files":[]})", "bad pack size"},
      {R"({"v":1,"replaces":[],"files":[]})", "bad pack size"},
      {R"({"v":1,"size":5,"replaces":[]})", "index lacks its lists"},
      {R"({"v":1,"size":5,"replaces":{},"files":[]})", "index lacks its lists"},
      {R"({"v":1,"size":5,"replaces":["a/b"],"files":[]})", "bad replaced pack id"},
      {R"({"v":1,"size":5,"replaces":[")" + id65 + R"("],"files":[]})", "bad replaced pack id"},
      {R"({"v":1,"size":5,"replaces":[7],"files":[]})", "bad replaced pack id"},
      {R"({"v":1,"size":5,"replaces":[""],"files":[]})", "bad replaced pack id"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["a",0,0]]})", "bad slot"},
      {R"({"v":1,"size":9000000,"replaces":[],"files":[["a",0,8388609]]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["a",1,5]]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["",0,1]]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["a",0,1,2]]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["a",-1,1]]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["a",0.0,1]]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["a",9223372036854775807,1]]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":["a"]})", "bad slot"},
      {R"({"v":1,"size":5,"replaces":[],"files":[["a",0,2],["a",2,2]]})", "file listed twice"},
  };
  for (const auto& c : cases) {
    try {
      ThumbPackIndex::parse(bytesOf(c.text));
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const ThumbIndexFormatError& error) {
      EXPECT_EQ(std::string(error.what()), c.error) << c.text;
    }
  }
}

TEST(ThumbPackIndex, RefusesAnOversizedIndexUnread) {
  // One byte over the limit for the JSON itself, which is separate from the limit for the sealed
  // object.
  Bytes huge(static_cast<size_t>(kMaxPackIndexBytes) + 1, ' ');
  EXPECT_THROW(ThumbPackIndex::parse(huge), ThumbIndexFormatError);
}

TEST(ThumbPackKeys, IdsAndObjectKeys) {
  EXPECT_EQ(thumbPackKey("p1"), "thumbs/packs/p1");
  EXPECT_EQ(thumbIndexKey("p1"), "thumbs/index/p1");
  for (const char* good : {"a", "0f-AB-9", "01234567-89ab-4cde-8f01-23456789abcd"})
    EXPECT_TRUE(isPackId(good)) << good;
  // Letters beyond ASCII are refused, as are the slash, the dot and the underscore. An id
  // therefore cannot add a further level to an object key.
  for (const char* bad : {"", "a/b", "a.b", "a_b", "..", "ä"})
    EXPECT_FALSE(isPackId(bad)) << bad;
  EXPECT_TRUE(isPackId(std::string(64, 'x')));
  EXPECT_FALSE(isPackId(std::string(65, 'x')));
  // New ids have the form of a version 4 UUID: 36 characters with hyphens, and the version digit
  // at position 14.
  auto id = newPackId();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(isPackId(id));
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, newPackId());
}

}  // namespace
}  // namespace ombrel::library
