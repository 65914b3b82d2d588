/*
 * Runs the takeout reader over zips and folders built in a temporary directory, and its name rules
 * over bare strings. The helpers build archives from short entry lists, and problemOf turns a
 * refused export into its message so that it can be compared as text. The TakeoutReader tests
 * check whole libraries: folders, order, sidecars and problems. The TakeoutNames tests go through
 * folder kinds, edited names and album titles case by case.
 */
#include "features/takeout/reader/takeout_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core_chats/src/archive/zip_archive.h"
#include "core_chats/tests/zip_fixtures.h"
#include "testing/src/temp_dir.h"

namespace ombrel::takeout::reader_test {

using chats::zip_test::Piece;

// One entry of a test zip: stored unless a method is given.
struct Entry {
  Entry(std::string n, std::string d, int m = 0) : name(std::move(n)), data(std::move(d)), method(m) {}
  std::string name;
  std::string data;
  int method;
};

std::string buildZip(const std::vector<Entry>& entries) {
  std::vector<Piece> pieces;
  for (const Entry& e : entries) {
    Piece piece{};
    piece.name = e.name;
    piece.data = e.data;
    piece.method = e.method;
    pieces.push_back(piece);
  }
  return chats::zip_test::buildZip(pieces);
}

const std::string kRoot = "Takeout/Google Photos/";

std::string zipAt(const testing::TempDir& dir, const std::string& name, const std::vector<Entry>& entries) {
  std::string path = (dir / name).string();
  chats::zip_test::writeBytes(path, buildZip(entries));
  return path;
}

// Creates missing parent folders first. The temporary stream is closed at the end of its
// statement, so the file is written out before the function returns.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string sidecarJson(int64_t seconds) {
  return R"({"title":"x","photoTakenTime":{"timestamp":")" + std::to_string(seconds) + R"("}})";
}

// Points into `library`, so the result is good only while that lives unchanged.
const TakeoutFolder* folderNamed(const TakeoutLibrary& library, const std::string& name) {
  for (const TakeoutFolder& f : library.folders)
    if (f.name == name) return &f;
  return nullptr;
}

// "read" stands for success; an exception other than TakeoutProblem gets through and fails the
// test.
std::string problemOf(const std::vector<std::string>& paths) {
  try {
    readTakeoutParts(paths);
  } catch (const TakeoutProblem& p) {
    return p.message();
  }
  return "read";
}

TEST(TakeoutReader, PartsOfOneExportMakeOneFolderPerAlbumWithKindsAndOrder) {
  testing::TempDir dir;
  // Method 8 is deflate, so the metadata is also read through decompression. The last two entries,
  // one directly in the root and one outside it, must leave no folder.
  std::string one = zipAt(dir, "takeout-20261201T000000Z-001.zip",
                          {{kRoot + "Holidays/metadata.json", R"({"title":"  Holidays at sea  "})", 8},
                           {kRoot + "Holidays/IMG_1.jpg", std::string(100, 'a')},
                           {kRoot + "Holidays/IMG_1.jpg.json", sidecarJson(1)},
                           {kRoot + "Photos from 2019/IMG_2.jpg", std::string(10, 'b')},
                           {kRoot + "Photos from 2021/CLIP.mp4", std::string(30, 'c')},
                           {kRoot + "Bin/metadata.json", R"({"title":"Zebra"})"},
                           {kRoot + "Bin/gone.png", "p"},
                           {kRoot + "print-subscriptions.json", "{}"},
                           {"Takeout/archive_browser.html", "<html>"}});
  // Holidays goes on in this part and has to join the folder from the first. IMG_3.mov finds its
  // "MOV" sidecar only through the folded names; deep/IMG_4.jpg lies a level too low, and a folder
  // with just JSON is dropped.
  std::string two = zipAt(dir, "takeout-20261201T000000Z-002.zip",
                          {{kRoot + "Holidays/IMG_3.mov", std::string(50, 'd')},
                           {kRoot + "Holidays/IMG_3.MOV.supplemental-metadata.json", sidecarJson(2)},
                           {kRoot + "Holidays/deep/IMG_4.jpg", "deep"},
                           {kRoot + "Amsterdam/IMG_5.heic", "h"},
                           {kRoot + "Only json/IMG_6.jpg.json", sidecarJson(3)}});
  std::vector<std::pair<int, int>> progress;
  TakeoutLibrary library =
      readTakeoutParts({one, two}, [&](int done, int total) { progress.emplace_back(done, total); });

  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
  ASSERT_EQ(library.archives.size(), 2u);
  std::vector<std::string> names;
  for (const TakeoutFolder& f : library.folders)
    names.push_back(f.name);
  // Years newest first, then albums by title, then trash: Bin is last by its kind, though its
  // metadata gives it a title.
  EXPECT_EQ(names, (std::vector<std::string>{"Photos from 2021", "Photos from 2019", "Amsterdam", "Holidays",
                                             "Bin"}));

  const TakeoutFolder* holidays = folderNamed(library, "Holidays");
  ASSERT_NE(holidays, nullptr);
  EXPECT_EQ(holidays->title, "Holidays at sea");
  EXPECT_EQ(holidays->kind, TakeoutFolderKind::album);
  ASSERT_EQ(holidays->items.size(), 2u);
  EXPECT_EQ(holidays->items[0].ref, (EntryRef{0, kRoot + "Holidays/IMG_1.jpg"}));
  EXPECT_EQ(holidays->items[0].sidecar, (EntryRef{0, kRoot + "Holidays/IMG_1.jpg.json"}));
  EXPECT_EQ(holidays->items[1].ref, (EntryRef{1, kRoot + "Holidays/IMG_3.mov"}));
  EXPECT_EQ(holidays->items[1].sidecar,
            (EntryRef{1, kRoot + "Holidays/IMG_3.MOV.supplemental-metadata.json"}));
  // 100 from IMG_1.jpg and 50 from IMG_3.mov; sidecars and metadata add nothing.
  EXPECT_EQ(holidays->size(), 150);
  EXPECT_EQ(holidays->videos(), 1);
  EXPECT_EQ(holidays->photos(), 1);

  EXPECT_EQ(folderNamed(library, "Bin")->kind, TakeoutFolderKind::trash);
  EXPECT_EQ(folderNamed(library, "Photos from 2019")->kind, TakeoutFolderKind::year);
  EXPECT_FALSE(folderNamed(library, "Photos from 2019")->items[0].sidecar);
  EXPECT_EQ(folderNamed(library, "Only json"), nullptr);
}

TEST(TakeoutReader, ReadsAnExportWrittenByPythonWithALocalisedRoot) {
  testing::TempDir dir;
  std::string zip = (dir / "takeout.zip").string();
  // The doubled backslashes leave the escapes for Python to decode, so zipfile itself writes the
  // non-ASCII name. "GOOGLE FOTOS" and "Metadaten.json" exercise the folded root and metadata
  // names.
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],\"w\",zipfile.ZIP_DEFLATED)\n"
      "z.writestr(\"Takeout/GOOGLE FOTOS/Fotos von 2020/Bild.JPG\",b\"x\"*4000)\n"
      "z.writestr(\"Takeout/GOOGLE FOTOS/Fotos von 2020/bild.jpg.json\",b\"{}\")\n"
      "z.writestr(\"Takeout/GOOGLE FOTOS/Urlaub/Metadaten.json\",'{\"title\":\"Urlaub am Meer\"}'.encode())\n"
      "z.writestr(\"Takeout/GOOGLE FOTOS/Urlaub/\\u5199\\u771f.png\",b\"p\")\n"
      "z.writestr(\"Takeout/GOOGLE FOTOS/Papierkorb/a.jpg\",b\"a\")\n"
      "z.close()\n";
  writeFile(dir / "make.py", script);
  std::string command = "/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + zip + "'";
  // Needs /usr/bin/python3 on the machine; the test stops here if the script fails, as there would
  // be no zip to read.
  ASSERT_EQ(std::system(command.c_str()), 0);

  TakeoutLibrary library = readTakeoutParts({zip});
  ASSERT_EQ(library.folders.size(), 3u);
  EXPECT_EQ(library.folders[0].name, "Fotos von 2020");
  EXPECT_EQ(library.folders[0].kind, TakeoutFolderKind::year);
  // The uncompressed size, though the entry is deflated.
  EXPECT_EQ(library.folders[0].size(), 4000);
  // Only a sidecar differing in letter case: found through the folded names.
  EXPECT_EQ(library.folders[0].items[0].sidecar,
            (EntryRef{0, "Takeout/GOOGLE FOTOS/Fotos von 2020/bild.jpg.json"}));
  EXPECT_EQ(library.folders[1].title, "Urlaub am Meer");
  EXPECT_EQ(library.folders[1].items[0].name, "写真.png");
  EXPECT_EQ(library.folders[2].kind, TakeoutFolderKind::trash);
}

TEST(TakeoutReader, FolderExportsAreReadFromTheRootOrThroughIt) {
  testing::TempDir dir;
  writeFile(dir / "picked" / "Google Photos" / "Trip" / "a.jpg", "a");
  writeFile(dir / "picked" / "Google Photos" / "Trip" / "A.JPG.json", sidecarJson(9));
  writeFile(dir / "picked" / "Google Photos" / "Trip" / "a.jpg.json", sidecarJson(8));
  writeFile(dir / "picked" / "Google Photos" / "notes.txt", "n");
  writeFile(dir / "other" / "Takeout" / "Google Photos" / "Trip" / "b.jpg", "b");
  // A picked root holding a folder that is itself named like a root: that folder is one of its folders.
  writeFile(dir / "picked" / "Google Photos" / "Google Fotos" / "c.jpg", "c");

  // Here the archive itself is the root, so entries start at the folder name: "Trip/a.jpg" has two
  // parts, and notes.txt with one is left out.
  TakeoutLibrary direct = readTakeoutParts({(dir / "picked" / "Google Photos").string()});
  ASSERT_EQ(direct.folders.size(), 2u);
  EXPECT_EQ(direct.folders[0].name, "Google Fotos");
  const TakeoutFolder& trip = direct.folders[1];
  ASSERT_EQ(trip.items.size(), 1u);
  // Two sidecars differing only in case: the one spelled as the candidate wins.
  EXPECT_EQ(trip.items[0].sidecar, (EntryRef{0, "Trip/a.jpg.json"}));

  // The same files are now reached from one level up, through a root segment in the path. Both
  // Trip folders merge, and since archives are read in the order given, the item from `other`
  // comes second.
  TakeoutLibrary through = readTakeoutParts({(dir / "picked").string(), (dir / "other").string()});
  ASSERT_EQ(through.folders.size(), 2u);
  EXPECT_EQ(through.folders[0].name, "Google Fotos");
  EXPECT_EQ(through.folders[1].items.size(), 2u);
  EXPECT_EQ(through.folders[1].items[1].ref, (EntryRef{1, "Takeout/Google Photos/Trip/b.jpg"}));
}

TEST(TakeoutReader, EditedCopiesBesideTheirOriginalAreCountedNotListed) {
  testing::TempDir dir;
  // IMG_0003-edited(1) maps to IMG_0003(1), so the copy is recognised in spite of its mark.
  // IMG_0002-edited stays, having no original beside it, and B holds only JSON and makes no
  // folder.
  std::string zip = zipAt(dir, "t.zip",
                          {{kRoot + "A/IMG_0001.jpg", "o"},
                           {kRoot + "A/IMG_0001-edited.jpg", "e"},
                           {kRoot + "A/IMG_0002-edited.jpg", "e"},
                           {kRoot + "A/IMG_0003(1).jpg", "o"},
                           {kRoot + "A/IMG_0003-edited(1).jpg", "e"},
                           {kRoot + "B/only-edited.jpg.json", "{}"}});
  TakeoutLibrary library = readTakeoutParts({zip});
  ASSERT_EQ(library.folders.size(), 1u);
  std::vector<std::string> names;
  for (const TakeoutItem& item : library.folders[0].items)
    names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002-edited.jpg", "IMG_0003(1).jpg"}));
  EXPECT_EQ(library.editedSkipped, 2);
}

TEST(TakeoutReader, UnreadableExportsGiveTheirProblem) {
  testing::TempDir dir;
  std::string jsonOnly =
      zipAt(dir, "json.zip", {{kRoot + "A/a.jpg.json", "{}"}, {kRoot + "A/metadata.json", "{}"}});
  std::string outside = zipAt(dir, "outside.zip", {{"Takeout/YouTube/a.mp4", "v"}, {"a.jpg", "x"}});
  std::string damaged = (dir / "damaged.zip").string();
  std::string whole = buildZip({{kRoot + "A/a.jpg", "x"}});
  // Without its last 10 bytes the zip's closing directory record is incomplete, so the file opens
  // but cannot be read as a zip.
  chats::zip_test::writeBytes(damaged, whole.substr(0, whole.size() - 10));
  std::string notZip = (dir / "photo.zip").string();
  chats::zip_test::writeBytes(notZip, "\xFF\xD8\xFF not a zip");
  std::string good = zipAt(dir, "good.zip", {{kRoot + "A/a.jpg", "x"}});

  EXPECT_EQ(problemOf({jsonOnly}), kNoPhotos);
  EXPECT_EQ(problemOf({outside}), kNoPhotos);
  // One bad part refuses the whole export, even after a good one.
  EXPECT_EQ(problemOf({good, damaged}), kNotAZip);
  EXPECT_EQ(problemOf({notZip}), kNotAZip);
  // A missing path is no directory, so it is tried as a zip and reported as not opened.
  EXPECT_EQ(problemOf({good, (dir / "missing.zip").string()}), kCouldNotOpen);
  EXPECT_EQ(problemOf({good}), "read");
}

TEST(TakeoutNames, FolderKindsFollowTheirNameAndTitle) {
  struct Case {
    std::string name;
    bool hasTitle;
    TakeoutFolderKind kind;
  };
  // The last four bytes must be a year from 1900 to 2099, so a trailing space, which makes them
  // "019 ", leaves an album. A title turns "Summer 2019" into an album but not "PHOTOS FROM 2019".
  // The looser pattern fails on the digit in "Trip 2 2019" and on "2019" with no word before it,
  // and 40 against 41 letters marks its length limit.
  const std::vector<Case> cases = {
      {"Photos from 2019", false, TakeoutFolderKind::year},
      {"PHOTOS FROM 2019", true, TakeoutFolderKind::year},
      {"Фото за 2005", false, TakeoutFolderKind::year},
      {"Photos from 1899", false, TakeoutFolderKind::album},
      {"Photos from 2019 ", false, TakeoutFolderKind::album},
      {"Summer 2019", false, TakeoutFolderKind::year},
      {"Summer 2019", true, TakeoutFolderKind::album},
      {"Summer\t2019", false, TakeoutFolderKind::year},
      {"Summer  2019", false, TakeoutFolderKind::year},  // the first space is part of the 40
      {"Trip 2 2019", false, TakeoutFolderKind::album},
      {"2019", false, TakeoutFolderKind::album},
      {std::string(40, 'x') + " 2019", false, TakeoutFolderKind::year},
      {std::string(41, 'x') + " 2019", false, TakeoutFolderKind::album},
      {"Bin", true, TakeoutFolderKind::trash},
      {"PAPIERKORB", false, TakeoutFolderKind::trash},
      {"Bins", false, TakeoutFolderKind::album},
  };
  for (const Case& c : cases)
    EXPECT_EQ(folderKindOf(c.name, c.hasTitle), c.kind) << c.name << " title " << c.hasTitle;

  // Greek and Polish letters match only through Unicode folding; lowering ASCII would not do.
  EXPECT_TRUE(isPhotosRootName("Google Φωτογραφίες"));
  EXPECT_TRUE(isPhotosRootName("ZDJĘCIA GOOGLE"));
  EXPECT_TRUE(isPhotosRootName("google フォト"));
  // The whole name must match: neither a doubled space nor an added number is accepted.
  EXPECT_FALSE(isPhotosRootName("Google  Photos"));
  EXPECT_FALSE(isPhotosRootName("Google Photos 2"));
}

TEST(TakeoutNames, OriginalOfEditedStripsOneSuffixAndKeepsTheMark) {
  // The duplicate mark moves from behind the suffix to behind the bare name. Only the last suffix
  // goes, so "a-bearbeitet-edited" keeps its first one, and a name that is nothing but the suffix
  // has no original.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"IMG_0001-edited.jpg", "IMG_0001.jpg"},
      {"IMG_0001-edited(1).jpg", "IMG_0001(1).jpg"},
      {"写真-編集済み.png", "写真.png"},
      {"a-bearbeitet-edited.jpg", "a-bearbeitet.jpg"},
      {"-edited.jpg", std::nullopt},
      {"IMG_0001.jpg", std::nullopt},
      {".hidden-edited", ".hidden"},
      {"x-edited", "x"},
      {"", std::nullopt},
  };
  for (const auto& [name, original] : cases)
    EXPECT_EQ(originalOfEdited(name), original) << name;
}

TEST(TakeoutNames, AlbumTitlesAreTrimmedCutOrNone) {
  testing::TempDir dir;
  // 70 arrays inside one another, beyond the 64 that albumTitle gives parseJson as a limit.
  std::string nested = std::string(70, '[') + std::string(70, ']');
  // The 500 limit counts code points: in cjk.json 499 letters and "日" fill it, though they take
  // 502 bytes, and "本" is cut. In big.json the padding alone has kMaxTakeoutJson bytes, so the
  // whole file is over the size limit.
  std::string zip =
      zipAt(dir, "m.zip",
            {{"long.json", R"({"title":")" + std::string(600, 'e') + "\u00e9\"}"},
             {"cjk.json", R"({"title":")" + std::string(499, 'a') + "日本\"}"},
             {"blank.json", R"({"title":"   "})"},
             {"number.json", R"({"title":5})"},
             {"array.json", R"(["title"])"},
             {"nested.json", R"({"title":"x","n":)" + nested + "}"},
             {"big.json", R"({"title":"big","pad":")" + std::string(kMaxTakeoutJson, ' ') + "\"}"},
             {"bad.json", R"({"title":)"}});
  // The first archive comes from an ordinary read and takes index 0; the zip of titles is added
  // behind it as index 1, which `title` uses.
  auto archives = readTakeoutParts({zipAt(dir, "t.zip", {{kRoot + "A/a.jpg", "x"}})}).archives;
  archives.push_back(chats::ZipArchive::open(zip));
  auto title = [&](const std::string& entry) { return albumTitle(archives, EntryRef{1, entry}); };
  EXPECT_EQ(title("long.json"), std::string(500, 'e'));
  EXPECT_EQ(title("cjk.json"), std::string(499, 'a') + "日");
  // gone.json is not in the zip: a missing entry gives no title rather than an exception.
  for (const char* none :
       {"blank.json", "number.json", "array.json", "nested.json", "big.json", "bad.json", "gone.json"})
    EXPECT_EQ(title(none), std::nullopt) << none;
  EXPECT_EQ(albumTitle(archives, EntryRef{7, "long.json"}), std::nullopt);
}

}  // namespace ombrel::takeout::reader_test
