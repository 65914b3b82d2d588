/*
 * Checks the storage figures by filling a fresh TestIndex with rows and comparing what the queries
 * return with sums worked out by hand. Files go in through addFile, whose last argument is a run
 * of SQL column assignments; the three helpers below add collections, memberships and source
 * items. The figures then come from storageStats, storageUsage, storageBreakdown, freeableBytes,
 * localCopyIds and sizedItems, which read that index. A UsageSlice is written as file count,
 * original bytes, thumbnail bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core_sync/src/db/storage_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel::sync::db::storage_figures_test {

using fixtures::addFile;
using fixtures::TestIndex;

// 2020-12-31 23:30 UTC.
constexpr int64_t kLateDecember = 1609457400000;

// An omitted name or parent is stored as NULL. A deleted collection keeps its row and gets a
// deletion stamp, so the queries have to look at deleted_hlc.
void collection(TestIndex& index, const std::string& id, const std::string& kind,
                const std::optional<std::string>& name = std::nullopt,
                const std::optional<std::string>& parent = std::nullopt, bool deleted = false) {
  index.exec(
      "INSERT INTO collections (id, kind, name, parent_id, created_hlc, deleted_hlc) VALUES (?, ?, ?, ?, "
      "'h', "
      "?)",
      {DbValue(id), DbValue(kind), name ? DbValue(*name) : DbValue(), parent ? DbValue(*parent) : DbValue(),
       deleted ? DbValue("d") : DbValue()});
}

void join(TestIndex& index, const std::string& fileId, const std::string& collectionId, int removed = 0) {
  index.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
             {DbValue(fileId), DbValue(collectionId), DbValue(int64_t{removed})});
}

// The hash is passed apart from the file's own content_hash, so a test can make the two differ.
// With backedUp false, backed_up_ms stays NULL.
void sourceItem(TestIndex& index, const std::string& kind, const std::string& sourceId,
                const std::string& fileId, const std::string& hash, bool backedUp = true) {
  index.exec(
      "INSERT INTO source_items (source_kind, source_id, content_hash, file_id, backed_up_ms) VALUES (?, ?, "
      "?, "
      "?, ?)",
      {DbValue(kind), DbValue(sourceId), DbValue(hash), DbValue(fileId),
       backedUp ? DbValue(int64_t{5}) : DbValue()});
}

struct ZoneCase {
  const char* zone;
  int64_t yearWithoutOffset;  // the year of kLateDecember read in the zone
};

// The stamp is 23:30 in UTC but 08:30 on 1 January 2021 in Tokyo, so the same rows cover two years
// in one zone and a single year in the other.
class StorageStatsByZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(StorageStatsByZone, SplitsByKindTrashAndYear) {
  testing::ScopedTimeZone zone(GetParam().zone);
  TestIndex index;
  EXPECT_EQ(storageStats(*index), StorageStats{});

  auto at = [](int64_t ms) { return "capture_ms = " + std::to_string(ms); };
  addFile(index, "pair", "original_bytes = 100, thumb_s_bytes = 1, thumb_l_bytes = 2, " + at(kLateDecember));
  // The pair's second half: its bytes count, the file does not.
  addFile(index, "pair2", "kind = 'video', pair_role = 'video', original_bytes = 50, " + at(kLateDecember));
  // An offset of 120 minutes puts this at 01:30 on 1 January 2021, whatever zone the test runs in.
  addFile(index, "shifted", "original_bytes = 10, tz_offset_min = 120, " + at(kLateDecember));
  // 5000 minutes is more than three days and no possible zone offset, so it is ignored and the
  // file is dated in the process's zone.
  addFile(index, "farOffset", "original_bytes = 20, tz_offset_min = 5000, " + at(kLateDecember));
  addFile(index, "raw", "kind = 'raw', original_bytes = 7, " + at(kLateDecember));
  addFile(index, "trashed", "original_bytes = 30, trashed_ms = 9, " + at(kLateDecember));
  addFile(index, "trashedDoc", "kind = 'file', original_bytes = 3, trashed_ms = 9, capture_ms = NULL");
  addFile(index, "doc", "kind = 'file', original_bytes = 40, " + at(kLateDecember));
  addFile(index, "undated", "original_bytes = 5, capture_ms = NULL");
  // The stamp is too far off to be placed in a year, so the file counts as undated although
  // capture_ms is set.
  addFile(index, "unplaceable", "kind = 'video', original_bytes = 6, capture_ms = 9000000000000000000");
  // This row and the next must add nothing: one is deleted, the other has an empty created_hlc,
  // the mark of a row whose creation is not known yet.
  addFile(index, "gone", "original_bytes = 1000, deleted_hlc = 'd'");
  addFile(index, "notYet", "original_bytes = 1000, created_hlc = ''");

  auto stats = storageStats(*index);
  // Images are pair, shifted, farOffset and undated: 100 + 10 + 20 + 5 = 135 bytes, with pair's 1
  // + 2 as thumbnails. Trashed files leave their kind's slice for the trashed ones.
  EXPECT_EQ(stats.images, (UsageSlice{4, 135, 3}));
  EXPECT_EQ(stats.videos, (UsageSlice{1, 56, 0}));
  EXPECT_EQ(stats.other, (UsageSlice{1, 7, 0}));
  EXPECT_EQ(stats.files, (UsageSlice{1, 40, 0}));
  EXPECT_EQ(stats.trashedImages, (UsageSlice{1, 30, 0}));
  EXPECT_EQ(stats.trashedOther, (UsageSlice{1, 3, 0}));
  EXPECT_EQ(stats.trash(), (UsageSlice{2, 33, 0}));
  // The total includes the trash: 135 + 56 + 7 + 40 + 33 = 271 bytes in 4 + 1 + 1 + 1 + 2 files.
  EXPECT_EQ(stats.total(), (UsageSlice{9, 271, 3}));
  EXPECT_EQ(stats.undated, (UsageSlice{2, 11, 0}));

  int64_t local = GetParam().yearWithoutOffset;
  // The map sorts the years and merges them: in Tokyo local is 2021 as well, so the shifted file
  // joins that entry and makes it 5 photos with 167 bytes. Trashed files stay in their year, while
  // the plain file doc appears in none.
  std::map<int64_t, YearUsage> expected;
  expected[local].year = local;
  expected[local].photos = UsageSlice{4, 157, 3};  // pair, farOffset, raw, trashed
  expected[local].videos = UsageSlice{0, 50, 0};
  expected[2021].year = 2021;
  expected[2021].photos += UsageSlice{1, 10, 0};
  std::vector<YearUsage> years;
  for (const auto& [year, usage] : expected)
    years.push_back(usage);
  EXPECT_EQ(stats.years, years);

  std::vector<std::string> largest;
  for (const auto& file : stats.largest)
    largest.push_back(file.id);
  // Largest first. The 50 bytes of pair2, the trashed image's 30 and the plain file's 40 are left
  // out, so farOffset with 20 comes second.
  EXPECT_EQ(largest,
            (std::vector<std::string>{"pair", "farOffset", "shifted", "raw", "unplaceable", "undated"}));
  EXPECT_EQ(stats.oldest, (CaptureEdge{kLateDecember, std::nullopt}));
  // The edges take the stamp as stored, so a file that fits in no year can still be the newest.
  EXPECT_EQ(stats.newest, (CaptureEdge{9000000000000000000, std::nullopt}));
}

INSTANTIATE_TEST_SUITE_P(Zones, StorageStatsByZone,
                         ::testing::Values(ZoneCase{"UTC", 2020}, ZoneCase{"Asia/Tokyo", 2021}));

TEST(StorageFigures, DamagedSizesGiveFiniteFigures) {
  TestIndex index;
  // 4611686018427387904 is 2^62. Two of them make 2^63, one more than an int64_t holds, so a plain
  // sum would overflow; the figures stop at kMaxFigure instead.
  addFile(index, "huge", "original_bytes = 4611686018427387904, thumb_s_bytes = 4611686018427387904");
  addFile(index, "huge2", "original_bytes = 4611686018427387904, thumb_l_bytes = 9223372036854775807");
  addFile(index, "negative", "original_bytes = -5, thumb_s_bytes = -5, kind = 'video'");
  auto stats = storageStats(*index);
  EXPECT_EQ(stats.images, (UsageSlice{2, kMaxFigure, kMaxFigure}));
  // Negative sizes count as zero bytes, while the file itself is still counted.
  EXPECT_EQ(stats.videos, (UsageSlice{1, 0, 0}));
  EXPECT_EQ(stats.total().bytes(), kMaxFigure);
  ASSERT_EQ(stats.years.size(), 1u);
  EXPECT_EQ(stats.years[0].total(), kMaxFigure);
  EXPECT_EQ(storageUsage(*index), (StorageUsage{kMaxFigure, kMaxFigure}));
  auto breakdown = storageBreakdown(*index);
  // The three files are in no collection at all; such files are counted together with those held
  // by albums alone.
  EXPECT_EQ(breakdown.albumsOnly, (UsageSlice{3, kMaxFigure, kMaxFigure}));
}

TEST(StorageFigures, BreakdownBySource) {
  TestIndex index;
  EXPECT_EQ(storageBreakdown(*index), StorageBreakdown{});
  // Sources nest here: S holds another source, which holds a folder. Usage is gathered at the
  // topmost source, so a file in S/folder shows up under S and the two inner collections get no
  // entry.
  collection(index, "S", "source", "Camera");
  collection(index, "S/inner", "source", "Inner", "S");
  collection(index, "S/folder", "folder", "Day", "S/inner");
  collection(index, "T", "source");
  collection(index, "A", "album", "Trip");
  collection(index, "B", "album", "Late");
  collection(index, "Gone", "source", "Old", std::nullopt, true);
  // Primary is a live source folder: counts once there, whatever albums hold it.
  addFile(index, "inFolder", "original_bytes = 100, thumb_s_bytes = 1, primary_collection_id = 'S/folder'");
  join(index, "inFolder", "S/folder");
  join(index, "inFolder", "A");
  join(index, "inFolder", "B");
  addFile(index, "clip",
          "kind = 'video', original_bytes = 60, thumb_l_bytes = 4, trashed_ms = 1, "
          "primary_collection_id = 'T'");
  join(index, "clip", "T");
  // Primary membership removed: the smallest live collection id decides, an album here.
  addFile(index, "fellBack", "original_bytes = 20, primary_collection_id = 'T'");
  // "B" sorts before "S", so the 20 bytes go to albumsOnly although the file is also in a live
  // source.
  join(index, "fellBack", "T", 1);
  join(index, "fellBack", "B");
  join(index, "fellBack", "S");
  // Only in a deleted source: as if in no collection.
  addFile(index, "orphan", "original_bytes = 8");
  join(index, "orphan", "Gone");
  addFile(index, "loose", "original_bytes = 2");
  addFile(index, "doc", "kind = 'file', original_bytes = 5, primary_collection_id = 'S'");
  join(index, "doc", "S");

  auto breakdown = storageBreakdown(*index);
  // The last number is the part of the usage that lies in the trash: clip is trashed, so T has 60
  // + 4 = 64 there and still counts the file. The plain file doc is a member of S but goes to
  // breakdown.files.
  EXPECT_EQ(breakdown.sources,
            (std::vector<SourceUsage>{{"S", "Camera", {1, 100, 1}, 0}, {"T", std::nullopt, {1, 60, 4}, 64}}));
  EXPECT_EQ(breakdown.albumsOnly, (UsageSlice{3, 30, 0}));
  EXPECT_EQ(breakdown.files, (UsageSlice{1, 5, 0}));
}

TEST(StorageFigures, FreeableBytesBelowAFolder) {
  TestIndex index;
  // The two sizes differ so that a sum shows which one was used: three files give 30 by size_bytes
  // and 27 by original_bytes. The source item gets the file's own hash, meaning the local copy is
  // what was stored.
  auto stored = [&](const std::string& id, const std::string& path, const std::string& more = "") {
    addFile(index, id, "size_bytes = 10, original_bytes = 9, content_hash = 'h-" + id + "'" + more);
    sourceItem(index, "macos_file", path, id, "h-" + id);
  };
  // The folder name holds _ and %, both wildcards in SQL LIKE. As an unescaped pattern it would
  // match P_toX too, and without the closing slash also P_to%2.
  stored("a", "/home/u/P_to%/a.jpg");
  stored("deep", "/home/u/P_to%/sub/b.jpg");
  stored("sibling", "/home/u/P_to%2/c.jpg");
  stored("likeMatch", "/home/u/P_toX/d.jpg");
  stored("emoji", "/home/u/P_to%/\xF0\x9F\x8C\x8A wave.jpg");
  stored("trashed", "/home/u/P_to%/t.jpg", ", trashed_ms = 1");
  stored("doc", "/home/u/P_to%/doc.pdf", ", kind = 'file'");
  stored("noMeta", "/home/u/P_to%/m.jpg", ", meta_json = NULL");
  stored("freed", "/home/u/P_to%/freed.jpg");
  stored("freedMoving", "/home/u/P_to%/moving.jpg");
  // A kv entry named freedFile: plus the path marks that copy as freed already; one whose value
  // says it is moving is left out too.
  index.exec(
      "INSERT INTO kv (key, value) VALUES ('freedFile:/home/u/P_to%/freed.jpg', '{}'), "
      "('freedFile:/home/u/P_to%/moving.jpg', '{\"moving\":true}')");
  addFile(index, "changed", "size_bytes = 10, original_bytes = 9, content_hash = 'new'");
  // The hash at the source is not the stored file's, so the copy on disk may hold something the
  // library does not and must not count as freeable.
  sourceItem(index, "macos_file", "/home/u/P_to%/changed.jpg", "changed", "old");
  addFile(index, "pending", "size_bytes = 10, original_bytes = 9, content_hash = 'p'");
  sourceItem(index, "macos_file", "/home/u/P_to%/pending.jpg", "pending", "p", false);

  // a, deep and the one with the emoji name, at 10 bytes apiece.
  EXPECT_EQ(freeableBytes(*index, "/home/u/P_to%"), 30);
  EXPECT_EQ(freeableBytes(*index, "/home/u/P_to%2"), 10);
  // P_to is the beginning of the other names but holds no file itself, so matching must end at a
  // path separator.
  EXPECT_EQ(freeableBytes(*index, "/home/u/P_to"), 0);
  EXPECT_EQ(freeableBytes(*index, "/elsewhere"), 0);
}

TEST(StorageFigures, SizedItemsWithLocalCopies) {
  TestIndex index;
  EXPECT_TRUE(sizedItems(*index).empty());
  auto file = [&](const std::string& id, int64_t bytes, const std::string& more = "") {
    addFile(index, id,
            "original_bytes = " + std::to_string(bytes) + ", content_hash = 'h-" + id + "'" + more);
  };
  file("b", 50);
  file("a", 50, ", kind = 'video', duration_ms = 3000, tz_offset_min = 60");
  file("doc", 70, ", kind = 'file', file_name = 'x.pdf'");
  file("raw", 10, ", kind = 'raw'");
  int hiddenRow = 0;
  // One row for each reason to be left out. At 99 bytes they would head the list if they slipped
  // through.
  for (const char* hidden : {"trashed_ms = 1", "archived = 1", "hidden = 1", "meta_json = NULL",
                             "pair_role = 'video'", "deleted_hlc = 'd'", "kind = 'note'"})
    file("hidden" + std::to_string(hiddenRow++), 99, std::string(", ") + hidden);
  file("empty", 0);

  sourceItem(index, "macos_file", "/p/b.jpg", "b", "h-b");
  sourceItem(index, "android_asset", "asset-1", "a", "h-a");
  sourceItem(index, "folder_file", "/p/doc.pdf", "doc", "changed");
  sourceItem(index, "apple_photo", "freed-photo", "raw", "h-raw");
  sourceItem(index, "other_kind", "o", "raw", "h-raw");
  index.exec("INSERT INTO kv (key, value) VALUES ('freedAsset:freed-photo', '{}')");

  auto local = localCopyIds(*index);
  EXPECT_EQ(local, (std::unordered_set<std::string>{"b", "a"}));
  auto items = sizedItems(*index);
  std::vector<std::pair<std::string, bool>> rows;
  for (const auto& item : items)
    rows.emplace_back(item.id, item.onThisMac);
  // Equal sizes are ordered by id: a and b both have 50 bytes, and b was added first.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{
                      {"doc", false}, {"a", true}, {"b", true}, {"raw", false}}));
  EXPECT_TRUE(items[0].isPlainFile());
  EXPECT_EQ(items[0].fileName(), "x.pdf");
  EXPECT_EQ(items[1].durationMs(), 3000);
  EXPECT_EQ(items[1].tzOffsetMin(), 60);

  // One live copy is enough: /p/b.jpg is marked as freed next, but /p/b2.jpg still keeps b marked.
  sourceItem(index, "macos_file", "/p/b2.jpg", "b", "h-b");
  index.exec("INSERT INTO kv (key, value) VALUES ('freedFile:/p/b.jpg', '{}')");
  EXPECT_EQ(localCopyIds(*index), (std::unordered_set<std::string>{"b", "a"}));
  for (const auto& item : sizedItems(*index))
    EXPECT_EQ(item.onThisMac, item.id == "a" || item.id == "b") << item.id;
}

// The marks come by rowid: a library's rowids run densely, but one set by hand can lie anywhere.
struct RowidCase {
  const char* name;
  std::vector<std::pair<std::string, int64_t>> rowids;
};

class SizedItemsByRowid : public ::testing::TestWithParam<RowidCase> {};

TEST_P(SizedItemsByRowid, MarkTheLocalCopiesWhereverTheRowsLie) {
  TestIndex index;
  // Sizes fall from 100 to 96, which fixes the listed order as a to e wherever the rowids lie.
  int64_t bytes = 100;
  for (const char* id : {"a", "b", "c", "d", "e"})
    addFile(index, id, "original_bytes = " + std::to_string(bytes--) + ", content_hash = 'h-" + id + "'");
  for (const auto& [id, rowid] : GetParam().rowids)
    index.exec("UPDATE files SET rowid = ? WHERE id = ?", {DbValue(rowid), DbValue(id)});
  // b has two copies; e's only copy is freed.
  const std::vector<std::array<const char*, 3>> copies{{"macos_file", "/p/a.jpg", "a"},
                                                       {"folder_file", "/p/b.jpg", "b"},
                                                       {"android_asset", "asset-b", "b"},
                                                       {"apple_photo", "photo-d", "d"},
                                                       {"macos_file", "/p/e.jpg", "e"}};
  for (const auto& [kind, source, file] : copies)
    sourceItem(index, kind, source, file, std::string("h-") + file);
  index.exec("INSERT INTO kv (key, value) VALUES ('freedFile:/p/e.jpg', '{}')");

  std::vector<std::pair<std::string, bool>> marks;
  for (const auto& item : sizedItems(*index))
    marks.emplace_back(item.id, item.onThisMac);
  EXPECT_EQ(marks, (std::vector<std::pair<std::string, bool>>{
                       {"a", true}, {"b", true}, {"c", false}, {"d", true}, {"e", false}}));
}

// The far rowids rule out marks kept in an array as long as the rowid span. In atTheEnds that
// span, 2^64 - 1, does not even fit an int64_t. The pairs are applied in order: in oneFarOff b has
// to leave rowid 2 before e can take it.
INSTANTIATE_TEST_SUITE_P(
    Rowids, SizedItemsByRowid,
    ::testing::Values(
        RowidCase{"dense", {}}, RowidCase{"belowZero", {{"d", -3}}},
        RowidCase{"spreadOut", {{"a", int64_t{1} << 40}, {"c", (int64_t{1} << 40) + 1}, {"d", -3}}},
        RowidCase{"oneFarOff", {{"b", int64_t{1} << 62}, {"e", 2}, {"c", 3}}},
        RowidCase{"atTheEnds",
                  {{"a", std::numeric_limits<int64_t>::min()}, {"d", std::numeric_limits<int64_t>::max()}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StorageFigures, SizedItemsKeepWhatTheListShows) {
  TestIndex index;
  struct Case {
    const char* id;
    const char* assignments;
    std::optional<std::string> fileName;
    std::optional<int64_t> captureMs, tzOffsetMin, durationMs;
  };
  // Offsets count up to 1080 minutes, 18 hours, either way: 1080 and -1080 are kept, 1081 reads as
  // none. An empty name stays distinct from no name, and durations of 0 and -4 are passed on as
  // stored. Rows that do not set capture_ms read 1000, the fixture's value.
  const std::vector<Case> cases{
      {"named", "file_name = 'a.jpg', tz_offset_min = 1080", "a.jpg", 1000, 1080, std::nullopt},
      {"emptyName", "file_name = '', tz_offset_min = -1080, kind = 'video', duration_ms = 0", "", 1000, -1080,
       0},
      {"unnamed", "capture_ms = NULL, tz_offset_min = 1081", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"farOffset", "tz_offset_min = -99999999999, kind = 'video', duration_ms = -4", std::nullopt, 1000,
       std::nullopt, -4},
      {"late", "capture_ms = 9000000000000000000, tz_offset_min = 0, duration_ms = 86400000", std::nullopt,
       9000000000000000000, 0, 86400000},
  };
  for (const auto& c : cases)
    addFile(index, c.id, std::string("original_bytes = 1, ") + c.assignments);
  auto items = sizedItems(*index);
  ASSERT_EQ(items.size(), cases.size());
  for (const auto& c : cases) {
    auto item = std::find_if(items.begin(), items.end(), [&](const SizedItem& i) { return i.id == c.id; });
    ASSERT_NE(item, items.end()) << c.id;
    EXPECT_EQ(item->fileName(), c.fileName) << c.id;
    EXPECT_EQ(item->captureMs(), c.captureMs) << c.id;
    EXPECT_EQ(item->tzOffsetMin(), c.tzOffsetMin) << c.id;
    EXPECT_EQ(item->durationMs(), c.durationMs) << c.id;
    // Copies keep every field.
    EXPECT_EQ(SizedItem(*item), *item) << c.id;
  }
  // A row that is unset again reads as never set.
  SizedItem item = items.front();
  item.setFileName(std::nullopt);
  item.setCaptureMs(std::nullopt);
  item.setTzOffsetMin(std::nullopt);
  item.setDurationMs(std::nullopt);
  EXPECT_FALSE(item.fileName() || item.captureMs() || item.tzOffsetMin() || item.durationMs());
  // A million rows are held at once: the row stays packed.
  EXPECT_LE(sizeof(SizedItem), 96u);
}

}  // namespace ombrel::sync::db::storage_figures_test
