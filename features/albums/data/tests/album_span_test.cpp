/*
 * Checks the date texts of a span and the way an album without photos of its own borrows from its
 * sub-albums. The first test feeds spanTexts pairs of midday times made by at. The second builds a
 * small tree of 'top' with 'a' and 'b' inside, and uses it for the span, the display cover and the
 * total count, with and without the tree.
 */
#include "features/albums/data/album_span.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/album_cover.h"

namespace ombrel {
namespace {

using sync::db::CollectionRow;
using Texts = std::vector<std::string>;

// Midday UTC of a civil date.
int64_t at(int year, int month, int day) {
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0; timegm reads the fields as UTC, whatever the
  // device's zone.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  return int64_t(timegm(&parts)) * 1000;
}

TEST(SpanTexts, GoFromTheMostDetailedToTheShortest) {
  struct Case {
    int64_t first, last;
    Texts texts;
  };
  // The 1969 case is a negative time, -43,200,000 ms, and must round down to day -1 rather than to
  // 1 Jan 1970.
  const Case cases[] = {
      {at(2024, 3, 5), at(2024, 3, 5), {"5 Mar 2024", "Mar 2024"}},
      {at(2024, 2, 28), at(2024, 3, 3), {"28 Feb to 3 Mar 2024", "Feb to Mar 2024", "2024"}},
      {at(2023, 12, 30), at(2024, 1, 2), {"30 Dec 2023 to 2 Jan 2024", "2023 to 2024"}},
      {at(2024, 1, 1), at(2024, 1, 31), {"Jan 2024"}},
      {at(2024, 1, 1), at(2024, 1, 15), {"1 to 15 Jan 2024", "Jan 2024"}},  // 14 days: short
      {at(2024, 1, 1), at(2024, 1, 16), {"Jan 2024"}},                      // 15 days: not
      {at(2023, 12, 20), at(2024, 1, 10), {"2023 to 2024"}},
      {at(1969, 12, 31), at(1969, 12, 31), {"31 Dec 1969", "Dec 1969"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spanTexts(c.first, c.last), c.texts) << c.texts.front();
}

TEST(AlbumSpan, AnAlbumWithPhotosIgnoresItsSubAlbums) {
  auto row = [](const std::string& id, std::optional<std::string> parent) {
    CollectionRow::Fields fields;
    fields.id = id;
    fields.kind = "album";
    fields.createdHlc = "h";
    fields.parentId = std::move(parent);
    return CollectionRow(fields);
  };
  const sync::CollectionTree tree({row("top", std::nullopt), row("a", "top"), row("b", "top")});
  std::map<std::string, CollectionStats> stats = {{"a", {1, 0, at(2024, 5, 1), at(2024, 5, 1)}},
                                                  {"b", {1, 0, at(2024, 5, 3), at(2024, 5, 9)}}};
  // 'top' has no stats yet, so the span runs from the 1 May of 'a' to the 9 May of 'b'.
  EXPECT_EQ(albumSpan("top", stats, &tree), (AlbumSpan{{"1 to 9 May 2024", "May 2024"}}));
  EXPECT_EQ(albumSpan("top", stats, nullptr), std::nullopt);
  // Once 'top' has dates of its own, the sub-albums no longer count.
  stats["top"] = {1, 0, at(2020, 1, 1), at(2020, 1, 1)};
  EXPECT_EQ(albumSpan("top", stats, &tree), (AlbumSpan{{"1 Jan 2020", "Jan 2020"}}));
  EXPECT_EQ(albumSpan("unknown", stats, &tree), std::nullopt);

  // The cover falls back breadth first: the empty first sub-album gives way to the second.
  std::map<std::string, AlbumSummary> summaries = {{"a", {0, std::nullopt}}, {"b", {2, "photoB"}}};
  EXPECT_EQ(albumDisplayCover("top", {}, summaries, &tree), "photoB");
  // A chosen cover is used even for 'a', whose summary has no photo.
  EXPECT_EQ(albumDisplayCover("top", {{"a", "chosenA"}}, summaries, &tree), "chosenA");
  EXPECT_EQ(albumDisplayCover("top", {}, summaries, nullptr), std::nullopt);
  // 0 from 'a' plus 2 from 'b', as 'top' has no summary. Without a tree an album counts alone, and
  // without summaries the total is 0.
  EXPECT_EQ(albumTotalCount("top", &summaries, &tree), 2);
  EXPECT_EQ(albumTotalCount("b", &summaries, nullptr), 2);
  EXPECT_EQ(albumTotalCount("top", nullptr, &tree), 0);
}

}  // namespace
}  // namespace ombrel
