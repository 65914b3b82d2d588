/*
 * Pins the wording and numbers that the check screen shows: notices, titles, buttons, status
 * lines, ages, icons and row heights. Tests that need a list build outcomes with judged, wrap them
 * with runOf and feed them to a CheckBook through recordRun; the text functions then read that
 * book, so a change to the book made halfway through a test shows in the expectations after it.
 * Other tests walk a table of cases, and the value streamed after an expectation tells which case
 * failed. Byte amounts go through formatBytes, which leaves the number format itself out of these
 * tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/size_format.h"
#include "features/cleanup/check/check_texts.h"
#include "features/cleanup/check/library_place.h"

namespace ombrel::cleanup {
namespace texts_test {

// Takes the outcomes by value and moves them in. The second member stays nullopt, so runs built
// here differ only in their outcomes.
FreeRunResult runOf(std::vector<FreeOutcome> outcomes) {
  return {std::move(outcomes), std::nullopt};
}

// An outcome without a reason counts toward the "safe to delete" title; one with a reason falls
// into the class of that reason. Root, hash, fileId and verifiedEarlier keep their defaults until
// a test sets them.
FreeOutcome judged(const std::string& path, std::optional<FreeReason> reason, int64_t size = 1000) {
  FreeOutcome o;
  o.item.path = path;
  o.item.size = size;
  o.reason = reason;
  return o;
}

TEST(CheckTexts, LockNoticeByPhase) {
  struct Case {
    CheckPhase phase;
    bool results;
    // How the notice must begin, or nullopt when there must be no notice at all.
    std::optional<std::string> starts;
  };
  // The phase alone does not settle the text. Idle and results speak of a cleared list only when
  // there were results to clear, and give nothing otherwise, while a walk has its notice even
  // though it has no results yet.
  const Case cases[] = {
      {CheckPhase::walking, false, "The library locked, so the check stopped."},
      {CheckPhase::checking, true, "The library locked, so the check stopped."},
      {CheckPhase::moving, true, "The library locked, so the run stopped."},
      {CheckPhase::undoing, true, "The library locked, so putting files back stopped."},
      {CheckPhase::results, true, "The library locked, so the list was cleared."},
      {CheckPhase::idle, true, "The library locked, so the list was cleared."},
      {CheckPhase::idle, false, std::nullopt},
      {CheckPhase::results, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto notice = lockNotice(c.phase, c.results);
    // An assert, not an expect: with a notice that should not exist, the next line would
    // dereference an empty starts.
    ASSERT_EQ(notice.has_value(), c.starts.has_value()) << static_cast<int>(c.phase);
    // rfind with position 0 can match only at the very start, so this is a prefix test and the
    // rest of the notice may change freely.
    if (notice) EXPECT_EQ(notice->rfind(*c.starts, 0), 0u) << *notice;
  }
}

TEST(CheckTexts, TheMarkerOfACutOffCheckAndItsNotice) {
  // The marker keeps only the last part of each path and at most three names. Four paths therefore
  // give three names and a "more" of 1, while the file count 12 is passed through as given.
  EXPECT_EQ(checkRunMarker({"/a/One", "/b/Two", "/c/three.jpg", "/d/Four"}, 12),
            R"({"v":1,"names":["One","Two","three.jpg"],"more":1,"files":12})");
  const std::string tail = " again: what was read back already is not downloaded twice.";
  struct Case {
    std::string marker;
    std::optional<std::string> notice;
  };
  // A missing or null "more" counts as 0, and "it" is used only for one name with nothing more.
  // Fractions are cut, so 3.9 reads as 3, and 1e308, which no integer type here could hold, is
  // capped at 1000000000000000. A byte that is not valid UTF-8 comes back as the replacement
  // character. A wrong type in "names", in one of its elements or in "more" gives no notice at
  // all, as does text that is not a JSON object.
  const Case cases[] = {
      {R"({"names":["Trip"]})", "The app stopped during a check of Trip. Nothing moved. Drop it" + tail},
      {R"({"names":["A","B"],"more":0})",
       "The app stopped during a check of A, B. Nothing moved. Drop them" + tail},
      {R"({"names":["A"],"more":3.9})",
       "The app stopped during a check of A and 3 more. Nothing moved. Drop them" + tail},
      {R"({"names":["A"],"more":null})",
       "The app stopped during a check of A. Nothing moved. Drop it" + tail},
      {checkRunMarker({"/x/\xff.jpg"}, 1),
       "The app stopped during a check of \xef\xbf\xbd.jpg. Nothing moved. Drop it" + tail},
      {R"({"names":"A"})", std::nullopt},
      {R"({"names":[1]})", std::nullopt},
      {R"({"names":["A"],"more":"2"})", std::nullopt},
      {R"(["A"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"names":["A"],"more":1e308})",
       "The app stopped during a check of A and 1000000000000000 more. Nothing moved. Drop them" + tail},
  };
  for (const auto& c : cases)
    EXPECT_EQ(interruptedCheckNotice(c.marker), c.notice) << c.marker;
}

TEST(CheckTexts, RunNoticesAndStatusLines) {
  // The cases fix an order of precedence: a given message wins over the stop flag, the stop flag
  // wins over the counts, and a run that moved something without being stopped needs no notice,
  // even when one file stayed.
  EXPECT_EQ(moveNotice(std::nullopt, false, 0, 3), "Nothing moved. 3 stayed, see below.");
  EXPECT_EQ(moveNotice(std::nullopt, false, 0, 0), "Nothing moved.");
  EXPECT_EQ(moveNotice(std::nullopt, true, 2, 0), "Stopped. What was not reached stayed.");
  EXPECT_EQ(moveNotice(std::string("Gate says no."), true, 0, 0), "Gate says no.");
  EXPECT_EQ(moveNotice(std::nullopt, false, 2, 1), std::nullopt);
  EXPECT_EQ(putBackNotice(1), "1 file put back.");
  EXPECT_EQ(putBackNotice(5), "5 files put back.");
  // Only the first 56 characters are compared, which ends inside the word after the 2. When
  // nothing came back, as below, the opening sentence is dropped instead of saying 0.
  EXPECT_EQ(putBackUndoNote(3, 2).substr(0, 56), "3 came back. The system did not let the app put back 2 f");
  EXPECT_EQ(putBackUndoNote(0, 1).substr(0, 41), "The system did not let the app put back 1");
  EXPECT_NE(putBackUndoNote(0, 1).find("Moved to the Trash earlier"), std::string::npos);
  EXPECT_EQ(checkStatusLine("Checking", 1234, 5000, std::nullopt), "Checking 1,234 of 5,000 files");
  // A rate of 0.0 is treated like no rate, so no "0/s" appears.
  EXPECT_EQ(checkStatusLine("Moving", 1, 2, 0.0), "Moving 1 of 2 files");
  EXPECT_EQ(checkStatusLine("Checking", 1, 2, 2'100'000.4),
            "Checking 1 of 2 files, " + formatBytes(2'100'000) + "/s");
  // The sentence about waiting drops is added only when there are some; with 0, as in the walking
  // case below, the line ends earlier.
  EXPECT_EQ(waitingLine(CheckPhase::checking, 2),
            "Nothing moves. Leave this screen if you like, it goes on. 2 more drops waiting.");
  EXPECT_EQ(waitingLine(CheckPhase::walking, 0), "Nothing moves. Leave this screen if you like, it goes on.");
  EXPECT_EQ(countNoun(2, "empty folder"), "2 empty folders");
  EXPECT_EQ(countNoun(1, "file"), "1 file");
  EXPECT_EQ(countNoun(0, "file"), "0 files");
}

TEST(CheckTexts, ReadBackAges) {
  // Large enough that even the oldest case, 72 hours or 259,200,000 ms back, leaves a positive
  // time.
  const int64_t now = 10'000'000'000;
  const int64_t minute = 60'000;
  struct Case {
    int64_t agoMs;
    std::string text;
  };
  // The cases sit near the borders between wordings. A negative age means that the read-back lies
  // in the future, as after a clock was set back, and reads as "just now". One millisecond short
  // of two minutes still does too. 90 minutes reads as an hour, 30 hours as yesterday, and 72
  // hours divide into 3 days.
  const Case cases[] = {{-5'000, "just now"},
                        {119'999, "just now"},
                        {2 * minute, "2 minutes ago"},
                        {59 * minute, "59 minutes ago"},
                        {90 * minute, "an hour ago"},
                        {23 * 60 * minute, "23 hours ago"},
                        {30 * 60 * minute, "yesterday"},
                        {72 * 60 * minute, "3 days ago"}};
  for (const auto& c : cases)
    EXPECT_EQ(readBackAge(now, now - c.agoMs), c.text) << c.agoMs;
}

TEST(CheckTexts, HeadlineShareBarAndMoveBar) {
  CheckBook empty;
  EXPECT_EQ(headlineTitle(empty), "Nothing left to look at");
  CheckBook book;
  auto earlier = judged("/d/a.jpg", std::nullopt, 1'500'000);
  // This flag alone feeds the subtitle: of the two files without a reason, only this one counts as
  // read back earlier.
  earlier.verifiedEarlier = true;
  // The two files without a reason add up to 1,500,000 + 500,000 = 2,000,000 bytes. The mismatched
  // one keeps the default 1000, which must not enter the title.
  book.recordRun(runOf({earlier, judged("/d/b.jpg", std::nullopt, 500'000),
                        judged("/d/c.jpg", FreeReason::readBackMismatch)}));
  EXPECT_EQ(headlineTitle(book), "2 safe to delete, " + formatBytes(2'000'000));
  EXPECT_EQ(headlineSubtitle(book), "1 read back earlier, not downloaded again.");
  auto segments = shareSegments(book);
  ASSERT_EQ(segments.size(), 2u);
  // With bytes present, a segment weighs as many bytes as its files hold, so the weights here are
  // 2,000,000 and 1000 although the file counts are 2 and 1.
  EXPECT_EQ(segments[0], (ShareSegment{"2 safe", 2'000'000, ShareTone::safe}));
  EXPECT_EQ(segments[1], (ShareSegment{"1 bad bucket copy", 1000, ShareTone::attention}));
  // Nothing has called setTicked yet: recordRun ticks the files without a reason by itself.
  EXPECT_EQ(tickLine(book), "All 2 ticked");
  EXPECT_EQ(moveButtonText(book), "Move 2 to Trash, " + formatBytes(2'000'000));
  // Unticking leaves the files in the list, so the total stays 2 while the ticked count drops to 0
  // and the button loses its size.
  book.setTicked({"/d/a.jpg", "/d/b.jpg"}, false);
  EXPECT_EQ(tickLine(book), "0 of 2 ticked");
  EXPECT_EQ(moveButtonText(book), "Nothing ticked");

  CheckBook zero;
  // With every size 0, byte weights would all be 0 and the bar could not be divided. The counts 2
  // and 1 step in.
  zero.recordRun(runOf({judged("/z/a", std::nullopt, 0), judged("/z/b", std::nullopt, 0),
                        judged("/z/c", FreeReason::notInLibrary, 0)}));
  auto byCount = shareSegments(zero);
  EXPECT_EQ(byCount[0].weight, 2);  // no bytes at all: weighed by file count
  EXPECT_EQ(byCount[1].weight, 1);
  EXPECT_EQ(headlineSubtitle(zero), std::nullopt);
}

TEST(CheckTexts, MoveSummarySentences) {
  CheckBook book;
  book.recordRun(runOf({judged("/d/a.jpg", std::nullopt, 2'000'000)}));
  FreeRunResult move;
  move.outcomes = {judged("/d/a.jpg", std::nullopt, 2'000'000)};
  // The outcome names the same path as the recorded one, and this flag is what marks it as gone to
  // the Trash. If applyMove returned no file for it, at(0) would throw and fail the test.
  move.outcomes[0].moved = true;
  MovedFile confirmed = book.applyMove(move).at(0);
  // The copy below differs from this file only in the flag, so the flag must start out true for
  // the two summaries to differ.
  ASSERT_TRUE(confirmed.sizeConfirmed);
  MovedFile unconfirmed = confirmed;
  unconfirmed.sizeConfirmed = false;
  EXPECT_EQ(moveSummaryText(MoveSummary{{confirmed}, {}, std::nullopt, 0}),
            "1 file in the Trash. " + formatBytes(2'000'000) + " freed once you empty it.");
  // An unconfirmed file still counts in the total, hence 2 × 2,000,000 = 4,000,000 bytes. The
  // order of the sentences is fixed too: files and size, what stayed, what could not be confirmed,
  // and the note last.
  EXPECT_EQ(moveSummaryText(MoveSummary{{confirmed, unconfirmed}, {}, std::string("Note."), 2}),
            "2 files in the Trash. " + formatBytes(4'000'000) +
                " freed once you empty it. 2 stayed, see below. The Trash could not confirm the size of 1. "
                "Look for "
                "them before you empty it. Note.");
}

TEST(CheckTexts, SectionHeadersButtonsAndRows) {
  CheckBook book;
  DroppedFiles walk;
  walk.folders = {"/f"};
  auto deleted = judged("/f/x.jpg", FreeReason::deletedFromLibrary);
  deleted.item.root = "/f";
  auto pdf = judged("/f/doc.pdf", FreeReason::notInLibrary);
  pdf.item.root = "/f";
  auto bad = judged("/f/bad.jpg", FreeReason::objectMissing);
  bad.item.root = "/f";
  // The walk tells the book that /f was a dropped folder, and each item carries the same path as
  // its root. The places shown further down, such as "f", start from that root's own name.
  book.recordRun(runOf({deleted, pdf, bad}), &walk);
  // Two different reasons, deletedFromLibrary and notInLibrary, land in this one class;
  // objectMissing does not, so the count is 2 of the 3 files.
  EXPECT_EQ(classTitle(book, CheckClass::notBackedUp), "Not backed up (2)");
  EXPECT_EQ(classLine(book, CheckClass::notBackedUp, false), "Nothing live in the library has this content.");
  EXPECT_EQ(classLine(book, CheckClass::waiting, true),
            "The queue is through. Check again to see where they stand.");
  EXPECT_EQ(classButtons(book, CheckClass::notBackedUp, false),
            (std::vector<ClassButton>{{"Back up these 2", ButtonKind::filled, true, ClassAction::backUp}}));
  // Leaving both files out empties the upload without emptying the class: the button stays in
  // place, counts 0 and is disabled.
  book.setTargets({"/f/x.jpg", "/f/doc.pdf"}, BackUpTarget::leaveOut);
  EXPECT_EQ(classButtons(book, CheckClass::notBackedUp, false)[0].text, "Back up these 0");
  EXPECT_FALSE(classButtons(book, CheckClass::notBackedUp, false)[0].enabled);
  // With the last argument true, the first button is blocked but the second must stay usable.
  auto busy = classButtons(book, CheckClass::waiting, true);
  EXPECT_FALSE(busy[0].enabled);
  EXPECT_TRUE(busy[1].enabled);  // Activity
  EXPECT_EQ(fileSubtitle(book, *book.entryAt("/f/bad.jpg")),
            std::string(library::textsOf(FreeReason::objectMissing).label));
  // In the default order a row without a label of its own has no subtitle. Sorted by size, the
  // same row names the folder it lies in.
  EXPECT_EQ(fileSubtitle(book, *book.entryAt("/f/doc.pdf")), std::nullopt);
  book.setSort(CheckSort::size);
  EXPECT_EQ(fileSubtitle(book, *book.entryAt("/f/doc.pdf")), "f");
  // Of the two files in the class only x.jpg matches, so the title shows 1 of 2. The class buttons
  // vanish while a filter is set.
  book.setFilter("x");
  EXPECT_EQ(classTitle(book, CheckClass::notBackedUp), "Not backed up (1 of 2)");
  EXPECT_TRUE(classButtons(book, CheckClass::notBackedUp, false).empty());
  // Uploading replaces the reason's label on the row and in the verdict. The ", f" is there
  // because the sort by size set above is still in force.
  book.markUploading({"/f/bad.jpg"});
  EXPECT_EQ(fileSubtitle(book, *book.entryAt("/f/bad.jpg")), "Backing up, f");
  EXPECT_EQ(verdictOf(*book.entryAt("/f/bad.jpg"), 0).title, "Backing up");
}

TEST(CheckTexts, DetailListsTwelveCopiesThenHowManyMore) {
  struct Case {
    int copies;
    std::optional<std::string> line;
    size_t listed;
    std::optional<std::string> more;
  };
  // The list stops at 12 lines, so 12 and 13 are the cases on either side of the limit: 13 copies
  // list 12 and leave 13 − 12 = 1 for the last line. A single file is no group and gets neither a
  // heading nor a list.
  const Case cases[] = {{1, std::nullopt, 0, std::nullopt},
                        {2, "2 copies with this content", 2, std::nullopt},
                        {12, "12 copies with this content", 12, std::nullopt},
                        {13, "13 copies with this content", 12, "and 1 more"}};
  for (const auto& c : cases) {
    CheckBook book;
    DroppedFiles walk;
    walk.folders = {"/d"};
    std::vector<FreeOutcome> outcomes;
    for (int i = 0; i < c.copies; ++i) {
      // Each file has its own folder and name; only the shared hash set below makes them copies of
      // each other.
      auto o = judged("/d/s" + std::to_string(i) + "/p" + std::to_string(i) + ".jpg", std::nullopt, 2048);
      o.item.root = "/d";
      o.hash = "same";
      o.fileId = "lib-1";
      outcomes.push_back(o);
    }
    book.recordRun(runOf(outcomes), &walk);
    const auto detail = checkDetailOf(&book, *book.entryAt("/d/s0/p0.jpg"), 0);
    EXPECT_EQ(detail.copiesLine, c.line) << c.copies;
    EXPECT_EQ(detail.copyLines.size(), c.listed) << c.copies;
    EXPECT_EQ(detail.moreLine, c.more) << c.copies;
    // The list includes the file whose detail is shown, and its paths begin with the dropped
    // folder's name, so /d/s0/p0.jpg reads d/s0/p0.jpg.
    if (c.listed > 1) EXPECT_EQ(detail.copyLines[0], "d/s0/p0.jpg");
    EXPECT_EQ(detail.sizeLine, formatBytes(2048) + ", in d/s0");
    EXPECT_EQ(detail.fileId, "lib-1");
    // Without a book the entry is its only copy.
    EXPECT_FALSE(checkDetailOf(nullptr, *book.entryAt("/d/s0/p0.jpg"), 0).copiesLine);
  }
}

TEST(CheckTexts, PicturesDrawnFromTheFileItself) {
  // 64 × 1,048,576 = 67,108,864 bytes.
  const int64_t limit = int64_t{64} << 20;
  struct Case {
    const char* path;
    int64_t size;
    bool drawn;
  };
  // The extension is matched without regard to case and must belong to the file name: in /a.jpg/b
  // the dot is in the folder. 70,000,000 bytes lie above the limit, so even a .jpeg is refused.
  const Case cases[] = {{"/a/b.JPG", 1000, true},         {"/a/b.heic", limit - 1, true},
                        {"/a/b.jpeg", 70'000'000, false}, {"/a/b.mov", 1000, false},
                        {"/a.jpg/b", 1000, false},        {"/a/b", 1000, false}};
  for (const auto& c : cases)
    EXPECT_EQ(decodesAsPicture(c.path, c.size), c.drawn) << c.path;
}

TEST(CheckTexts, ProgressCardLineAndBar) {
  FreeProgress counting{.done = 1234, .total = 5000};
  EXPECT_EQ(progressCardLine(counting, std::nullopt), "1,234 of 5,000 files");
  // File counts do not drive the bar. Without a byte total the fraction is -1, even with 1,234 of
  // 5,000 files done.
  EXPECT_EQ(progressCardFraction(counting), -1.0);
  // Here 3,000,000 of 2,000,000 bytes would fill the bar to 1.5. Only the fraction is limited; the
  // line keeps both numbers as they are.
  FreeProgress bytes{.done = 1, .total = 1, .bytesDone = 3'000'000, .bytesTotal = 2'000'000};
  EXPECT_EQ(progressCardLine(bytes, 0.0),
            "1 of 1 file, " + formatBytes(3'000'000) + " of " + formatBytes(2'000'000));
  EXPECT_EQ(progressCardFraction(bytes), 1.0);  // a total that grew short is clamped
  // The rate is rounded, not cut: 1,499,999.6 becomes 1,500,000.
  EXPECT_EQ(progressCardLine(bytes, 1'499'999.6), "1 of 1 file, " + formatBytes(3'000'000) + " of " +
                                                      formatBytes(2'000'000) + ", " + formatBytes(1'500'000) +
                                                      "/s");
}

TEST(CheckTexts, FileTypeIcons) {
  // Only the last extension decides, in either case, so x.tar.gz goes by "gz". The match is on
  // whole extensions: "md" is known, "markdown" is not and gets the same general icon as a name
  // without an extension.
  const std::pair<const char*, const char*> cases[] = {{"/a/clip.MOV", "videocam"},
                                                       {"/a/p.jpg", "image"},
                                                       {"/a/r.pdf", "picture_as_pdf"},
                                                       {"/a/x.tar.gz", "folder_zip"},
                                                       {"/a/s.flac", "audio_file"},
                                                       {"/a/n.md", "description"},
                                                       {"/a/n.markdown", "insert_drive_file"},
                                                       {"/a/t.csv", "table_chart"},
                                                       {"/a/noext", "insert_drive_file"}};
  for (const auto& [path, icon] : cases)
    EXPECT_EQ(fileTypeIconName(path), icon) << path;
}

TEST(CheckTexts, EmptyFolderPlaceAndQuestion) {
  // The place is the folder's parent, written from the root's own name on. The folder "day 1"
  // directly in Trip gives "Trip", and "raw" one level deeper gives "Trip/day 1".
  EXPECT_EQ(emptyFolderPlace({"/home/u/Trip/day 1", "/home/u/Trip"}), "Trip");
  EXPECT_EQ(emptyFolderPlace({"/home/u/Trip/day 1/raw", "/home/u/Trip"}), "Trip/day 1");
  // A sibling whose name starts like the root is not inside it.
  EXPECT_EQ(emptyFolderPlace({"/home/u/Trip2/x/y", "/home/u/Trip"}), "Trip");
  EXPECT_EQ(emptyFoldersQuestion(1), "Move 1 empty folder to the Trash?");
  EXPECT_EQ(emptyFoldersQuestion(3), "Move 3 empty folders to the Trash?");
}

TEST(CheckTexts, LibraryPlaceText) {
  // A missing kind passes as media. Known names must match exactly, so "Image" with a capital
  // fails.
  EXPECT_TRUE(isMediaKindName(std::nullopt));
  EXPECT_TRUE(isMediaKindName("raw"));
  EXPECT_FALSE(isMediaKindName("Image"));
  EXPECT_FALSE(isMediaKindName("file"));
  // Album names win when there are any. Without them the first flag decides: false reads "Files",
  // true gives an empty text.
  EXPECT_EQ(placeText({true, "a.jpg", {"Trip", "Best"}, std::nullopt}), "Trip, Best");
  EXPECT_EQ(placeText({false, "a.pdf", {}, std::nullopt}), "Files");
  EXPECT_EQ(placeText({true, "a.jpg", {}, std::nullopt}), "");
}

TEST(CheckTexts, RowHeightGrowsWithTheTextUpToALimit) {
  EXPECT_EQ(checkRowHeight(1.0, false), 60);  // 1.4·16 + 1.4·12 + 14 = 53.2, at least 60
  EXPECT_EQ(checkRowHeight(1.0, true), 51);   // 1.4·14 + 1.4·12 + 14 = 50.4, rounded up
  EXPECT_EQ(checkRowHeight(2.0, false), 93);  // 92.4
  // Unlimited, this would be 224 + 168 + 14 = 406; the upper limit holds it at 200.
  EXPECT_EQ(checkRowHeight(10.0, false), 200);
}

}  // namespace texts_test
}  // namespace ombrel::cleanup
