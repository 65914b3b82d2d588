/*
 * Checks how a restore turns facts about files and collections into relative paths, without
 * touching a disk or a database. Names are tidied, cut to a byte limit and made unique within a
 * TakenNames. RestorePlan::folderPaths gives each collection in scope its folder, and
 * RestorePlan::build then places the files in those folders, so the folder map must exist first.
 * The tests hand the same options to both calls, because the scope narrows the folders as well as
 * the files.
 */
#include "core_sync/src/oplog/restore_plan.h"

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

using Paths = std::vector<std::string>;

RestoreFileFacts photo(const std::string& id, const std::string& created, std::optional<std::string> name,
                       int64_t size = 10) {
  RestoreFileFacts f;
  f.id = id;
  f.createdHlc = created;
  f.fileName = std::move(name);
  f.sizeBytes = size;
  f.kind = "image";
  return f;
}

// A parent is given by id and may be any collection in the same list; without one the folder
// stands at the top.
RestoreCollectionFacts album(const std::string& id, const std::string& created,
                             std::optional<std::string> name,
                             std::optional<std::string> parent = std::nullopt,
                             const std::string& kind = "album") {
  return RestoreCollectionFacts{id, kind, std::move(name), created, std::move(parent)};
}

// Keeps the order of the plan's items, so comparing the result checks the order as well as the
// paths.
Paths pathsOf(const RestorePlan& plan) {
  Paths out;
  for (const auto& item : plan.items)
    out.push_back(item.relativePath);
  return out;
}

TEST(RestoreNames, TidyAndCap) {
  // A forbidden character is replaced, not dropped, so this name does not end up empty.
  EXPECT_EQ(tidyName("?"), "_");
  EXPECT_EQ(tidyName("a:b"), "a_b");
  // Leading spaces go, and so does any mix of dots and spaces at the end.
  EXPECT_EQ(tidyName("  trip. . "), "trip");
  // The zero-width space and the control character are removed without an underscore in their
  // place.
  EXPECT_EQ(tidyName("x\u200By\x01"), "xy");
  // A dot at the very start does not begin an extension, which is why .PROFILE further down gets
  // its number at the end.
  EXPECT_EQ(splitExtension(".hidden"), (std::pair<std::string, std::string>{".hidden", ""}));
  EXPECT_EQ(splitExtension("a.tar.gz"), (std::pair<std::string, std::string>{"a.tar", ".gz"}));
  // Backslash and slash both separate folders, and only the last part of a stored path is used.
  EXPECT_EQ(restoreFileName(std::string("C:\\DCIM\\IMG_1.JPG"), "id"), "IMG_1.JPG");
  // ".." tidies to nothing, so the id stands in, with its slash replaced to keep it a single path
  // part.
  EXPECT_EQ(restoreFileName(std::string(".."), "abc/def"), "abc_def");
  EXPECT_EQ(restoreFileName(std::nullopt, "f1"), "f1");
  // 300 bytes in all. The limit is 200 and the extension is kept whole, so 5 bytes go to ".jpeg"
  // and 195 remain for the stem.
  std::string longName = std::string(295, 'a') + ".jpeg";
  std::string capped = capNameBytes(longName);
  EXPECT_EQ(capped, std::string(195, 'a') + ".jpeg");
  // Here the extension alone is 299 bytes, over the limit, so it has to be cut as well.
  std::string longExtension = "a." + std::string(298, 'b');
  EXPECT_EQ(capNameBytes(longExtension).size(), 200u);
  // Cutting never splits a character.
  std::string wide;
  // 150 characters of two bytes each make 300 bytes; the cut at 200 leaves 100 whole characters.
  for (int i = 0; i < 150; ++i)
    wide += "\xc3\xa9";
  EXPECT_EQ(capNameBytes(wide).size(), 200u);
  // One underscore per character, not per byte: the first character takes two bytes but gives one
  // underscore.
  EXPECT_EQ(fallbackName("é!"), "__");
  EXPECT_EQ(shortId("0123456789"), "01234567");
  TakenNames taken;
  EXPECT_EQ(uniqueName(taken, "IMG_1.JPG"), "IMG_1.JPG");
  // Names clash regardless of case, as they would on a case-insensitive file system. The new name
  // keeps its own case, and the number goes before the extension.
  EXPECT_EQ(uniqueName(taken, "img_1.jpg"), "img_1 (2).jpg");
  EXPECT_EQ(uniqueName(taken, ".profile"), ".profile");
  EXPECT_EQ(uniqueName(taken, ".PROFILE"), ".PROFILE (2)");
}

TEST(RestoreNames, PlainAsciiTidiesAsAnyOtherText) {
  // Printable ASCII takes a shorter way than other text; the edges of both meet here.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" .profile", ".profile"},
      {"name. ", "name"},
      {"a  ", "a"},
      {"  ", ""},
      {"...", ""},
      {" . ", ""},
      {"a<b>|c", "a_b__c"},
      {"a\tb", "ab"},
      {"a\x7f.jpg", "a.jpg"},
      {" \xc2\xa0x\xc2\xa0 ", "x"},
      {"\xc3\xa9. ", "\xc3\xa9"},
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {std::string(199, 'a') + " .x", std::string(198, 'a') + ".x"}};
  // The last case is 202 bytes long: ".x" keeps its 2, and the stem is cut to 198, which takes the
  // space before the dot with it. Names made only of dots and spaces give an empty result, so
  // callers need a fallback of their own.
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(tidyName(text), expected) << text;
  EXPECT_EQ(restoreFileName(std::string("a/b\\c/ d.jpg "), "id"), "d.jpg");
  // Nothing follows the last slash, so the id is used, tidied the same way.
  EXPECT_EQ(restoreFileName(std::string("dir/"), "f/1"), "f_1");
}

TEST(RestorePlan, NamesAskedForAgainNumberOnPastTheOnesTakenMeanwhile) {
  TakenNames taken;
  // A file that is itself named like a numbered copy takes its number; the copies go round it.
  const std::vector<std::pair<std::string, std::string>> asks = {{"a.jpg", "a.jpg"},
                                                                 {"A.JPG", "A (2).JPG"},
                                                                 {"a (3).jpg", "a (3).jpg"},
                                                                 {"a.jpg", "a (4).jpg"},
                                                                 {"a (2).jpg", "a (2) (2).jpg"},
                                                                 {"b", "b"},
                                                                 {"a.jpg", "a (5).jpg"},
                                                                 {"b", "b (2)"}};
  // The numbers carry on within one stem: A.JPG takes 2, the file named "a (3).jpg" takes 3 for
  // itself, and the next a.jpg therefore gets 4. "a (2).jpg" is already taken by "A (2).JPG", so
  // it is numbered as a stem of its own.
  for (const auto& [name, expected] : asks)
    EXPECT_EQ(uniqueName(taken, name), expected) << name;
  // Thousands of one name each find their number at once.
  for (int i = 0; i < 20'000; ++i)
    uniqueName(taken, "image.jpg");
  // The first of the 20,000 keeps the plain name and the last gets 20000, so the next one is
  // 20001.
  EXPECT_EQ(uniqueName(taken, "image.jpg"), "image (20001).jpg");
}

TEST(RestorePlan, FolderNamesStayClearOfTheFixedFolders) {
  auto paths = RestorePlan::folderPaths(
      {album("t1", "02", std::string("Trip")), album("t0", "01", std::string("Trip")),
       album("trash", "03", std::string("Trash")), album("blank", "04", std::string(" . ")),
       album("sub", "05", std::string("Day 1"), std::string("t0")),
       album("root", "00", std::nullopt, std::nullopt, "file_root"),
       album("docs", "06", std::string("Docs"), std::string("root"), "file_folder")},
      {});
  // The place in the list does not decide: t0 is given second but carries the earlier stamp, and
  // it gets the plain name.
  EXPECT_EQ(paths.at("t0"), "Trip");
  EXPECT_EQ(paths.at("t1"), "Trip (2)");
  // No other album is called Trash; the number comes from the name being reserved for trashed
  // files.
  EXPECT_EQ(paths.at("trash"), "Trash (2)");
  // The name tidies to nothing, so the folder is named after the collection's id.
  EXPECT_EQ(paths.at("blank"), "Album blank");
  EXPECT_EQ(paths.at("sub"), "Trip/Day 1");
  EXPECT_EQ(paths.at("root"), "Files");
  EXPECT_EQ(paths.at("docs"), "Files/Docs");

  auto only = RestorePlan::folderPaths(
      {album("a", "1", std::string("A")), album("b", "2", std::string("B"), std::string("a")),
       album("c", "3", std::string("C"))},
      RestoreOptions{RestoreScope::album, std::string("a"), false, false});
  // The chosen album and what lies below it keep their paths. Collection c has no entry at all,
  // which is how build can tell that it is out of scope.
  EXPECT_EQ(only, (std::map<std::string, std::string>{{"a", "A"}, {"b", "A/B"}}));
}

TEST(RestorePlan, PlacesEveryFileOncePerAlbum) {
  auto folders =
      RestorePlan::folderPaths({album("a", "1", std::string("A")), album("b", "2", std::string("B"))}, {});
  std::vector<RestoreFileFacts> files{photo("p1", "01", std::string("IMG_1.JPG"), 5),
                                      photo("p2", "02", std::string("img_1.jpg"), 7),
                                      photo("loose", "03", std::nullopt, 1)};
  RestoreFileFacts doc = photo("doc", "04", std::string("notes.txt"), 2);
  doc.kind = "file";
  files.push_back(doc);
  // p1 lists b before a, yet the plan gives A first, so the order of the membership list does not
  // show in the paths.
  auto plan = RestorePlan::build(files, folders, {{"p1", {"b", "a"}}, {"p2", {"a"}}}, {});
  EXPECT_EQ(pathsOf(plan),
            (Paths{"A/IMG_1.JPG", "B/IMG_1.JPG", "A/img_1 (2).jpg", "Unsorted/loose", "Files/notes.txt"}));
  // Files are counted once, however many places they go to: five items, four files. The extra one
  // is p1 in its second album, which adds one copy and 5 bytes, for a total of 20.
  EXPECT_EQ(plan.fileCount, 4);
  EXPECT_EQ(plan.copies, 1);
  EXPECT_EQ(plan.copyBytes, 5);
  EXPECT_EQ(plan.totalBytes, 5 + 5 + 7 + 1 + 2);
  EXPECT_EQ(plan.unsortedCount, 1);
  // "loose" is a file id used as a name because that file has none.
  EXPECT_EQ(plan.unnamedCount, 1);
  EXPECT_EQ(RestorePlan::uniqueItems(plan).size(), 4u);
}

TEST(RestorePlan, TrashHiddenAndCompanions) {
  auto folders =
      RestorePlan::folderPaths({album("a", "1", std::string("A")), album("b", "2", std::string("B"))}, {});
  RestoreFileFacts still = photo("still", "01", std::string("live.heic"));
  still.pairId = "pair";
  RestoreFileFacts clip = photo("clip", "02", std::string("live.mov"));
  clip.pairId = "pair";
  clip.pairRole = "clip";
  // The clip is hidden and has no membership of its own. It still follows its lead into both
  // albums, even when hidden files are left out, because the lead's facts decide for the pair.
  clip.hidden = true;
  RestoreFileFacts gone = photo("gone", "03", std::string("gone.jpg"));
  gone.trashed = true;
  gone.hidden = true;
  RestoreFileFacts orphanClip = photo("orphan", "04", std::string("o.mov"));
  // No file leads this pair, so the clip is placed as a file by itself and lands in Unsorted.
  orphanClip.pairId = "nolead";
  orphanClip.pairRole = "clip";
  std::map<std::string, std::vector<std::string>> memberships{{"still", {"a", "b"}}, {"gone", {"a"}}};
  std::vector<RestoreFileFacts> files{clip, still, gone, orphanClip};

  auto without = RestorePlan::build(files, folders, memberships, {});
  EXPECT_EQ(pathsOf(without),
            (Paths{"A/live.heic", "A/live.mov", "B/live.heic", "B/live.mov", "Unsorted/o.mov"}));
  RestoreOptions all{RestoreScope::library, std::nullopt, true, true};
  auto with = RestorePlan::build(files, folders, memberships, all);
  // Trashed files go to Trash and not to their album, although this one is a member of a.
  EXPECT_EQ(pathsOf(with).at(4), "Trash/gone.jpg");

  RestoreOptions albumOnly{RestoreScope::album, std::string("a"), true, true};
  auto albumPaths = RestorePlan::folderPaths(
      {album("a", "1", std::string("A")), album("b", "2", std::string("B"))}, albumOnly);
  // Only members of album a remain: the copies in B and the clip without a lead drop out, while
  // the trashed member still goes to Trash.
  EXPECT_EQ(pathsOf(RestorePlan::build(files, albumPaths, memberships, albumOnly)),
            (Paths{"A/live.heic", "A/live.mov", "Trash/gone.jpg"}));
}

// A collection restored alone whose files land at the top: a file called "Trash" there must not stand where
// the trashed ones go.
TEST(RestorePlan, TopLevelFilesStayClearOfTheFixedFolders) {
  RestoreOptions rootOnly{RestoreScope::album, std::string("root"), true, true};
  auto folders =
      RestorePlan::folderPaths({album("root", "0", std::nullopt, std::nullopt, "file_root")}, rootOnly);
  RestoreFileFacts named = photo("named", "01", std::string("trash"));
  RestoreFileFacts gone = photo("gone", "02", std::string("old.jpg"));
  gone.trashed = true;
  std::map<std::string, std::vector<std::string>> memberships{{"named", {"root"}}, {"gone", {"root"}}};
  // "trash" and "Trash" count as one name, so the file is numbered and the folder keeps its own.
  EXPECT_EQ(pathsOf(RestorePlan::build({named, gone}, folders, memberships, rootOnly)),
            (Paths{"trash (2)", "Trash/old.jpg"}));
}

TEST(RestorePlan, FilesScopeKeepsOnlyPlainFiles) {
  RestoreOptions files;
  files.scope = RestoreScope::files;
  auto folders = RestorePlan::folderPaths(
      {album("root", "0", std::nullopt, std::nullopt, "file_root"), album("a", "1", std::string("A"))},
      files);
  RestoreFileFacts doc = photo("doc", "01", std::string("a.pdf"));
  doc.kind = "file";
  auto plan = RestorePlan::build({photo("p", "02", std::string("p.jpg")), doc}, folders, {}, files);
  // The photo is left out altogether, and the document goes to Files although it has no
  // membership.
  EXPECT_EQ(pathsOf(plan), (Paths{"Files/a.pdf"}));
}

}  // namespace
}  // namespace ombrel::sync
