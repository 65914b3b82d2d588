/*
 * Checks the store that keeps, for each folder id, a map from relative path to signature, always
 * through a store built on a fresh temporary folder. An index lives on disk either as a folder of
 * parts beside their list dirs.json, or as one JSON file, and read accepts both. write and update
 * produce the parts, writeSingle the one file. Several tests therefore look at the files as well
 * as at what read returns, and plant damaged or older files by hand to see what survives.
 */
#include "features/folder_import/scan/scan_index_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "core_base/src/json.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

// Makes the parent folder first, because a test may plant a file before the store has written
// anything. Binary mode keeps line ends and odd bytes exactly as the test spells them.
void writeIndexText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Earlier versions kept the indexes under another name: it is taken over once, with what it holds, and
// never over a newer folder.
TEST(ScanIndexStore, TakesOverTheIndexesOfTheEarlierFolderName) {
  testing::TempDir dir;
  const ScanIndex old{{"a.jpg", "1:2"}, {"Trip/b.jpg", "3:4"}};
  // Lets a store in a side folder write a real index, then moves its folder to the old name, so
  // the takeover runs on files the store itself made.
  ScanIndexStore(dir.path() / "earlier").write("f1", old);
  std::filesystem::rename(dir.path() / "earlier" / kScanIndexFolder, dir.path() / kOldScanIndexFolder);
  ScanIndexStore store(dir.path());
  EXPECT_EQ(store.read("f1"), old);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kOldScanIndexFolder));

  // Both there: the new one is kept and the old one left alone.
  std::filesystem::create_directories(dir.path() / kOldScanIndexFolder / "f1");
  // f2 exists only under the old name. That its read stays empty shows the two folders are not
  // merged once the new one exists.
  writeIndexText(dir.path() / kOldScanIndexFolder / "f2.json", R"({"x.jpg": "9:9"})");
  ScanIndexStore again(dir.path());
  EXPECT_EQ(again.read("f1"), old);
  EXPECT_TRUE(again.read("f2").empty());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / kOldScanIndexFolder / "f2.json"));
}

TEST(ScanIndexStore, RoundTripsAndReplacesTheFile) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  EXPECT_TRUE(store.read("f1").empty());

  ScanIndex index{{"a.jpg", fileSignature(10, 1'700'000'000'123)}, {"Trip/ü.jpg", "5:6"}};
  store.write("f1", index);
  EXPECT_EQ(store.read("f1"), index);
  // The signature is the two numbers in decimal, joined by a colon.
  EXPECT_EQ(index.at("a.jpg"), "10:1700000000123");
  EXPECT_EQ(store.dirOf("f1"), dir.path() / "folder_scan_index" / "f1");
  EXPECT_TRUE(store.exists("f1"));
  // One part per subfolder beside the list of parts, and no temporary file left.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(store.dirOf("f1")))
    names.insert(entry.path().filename().string());
  // The three are dirs.json, the part for a.jpg at the top and the part for Trip.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(names.count("dirs.json"));
  for (const auto& name : names)
    EXPECT_FALSE(name.ends_with(".tmp")) << name;

  // A write replaces the whole index: neither a.jpg nor the entry under Trip may come back from
  // the first one.
  store.write("f1", {{"b.jpg", "1:2"}});
  EXPECT_EQ(store.read("f1"), (ScanIndex{{"b.jpg", "1:2"}}));
  EXPECT_FALSE(std::filesystem::exists(store.dirOf("f1") / "dirs.json.tmp"));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(store.dirOf("f1")))
    ++files;
  EXPECT_EQ(files, 2u);  // the part of Trip went with it

  store.remove("f1");
  EXPECT_FALSE(store.exists("f1"));
  EXPECT_TRUE(store.read("f1").empty());
}

TEST(ScanIndexStore, AnUpdateRewritesOnlyItsSubfoldersAndAReadCanTakeOnlySome) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  store.write("f",
              {{"a.jpg", "1:1"}, {"Trip/b.jpg", "2:2"}, {"Trip/Rome/c.jpg", "3:3"}, {"Home/d.jpg", "4:4"}});
  // Part names are the store's own business, so the part of Home is found by its content. An empty
  // path means no part held it, and the assert below then ends the test.
  const auto homePart = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(store.dirOf("f")))
      if (entry.path().filename() != "dirs.json") {
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("Home/d.jpg") != std::string::npos) return entry.path();
      }
    return std::filesystem::path();
  }();
  ASSERT_FALSE(homePart.empty());
  const auto homeWritten = std::filesystem::last_write_time(homePart);
  // Moves the time back an hour so that a rewrite is sure to show. Without this, a rewrite within
  // the clock's resolution could leave the same time.
  std::filesystem::last_write_time(homePart, homeWritten - std::chrono::hours(1));

  // Trip changed, Trip/Rome emptied, a new subfolder met; the index given may hold other entries too.
  store.update("f", {{"Trip/b.jpg", "2:9"}, {"New/e.jpg", "5:5"}, {"Home/d.jpg", "0:0"}},
               {"Trip", "Trip/Rome", "New"});
  // Trip/Rome/c.jpg is gone because its subfolder was listed and no entry was given for it.
  // Home/d.jpg keeps 4:4 although the index passed in says 0:0, because Home was not listed.
  EXPECT_EQ(
      store.read("f"),
      (ScanIndex{{"a.jpg", "1:1"}, {"Trip/b.jpg", "2:9"}, {"Home/d.jpg", "4:4"}, {"New/e.jpg", "5:5"}}));
  EXPECT_EQ(std::filesystem::last_write_time(homePart), homeWritten - std::chrono::hours(1));
  // The filter is asked per subfolder, and files directly in the folder belong to ".".
  EXPECT_EQ(store.read("f", [](std::string_view dir) { return dir == "." || dir == "New"; }),
            (ScanIndex{{"a.jpg", "1:1"}, {"New/e.jpg", "5:5"}}));
  // An empty list of subfolders touches nothing; it does not mean that all of them were emptied.
  store.update("f", {}, {});
  EXPECT_EQ(store.read("f").size(), 4u);
}

TEST(ScanIndexStore, AnIndexKeptWholeByAnEarlierVersionIsReadAndSplitAtTheFirstUpdate) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  writeIndexText(store.fileOf("old"), R"({"a.jpg": "1:1", "Trip/b.jpg": "2:2", "Trip/c.jpg": "3:3"})");
  EXPECT_TRUE(store.exists("old"));
  EXPECT_EQ(store.read("old", [](std::string_view dir) { return dir == "Trip"; }),
            (ScanIndex{{"Trip/b.jpg", "2:2"}, {"Trip/c.jpg", "3:3"}}));

  // Only Trip is listed, yet a.jpg has to survive, so the update must carry over the rest of the
  // old file before that file goes. Trip/c.jpg drops out because the new entries for Trip lack it.
  store.update("old", {{"Trip/b.jpg", "2:2"}}, {"Trip"});
  EXPECT_FALSE(std::filesystem::exists(store.fileOf("old")));
  EXPECT_EQ(store.read("old"), (ScanIndex{{"a.jpg", "1:1"}, {"Trip/b.jpg", "2:2"}}));
}

TEST(ScanIndexStore, BadFilesReadAsEmptyOrLoseOnlyBadEntries) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  // The first three texts are not a complete JSON object and give an empty index. In the last one
  // only the values that are not strings are lost, and "a" stays.
  const std::pair<const char*, ScanIndex> cases[] = {
      {"not json", {}},
      {"[1, 2]", {}},
      {"{\"a\": ", {}},
      {"{\"a\": \"1:2\", \"b\": 3, \"c\": null, \"d\": {}}", {{"a", "1:2"}}},
  };
  for (const auto& [text, expected] : cases) {
    writeIndexText(store.fileOf("x"), text);
    EXPECT_EQ(store.read("x"), expected) << text;
  }
  // The same for a part, and for a list of parts that names files outside its folder.
  store.write("p", {{"a.jpg", "1:1"}});
  for (const auto& entry : std::filesystem::directory_iterator(store.dirOf("p")))
    if (entry.path().filename() != "dirs.json") writeIndexText(entry.path(), "{\"a.jpg\": 7}");
  EXPECT_TRUE(store.read("p").empty());
  // The first entry climbs out of the folder and the second is no file name at all. Both are
  // passed over, and read still returns normally.
  writeIndexText(store.dirOf("p") / "dirs.json", R"({".": "../x.json", "b": 3})");
  EXPECT_TRUE(store.read("p").empty());
}

TEST(ScanIndexStore, ReadsEveryTextAsAJsonReaderDoes) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  // Damage to the text as a whole, such as a trailing comma, text after the object, a raw tab or a
  // byte that is not UTF-8, empties the index. A value of the wrong type costs just its own entry.
  // For a repeated key the last value wins, and an escaped surrogate pair becomes one character.
  const std::pair<std::string, ScanIndex> cases[] = {
      {"{}", {}},
      {" {\n \"a\" : \"1:2\" ,\t\"b\":\"3:4\"\r\n} ", {{"a", "1:2"}, {"b", "3:4"}}},
      {R"({"a\"b\\c.jpg": "1:2"})", {{"a\"b\\c.jpg", "1:2"}}},
      {R"({"\u00fc.jpg": "1:2", "\ud83d\ude00.jpg": "3:4"})",
       {{"\xc3\xbc.jpg", "1:2"}, {"\xf0\x9f\x98\x80.jpg", "3:4"}}},
      {"{\"\xc3\xbc.jpg\": \"1:2\"}", {{"\xc3\xbc.jpg", "1:2"}}},
      {"{\"a\": \"1\", \"a\": \"2\"}", {{"a", "2"}}},
      {"{\"a\": \"1\", \"b\": [1]}", {{"a", "1"}}},
      {"{\"a\": \"1\"} x", {}},
      {"{\"a\": \"1\",}", {}},
      {"{\"a\": \"1\"", {}},
      {"{\"a\xff\": \"1\"}", {}},
      {"{\"a\tb\": \"1\"}", {}},
  };
  for (const auto& [text, expected] : cases) {
    writeIndexText(store.fileOf("x"), text);
    EXPECT_EQ(store.read("x"), expected) << text;
  }
}

// The single-file index is written as text of its own: every name a library may hold reads back, also to
// a JSON reader, and a name that is not UTF-8 is left out alone.
TEST(ScanIndexStore, ASingleFileIndexReadsBackWhateverItsNamesHold) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  // The zero byte is added as a single char, because a string literal turned into std::string
  // would end there.
  const ScanIndex cases[] = {
      {},
      {{"a", "1"}},
      {{"q\"uote\\back/slash.jpg", "1:2"}, {"", ""}},
      {{std::string("nl\ntab\tcr\rnul") + '\0' + "\x01\x1f\x7f", "3"}},
      {{"\xc3\xbc \xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x98\x80", "4"}, {"ASSET-1/L0/001", "1600000000000"}},
  };
  for (const auto& index : cases) {
    store.writeSingle("x", index);
    EXPECT_EQ(store.read("x"), index);
    std::ifstream in(store.fileOf("x"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Parsing with the JSON library as well shows that the text is proper JSON, not merely
    // something the store's own reader accepts.
    EXPECT_EQ(nlohmann::json::parse(text).get<ScanIndex>(), index) << text;
  }
  // A bad byte drops its entry whether it sits in the name or in the signature; the neighbours
  // stay.
  store.writeSingle("x", {{"ok", "1"}, {std::string("bad\xff"), "1"}, {"sig", std::string("\xc0")}});
  EXPECT_EQ(store.read("x"), (ScanIndex{{"ok", "1"}}));
  EXPECT_FALSE(std::filesystem::exists(store.fileOf("x").string() + ".tmp"));
}

TEST(ScanIndexStore, LeavesOutNamesThatAreNotUtf8AndRefusesIdsThatLeaveItsFolder) {
  testing::TempDir dir;
  ScanIndexStore store(dir.path());
  // The last name is a lone surrogate written as three bytes. It looks like UTF-8 by its bit
  // pattern but is not valid.
  store.write("f",
              {{"ok.jpg", "1:1"}, {std::string("bad\xff.jpg"), "1:1"}, {std::string("\xed\xa0\x80"), "1:1"}});
  EXPECT_EQ(store.read("f"), (ScanIndex{{"ok.jpg", "1:1"}}));
  // An id becomes part of a path, so an empty one, a dot name or one with a slash throws before
  // any path is returned.
  for (const char* id : {"", ".", "..", "a/b", "../x"})
    EXPECT_THROW(store.fileOf(id), std::invalid_argument) << id;
}

}  // namespace
}  // namespace ombrel::folder_import
