/*
 * Checks how files with an unreliable capture time get an estimated one from trusted files beside
 * them in natural name order, or from a year in the folder's name. The early tests call the pure
 * functions with lists built in memory, so no database is involved. The last one stores rows in a
 * test library and lets DateEstimator find them by folder path, estimate and write through a
 * recording writer. Import times lie 400 days after the trusted ones, so that an estimate differs
 * clearly from the stored time.
 */
#include "features/folder_import/scan/date_estimation.h"

#include <gtest/gtest.h>

#include <ctime>

#include "features/folder_import/scan/tests/scan_meta_writer.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"

namespace ombrel::folder_import {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kImportMs = 1'750'000'000'000;
constexpr int64_t kExifMs = kImportMs - 400 * kDay;

// The id is the name with "id-" in front, and a null source stands for a file without any capture
// source, which counts as weak.
DatedFile dated(const char* name, int64_t captureMs, const char* source,
                std::optional<int64_t> tz = std::nullopt) {
  return {std::string("id-") + name, name, captureMs, tz,
          source ? std::optional<std::string>(source) : std::nullopt};
}

// Goes through local time because the expected values are local noons, so the tests hold in
// whatever time zone they run. A tm_isdst of -1 lets mktime work out daylight saving for that
// date; 0 would be an hour off where summer time applies.
int64_t localNoonJulyFirst(int year) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = 6;
  time.tm_mday = 1;
  time.tm_hour = 12;
  time.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&time)) * 1000;
}

TEST(DateEstimation, NaturalOrderAndStems) {
  EXPECT_TRUE(naturalLess("img2.jpg", "img10.jpg"));
  EXPECT_FALSE(naturalLess("img10.jpg", "img2.jpg"));
  // Leading zeros do not order two names: 01 and 1 are the same number, so neither name is less
  // than the other.
  EXPECT_FALSE(naturalLess("img01", "img1"));
  EXPECT_FALSE(naturalLess("img1", "img01"));
  EXPECT_TRUE(naturalLess("IMG", "img1"));
  // These digit runs do not fit in 64 bits, so they cannot be compared by parsing them into an
  // integer. Plain character order would put the 1 before the 9 and get it wrong.
  EXPECT_TRUE(naturalLess("a99999999999999999999999", "a100000000000000000000000"));
  // A stem is lower case and loses the extension and the last number with its separator or
  // brackets. Only one number goes: "a 1 2.jpg" keeps "a 1". A name that is all digits has an
  // empty stem.
  const std::pair<const char*, const char*> stems[] = {
      {"IMG_0042.JPG", "img"}, {"Holiday (12).jpg", "holiday"}, {"0001.jpg", ""},
      {"scan 5.jpg", "scan"},  {"beach.jpg", "beach"},          {"a 1 2.jpg", "a 1"},
  };
  for (const auto& [name, stem] : stems)
    EXPECT_EQ(nameStem(name), stem) << name;
  EXPECT_TRUE(isWeakCaptureSource(std::nullopt));
  EXPECT_TRUE(isWeakCaptureSource("importTime"));
  EXPECT_TRUE(isWeakCaptureSource("nonsense"));
  EXPECT_FALSE(isWeakCaptureSource("filename"));
}

TEST(DateEstimation, NeighboursInNaturalOrderGiveTheirTimeOneSecondAStep) {
  std::vector<DatedFile> files;
  // Added from 9 down to 1, so the result is right only if the estimate sorts the names itself.
  // File 5 is the one trusted file.
  for (int i = 9; i >= 1; --i) {
    std::string name = "scan " + std::to_string(i) + ".jpg";
    files.push_back(i == 5
                        ? DatedFile{"id5", name, kExifMs, 120, "exif"}
                        : DatedFile{"id" + std::to_string(i), name, kImportMs, std::nullopt, "importTime"});
  }
  auto estimates = estimateFolder(files, "/Photos/Scans", 2026);
  std::map<std::string, DateEstimate> byId(estimates.begin(), estimates.end());
  // Nine files give eight estimates, as the trusted file gets none.
  ASSERT_EQ(byId.size(), 8u);
  // Time moves one second per place in the order: scan 4 is one place before scan 5, scan 1 is
  // four places before it and so gets 4000 ms less. The offset of 120 minutes comes along from the
  // same neighbour.
  EXPECT_EQ(byId["id4"], (DateEstimate{kExifMs - 1000, 120}));
  EXPECT_EQ(byId["id6"], (DateEstimate{kExifMs + 1000, 120}));
  EXPECT_EQ(byId["id1"], (DateEstimate{kExifMs - 4000, 120}));
  EXPECT_EQ(byId["id9"], (DateEstimate{kExifMs + 4000, 120}));
  EXPECT_EQ(estimates.front().first, "id1");
}

TEST(DateEstimation, NeighbourChoices) {
  // At equal distance the one before wins.
  auto tie = estimateFolder({dated("a1.jpg", kExifMs, "exif"), dated("a2.jpg", kImportMs, "importTime"),
                             dated("a3.jpg", kExifMs + 10 * kDay, "exif")},
                            "/x", 2026);
  ASSERT_EQ(tie.size(), 1u);
  // Taken from a3 instead, this would be ten days later less one second.
  EXPECT_EQ(tie[0].second.captureMs, kExifMs + 1000);

  // A nearer neighbour of another name loses to one of the same stem further away.
  auto stem = estimateFolder({dated("beach 1.jpg", kExifMs, "exif"), dated("beach 2.jpg", kImportMs, nullptr),
                              dated("city 1.jpg", kExifMs + 50 * kDay, "exif")},
                             "/x", 2026);
  ASSERT_EQ(stem.size(), 1u);
  EXPECT_EQ(stem[0].second.captureMs, kExifMs + 1000);

  // With only other stems trusted, the nearest of them counts.
  auto other = estimateFolder({dated("a.jpg", kExifMs, "exif"), dated("b.jpg", kExifMs + 90 * kDay, "exif"),
                               dated("z 1.jpg", kImportMs, "fileMtime")},
                              "/x", 2026);
  ASSERT_EQ(other.size(), 1u);
  // Sorted, b.jpg stands directly before "z 1.jpg", hence 90 days and one second. Counting from
  // a.jpg, two places away, would give two seconds and no 90 days.
  EXPECT_EQ(other[0].second.captureMs, kExifMs + 90 * kDay + 1000);

  // Less than 30 days away: left alone.
  auto close = estimateFolder(
      {dated("a1.jpg", kImportMs - 29 * kDay, "exif"), dated("a2.jpg", kImportMs, "importTime")}, "/x", 2026);
  EXPECT_TRUE(close.empty());
}

TEST(DateEstimation, FolderYearWhenNoFileIsTrusted) {
  // "Day 2" holds no year, so the search goes on to the parent folder, where '98 reads as 1998.
  EXPECT_EQ(folderYearEstimate("/Photos/Trip '98/Day 2", 2026), localNoonJulyFirst(1998));
  // The bytes are a curly apostrophe in UTF-8. The literal is split after them because a hex
  // escape takes in every hex digit that follows, so "05" would become part of it.
  EXPECT_EQ(folderYearEstimate("/Photos/Trip \xE2\x80\x99"
                               "05/Day 2",
                               2026),
            localNoonJulyFirst(2005));
  // The deepest folder with a year wins over its parents.
  EXPECT_EQ(folderYearEstimate("/Photos/2012/Summer 2019", 2026), localNoonJulyFirst(2019));
  // A year after the current one, passed as 2026, is not taken for a capture year.
  EXPECT_EQ(folderYearEstimate("/Photos/2031 plans", 2026), std::nullopt);
  // The digits 2019 occur here inside a longer number, which does not count as a year.
  EXPECT_EQ(folderYearEstimate("/Photos/120190", 2026), std::nullopt);
  EXPECT_EQ(folderYearEstimate("/Photos/Trip '985", 2026), std::nullopt);

  auto estimates =
      estimateFolder({dated("a.jpg", kImportMs, "importTime"), dated("b.jpg", kImportMs, nullptr)},
                     "/Photos/Trip '98/Day 2", 2026);
  ASSERT_EQ(estimates.size(), 2u);
  EXPECT_EQ(estimates[0].second, (DateEstimate{localNoonJulyFirst(1998), std::nullopt}));
  EXPECT_TRUE(estimateFolder({dated("a.jpg", kImportMs, "importTime")}, "/Photos/2031 plans", 2026).empty());
}

TEST(DateEstimation, PatchesTouchOnlyWeakTimes) {
  Json weak = {{"captureSource", "importTime"}, {"captureMs", 1}, {"tzOffsetMin", 60}};
  EXPECT_EQ(weakDatePatch(weak, {5, 120}),
            (Json{{"captureMs", 5}, {"tzOffsetMin", 120}, {"captureSource", "estimated"}}));
  // The null is written out because the old offset of 60 belonged to the replaced time; leaving
  // the key out would say nothing about it.
  EXPECT_EQ(aviDatePatch(weak, 7),
            (Json{{"captureMs", 7}, {"tzOffsetMin", nullptr}, {"captureSource", "video"}}));
  // An object without a captureSource gets no patch, although isWeakCaptureSource treats a missing
  // source as weak. Metadata that is no object, or whose source is no string, is left alone too.
  for (const Json& meta : {Json{{"captureSource", "exif"}}, Json{{"captureSource", "manual"}}, Json::object(),
                           Json::array(), Json{{"captureSource", 3}}}) {
    EXPECT_TRUE(weakDatePatch(meta, {5, std::nullopt}).empty()) << meta.dump();
    EXPECT_TRUE(aviDatePatch(meta, 5).empty()) << meta.dump();
  }
}

TEST(DateEstimation, RunWritesEstimatesOfTheGivenFoldersOnce) {
  ombrel::testing::PipelineRig lib;
  folder_import::test_support::RowMetaWriter writer(*lib.db);
  // The capture time goes both into the column and into the metadata JSON, and the source item
  // ties the path to the file id, which is how a run over a folder can find it.
  auto stored = [&](const std::string& path, const std::string& id, int64_t captureMs, const char* source) {
    Json meta = {{"captureSource", source}, {"captureMs", captureMs}};
    lib.db->call([&](DbContext& c) {
      c.execute(
          "INSERT INTO files (id, created_hlc, primary_collection_id, kind, capture_ms, meta_json) "
          "VALUES (?, 'h', ?, 'image', ?, ?)",
          {DbValue(id), DbValue(lib.collectionId), DbValue(captureMs), DbValue(compactJson(meta))});
    });
    lib.db->recordSourceItem("macos_file", path, std::string("h"), 5, id);
  };
  stored("/w/Day/p1.jpg", "p1", kExifMs, "exif");
  stored("/w/Day/p2.jpg", "p2", kImportMs, "importTime");
  stored("/other/p3.jpg", "p3", kImportMs, "importTime");
  stored("/w2/p4.jpg", "p4", kImportMs, "importTime");

  // The current year comes from a function, so the result does not depend on the day the test
  // runs.
  DateEstimator estimator(*lib.db, writer, [] { return 2026; });
  EXPECT_EQ(estimator.run({}), 0);
  // The files lie in /w/Day, so a given folder includes its subfolders. /w2 merely starts with the
  // same characters and is not part of it.
  EXPECT_EQ(estimator.run({"/w"}), 1);
  ASSERT_EQ(writer.writes.size(), 1u);
  EXPECT_EQ(writer.writes[0].first, "p2");
  EXPECT_EQ(writer.writes[0].second["captureMs"], kExifMs + 1000);
  // A second run over the same folder has nothing more to write.
  EXPECT_EQ(estimator.run({"/w"}), 0);
}

}  // namespace
}  // namespace ombrel::folder_import
