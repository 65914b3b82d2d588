/*
 * Pins down how a filter set behaves as a value, as JSON and as SQL. The same struct is counted,
 * copied, compared, keyed, written out and read back, then turned into WHERE fragments whose
 * placeholders must line up with the appended values. Capture ranges are also tested on their own,
 * because their bounds mix instants with local wall time. Tests that expect wall-time numbers set
 * a time zone first, since those numbers would otherwise follow the machine's zone. SQL is
 * compared as literal text, so a reworded or reordered fragment fails here.
 */
#include "features/search/filters/search_filters.h"

#include <gtest/gtest.h>

#include "features/search/filters/capture_range.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

using sync::db::DbValue;

TEST(SearchFilters, CountsTermsAndCopies) {
  SearchFilters filters{.text = "  sea\t  gull  sea "};
  EXPECT_FALSE(filters.isEmpty()) << "text alone is not empty";
  // activeCount leaves the text out, so a set can be non-empty and still count 0.
  EXPECT_EQ(filters.activeCount(), 0);
  // Runs of spaces and tabs split as one separator, and a repeated word is kept in its place.
  EXPECT_EQ(filters.terms(), (std::vector<std::string>{"sea", "gull", "sea"}));
  EXPECT_TRUE(SearchFilters{.text = " \t\n"}.isEmpty());

  auto all = SearchFilters{.startMs = 1,
                           .camera = CameraOption{"Apple", "iPhone", 4},
                           .kind = SearchKind::raw,
                           .favoritesOnly = true,
                           .hasLocation = true,
                           .withoutLocation = true,
                           .minRating = 2,
                           .origin = OriginOption{.kind = OriginKind::shared},
                           .keptIn = KeptInOption{"s", false}};
  // Nine fields are set above yet the count is 8, so it is not simply the number of fields that
  // are set.
  EXPECT_EQ(all.activeCount(), 8);
  EXPECT_EQ(SearchFilters{.endMs = 5}.activeCount(), 1);

  // The patch tells a field left out from one given as an empty optional: kind goes from raw to
  // none, while camera, not named here, is kept.
  auto copy = all.copyWith({.text = "x", .kind = std::optional<SearchKind>(), .minRating = 5});
  EXPECT_EQ(copy.text, "x");
  EXPECT_EQ(copy.kind, std::nullopt) << "an explicit none clears";
  EXPECT_EQ(copy.minRating, 5);
  EXPECT_EQ(copy.camera, all.camera) << "a field left out stays";
  EXPECT_EQ(copy.copyWith({}), copy);

  // Options compare without their counts and names.
  EXPECT_EQ((CameraOption{"A", "B", 1}), (CameraOption{"A", "B", 9}));
  // Only the name, the flag and the count differ here (Mac, true, 3 against none, false, 0), and
  // none of them takes part in equality.
  EXPECT_EQ((OriginOption{OriginKind::device, "d", std::nullopt, "Mac", true, 3}),
            (OriginOption{OriginKind::device, "d", std::nullopt, std::nullopt, false, 0}));
  // Unlike the flag of an origin, the flag of KeptInOption is part of its identity: the same store
  // with true and with false are two different filters.
  EXPECT_NE((SearchFilters{.keptIn = KeptInOption{"s", true}}),
            (SearchFilters{.keptIn = KeptInOption{"s", false}}));
}

TEST(SearchFilters, KeysTellApartWhatEqualityTellsApart) {
  const SearchFilters base{.favoritesOnly = true};
  const std::vector<SearchFilters> different = {
      base,
      base.copyWith({.withoutLocation = true}),
      base.copyWith({.origin = OriginOption{.kind = OriginKind::chat, .chatApp = "WhatsApp"}}),
      base.copyWith({.origin = OriginOption{.kind = OriginKind::chat, .chatApp = "Telegram"}}),
      base.copyWith({.keptIn = KeptInOption{"s", true}}),
      base.copyWith({.keptIn = KeptInOption{"s", false}}),
  };
  // Compares all 36 ordered pairs: the diagonal needs equal keys, and any other pair needs
  // different ones, so a field missing from key() shows up as a collision.
  for (size_t i = 0; i < different.size(); ++i)
    for (size_t j = 0; j < different.size(); ++j)
      EXPECT_EQ(different[i].key() == different[j].key(), i == j) << i << " " << j;
  // The key must ignore the count just as equality does, or two equal sets would get different
  // keys.
  EXPECT_EQ((SearchFilters{.camera = CameraOption{"A", "B", 1}}.key()),
            (SearchFilters{.camera = CameraOption{"A", "B", 7}}.key()));
}

TEST(SearchFilters, JsonWritesNineKeysAndReadsBackTheSavedOnes) {
  const SearchFilters filters{.text = "sea ",
                              .startMs = 100,
                              .endMs = 200,
                              .camera = CameraOption{"Canon", "EOS", 12},
                              .kind = SearchKind::livePhoto,
                              .favoritesOnly = true,
                              .hasLocation = true,
                              .withoutLocation = true,
                              .minRating = 3,
                              .origin = OriginOption{.kind = OriginKind::link},
                              .keptIn = KeptInOption{"s", true}};
  // withoutLocation, origin and keptIn are set but not written. Comparing the text also fixes the
  // key order, and the trailing space of "sea " survives.
  EXPECT_EQ(compactJson(filters.toJson()),
            R"({"text":"sea ","startMs":100,"endMs":200,"cameraMake":"Canon","cameraModel":"EOS",)"
            R"("kind":"livePhoto","favoritesOnly":true,"hasLocation":true,"minRating":3})");
  // Unset fields are written as null or false rather than left out, so the nine keys are present
  // even for an empty set.
  EXPECT_EQ(compactJson(SearchFilters{}.toJson()),
            R"({"text":"","startMs":null,"endMs":null,"cameraMake":null,"cameraModel":null,"kind":null,)"
            R"("favoritesOnly":false,"hasLocation":false,"minRating":null})");
  auto back = SearchFilters::fromJson(filters.toJson());
  // The three unwritten fields come back at their defaults, so the expected value is the original
  // with exactly those reset.
  EXPECT_EQ(back, filters.copyWith({.withoutLocation = false,
                                    .origin = std::optional<OriginOption>(),
                                    .keptIn = std::optional<KeptInOption>()}));
  // Needs its own check because equality ignores the count: the 12 is not saved and reads back as
  // 0.
  EXPECT_EQ(back.camera->count, 0);
  for (auto kind :
       {SearchKind::photo, SearchKind::video, SearchKind::screenshot, SearchKind::livePhoto, SearchKind::raw})
    EXPECT_EQ(SearchFilters::fromJson(SearchFilters{.kind = kind}.toJson()).kind, kind);
}

TEST(SearchFilters, JsonFromElsewhereReadsEachWrongValueAsItsDefault) {
  struct Case {
    const char* json;
    SearchFilters expected;
  };
  // Fractions are cut toward zero, so -2.7 gives -2. A camera needs both make and model as text,
  // though an empty make is accepted. Time bounds are limited to 8.64e15 ms either way, the limit
  // itself included, so 9e15 is dropped; minRating only has to fit a signed 64-bit integer, so
  // INT64_MIN is kept. A bad field falls back alone, and JSON that is not an object gives an empty
  // set.
  const Case cases[] = {
      {R"({"startMs": 1.5e12, "endMs": 1500000000000.9})",
       {.startMs = 1'500'000'000'000, .endMs = 1'500'000'000'000}},
      {R"({"startMs": -2.7})", {.startMs = -2}},
      {R"({"kind": "selfie"})", {}},
      {R"({"kind": "Video"})", {}},
      {R"({"kind": 1})", {}},
      {R"({"startMs": "1000", "minRating": "3", "text": 5, "favoritesOnly": 1, "hasLocation": "true"})", {}},
      {R"({"cameraMake": "Apple"})", {}},
      {R"({"cameraMake": "Apple", "cameraModel": 15})", {}},
      {R"({"cameraMake": "", "cameraModel": "X"})", {.camera = CameraOption{"", "X", 0}}},
      {R"({"withoutLocation": true, "origin": "chat", "keptIn": "s", "other": [1]})", {}},
      // Numbers no 64-bit integer holds, and bounds beyond the instants a clock can show.
      {R"({"startMs": 1e300, "endMs": 9e15, "minRating": 1e20})", {}},
      {R"({"startMs": 18446744073709551615, "endMs": -9223372036854775808, "minRating": 9223372036854775808})",
       {}},
      {R"({"startMs": 8640000000000000, "endMs": -8640000000000000, "minRating": -9223372036854775808})",
       {.startMs = 8'640'000'000'000'000, .endMs = -8'640'000'000'000'000, .minRating = INT64_MIN}},
      {R"({"favoritesOnly": true, "hasLocation": false, "text": "x"})", {.text = "x", .favoritesOnly = true}},
      {R"([1, 2])", {}},
      {R"("text")", {}},
      {R"(null)", {}},
  };
  for (const auto& c : cases) {
    auto json = parseJson(c.json);
    // Stops before the dereference below if the case text does not parse, so a typo in a case is
    // not mistaken for a default.
    ASSERT_TRUE(json) << c.json;
    EXPECT_EQ(SearchFilters::fromJson(*json), c.expected) << c.json;
  }
}

TEST(SearchFilters, AppendsOneFragmentPerFilterInOrderWithItsValues) {
  // In UTC the wall time equals the instant, so the start stays 1000 and the fallback offset is 0
  // in the values below.
  testing::ScopedTimeZone zone("UTC");
  const SearchFilters filters{.startMs = 1000,
                              .camera = CameraOption{"Apple", "iPhone"},
                              .kind = SearchKind::video,
                              .favoritesOnly = true,
                              .minRating = 4,
                              .origin = OriginOption{.kind = OriginKind::device, .deviceId = "devA"},
                              .keptIn = KeptInOption{"home", true}};
  // Starting with text and a value already present shows that appendWhere adds to both and
  // replaces neither.
  std::string sql = "X";
  std::vector<DbValue> values{DbValue("first")};
  filters.appendWhere(sql, values);
  // The start yields two conditions. The first compares the bare column with a bound widened by
  // the largest stored offset, by 14 hours at most: with 120 minutes it is max(-50399000,
  // min(1000, 1000 - 7200000)) = -7199000. The second adds the row's own offset and decides
  // exactly. Kind and favorite are written as literals and bind nothing.
  EXPECT_EQ(
      sql,
      "X AND f.capture_ms >= max(?, min(?, ? - ifnull((SELECT max(tz_offset_min) FROM files WHERE "
      "tz_offset_min IS NOT NULL) * 60000, ?))) AND f.capture_ms + ifnull(f.tz_offset_min * 60000, ?) >= ? "
      "AND CAST(COALESCE(json_extract(f.meta_json, "
      "'$.cameraMake'), '') AS TEXT) = ? AND CAST(COALESCE(json_extract(f.meta_json, '$.cameraModel'), "
      "'') AS TEXT) = ? AND f.kind = 'video' AND f.favorite = 1 AND json_extract(f.meta_json, "
      "'$.rating') >= ? AND substr(f.created_hlc, 21) = ? AND NOT EXISTS (SELECT 1 FROM file_stores s "
      "WHERE s.file_id = f.id AND s.store_id = ? AND s.present = 0)");
  // The values follow the order of the question marks: "first", six for the start, then make,
  // model, rating, device and store, 12 in all. 50'400'000 ms is 14 hours.
  EXPECT_EQ(values,
            (std::vector<DbValue>{DbValue("first"), DbValue(int64_t{1000 - 50'400'000}),
                                  DbValue(int64_t{1000}), DbValue(int64_t{1000}), DbValue(int64_t{0}),
                                  DbValue(int64_t{0}), DbValue(int64_t{1000}), DbValue("Apple"),
                                  DbValue("iPhone"), DbValue(int64_t{4}), DbValue("devA"), DbValue("home")}));
  std::string none;
  values.clear();
  // The text adds no SQL here, so a set holding only text leaves the statement and its values as
  // they were.
  SearchFilters{.text = "only text"}.appendWhere(none, values);
  EXPECT_EQ(none, "");
  EXPECT_TRUE(values.empty());
}

TEST(CaptureRange, BoundsMakeIndexedAndWallConditions) {
  // Berlin is one hour ahead of UTC in January and two in summer, which gives the hour and 2 *
  // hour offsets expected below.
  testing::ScopedTimeZone zone("Europe/Berlin");
  // 2024-01-10T00:00+01:00 and 2024-01-11T00:00+01:00.
  const int64_t start = 1'704'841'200'000;
  const int64_t end = start + 86'400'000;
  const int64_t hour = 3'600'000;
  std::vector<DbValue> values;
  EXPECT_EQ(
      captureRangeWhere(start, end, values),
      "f.capture_ms >= max(?, min(?, ? - ifnull((SELECT max(tz_offset_min) FROM files WHERE tz_offset_min "
      "IS NOT NULL) * 60000, ?))) AND f.capture_ms < min(?, max(?, ? - ifnull((SELECT min(tz_offset_min) "
      "FROM files WHERE tz_offset_min IS NOT NULL) * 60000, ?))) AND f.capture_ms + "
      "ifnull(f.tz_offset_min * 60000, ?) BETWEEN ? AND ?");
  // The range is half-open but BETWEEN includes both ends, so the last wall value is end + hour -
  // 1. One wall condition with one fallback offset is enough because both bounds have the same
  // zone difference.
  EXPECT_EQ(values, (std::vector<DbValue>{DbValue(start - 50'400'000), DbValue(start), DbValue(start + hour),
                                          DbValue(hour), DbValue(end + 50'400'000), DbValue(end),
                                          DbValue(end + hour), DbValue(hour), DbValue(hour),
                                          DbValue(start + hour), DbValue(end + hour - 1)}));
  values.clear();
  // Across a change of summer time each bound keeps its own zone difference: 2024-03-31 in Berlin.
  const int64_t spring = 1'711'839'600'000;
  // This local day has only 23 hours. Its bounds have different offsets, so BETWEEN with a single
  // fallback cannot serve and two comparisons are expected.
  EXPECT_TRUE(captureRangeWhere(spring, spring + 23 * hour, values)
                  .ends_with(" AND f.capture_ms + ifnull(f.tz_offset_min * 60000, ?) >= ? AND f.capture_ms + "
                             "ifnull(f.tz_offset_min * 60000, ?) < ?"));
  // Eight values belong to the widened bounds, so the wall conditions start at index 8. The
  // assertion also guards the indexing that follows.
  ASSERT_EQ(values.size(), 12u);
  EXPECT_EQ(values[8], DbValue(hour));
  EXPECT_EQ(values[9], DbValue(spring + hour));
  EXPECT_EQ(values[10], DbValue(2 * hour));
  // The end is 23 real hours after the start plus an offset of 2, so the wall day still runs 24
  // hours, from spring + 1 h to spring + 25 h.
  EXPECT_EQ(values[11], DbValue(spring + 25 * hour));
  values.clear();
  // An upper bound mirrors the lower one: min and max trade places, and the smallest stored offset
  // is used because it gives the latest instant.
  EXPECT_EQ(
      captureRangeWhere(std::nullopt, end, values),
      "f.capture_ms < min(?, max(?, ? - ifnull((SELECT min(tz_offset_min) FROM files WHERE tz_offset_min "
      "IS NOT NULL) * 60000, ?))) AND f.capture_ms + ifnull(f.tz_offset_min * 60000, ?) < ?");
  EXPECT_EQ(values, (std::vector<DbValue>{DbValue(end + 50'400'000), DbValue(end), DbValue(end + hour),
                                          DbValue(hour), DbValue(hour), DbValue(end + hour)}));
  values.clear();
  // With no bounds the result is a condition that is true for any row, so it can still stand in a
  // WHERE clause.
  EXPECT_EQ(captureRangeWhere(std::nullopt, std::nullopt, values), "1");
  EXPECT_TRUE(values.empty());

  // Bounds no clock can show are left out rather than fail the grid's query.
  EXPECT_THROW(toLocalWallMs(9'000'000'000'000'000), std::range_error);
  // The limit is inclusive on both sides: one millisecond past it throws, while the limit itself
  // converts.
  EXPECT_THROW(toLocalWallMs(-kMaxInstantMs - 1), std::range_error);
  EXPECT_NO_THROW(toLocalWallMs(kMaxInstantMs));
  EXPECT_NO_THROW(toLocalWallMs(-kMaxInstantMs));
  EXPECT_EQ(captureRangeWhere(9'000'000'000'000'000, std::nullopt, values), "1");
  std::string sql;
  // With both bounds dropped nothing is appended, not even the "1" that captureRangeWhere answers.
  SearchFilters{.startMs = 9'000'000'000'000'000, .endMs = INT64_MIN}.appendWhere(sql, values);
  EXPECT_EQ(sql, "");
  EXPECT_TRUE(values.empty());
  // Only the bad start is dropped; the six values are those of a range with just an end.
  SearchFilters{.startMs = INT64_MAX, .endMs = end}.appendWhere(sql, values);
  EXPECT_EQ(values.size(), 6u) << "the representable end stays";
}

}  // namespace
}  // namespace ombrel
