#include "features/folder_import/scan/scan_index_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ScanIndexStore, RoundTripsAndReplacesTheFile) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  EXPECT_TRUE(store.read("f1").empty());

  ScanIndex index{{"a.jpg", fileSignature(10, 1'700'000'000'123)}, {"Trip/ü.jpg", "5:6"}};
  store.write("f1", index);
  EXPECT_EQ(store.read("f1"), index);
  EXPECT_EQ(index.at("a.jpg"), "10:1700000000123");
  EXPECT_EQ(store.fileOf("f1"), dir.path() / "macos_scan_index" / "f1.json");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "macos_scan_index" / "f1.json.tmp"));

  store.write("f1", {{"b.jpg", "1:2"}});
  EXPECT_EQ(store.read("f1"), (ScanIndex{{"b.jpg", "1:2"}}));
}

TEST(ScanIndexStore, BadFilesReadAsEmptyOrLoseOnlyBadEntries) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  const std::pair<const char*, ScanIndex> cases[] = {
      {"not json", {}},
      {"[1, 2]", {}},
      {"{\"a\": ", {}},
      {"{\"a\": \"1:2\", \"b\": 3, \"c\": null, \"d\": {}}", {{"a", "1:2"}}},
  };
  for (const auto& [text, expected] : cases) {
    writeText(store.fileOf("x"), text);
    EXPECT_EQ(store.read("x"), expected) << text;
  }
}

TEST(ScanIndexStore, LeavesOutNamesThatAreNotUtf8AndRefusesIdsThatLeaveItsFolder) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  store.write("f",
              {{"ok.jpg", "1:1"}, {std::string("bad\xff.jpg"), "1:1"}, {std::string("\xed\xa0\x80"), "1:1"}});
  EXPECT_EQ(store.read("f"), (ScanIndex{{"ok.jpg", "1:1"}}));
  for (const char* id : {"", ".", "..", "a/b", "../x"})
    EXPECT_THROW(store.fileOf(id), std::invalid_argument) << id;
}

}  // namespace
}  // namespace ombrel::folder_import
