/*
 * Checks the conditions, look-ups, streams and merge checks over the files table, and the readers
 * that turn one packed JSON text into grid rows. Tests of streams attach a sink, change rows and
 * call drain before they look at the last emission. The grid tests send the same text through
 * several readers, with decodeGridRows as the yardstick: a strict reader for plain texts, a
 * general one for other shapes, one that hands out rows singly and one that splits the text in
 * two.
 */
#include "core_sync/src/db/file_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync::db {
namespace {

using fixtures::addFile;
using fixtures::Emissions;
using fixtures::TestIndex;

// The condition's SQL is pasted in as the whole WHERE clause and nothing is bound, so it must
// stand without parameters. Sorting by id lets the result be compared as a plain list, whatever
// the order of insertion.
std::vector<std::string> visibleIds(TestIndex& index, const Condition& condition) {
  return index->call([&](DbContext& context) {
    std::vector<std::string> ids;
    for (const auto& row : context.select("SELECT id FROM files WHERE " + condition.sql + " ORDER BY id"))
      ids.push_back(convertText(row["id"]));
    return ids;
  });
}

// Each row departs from the visible "a" in one column, so an id in the wrong list names the rule
// that broke. Archived and hidden files leave only the main timeline; the wider condition keeps
// them. A kind of NULL still counts as media, while 'file' does not.
TEST(FileQueries, MainTimelineLeavesOutWhatGridsMustNotShow) {
  TestIndex index;
  addFile(index, "a");
  addFile(index, "archived", "archived = 1");
  addFile(index, "hidden", "hidden = 1");
  addFile(index, "trashed", "trashed_ms = 5");
  addFile(index, "purged", "deleted_hlc = 'd'");
  addFile(index, "placeholder", "created_hlc = ''");
  addFile(index, "nometa", "meta_json = NULL");
  addFile(index, "clip", "pair_role = 'clip'");
  addFile(index, "plain", "kind = 'file'");
  addFile(index, "old", "kind = NULL");
  EXPECT_EQ(visibleIds(index, isMainTimelineVisible(index->files())), (std::vector<std::string>{"a", "old"}));
  EXPECT_EQ(visibleIds(index, isTimelineVisible(index->files())),
            (std::vector<std::string>{"a", "archived", "hidden", "old"}));
}

// One hash serves both look-ups and the kind decides between them, so h finds the photo in one and
// the document in the other. A trashed photo still matches, but a file deleted for good does not.
// fileById has no such filter and returns the deleted row with its stamp.
TEST(FileQueries, HashLookUpsSeparateMediaFromPlainFiles) {
  TestIndex index;
  addFile(index, "photo", "content_hash = 'h', trashed_ms = 3");
  addFile(index, "doc", "content_hash = 'h', kind = 'file'");
  addFile(index, "gone", "content_hash = 'g', deleted_hlc = 'x'");
  EXPECT_EQ(mediaFileByHash(*index, "h")->id(), "photo");
  EXPECT_EQ(plainFileByHash(*index, "h")->id(), "doc");
  EXPECT_FALSE(mediaFileByHash(*index, "g").has_value());
  EXPECT_FALSE(fileById(*index, "nope").has_value());
  EXPECT_EQ(fileById(*index, "gone")->deletedHlc(), "x");
}

TEST(FileQueries, PartnerStreamAnswersForPrimaryPartsOnly) {
  TestIndex index;
  addFile(index, "still", "pair_id = 'p'");
  addFile(index, "clip2", "pair_id = 'p', pair_role = 'clip'");
  Emissions<std::optional<std::string>> partner;
  Emissions<std::optional<std::string>> ofClip;
  auto stream = watchPartnerId(*index, "still", "clip", partner.sink());
  // The role passed in is that of the partner sought. clip2 is itself a clip, so its stream
  // answers nothing although "still" shares its pair.
  auto clipStream = watchPartnerId(*index, "clip2", "clip", ofClip.sink());
  index.drain();
  EXPECT_EQ(partner.last(), "clip2");
  EXPECT_EQ(ofClip.last(), std::nullopt);
  addFile(index, "clip1", "pair_id = 'p', pair_role = 'clip'");
  index.drain();
  EXPECT_EQ(partner.last(), "clip1");  // the lowest id wins
  // Both clips go at once; if one were left, the stream would answer with it.
  index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id LIKE 'clip%'");
  index.drain();
  EXPECT_EQ(partner.last(), std::nullopt);
}

// A clip follows its main file into an action unless the keep rule finds another primary file that
// still needs it. While "other" is in the trash, liveOther lets the clip follow and anyOther holds
// it back; once "other" is restored, liveOther holds it back too. The clip's own trash state does
// not matter, but a clip deleted for good is left out. Asking for a clip, an unknown id or an
// unpaired file gives nothing.
TEST(FileQueries, PairCompanionsFollowByKeepRule) {
  TestIndex index;
  addFile(index, "main", "pair_id = 'p'");
  addFile(index, "other", "pair_id = 'p', trashed_ms = 9");
  addFile(index, "clip", "pair_id = 'p', pair_role = 'clip', trashed_ms = 9");
  // This row is not in the trash, yet it does not count as a live other file: under liveOther the
  // clip still follows at first.
  addFile(index, "unconfirmed", "pair_id = 'p', created_hlc = ''");
  addFile(index, "deadclip", "pair_id = 'p', pair_role = 'clip', deleted_hlc = 'd'");
  using Ids = std::vector<std::string>;
  EXPECT_EQ(pairCompanionIds(*index, "main"), Ids{"clip"});
  EXPECT_EQ(pairCompanionIds(*index, "main", CompanionKeep::liveOther), Ids{"clip"});
  EXPECT_EQ(pairCompanionIds(*index, "main", CompanionKeep::anyOther), Ids{});
  index.exec("UPDATE files SET trashed_ms = NULL WHERE id = 'other'");
  EXPECT_EQ(pairCompanionIds(*index, "main", CompanionKeep::liveOther), Ids{});
  EXPECT_EQ(pairCompanionIds(*index, "clip"), Ids{});
  EXPECT_EQ(pairCompanionIds(*index, "missing"), Ids{});
  addFile(index, "single");
  EXPECT_EQ(pairCompanionIds(*index, "single"), Ids{});
}

TEST(FileQueries, MissingIdsAcrossSlices) {
  TestIndex index;
  std::vector<std::string> ids;
  index->call([&](DbContext& context) {
    // One transaction spares a commit for each of the 1188 inserts. The ids are collected by
    // reference in the same loop and used right after the call, so the call must have finished
    // when it returns.
    context.transaction([&] {
      for (int i = 0; i < 1200; ++i) {
        ids.push_back("f" + std::to_string(i));
        if (i % 100 != 0)
          context.execute("INSERT INTO files (id, created_hlc) VALUES (?, 'h')", {DbValue(ids.back())});
      }
    });
  });
  index.exec("UPDATE files SET trashed_ms = 1 WHERE id = 'f1'");
  index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id = 'f2'");
  ids.push_back("f0");  // a repeat
  auto missing = missingFileIds(*index, ids);
  // Twelve ids were not inserted, f0, f100 and so on up to f1100, and f2 was deleted for good,
  // which makes 13. f1 is only in the trash and counts as present, and the repeated f0 is reported
  // once. The result keeps the order of the question, so f2 stands between f0 and f100.
  ASSERT_EQ(missing.size(), 13u);
  EXPECT_EQ(missing[0], "f0");
  EXPECT_EQ(missing[1], "f2");
  EXPECT_EQ(missing[2], "f100");
  EXPECT_TRUE(missingFileIds(*index, {}).empty());
}

TEST(FileQueries, StagedMergeChecks) {
  TestIndex index;
  addFile(index, "kept", R"(meta_json = '{"caption":"x","rating":3}')");
  addFile(index, "m1");
  // An outcome names the file kept, the files merged into it and the values written to the kept
  // one. The check gives nothing while the index still agrees with that, and otherwise the reason
  // as text.
  StagedMergeOutcome outcome{"kept", {"m1"}, Json{{"caption", "x"}, {"rating", 3}}};
  EXPECT_EQ(checkStagedMerge(*index, {outcome}), std::nullopt);
  outcome.writtenValues = Json{{"caption", "y"}};
  EXPECT_EQ(checkStagedMerge(*index, {outcome}), "a kept photo was edited since.");
  // A key the file lacks now compares as null; metadata that is not an object reads as an empty one.
  index.exec("UPDATE files SET meta_json = '[1]' WHERE id = 'kept'");
  outcome.writtenValues = Json{{"caption", nullptr}};
  EXPECT_EQ(checkStagedMerge(*index, {outcome}), std::nullopt);
  outcome.mergedIds = {"m1", "gone"};
  EXPECT_EQ(checkStagedMerge(*index, {outcome}), "a photo in it was deleted for good.");
  // Ids that the index does not hold count as deleted for good. A single one gives the singular
  // sentence and three give a number; m1 in the step before is still there and is not counted.
  outcome.mergedIds = {"gone", "gone2", "gone3"};
  EXPECT_EQ(checkStagedMerge(*index, {outcome}), "3 photos in it were deleted for good.");
}

// Broken text, empty text and JSON that is no object all read as an empty object, so a caller can
// look up keys without handling an error.
TEST(FileQueries, JsonMapOrEmpty) {
  EXPECT_EQ(jsonMapOrEmpty("[1]"), Json::object());
  EXPECT_EQ(jsonMapOrEmpty("nope"), Json::object());
  EXPECT_EQ(jsonMapOrEmpty(""), Json::object());
  EXPECT_EQ(jsonMapOrEmpty(R"({"a":1})")["a"], 1);
}

TEST(FileQueries, GridRowsFromPackedTextMatchRowMapping) {
  TestIndex index;
  addFile(index, "v", "kind = 'video', duration_ms = 1500, width = 1920, height = 1080, tz_offset_min = -60");
  addFile(index, "p", "favorite = 1, capture_ms = NULL, trashed_ms = 77");
  // Both forms are read from the same query in one call, so the rows and their order match: once
  // packed by SQL into a single text in column j, and once mapped row by row.
  auto [packed, rows] = index->call([&](DbContext& context) {
    std::string query = "SELECT * FROM files ORDER BY id";
    auto text = convertText(context.select(packedGridSql(query))[0]["j"]);
    std::vector<GridFileRow> mapped;
    for (const auto& row : context.select(query))
      mapped.push_back(GridFileRow::fromRow(row));
    return std::make_pair(text, mapped);
  });
  auto decoded = decodeGridRows(packed);
  EXPECT_EQ(decoded, rows);
  ASSERT_EQ(decoded.size(), 2u);
  // An unset capture time or size reads as 0, while an unset offset, duration or trash time stays
  // absent. The 1000 in the other row is the capture time that the fixture sets.
  EXPECT_EQ(decoded[0], (GridFileRow{"p", 0, std::nullopt, 0, 0, false, std::nullopt, true, 77}));
  EXPECT_EQ(decoded[1], (GridFileRow{"v", 1000, -60, 1920, 1080, true, 1500, false, std::nullopt}));
  // The worker hands back its result through get, which waits for it, and must give the same rows
  // as decoding in place.
  EXPECT_EQ(decodeGridRowsInWorker(packed).get(), decoded);
}

TEST(FileQueries, GridDecodingOfOddText) {
  EXPECT_TRUE(decodeGridRows("[]").empty());
  // The places in a row are id, capture time, offset, width, height, video flag, duration,
  // favorite flag and trash time. Places missing at the end, as in ["b"], keep the defaults of
  // GridFileRow.
  auto rows =
      decodeGridRows(R"([["a", 5, null, null, 3, 0, null, 1, null], ["b"], ["c", 1e300, 2.9, "x", 1.0, 2]])");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].width, 0);
  EXPECT_EQ(rows[0].height, 3);
  EXPECT_TRUE(rows[0].favorite);
  GridFileRow onlyId;
  onlyId.id = "b";
  EXPECT_EQ(rows[1], onlyId);
  EXPECT_EQ(rows[2].captureMs, 0);  // out of range reads as absent
  // The fraction is cut off and not rounded, so 2.9 becomes 2.
  EXPECT_EQ(rows[2].tzOffsetMin, 2);
  EXPECT_EQ(rows[2].width, 0);
  // The flag in the text is 2, and that does not read as set.
  EXPECT_FALSE(rows[2].isVideo);
  // The id is the one value a row cannot lack: an empty row, or a number or null in its place, is
  // an error and not a default. So is any text that is not an array of arrays.
  for (const char* bad : {"{}", "not json", "[1]", "[[1]]", "[[]]", "[[null]]"})
    EXPECT_THROW(decodeGridRows(bad), GridDecodeError) << bad;
}

TEST(FileQueries, PlainGridReaderAgreesWithTheGeneralReader) {
  struct Case {
    const char* text;
    bool plain;
  };
  // The plain shape allows spaces, null, whole numbers within 64 bits and extra values after the
  // ninth place. One step past either end of the 64-bit range, a fraction, an exponent, an escape,
  // a character outside ASCII, true or a nested value leaves it, even though JSON permits them.
  // Leading zeros, a comma before a closing bracket and trailing text are not JSON at all.
  const Case cases[] = {
      {"[]", true},
      {" [ ] \n", true},
      {R"([["a",1,-60,4000,3000,1,12000,0,null],["b",null,null,null,null,null,null,1,5]])", true},
      {R"([["a",9223372036854775807,-9223372036854775808,-0,0,1,2,1,3,"extra",null]])", true},
      {R"([ [ "a" , 1 ] , [ "b" ] ])", true},
      {R"([["a",9223372036854775808]])", false},
      {R"([["a",-9223372036854775809]])", false},
      {R"([["a",1.0,1e3,2.5]])", false},
      {R"([["a\u0041",1]])", false},
      {"[[\"\xc3\xa9\",1]]", false},
      {R"([["a",true,[1],{"k":1}]])", false},
      {R"([["a",01]])", false},
      {R"([["a",1],])", false},
      {R"([["a",1]] x)", false},
      {R"([[1,"a"]])", false},
      {R"([[]])", false},
      {R"(["a"])", false},
  };
  for (const auto& c : cases) {
    std::vector<GridFileRow> plain;
    EXPECT_EQ(decodePlainGridRows(c.text, plain), c.plain) << c.text;
    if (!c.plain) {
      // A refused text must leave no rows behind, even if a whole row came before the fault, as in
      // [["a",1]] x. Otherwise a second reader would add that row again.
      EXPECT_TRUE(plain.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(plain, decodeGridRowsAnyShape(c.text)) << c.text;
    EXPECT_EQ(plain, decodeGridRows(c.text)) << c.text;
  }
  std::vector<GridFileRow> rows;
  ASSERT_TRUE(
      decodePlainGridRows(R"([["a",9223372036854775807,-9223372036854775808,-0,0,1,2,1,3,"extra"]])", rows));
  // Both ends of the 64-bit range come through unchanged, -0 reads as 0 and the tenth value is
  // ignored.
  EXPECT_EQ(rows[0], (GridFileRow{"a", INT64_MAX, INT64_MIN, 0, 0, true, 2, true, 3}));
  // Texts outside the plain shape still decode, or fail, as JSON says.
  EXPECT_EQ(decodeGridRows(R"([["a",1.0,1e3,2.5,2,1.0]])")[0],
            (GridFileRow{"a", 1, 1000, 2, 2, true, std::nullopt, false, std::nullopt}));
  EXPECT_THROW(decodeGridRows(R"([["a",1],])"), GridDecodeError);
}

TEST(FileQueries, RowsHandedOneByOneAreTheDecodedRows) {
  // The fourth leaves the plain shape after its first row: the rows before the second start are dropped.
  for (const char* text :
       {"[]", R"([["a",1,-60,4000,3000,1,12000,0,null],["b",null,null,null,null,null,null,1,5]])",
        R"([["a",1.0,1e3,2.5,2,1.0]])", R"([["a",1],["b",1.0],["c"]])"}) {
    std::vector<GridFileRow> rows;
    size_t room = 0;
    decodeGridRowsEach(
        text,
        [&](size_t count) {
          // A new start withdraws the rows handed out before it. Without the clear, row "a" of the
          // fourth text would be in the list twice.
          rows.clear();
          room = count;
        },
        [&](GridFileRow&& row) { rows.push_back(std::move(row)); });
    EXPECT_EQ(rows, decodeGridRows(text)) << text;
    EXPECT_GE(room, rows.size()) << text;
  }
  EXPECT_THROW(decodeGridRowsEach(R"([["a",1],])", [](size_t) {}, [](GridFileRow&&) {}), GridDecodeError);
  // Room for every row of a long text, however densely its brackets come.
  std::string many = "[";
  for (int i = 0; i < 700; ++i)
    many += std::string(i == 0 ? "" : ",") + "[\"" + std::to_string(i) + "\",1]";
  many += "]";
  // The long text has 701 opening brackets, 700 rows and the outer array. The other has 600 that
  // are never closed, so it fails, but only after room has been announced; the exception is
  // swallowed to check that number.
  for (const auto& text : {many, std::string(600, '[')}) {
    size_t room = 0;
    size_t added = 0;
    try {
      decodeGridRowsEach(
          text, [&](size_t count) { room = std::max(room, count); }, [&](GridFileRow&&) { ++added; });
    } catch (const GridDecodeError&) {
    }
    EXPECT_EQ(room, static_cast<size_t>(std::count(text.begin(), text.end(), '['))) << text.size();
    EXPECT_GE(room, added);
  }
}

TEST(FileQueries, RowsReadInTwoPartsAreTheDecodedRowsInOrder) {
  // Rows of about 80 characters, `count` of them; `row(i)` may give another shape.
  auto packed = [](int count, const std::function<std::string(int)>& row) {
    std::string text = "[";
    for (int i = 0; i < count; ++i)
      text += (i == 0 ? "" : ",") + row(i);
    return text + "]";
  };
  // The numbers keep the same count of digits for every i, so all rows are equally long and a
  // share of the text is the same share of the rows.
  auto plain = [](int i) {
    return "[\"00000000-0000-4000-8000-" + std::to_string(100000000000 + i) + "\"," +
           std::to_string(1700000000000 - i) + ",60,4000,3000," + std::to_string(i % 2) + ",null,0,null]";
  };
  const std::string plainText = packed(3000, plain);
  struct Case {
    std::string name;
    std::string text;
    // Tells whether the text is expected to be read in two parts. If not, all rows go to the first
    // part and the second stays empty.
    bool cut;
  };
  // Rows 5 and 2900 fall into the first and the second part at each share tried: at 0.95 the first
  // part still has about 150 rows, and at 0.05 the second begins near row 2850. One value that is
  // not plain in either part sends the whole text to a single reader.
  const std::vector<Case> cases = {
      {"plain", plainText, true},
      {"short", packed(20, plain), false},
      // Every id holds the cut's pattern: a cut inside an id is not one the first part's reader ends at, so
      // one reader reads the whole text.
      {"brackets in ids",
       packed(3000, [](int i) { return "[\"a],[" + std::to_string(i) + "],[\"," + std::to_string(i) + "]"; }),
       false},
      {"second part not plain",
       packed(3000, [&](int i) { return i == 2900 ? std::string("[\"x\",1.5]") : plain(i); }), false},
      {"first part not plain",
       packed(3000, [&](int i) { return i == 5 ? std::string("[\"x\",1e3]") : plain(i); }), false},
  };
  // The second part's share of the text, from a sliver to nearly all of it.
  for (const double share : {0.5, 0.43, 0.05, 0.95}) {
    for (const auto& c : cases) {
      std::vector<GridFileRow> first;
      std::vector<GridFileRow> second;
      size_t room = 0;
      decodeGridRowsInTwo(
          c.text,
          [&](size_t count) {
            first.clear();
            room = count;
          },
          [&](GridFileRow&& row) { first.push_back(std::move(row)); },
          [&](size_t count) {
            second.clear();
            // The first part's start sets the room and this one adds to it, so the sum is right
            // only if the second part starts after the first.
            room += count;
          },
          [&](GridFileRow&& row) { second.push_back(std::move(row)); }, share);
      EXPECT_EQ(!second.empty(), c.cut) << c.name << " " << share;
      EXPECT_GE(room, first.size() + second.size()) << c.name << " " << share;
      if (c.cut) {
        // The second part is about its share of the rows.
        const double part =
            static_cast<double>(second.size()) / static_cast<double>(first.size() + second.size());
        // With 3000 rows, 0.01 allows the cut to be off by 30 rows.
        EXPECT_NEAR(part, share, 0.01) << c.name;
      }
      // Joined in this order, the parts must equal a single decode, so the cut may neither lose
      // nor repeat a row beside it.
      first.insert(first.end(), second.begin(), second.end());
      EXPECT_EQ(first, decodeGridRows(c.text)) << c.name << " " << share;
    }
  }
  auto ignore = [](size_t) {};
  auto drop = [](GridFileRow&&) {};
  // The closing bracket is replaced by a comma and a bracket, so the fault sits at the very end of
  // the second part. It must still throw, although every row before it can be read.
  EXPECT_THROW(
      decodeGridRowsInTwo(plainText.substr(0, plainText.size() - 1) + ",]", ignore, drop, ignore, drop),
      GridDecodeError);
}

// Newest comes first and equal times are ordered by id, so "a" precedes "b" although it was added
// later. Unlike the timeline, the trash shows plain files and files without metadata; clips stay
// out here too.
TEST(FileQueries, TrashStreamShowsTrashedPrimaryPartsNewestFirst) {
  TestIndex index;
  Emissions<std::vector<FileRow>> trash;
  auto stream = watchTrashFiles(*index, trash.sink());
  addFile(index, "b", "trashed_ms = 10");
  addFile(index, "a", "trashed_ms = 10");
  addFile(index, "doc", "trashed_ms = 20, kind = 'file', meta_json = NULL");
  addFile(index, "clip", "trashed_ms = 30, pair_role = 'clip'");
  addFile(index, "live");
  index.drain();
  std::vector<std::string> ids;
  for (const auto& row : trash.last())
    ids.push_back(row.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"doc", "a", "b"}));
}

}  // namespace
}  // namespace ombrel::sync::db
