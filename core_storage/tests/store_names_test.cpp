/*
 * Pins how key segments turn into stored names and back. The table runs each segment through
 * encoding and decoding, so every case must survive the round trip. The refusal cases then show
 * that decoding accepts one spelling per segment, and the path tests apply the same rules to whole
 * slash-separated keys.
 */
#include "core_storage/src/common/store_names.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {
namespace {

TEST(StoreNames, EncodingTable) {
  // Most bytes outside lower-case letters and digits become "=" and two lower-case hex digits: "A"
  // is 0x41, so "=41". For reserved names only the first character is escaped, which is enough to
  // change "con" into "=63on".
  std::vector<std::pair<std::string, std::string>> cases = {
      {"", "="},
      {" ", "=20"},
      {"A", "=41"},
      {"=", "=3d"},
      {"\xC3\xA9", "=c3=a9"},
      {"a.", "a=2e"},
      {"x_vti_y", "x=5fvti_y"},
      {"con", "=63on"},
      {"nul.txt", "=6eul.txt"},
      {"lpt1", "=6cpt1"},
      {"com0.tar.gz", "=63om0.tar.gz"},
      {"com10", "com10"},
      {"console", "console"},
      {".lock", "=2elock"},
      {".ds_store", "=2eds_store"},
      {"desktop.ini", "=64esktop.ini"},
      {"thumbs.db", "=74humbs.db"},
      {"Thumbs.db", "=54humbs.db"},
      {"IMG 1.JPG", "=49=4d=47=201.=4a=50=47"},
      {"\xF0\x9F\x98\x80", "=f0=9f=98=80"},
  };
  for (const auto& [segment, stored] : cases) {
    EXPECT_EQ(StoreNames::encodeSegment(segment), stored) << segment;
    EXPECT_EQ(StoreNames::decodeSegment(stored), segment) << stored;
  }
}

TEST(StoreNames, DecodingRefusesWhatWasNotWritten) {
  // "=61" would decode to "a", which is written bare, and "=2E" differs only in hex case.
  // Accepting either would give one key two stored names.
  for (const char* name : {"", "=61", "=2E", "con", "x_vti_y", "A", "a=2", "a b", "=ff"}) {
    EXPECT_EQ(StoreNames::decodeSegment(name), std::nullopt) << name;
  }
  // Text that is not UTF-8 is written as U+FFFD and reads back as U+FFFD.
  EXPECT_EQ(StoreNames::encodeSegment("\xFF"), "=ef=bf=bd");
  EXPECT_EQ(StoreNames::decodeSegment("=ef=bf=bd"), "\xEF\xBF\xBD");
}

TEST(StoreNames, PathsOfKeys) {
  EXPECT_EQ(StoreNames::pathOfKey("files/ab/original"), "files/ab/original");
  EXPECT_EQ(StoreNames::pathOfKey("a/"), "a/=");
  EXPECT_EQ(StoreNames::keyOfPath("a/=/b"), "a//b");
  EXPECT_EQ(StoreNames::keyOfPath("a//b"), std::nullopt);
  EXPECT_EQ(StoreNames::keyOfPath(""), std::nullopt);
  EXPECT_EQ(StoreNames::pathOfKey(std::string(255, 'a')), std::string(255, 'a'));
  try {
    StoreNames::pathOfKey(std::string(256, 'a'));
    FAIL();
  } catch (const StoreException& e) {
    EXPECT_EQ(e.message(), "object key segment too long for this store");
    EXPECT_EQ(e.code(), "InvalidKey");
  }
  EXPECT_THROW(StoreNames::pathOfKey("a/../b"), StoreException);
}

}  // namespace
}  // namespace ombrel::storage
