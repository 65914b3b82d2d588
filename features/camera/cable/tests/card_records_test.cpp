/*
 * Pins down the JSON form of the card records and how the file is read and written. Parsing is all
 * or nothing for damaged fields, while a card entry that is no object is merely skipped. Reading
 * tells a damaged file, which gives no records, from one that could not be opened, which also sets
 * an error. Writing goes through a temporary file beside the real one, so a failure leaves the old
 * content in place.
 */
#include "features/camera/cable/card_records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "testing/src/temp_dir.h"

namespace ombrel::camera::card_records_test {

// Returns the raw bytes, so a test can compare the file itself and not just what the parser makes
// of it.
std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(CardRecords, WritesOnlyThePresentFieldsInOrderAndReadsThemBack) {
  CardRecords records;
  records["A-1"] = CardRecord{
      .uuid = "A-1", .name = "EOS", .bookmark = "Ym0=", .lastMs = 1'700'000'000'000, .lastCount = 3};
  // Absent fields are left out of the text, but the name is written even when empty.
  records["name:NO NAME"] = CardRecord{.uuid = "name:NO NAME"};
  const std::string text = cardRecordsText(records);
  EXPECT_EQ(text,
            R"({"v":1,"cards":{"A-1":{"name":"EOS","bookmark":"Ym0=","lastMs":1700000000000,"lastCount":3},)"
            R"("name:NO NAME":{"name":""}}})");
  EXPECT_EQ(parseCardRecords(text), records);
}

TEST(CardRecords, DamagedTextReadsAsNoRecordsAtAll) {
  // One bad field discards everything: card "a" with the name "ok" is lost because lastMs of "b"
  // is a string. 18446744073709551615 is 2^64 - 1 and does not fit a signed 64-bit number, 1.5 is
  // no whole number, and a null bookmark is damage although a missing one is fine.
  const std::string cases[] = {
      "",
      "not json",
      R"([1,2])",
      R"({"cards":[]})",
      R"({"cards":{"a":{"name":"ok"},"b":{"name":"x","lastMs":"1700000000000"}}})",
      R"({"cards":{"a":{"name":7}}})",
      R"({"cards":{"a":{"lastCount":1.5}}})",
      R"({"cards":{"a":{"lastMs":18446744073709551615}}})",
      R"({"cards":{"a":{"bookmark":null}}})",
      R"({"cards":{"a":{"name":"cut)",
  };
  for (const auto& text : cases)
    EXPECT_TRUE(parseCardRecords(text).empty()) << text;
}

TEST(CardRecords, MembersThatAreNoObjectsAreSkipped) {
  const auto records = parseCardRecords(R"({"v":1,"cards":{"a":3,"b":{"lastMs":5},"c":"x"}})");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at("b"), (CardRecord{.uuid = "b", .name = "", .lastMs = 5}));
}

TEST(CardRecords, CopyWithDropsOrReplacesTheBookmark) {
  const CardRecord record{.uuid = "u", .name = "old", .bookmark = "b1", .lastMs = 1, .lastCount = 2};
  EXPECT_EQ(record.copyWith(std::nullopt, "b2").bookmark, "b2");
  // The drop flag wins over a new bookmark passed along with it.
  EXPECT_EQ(record.copyWith(std::nullopt, "b2", true).bookmark, std::nullopt);
  // Empty arguments keep the old value, so the bookmark stays "b1", whereas a count of 0 is a real
  // value and replaces the 2.
  const CardRecord done = record.copyWith("new", std::nullopt, false, 9, 0);
  EXPECT_EQ(done, (CardRecord{.uuid = "u", .name = "new", .bookmark = "b1", .lastMs = 9, .lastCount = 0}));
}

TEST(CardRecordsFile, MissingHugeAndUnreadableFiles) {
  testing::TempDir dir;
  const auto file = dir / kCardRecordsFile;
  EXPECT_TRUE(readCardRecordsFile(file).records.empty());
  EXPECT_FALSE(readCardRecordsFile(file).readError);

  // Valid JSON whose name alone fills the size limit, so the text around it takes the file past
  // the limit. Only the size can be the reason for rejecting it.
  std::string huge = R"({"v":1,"cards":{"a":{"name":")" + std::string(kCardRecordsMaxBytes, 'x') + R"("}}})";
  spill(file, huge);
  const auto read = readCardRecordsFile(file);
  EXPECT_TRUE(read.records.empty());
  EXPECT_FALSE(read.readError) << "a huge file is damaged, not unreadable";

  // Root can read a file whatever its mode, so the refusal cannot be provoked there.
  if (::geteuid() != 0) {
    spill(file, R"({"cards":{"a":{"name":"x"}}})");
    ::chmod(file.c_str(), 0);
    const auto refused = readCardRecordsFile(file);
    EXPECT_EQ(refused.readError, "FileSystemException");
    EXPECT_TRUE(refused.records.empty());
  }
}

TEST(CardRecordsFile, WriteCreatesTheFolderAndAFailedWriteKeepsThePreviousFile) {
  testing::TempDir dir;
  const auto file = dir / "support" / "deeper" / kCardRecordsFile;
  CardRecords first{{"a", CardRecord{.uuid = "a", .name = "One"}}};
  writeCardRecordsFile(file, first);
  EXPECT_EQ(readCardRecordsFile(file).records, first);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  // A folder in the temporary file's place makes the write fail before the rename.
  std::filesystem::create_directory(file.string() + ".tmp");
  // Different from the first set, so a partly finished write would show in the comparisons below.
  CardRecords second{{"b", CardRecord{.uuid = "b", .name = "Two"}}};
  EXPECT_THROW(writeCardRecordsFile(file, second), std::system_error);
  EXPECT_EQ(readCardRecordsFile(file).records, first);
  EXPECT_EQ(slurp(file), cardRecordsText(first));
}

}  // namespace ombrel::camera::card_records_test
