/*
 * Tests what decides whether a file on a card is new. The listing gives each media file's relative
 * path, size and whole seconds; CardKnown looks the path up among the files taken from that card
 * and compares size and time, the time with some slack. What is remembered lives as one JSON value
 * per card in the library index, so its parser is tested on damaged texts too.
 */
#include "features/camera/cable/card_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "testing/src/temp_dir.h"

namespace ombrel::camera::card_files_test {

namespace fs = std::filesystem;

// Makes the parent folders as needed; the content is filler, as only the size is looked at.
void put(const fs::path& file, size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

TEST(CardFileTime, SameFileWithinTwoSecondsOfAWholeQuarterHour) {
  const int64_t s = 1'700'000'000;
  // FAT cards store local time in two-second steps, so one file can read back shifted by a zone
  // offset and up to two seconds. 898 + 900 = 1,798 is 2 short of two quarter hours (1,800) and
  // passes; 1,797 is 3 short and fails, as does 450, midway between two steps.
  const std::pair<int64_t, bool> cases[] = {
      {0, true},       {2, true},        {-2, true},        {3'598, true},      {3'600, true}, {3'602, true},
      {-3'600, true},  {50'402, true},   {-50'402, true},   {3, false},         {450, false},  {3'603, false},
      {50'403, false}, {-50'403, false}, {898 + 900, true}, {897 + 900, false},
  };
  for (const auto& [shift, same] : cases)
    EXPECT_EQ(sameCardFileTime(s, s + shift), same) << shift;
  // The plain difference does not fit in int64_t, and signed overflow is undefined, so this must
  // be caught and give false.
  EXPECT_FALSE(sameCardFileTime(INT64_MIN, INT64_MAX)) << "an overflowing difference";
}

TEST(ListCardFiles, KeepsVisibleMediaFilesInPathOrder) {
  testing::TempDir dir;
  const fs::path dcim = dir / "DCIM";
  put(dcim / "101OLYMP" / "P1010002.JPG", 4);
  put(dcim / "100OLYMP" / "P1000001.ORF", 7);
  put(dcim / "100OLYMP" / "P1000001.JPG", 5);
  put(dcim / "100OLYMP" / "CLIP0001.MOV", 9);
  put(dcim / "100OLYMP" / ".P1000003.JPG", 1);
  put(dcim / ".thumbnails" / "T0001.JPG", 1);
  put(dcim / "100OLYMP" / "info.txt", 1);
  // Not valid UTF-8, yet a legal file name on Linux: it must be listed with its bytes unchanged.
  put(dcim / "100OLYMP" / "IMG\xff\xfe.JPG", 3);
  put(dir / "outside.jpg", 1);
  // Links and pipes stay out even under a media name. LOOP points at the folder that holds DCIM,
  // so following it would lead back into DCIM again and again, and opening a pipe for reading can
  // block until something writes to it.
  fs::create_symlink(dir / "outside.jpg", dcim / "100OLYMP" / "LINK.JPG");
  fs::create_directory_symlink(dir.path(), dcim / "LOOP");
  ASSERT_EQ(::mkfifo((dcim / "100OLYMP" / "PIPE.JPG").c_str(), 0600), 0);
  const fs::path stamped = dcim / "100OLYMP" / "P1000001.JPG";
  fs::last_write_time(stamped, fs::file_time_type::clock::now());  // below whole seconds too

  const auto files = listCardFiles(dcim);
  std::vector<std::string> relative;
  for (const auto& file : files)
    relative.push_back(file.relativePath);
  // The files were made in another order, so this holds only if the listing sorts; files[2] below
  // relies on it.
  EXPECT_EQ(relative, (std::vector<std::string>{"100OLYMP/CLIP0001.MOV", "100OLYMP/IMG\xff\xfe.JPG",
                                                "100OLYMP/P1000001.JPG", "100OLYMP/P1000001.ORF",
                                                "101OLYMP/P1010002.JPG"}));
  EXPECT_EQ(files[2].path, stamped.string());
  EXPECT_EQ(files[2].size, 5);
  struct stat info {};
  ASSERT_EQ(::stat(stamped.c_str(), &info), 0);
  // tv_sec leaves the fraction out, so the listing must cut the time to whole seconds and not
  // round it up.
  EXPECT_EQ(files[2].modifiedSeconds, info.st_mtim.tv_sec);
}

TEST(ListCardFiles, AFolderThatCannotBeReadGoesToTheCaller) {
  testing::TempDir dir;
  // DCIM was never made. The listing must throw, as an empty result would look like a card without
  // photos.
  EXPECT_THROW(listCardFiles(dir / "DCIM"), fs::filesystem_error) << "the card was taken out";
  // Root reads folders whatever their permissions, so the rest would fail for it.
  if (::geteuid() == 0) return;
  put(dir / "DCIM" / "100" / "A.JPG", 1);
  fs::permissions(dir / "DCIM" / "100", fs::perms::none);
  EXPECT_THROW(listCardFiles(dir / "DCIM"), fs::filesystem_error);
  // Given back so that the temporary folder can be emptied and deleted.
  fs::permissions(dir / "DCIM" / "100", fs::perms::owner_all);
}

// Two kinds of damage differ. In well-formed JSON the entries before the first bad one are kept:
// with "b.jpg":"x", a.jpg stays and c.jpg is dropped though it is fine. A text that is cut off or
// has anything after its end gives nothing at all, even if a.jpg was complete.
TEST(CardKnownValue, ReadsUpToTheFirstFault) {
  struct Case {
    std::string text;
    KnownCardFiles expected;
  };
  // Both numbers must be integers that fit in int64_t: 1.5 and 18446744073709551615 (2^64 - 1)
  // stop the reading, while -3 is accepted.
  const Case cases[] = {
      {R"({"v":2,"files":{"a.jpg":[10,100],"b.jpg":[20,200]}})",
       {{"a.jpg", {10, 100}}, {"b.jpg", {20, 200}}}},
      {R"({"v":2,"files":{"a.jpg":[10,100],"b.jpg":"x","c.jpg":[1,2]}})", {{"a.jpg", {10, 100}}}},
      {R"({"files":{"a.jpg":[10,1.5]}})", {}},
      {R"({"files":{"a.jpg":[10]}})", {}},
      {R"({"files":[]})", {}},
      {R"({"v":2,"files":{"a.jpg":[10,100],"b.j)", {}},
      {"", {}},
      // Values after the first two are ignored, whatever they hold; a member that is no list stops.
      {R"({"files":{"a.jpg":[1,2,[3,{"x":4}]],"b.jpg":{"x":1},"c.jpg":[5,6]}})", {{"a.jpg", {1, 2}}}},
      {R"({"files":{"a.jpg":[[1],2]}})", {}},
      {R"({"files":{"a.jpg":[1,{}]}})", {}},
      // The last "files" counts, as in any JSON reading; members elsewhere are not files.
      {R"({"files":{"a.jpg":[1,2]},"files":{"b.jpg":[3,4]}})", {{"b.jpg", {3, 4}}}},
      {R"({"files":{"a.jpg":[1,2]},"files":"x"})", {}},
      {R"({"v":{"files":{"a.jpg":[1,2]}},"files":{"b.jpg":[-3,4]}})", {{"b.jpg", {-3, 4}}}},
      {R"([{"files":{"a.jpg":[1,2]}}])", {}},
      {R"({"files":{"a.jpg":[1,2],"b.jpg":[18446744073709551615,2]}})", {{"a.jpg", {1, 2}}}},
      {R"({"files":{"a.jpg":[1,2]}} x)", {}},
      {std::string(R"({"files":{"a.jpg":[1,2]}})") + std::string(1, '\0'), {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseCardKnown(c.text), c.expected) << c.text;
}

// The folder is declared first, so the database is closed before its folder is deleted.
struct KnownRig {
  testing::TempDir dir;
  sync::db::LibraryDb db{(dir.path() / "index.sqlite").string(),
                         sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 5)))};
};

CardFile cardFile(std::string relative, int64_t size, int64_t seconds) {
  return CardFile{.path = "/media/card/DCIM/" + relative,
                  .relativePath = relative,
                  .size = size,
                  .modifiedSeconds = seconds};
}

TEST(CardKnown, RemembersTakenFilesPerCardInTheIndex) {
  KnownRig rig;
  {
    auto known = CardKnown::load(rig.db, "1234-ABCD");
    EXPECT_TRUE(known.files().empty());
    known.add(cardFile("100/A.JPG", 10, 1000));
    known.add(cardFile("100/B.JPG", 20, 2000));
    // The same path again replaces the entry, so A.JPG is stored once, as [11,1100].
    known.add(cardFile("100/A.JPG", 11, 1100));
    known.save();
  }
  EXPECT_EQ(sync::db::getKv(rig.db, "cameraCard.1234-ABCD.known"),
            R"({"v":2,"files":{"100/A.JPG":[11,1100],"100/B.JPG":[20,2000]}})");
  auto known = CardKnown::load(rig.db, "1234-ABCD");
  // An hour's shift is four whole quarter hours, so this is still the same file; the size has no
  // such slack.
  EXPECT_TRUE(known.isKnown(cardFile("100/A.JPG", 11, 1100 + 3600)));
  EXPECT_FALSE(known.isKnown(cardFile("100/A.JPG", 10, 1100))) << "another size";
  EXPECT_FALSE(known.isKnown(cardFile("100/C.JPG", 11, 1100)));
  EXPECT_TRUE(CardKnown::load(rig.db, "other").files().empty());

  // Only narrows the set: A.JPG goes, and Z.JPG, which was never known, is not added.
  known.keepOnly({"100/B.JPG", "100/Z.JPG"});
  EXPECT_EQ(known.files(), (KnownCardFiles{{"100/B.JPG", {20, 2000}}}));
  known.keepOnly({});
  known.save();
  EXPECT_EQ(sync::db::getKv(rig.db, "cameraCard.1234-ABCD.known"), R"({"v":2,"files":{}})");
}

// The bytes e9 and e8 alone are not UTF-8, which JSON text requires. Replacing them with a common
// mark would merge the first two names, and dropping them would turn both into the third.
TEST(CardKnown, NamesThatAreNotUtf8StayKnownAndApart) {
  KnownRig rig;
  const CardFile latin = cardFile("100/IMG\xe9.JPG", 10, 10);
  const CardFile other = cardFile("100/IMG\xe8.JPG", 20, 20);
  const CardFile plain = cardFile("100/IMG.JPG", 30, 30);
  {
    auto known = CardKnown::load(rig.db, "u");
    for (const auto& file : {latin, other, plain})
      known.add(file);
    known.save();
  }
  auto known = CardKnown::load(rig.db, "u");
  EXPECT_EQ(known.files().size(), 3u);
  for (const auto& file : {latin, other, plain})
    EXPECT_TRUE(known.isKnown(file)) << file.relativePath;
  // The first name with the second one's size and time: a match would mean the entries were mixed
  // up.
  EXPECT_FALSE(known.isKnown(cardFile("100/IMG\xe9.JPG", 20, 20)));
}

TEST(CardKnownValue, AStoredNameOfBadHexStopsTheReading) {
  // A name can be stored as a NUL character followed by its bytes in hex: here 41 is read back as
  // "A". An odd number of digits or a non-hex letter is a fault like any other, so only the
  // entries before it are kept.
  EXPECT_EQ(parseCardKnown(R"({"files":{"a":[1,2],"\u000041":[3,4],"b":[5,6]}})"),
            (KnownCardFiles{{"a", {1, 2}}, {"A", {3, 4}}, {"b", {5, 6}}}));
  for (const char* bad : {R"({"files":{"a":[1,2],"\u00004":[3,4],"b":[5,6]}})",
                          R"({"files":{"a":[1,2],"\u0000zz":[3,4],"b":[5,6]}})"})
    EXPECT_EQ(parseCardKnown(bad), (KnownCardFiles{{"a", {1, 2}}})) << bad;
}

// Nothing is taken from the cut value, and the next save replaces it with a whole one, so the card
// is remembered again from then on.
TEST(CardKnown, ACutStoredValueCountsEveryFileAsNew) {
  KnownRig rig;
  rig.db.putKv("cameraCard.u.known", R"({"v":2,"files":{"100/A.JPG":[10,10)");
  auto known = CardKnown::load(rig.db, "u");
  EXPECT_FALSE(known.isKnown(cardFile("100/A.JPG", 10, 10)));
  known.add(cardFile("100/A.JPG", 10, 10));
  known.save();
  EXPECT_TRUE(CardKnown::load(rig.db, "u").isKnown(cardFile("100/A.JPG", 10, 10)));
}

}  // namespace ombrel::camera::card_files_test
