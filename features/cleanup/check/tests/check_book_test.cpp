/*
 * Checks CheckBook through hand-built run results, creating no files: the paths are plain strings.
 * Most tests feed verdicts in with recordRun, some take files out with applyMove and return them
 * with restoreMoved, and then read back entries, rows, counts and ticks. Small helpers build the
 * inputs, and rowTexts flattens rows into strings, so that a whole view can be compared at once.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "features/cleanup/check/check_book.h"

namespace ombrel::cleanup {
namespace book_test {

FreeRunResult runOf(std::vector<FreeOutcome> outcomes) {
  return {std::move(outcomes), std::nullopt};
}

// No reason stands for a file that passed, which classOf maps to safe. With no root given, the
// book has to work one out. The moved flag is left alone, so tests of a move set it themselves.
FreeOutcome outcome(const std::string& path, std::optional<FreeReason> reason, int64_t size = 10,
                    std::optional<std::string> root = std::nullopt) {
  FreeOutcome o;
  o.item.path = path;
  o.item.size = size;
  o.item.root = std::move(root);
  o.reason = reason;
  return o;
}

// Rows of a class as text: "d:name" for folders ("d" = shown depth), "  name@depth" for files.
std::vector<std::string> rowTexts(const CheckBook& book, CheckClass c) {
  std::vector<std::string> out;
  for (const auto& row : book.rowsOf(c)) {
    // std::get below throws on a row that is neither folder nor file, so a new kind of row would
    // fail the test instead of being misprinted.
    if (auto* folder = std::get_if<CheckFolderRow>(&row))
      out.push_back(std::to_string(folder->node->depth()) + ":" + folder->node->name);
    else {
      const auto& file = std::get<CheckFileRow>(row);
      // A file's depth comes from its row, not from a node, because it depends on the view: the
      // same file can be "@2" under folders and "@0" in a flat list.
      out.push_back(std::string(file.entry->name) + "@" + std::to_string(file.depth));
    }
  }
  return out;
}

DroppedFiles droppedFolders(std::vector<std::string> folders) {
  DroppedFiles walk;
  walk.folders = std::move(folders);
  return walk;
}

TEST(CheckBook, ReasonsFallIntoTheirClasses) {
  struct Case {
    std::optional<FreeReason> reason;
    CheckClass expected;
  };
  const Case cases[] = {
      {std::nullopt, CheckClass::safe},
      {FreeReason::notInLibrary, CheckClass::notBackedUp},
      {FreeReason::notBackedUp, CheckClass::notBackedUp},
      {FreeReason::deletedFromLibrary, CheckClass::notBackedUp},
      {FreeReason::changedLocally, CheckClass::changed},
      {FreeReason::objectMissing, CheckClass::bucketBad},
      {FreeReason::objectWrongSize, CheckClass::bucketBad},
      {FreeReason::readBackFailed, CheckClass::bucketBad},
      {FreeReason::readBackMismatch, CheckClass::bucketBad},
      {FreeReason::inLibraryTrash, CheckClass::libraryTrash},
      {FreeReason::uploadQueued, CheckClass::waiting},
      {FreeReason::uploadFailed, CheckClass::waiting},
      {FreeReason::notPushed, CheckClass::waiting},
      {FreeReason::incomplete, CheckClass::waiting},
      {FreeReason::localUnreadable, CheckClass::cantTell},
      {FreeReason::notReached, CheckClass::cantTell},
      {FreeReason::bucketUnreachable, CheckClass::cantTell},
      {FreeReason::trashRefused, CheckClass::cantTell},
      {FreeReason::unexpected, CheckClass::cantTell},
  };
  // The streamed name tells which line of the table failed; nameOf needs a reason, so the line
  // without one prints "none".
  for (const auto& c : cases)
    EXPECT_EQ(classOf(c.reason), c.expected) << (c.reason ? library::nameOf(*c.reason) : "none");

  CheckBook book;
  book.recordRun(runOf({outcome("/d/a.jpg", std::nullopt), outcome("/d/b.jpg", FreeReason::notInLibrary)}));
  book.markUploading({"/d/a.jpg"});
  // A file handed to a back up waits, whatever its verdict, and can no longer be ticked or moved.
  EXPECT_EQ(book.countOf(CheckClass::waiting), 1);
  EXPECT_EQ(book.countOf(CheckClass::safe), 0);
  EXPECT_TRUE(book.tickedItems().empty());
}

TEST(CheckBook, AStoppedRunKeepsEarlierVerdictsAndNewFilesCantTell) {
  CheckBook book;
  book.recordRun(runOf({outcome("/d/a.jpg", std::nullopt, 10, "/d")}), nullptr);
  // The same notReached meets a known path and a new one. For a.jpg the earlier safe verdict
  // stands; b.jpg has none to fall back on, so it is entered as cantTell, with its root derived
  // from its path.
  book.recordRun(
      runOf({outcome("/d/a.jpg", FreeReason::notReached), outcome("/d/b.jpg", FreeReason::notReached)}));
  ASSERT_EQ(book.size(), 2);
  EXPECT_EQ(book.entryAt("/d/a.jpg")->checkClass(), CheckClass::safe);
  EXPECT_EQ(book.entryAt("/d/a.jpg")->root, "/d");
  EXPECT_EQ(book.entryAt("/d/b.jpg")->checkClass(), CheckClass::cantTell);
  EXPECT_EQ(book.entryAt("/d/b.jpg")->root, "/d");  // the folder that holds it
  // A later verdict replaces the entry in its place and keeps the root it had.
  book.recordRun(runOf({outcome("/d/a.jpg", FreeReason::changedLocally)}));
  EXPECT_EQ(book.allEntries().front()->path(), "/d/a.jpg");
  EXPECT_EQ(book.entryAt("/d/a.jpg")->root, "/d");
  EXPECT_EQ(book.countOf(CheckClass::changed), 1);
}

// One run may judge a path twice: the later verdict replaces the first in its place, keeps its root, and
// a stopped one replaces nothing.
TEST(CheckBook, APathTwiceInOneRunIsOneEntry) {
  CheckBook book;
  // The sizes tell the three verdicts on A.jpg apart: 10 comes first, 20 replaces it, and 30 is a
  // notReached that must change nothing. A final size of 20 therefore proves which one stayed.
  book.recordRun(
      runOf({outcome("/d/A.jpg", std::nullopt, 10, "/d"), outcome("/d/b.jpg", FreeReason::notInLibrary),
             outcome("/d/A.jpg", FreeReason::changedLocally, 20),
             outcome("/d/A.jpg", FreeReason::notReached, 30)}));
  ASSERT_EQ(book.size(), 2);
  const auto all = book.allEntries();
  EXPECT_EQ(all[0]->path(), "/d/A.jpg");
  EXPECT_EQ(all[0]->checkClass(), CheckClass::changed);
  EXPECT_EQ(all[0]->size(), 20);
  EXPECT_EQ(all[0]->root, "/d");
  EXPECT_EQ(all[0]->lowerName, "a.jpg");
  EXPECT_EQ(all[1]->path(), "/d/b.jpg");
  // Twice in a move's held-back files: the second replaces the first, whose run nothing else holds.
  book.recordRun(runOf({outcome("/e/c.jpg", std::nullopt, 5, "/e/top/../")}));
  book.setTicked({"/e/c.jpg"}, false);
  FreeRunResult move;
  // Neither outcome has moved set, so both are held back and applyMove returns no records. The
  // second, trashRefused, wins and makes the entry cantTell.
  move.outcomes = {outcome("/e/c.jpg", FreeReason::changedLocally, 6),
                   outcome("/e/c.jpg", FreeReason::trashRefused, 7)};
  EXPECT_TRUE(book.applyMove(move).empty());
  const CheckEntry* c = book.entryAt("/e/c.jpg");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->checkClass(), CheckClass::cantTell);
  EXPECT_EQ(c->root, "/e/top/../");
  // The tick was cleared before the move; replacing the entry twice must not bring back the
  // default tick.
  EXPECT_FALSE(c->ticked);
  // A.jpg and b.jpg from the first run, plus a single c.jpg.
  EXPECT_EQ(book.size(), 3);
}

// Overlapping runs, a move of every third file and their put-back, against a plain list of what the book
// should hold: every path is found with its own texts and the store keeps the order files came in.
TEST(CheckBook, EveryEntryStaysFoundThroughRunsMovesAndPutBacks) {
  struct Held {
    std::string path;
    std::optional<FreeReason> reason;
  };
  // The model: paths in the order the book should hold them, with the reason last recorded for
  // them.
  std::vector<Held> expected;
  // Odd numbers end in ".JPG", even ones in ".jpeg", so the lowered name always differs from the
  // name. Paths spread over 37 folders: 38 gives "/m/F1/IMG_38.jpeg".
  auto nameOf = [](int i) { return "IMG_" + std::to_string(i) + (i % 2 ? ".JPG" : ".jpeg"); };
  auto pathOf = [&](int i) { return "/m/F" + std::to_string(i % 37) + "/" + nameOf(i); };
  auto check = [&](const CheckBook& book, const std::string& when) {
    // Mismatches are gathered and reported once, so a broken book gives one message and not
    // thousands.
    std::vector<std::string> wrong;
    if (book.size() != static_cast<int64_t>(expected.size()))
      wrong.push_back("size " + std::to_string(book.size()));
    const auto all = book.allEntries();
    // Bounded by both lists, as the sizes may differ; the size check above has noted that already.
    for (size_t k = 0; k < expected.size() && k < all.size(); ++k) {
      const Held& held = expected[k];
      const CheckEntry* entry = book.entryAt(held.path);
      // Comparing pointers ties the two ways in together: the lookup by path and the ordered list
      // must lead to the same entry at place k.
      if (!entry || entry != all[k] || entry->outcome->reason != held.reason ||
          entry->lowerName != lowerText(baseNameOf(held.path)) || entry->root != "/m" ||
          entry->name != baseNameOf(held.path))
        wrong.push_back(held.path);
    }
    // The message is built only when the expectation fails, and then wrong has a front.
    EXPECT_TRUE(wrong.empty()) << when << ": " << wrong.size() << " wrong, first " << wrong.front();
  };
  std::map<std::string, size_t> placeOf;
  DroppedFiles walk;
  walk.folders = {"/m"};
  CheckBook book;
  // The runs cover 0 to 5999, 3000 to 8999 and 6000 to 11999, so half of each later run judges
  // known paths again and 12000 distinct paths remain.
  for (int run = 0; run < 3; ++run) {
    FreeRunResult next;
    for (int i = run * 3000; i < run * 3000 + 6000; ++i) {
      // Adding run shifts the pattern, so repeated paths change class: 3000 is notInLibrary in run
      // 0 and passes in run 1, while 3003 does the opposite.
      const std::optional<FreeReason> reason =
          (i + run) % 4 == 0 ? std::optional<FreeReason>(FreeReason::notInLibrary) : std::nullopt;
      next.outcomes.push_back(outcome(pathOf(i), reason, i, "/m"));
      // The current size is the place a new path is about to take. For a known path try_emplace
      // changes nothing and returns the old place, whose reason is then updated.
      auto [at, fresh] = placeOf.try_emplace(pathOf(i), expected.size());
      if (fresh)
        expected.push_back({pathOf(i), reason});
      else
        expected[at->second].reason = reason;
    }
    book.recordRun(std::move(next), &walk);
    check(book, "run " + std::to_string(run));
  }
  FreeRunResult move;
  std::vector<Held> left;
  for (size_t k = 0; k < expected.size(); ++k) {
    // Of every third place, just the files without a reason move: place 0 is notInLibrary and
    // stays, place 3 passed and goes.
    if (k % 3 != 0 || expected[k].reason) {
      left.push_back(expected[k]);
      continue;
    }
    auto gone = outcome(expected[k].path, std::nullopt, 1, "/m");
    gone.moved = true;
    move.outcomes.push_back(gone);
  }
  auto files = book.applyMove(move);
  ASSERT_EQ(files.size(), move.outcomes.size());
  std::vector<Held> moved;
  // Filled from the returned records, not from the model, since restoreMoved is handed the files
  // in that order. Their reason becomes notReached, as a put-back file counts as unjudged.
  for (const auto& file : files)
    moved.push_back({file.entry.path(), FreeReason::notReached});
  // From here on the indexes in placeOf no longer match expected and must not be used.
  expected = left;
  check(book, "after the move");
  EXPECT_EQ(book.entryAt(files.front().entry.path()), nullptr);
  book.restoreMoved(files);
  // Files put back join at the end; they do not return to their old places.
  expected.insert(expected.end(), moved.begin(), moved.end());
  check(book, "after the put-back");
}

TEST(CheckBook, FoldedChainsAndTheHiddenTopFolder) {
  CheckBook book;
  auto walk = droppedFolders({"/m/A"});
  // A holds just B and B just C, so the three fold into one row. Two files per class keep the
  // folder case apart from the loose file, which has no dropped folder above it.
  book.recordRun(runOf({outcome("/m/A/B/C/x.jpg", std::nullopt, 5, "/m/A"),
                        outcome("/m/A/B/C/y.jpg", std::nullopt, 5, "/m/A"),
                        outcome("/m/A/B/C/p.jpg", FreeReason::notInLibrary, 5, "/m/A"),
                        outcome("/m/A/B/C/q.jpg", FreeReason::notInLibrary, 5, "/m/A"),
                        outcome("/loose/one.jpg", FreeReason::changedLocally, 5)}),
                 &walk);
  // Safe: one row for the folded chain, files one level in.
  EXPECT_EQ(rowTexts(book, CheckClass::safe),
            (std::vector<std::string>{"0:A / B / C", "x.jpg@1", "y.jpg@1"}));
  // Other classes: the lone top folder gets no row of its own.
  EXPECT_EQ(rowTexts(book, CheckClass::notBackedUp), (std::vector<std::string>{"p.jpg@0", "q.jpg@0"}));
  // A file dropped by itself sits directly under its class.
  EXPECT_EQ(rowTexts(book, CheckClass::changed), (std::vector<std::string>{"one.jpg@0"}));
  // The node returned stands for the class itself; the dropped folders are its children.
  const auto& safeTop = book.treeOf(CheckClass::safe);
  ASSERT_EQ(safeTop.children.size(), 1u);
  EXPECT_EQ(safeTop.children[0]->files, 2);
  EXPECT_EQ(safeTop.children[0]->bytes, 10);
  // Nothing was ticked by hand: files that pass start out ticked.
  EXPECT_EQ(safeTop.children[0]->ticked, 2);
  // The key joins the class with the deepest folder of the fold, not with "/m/A" where the chain
  // begins.
  EXPECT_EQ(safeTop.children[0]->key, "CheckClass.safe|/m/A/B/C");
}

TEST(CheckBook, BigClassesStartClosedButForALoneTopFolder) {
  // The two counts sit on either side of the limit: with 60 files the subfolders start open, with
  // 61 closed.
  for (int count : {60, 61}) {
    CheckBook book;
    auto walk = droppedFolders({"/r"});
    FreeRunResult run;
    for (int i = 0; i < count; ++i) {
      // Two subfolders stop the fold at "r / top"; with one, the chain would run on and leave no
      // inner folder to test.
      std::string sub = i % 2 ? "/r/top/odd/" : "/r/top/even/";
      run.outcomes.push_back(outcome(sub + "f" + std::to_string(i) + ".jpg", std::nullopt, 1, "/r"));
    }
    book.recordRun(run, &walk);
    const auto& top = *book.treeOf(CheckClass::safe).children.at(0);  // "r / top", the lone top folder
    ASSERT_EQ(top.name, "r / top");
    ASSERT_EQ(top.children.size(), 2u);
    EXPECT_TRUE(book.isOpen(top, CheckClass::safe)) << count;
    EXPECT_EQ(book.isOpen(*top.children[0], CheckClass::safe), count <= 60) << count;
    // 60 files and three folder rows make 63. With 61 files the open top folder shows its two
    // closed children, so just the three folder rows remain.
    EXPECT_EQ(book.rowsOf(CheckClass::safe).size(), count <= 60 ? size_t(count + 3) : 3u) << count;
    // Opening a closed folder is remembered and rows follow.
    book.toggleOpen(*top.children[0], CheckClass::safe);
    // toggleOpen flips the state, so the folder opens for 61 and closes for 60. The reference top
    // is still in use, which means toggling has to leave the tree's nodes in place.
    EXPECT_EQ(book.isOpen(*top.children[0], CheckClass::safe), count > 60);
  }
}

TEST(CheckBook, RowsUnderFilterAndSorts) {
  CheckBook book;
  auto walk = droppedFolders({"/p"});
  // Beta.jpg comes in first, has a capital and shares its size with alpha.JPG, so arrival order,
  // byte order and sort order can be told apart.
  book.recordRun(runOf({outcome("/p/b/Beta.jpg", std::nullopt, 30, "/p"),
                        outcome("/p/a/alpha.JPG", std::nullopt, 30, "/p"),
                        outcome("/p/a/gamma.jpg", std::nullopt, 50, "/p"),
                        outcome("/p/zeta.jpg", std::nullopt, 10, "/p")}),
                 &walk);
  // Within a folder the files come before the subfolders, hence zeta.jpg ahead of "a".
  EXPECT_EQ(rowTexts(book, CheckClass::safe),
            (std::vector<std::string>{"0:p", "zeta.jpg@1", "1:a", "alpha.JPG@2", "gamma.jpg@2", "1:b",
                                      "Beta.jpg@2"}));
  // Largest first: 50, the two of 30, then 10. The tie puts alpha before Beta although Beta was
  // recorded earlier.
  book.setSort(CheckSort::size);
  EXPECT_EQ(rowTexts(book, CheckClass::safe),
            (std::vector<std::string>{"gamma.jpg@0", "alpha.JPG@0", "Beta.jpg@0", "zeta.jpg@0"}));
  EXPECT_TRUE(book.isFlat());
  book.setSort(CheckSort::name);
  EXPECT_EQ(rowTexts(book, CheckClass::safe),
            (std::vector<std::string>{"alpha.JPG@0", "Beta.jpg@0", "gamma.jpg@0", "zeta.jpg@0"}));
  book.setSort(CheckSort::folder);
  // Spaces are no filter; the filter matches base names, in any case.
  book.setFilter("   ");
  EXPECT_FALSE(book.isFlat());
  EXPECT_EQ(book.shownCount(CheckClass::safe), 4);
  // No name holds a space, so finding four files also proves that the filter text is trimmed.
  book.setFilter(" A ");
  EXPECT_EQ(book.shownCount(CheckClass::safe), 4);  // every name has an "a"
  // A filter flattens the view by itself: the sort is folder again, yet the row has depth 0 and no
  // folder above it.
  book.setFilter("ALP");
  EXPECT_EQ(rowTexts(book, CheckClass::safe), (std::vector<std::string>{"alpha.JPG@0"}));
  book.setFilter("p/");  // folder names do not match
  EXPECT_EQ(book.shownCount(CheckClass::safe), 0);
  // The filter is cleared first, so that the empty list below can come from the fold alone.
  book.setFilter("");
  book.toggleFold(CheckClass::safe);
  EXPECT_TRUE(book.rowsOf(CheckClass::safe).empty());
}

TEST(CheckBook, TicksCountUpAndDownThroughFolders) {
  CheckBook book;
  auto walk = droppedFolders({"/t"});
  book.recordRun(
      runOf({outcome("/t/s/a.jpg", std::nullopt, 100, "/t"), outcome("/t/s/b.jpg", std::nullopt, 200, "/t"),
             outcome("/t/s/c.jpg", std::nullopt, 300, "/t"),
             outcome("/t/s/d.pdf", FreeReason::notInLibrary, 7, "/t"),
             outcome("/t/s/e.jpg", FreeReason::inLibraryTrash, 9, "/t")}),
      &walk);
  // 100 + 200 + 300 = 600; the 7 and 9 bytes of the two files in other classes stay out of the
  // sum.
  EXPECT_EQ(book.tickedCount(), 3);
  EXPECT_EQ(book.tickedBytes(), 600);
  // Held as a reference across the setTicked calls below: ticks must update the counts in the tree
  // already built, not replace its nodes.
  const CheckNode& folder = *book.treeOf(CheckClass::safe).children.at(0);
  EXPECT_EQ(folder.ticked, 3);
  // Unticking a folder's files, then one back; non-safe and unknown paths are skipped.
  book.setTicked(book.subtreePaths(folder), false);
  EXPECT_EQ(book.tickedCount(), 0);
  EXPECT_EQ(folder.ticked, 0);
  // b.jpg is listed twice but must count once, giving 1 file and 200 bytes. d.pdf is not safe, so
  // asking for its tick has no effect on the counts.
  book.setTicked({"/t/s/b.jpg", "/t/s/d.pdf", "/nowhere", "/t/s/b.jpg"}, true);
  EXPECT_EQ(book.tickedCount(), 1);
  EXPECT_EQ(book.tickedBytes(), 200);
  EXPECT_EQ(folder.ticked, 1);
  EXPECT_EQ(book.treeOf(CheckClass::safe).ticked, 1);
  ASSERT_EQ(book.tickedItems().size(), 1u);
  EXPECT_EQ(book.tickedItems()[0].path, "/t/s/b.jpg");
  // The files under a safe folder count every class.
  EXPECT_EQ(book.filesUnderCount("/t/s"), 5);
  EXPECT_EQ(book.filesUnderCount("/t"), 5);
  EXPECT_EQ(book.filesUnderCount("/elsewhere"), 0);
  // A rebuild of the tree keeps the ticks.
  book.invalidate();
  // The tree is fetched again because folder belongs to the one from before invalidate.
  EXPECT_EQ(book.treeOf(CheckClass::safe).children.at(0)->ticked, 1);
  EXPECT_EQ(book.tickedCount(), 1);
  // A tick while no tree is built counts in the next one; checking files again keeps their ticks.
  book.invalidate();
  book.setTicked({"/t/s/a.jpg"}, true);
  EXPECT_EQ(book.treeOf(CheckClass::safe).ticked, 2);
  // b.jpg was ticked and c.jpg was not, so judging both again shows that neither state falls back
  // to the default. With a.jpg, which this run does not mention, two ticks remain.
  book.recordRun(
      runOf({outcome("/t/s/b.jpg", std::nullopt, 200, "/t"), outcome("/t/s/c.jpg", std::nullopt, 300, "/t")}),
      &walk);
  EXPECT_TRUE(book.isTicked("/t/s/b.jpg"));
  EXPECT_FALSE(book.isTicked("/t/s/c.jpg"));
  EXPECT_EQ(book.tickedCount(), 2);
  EXPECT_EQ(book.treeOf(CheckClass::safe).ticked, 2);
  // All at once: a file handed to a back up keeps its tick as it is.
  book.markUploading({"/t/s/a.jpg"});
  // a.jpg now waits, so this tree holds b.jpg and c.jpg, with b.jpg alone ticked.
  const CheckNode& top = book.treeOf(CheckClass::safe);
  book.tickEverySafe(false);
  EXPECT_EQ(book.tickedCount(), 0);
  EXPECT_EQ(top.ticked, 0);
  EXPECT_TRUE(book.isTicked("/t/s/a.jpg"));
  book.tickEverySafe(true);
  // b.jpg and c.jpg. a.jpg still reports its own tick but is left out of the count while it waits.
  EXPECT_EQ(book.tickedCount(), 2);
  EXPECT_EQ(top.ticked, 2);
  EXPECT_TRUE(book.isTicked("/t/s/c.jpg"));
}

// Names alike in their first 16 bytes, or as long as that, sort by the whole name; names equal but
// for case keep the order they came in. The folder view orders a folder's files the same way.
TEST(CheckBook, LongNamesSortWholeAndEqualOnesKeepTheirOrder) {
  CheckBook book;
  std::vector<FreeOutcome> outcomes;
  // "abcdefghijklmnop" is exactly 16 bytes long and a prefix of the name before it. The
  // "holiday-2019-08-" names share 16 bytes and differ at the next one, so a comparison that
  // stopped there could not order them.
  for (const char* name : {"holiday-2019-08-b.jpg", "Holiday-2019-08-A.jpg", "holiday-2019-08-a.jpg",
                           "holiday-2019-08.jpg", "abcdefghijklmnopq.jpg", "abcdefghijklmnop", "b.jpg"})
    outcomes.push_back(outcome(std::string("/n/") + name, std::nullopt));
  book.recordRun(runOf(std::move(outcomes)));
  // "Holiday-2019-08-A" and "holiday-2019-08-a" are equal in lower case and keep their arrival
  // order. "holiday-2019-08.jpg" comes last because "-" sorts before "." at the 16th byte.
  const std::vector<std::string> sorted{
      "abcdefghijklmnop@0",      "abcdefghijklmnopq.jpg@0", "b.jpg@0",
      "Holiday-2019-08-A.jpg@0", "holiday-2019-08-a.jpg@0", "holiday-2019-08-b.jpg@0",
      "holiday-2019-08.jpg@0"};
  EXPECT_EQ(rowTexts(book, CheckClass::safe), sorted);
  book.setSort(CheckSort::name);
  EXPECT_EQ(rowTexts(book, CheckClass::safe), sorted);
}

TEST(CheckBook, MovesTakeFilesOutAndPutBacksReturnThemUnjudged) {
  CheckBook book;
  book.recordRun(runOf({outcome("/d/a.jpg", std::nullopt, 100), outcome("/d/b.jpg", std::nullopt, 200),
                        outcome("/d/c.jpg", std::nullopt, 300), outcome("/d/d.jpg", std::nullopt, 400)}));
  // a.jpg ends up ticked after an untick, b.jpg unticked. The first shows what a move forgets, the
  // second what a file that stays behind keeps.
  book.setTicked({"/d/a.jpg"}, false);
  book.setTicked({"/d/a.jpg"}, true);
  book.setTicked({"/d/b.jpg"}, false);
  FreeRunResult move;
  auto moved = outcome("/d/a.jpg", std::nullopt, 100);
  moved.moved = true;
  moved.trashPath = "/home/u/.local/share/Trash/files/a.jpg";
  // Has both a reason and the moved flag: the flag decides that the file leaves the book, while
  // the reason marks its size as unconfirmed.
  auto unconfirmed = outcome("/d/c.jpg", FreeReason::movedUnconfirmed, 300);
  unconfirmed.moved = true;
  // Four cases in one move: gone and confirmed, gone but unconfirmed, held back with a new
  // verdict, and not reached.
  move.outcomes = {moved, unconfirmed, outcome("/d/d.jpg", FreeReason::changedLocally, 400),
                   outcome("/d/b.jpg", FreeReason::notReached, 200)};
  auto files = book.applyMove(move);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].entry.path(), "/d/a.jpg");
  EXPECT_EQ(files[0].trashPath, moved.trashPath);
  EXPECT_TRUE(files[0].sizeConfirmed);
  EXPECT_FALSE(files[1].sizeConfirmed);
  EXPECT_EQ(book.entryAt("/d/a.jpg"), nullptr);
  EXPECT_EQ(book.entryAt("/d/d.jpg")->checkClass(), CheckClass::changed);  // held back, re-classed
  EXPECT_EQ(book.entryAt("/d/b.jpg")->checkClass(), CheckClass::safe);     // not reached, as it was
  EXPECT_FALSE(book.isTicked("/d/b.jpg"));
  // a.jpg and c.jpg are gone, d.jpg is no longer safe and b.jpg was unticked, so nothing is left
  // to count.
  EXPECT_EQ(book.tickedCount(), 0);
  MoveSummary summary{files, {}, std::nullopt, 1};
  // 100 for a.jpg and 300 for c.jpg: the sum takes in the unconfirmed file too.
  EXPECT_EQ(summary.bytes(), 400);
  EXPECT_EQ(summary.unconfirmedCount(), 1);

  book.restoreMoved(files);
  EXPECT_EQ(book.entryAt("/d/a.jpg")->checkClass(), CheckClass::cantTell);
  EXPECT_EQ(book.entryAt("/d/a.jpg")->outcome->reason, FreeReason::notReached);
  EXPECT_TRUE(book.isTicked("/d/a.jpg"));  // its old untick is gone with the move
}

// A move's records share the run the book took in; they outlive that book ("Start over" drops it) and
// put their files back into the next one whole.
TEST(CheckBook, MovedFilesOutliveTheBookTheyCameFrom) {
  // Declared outside the block so that the records are still there after the book is destroyed at
  // its end.
  std::vector<MovedFile> files;
  {
    auto book = std::make_unique<CheckBook>();
    // A name this long keeps its characters on the heap, so a record that pointed into memory
    // freed with the book would not pass by luck.
    auto verdict = outcome("/d/long name that does not fit a short string.jpg", std::nullopt, 100);
    verdict.item.root = "/d";
    verdict.fileId = "lib-1";
    book->recordRun(runOf({verdict, outcome("/d/b.jpg", std::nullopt, 200)}));
    FreeRunResult move;
    auto moved = verdict;
    moved.moved = true;
    move.outcomes = {moved};
    files = book->applyMove(move);
    // A later check of the other file replaces its verdict; the record keeps its own.
    book->recordRun(runOf({outcome("/d/b.jpg", FreeReason::notInLibrary, 200)}));
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].entry.path(), "/d/long name that does not fit a short string.jpg");
  EXPECT_EQ(files[0].entry.outcome->fileId, "lib-1");
  CheckBook next;
  next.restoreMoved(files);
  // Clearing the records leaves the new book as the sole holder among these objects, so it has to
  // keep alive what its entry refers to.
  files.clear();
  const CheckEntry* back = next.entryAt("/d/long name that does not fit a short string.jpg");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->size(), 100);
  EXPECT_EQ(back->root, "/d");
  EXPECT_EQ(back->checkClass(), CheckClass::cantTell);
}

TEST(CheckBook, TargetsFollowTheFileKind) {
  CheckBook book;
  auto walk = droppedFolders({"/b"});
  book.recordRun(runOf({outcome("/b/p.jpg", FreeReason::notInLibrary, 1, "/b"),
                        outcome("/b/doc.pdf", FreeReason::notInLibrary, 1, "/b"),
                        outcome("/b/v.mov", FreeReason::changedLocally, 1, "/b")}),
                 &walk);
  // The file type sets the first target: a photo goes to the library, a PDF to Files.
  EXPECT_EQ(book.targetOf("/b/p.jpg"), BackUpTarget::library);
  EXPECT_EQ(book.targetOf("/b/doc.pdf"), BackUpTarget::files);
  EXPECT_EQ(offeredTargets("/b/doc.pdf"),
            (std::vector<BackUpTarget>{BackUpTarget::files, BackUpTarget::leaveOut}));
  book.setTargets({"/b/p.jpg", "/b/doc.pdf"}, BackUpTarget::library);  // the PDF keeps Files
  EXPECT_EQ(book.targetOf("/b/doc.pdf"), BackUpTarget::files);
  book.setTargets({"/b/p.jpg"}, BackUpTarget::leaveOut);
  // p.jpg is left out, so two of three remain. v.mov leads although it was recorded last: the
  // result goes by class, here in the order the call names them.
  auto entries = book.backUpEntries({CheckClass::changed, CheckClass::notBackedUp});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->path(), "/b/v.mov");
  EXPECT_EQ(entries[1]->path(), "/b/doc.pdf");
}

TEST(CheckBook, SameContentAndFolderTexts) {
  CheckBook book;
  auto walk = droppedFolders({"/x/Trip"});
  auto a = outcome("/x/Trip/day1/a.jpg", std::nullopt, 1, "/x/Trip");
  auto b = outcome("/x/Trip/b.jpg", FreeReason::notInLibrary, 1, "/x/Trip");
  auto c = outcome("/y/c.jpg", std::nullopt, 1);
  // One hash across two classes, two folders and a loose file; d.jpg is given none.
  a.hash = b.hash = c.hash = "h1";
  book.recordRun(runOf({a, b, c, outcome("/y/d.jpg", std::nullopt, 1)}), &walk);
  // The entry itself is part of the result: a, b and c make three, and d.jpg, without a hash,
  // comes back alone.
  EXPECT_EQ(book.sameContent(*book.entryAt("/x/Trip/b.jpg")).size(), 3u);
  EXPECT_EQ(book.sameContent(*book.entryAt("/y/d.jpg")).size(), 1u);
  // The text starts with the name of the dropped folder, not with its full path. c.jpg was given
  // no root, so the name of its parent stands in.
  EXPECT_EQ(folderText(*book.entryAt("/x/Trip/day1/a.jpg")), "Trip/day1");
  EXPECT_EQ(folderText(*book.entryAt("/x/Trip/b.jpg")), "Trip");
  EXPECT_EQ(folderText(*book.entryAt("/y/c.jpg")), "y");
  EXPECT_FALSE(book.isEmpty());
  CheckBook leftOutOnly;
  DroppedFiles walked;
  walked.links = {"/l"};
  // No verdicts at all, yet a single link that was left out is something to show, so the book does
  // not count as empty.
  leftOutOnly.recordRun({}, &walked);
  EXPECT_FALSE(leftOutOnly.isEmpty());
  EXPECT_EQ(leftOutOnly.leftOutCount(), 1);
  EXPECT_TRUE(CheckBook().isEmpty());
}

TEST(CheckBook, NamesThatAreNotAsciiSortAndFilterByTheirLowerCase) {
  CheckBook book;
  // The second name is not valid UTF-8. It must come through lowering and sorting without being
  // dropped, which the two rows at the end confirm.
  book.recordRun(runOf({outcome("/d/ÉTÉ.jpg", std::nullopt), outcome("/d/\xff\xfe.jpg", std::nullopt)}));
  // "É" takes two bytes in UTF-8, so lowering ASCII letters alone would leave it as it is and the
  // filter below would find nothing.
  EXPECT_EQ(book.entryAt("/d/ÉTÉ.jpg")->lowerName, "été.jpg");
  book.setFilter("été");
  EXPECT_EQ(book.shownCount(CheckClass::safe), 1);
  book.setFilter("");
  book.setSort(CheckSort::name);
  EXPECT_EQ(book.rowsOf(CheckClass::safe).size(), 2u);
}

}  // namespace book_test
}  // namespace ombrel::cleanup
