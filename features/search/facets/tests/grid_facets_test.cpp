/*
 * Holds the facets to the filters they stand for: each count must equal the number of rows idsFor
 * returns when that one filter is applied to the same base. expectCountsMatchTheirFilters makes
 * this comparison over a seeded library, for several bases, with and without a home store. It
 * looks only at the options the facets list, so a separate test pins the lists, their order and
 * their labels. Small hand-made indexes cover empty, undated and hidden items, and the last test
 * checks labels without a database.
 */
#include "features/search/facets/grid_facets.h"

#include <gtest/gtest.h>

#include "features/search/filters/tests/seeded_library.h"
#include "testing/src/scoped_time_zone.h"

namespace ombrel {
namespace {

using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;
using testing::idsFor;
using testing::SeededLibrary;

// Each count the facets give is the number of rows its filter shows in the unfiltered grid.
void expectCountsMatchTheirFilters(TestIndex& index, const GridBase& base, const GridFacets& facets,
                                   const std::optional<std::string>& home) {
  // Each call sets at most one filter and leaves the rest at their defaults, so a mismatch points
  // to a single facet.
  auto rows = [&](const SearchFilters& filters) {
    return static_cast<int64_t>(idsFor(index, base, filters).size());
  };
  EXPECT_EQ(facets.total, rows({}));
  for (const auto& camera : facets.cameras)
    EXPECT_EQ(camera.count, rows({.camera = camera})) << camera.label();
  for (const auto& origin : facets.origins)
    EXPECT_EQ(origin.count, rows({.origin = origin})) << origin.label();
  for (auto kind : {SearchKind::photo, SearchKind::video, SearchKind::screenshot, SearchKind::livePhoto,
                    SearchKind::raw}) {
    auto found = facets.kinds.find(kind);
    // A kind without an entry is compared as 0, so a kind the facets wrongly leave out fails here
    // too.
    EXPECT_EQ(found == facets.kinds.end() ? 0 : found->second, rows({.kind = kind})) << searchKindName(kind);
    EXPECT_TRUE(found == facets.kinds.end() || found->second > 0) << "a kind without items has no entry";
  }
  EXPECT_EQ(facets.favorites, rows({.favoritesOnly = true}));
  EXPECT_EQ(facets.located, rows({.hasLocation = true}));
  // With no home store the facets list no stores, and this loop does nothing.
  for (const auto& [store, count] : facets.stores)
    EXPECT_EQ(count, rows({.keptIn = KeptInOption{store, store == home}})) << store;
}

TEST(GridFacets, EveryCountIsWhatItsFilterShows) {
  testing::ScopedTimeZone zone("UTC");
  SeededLibrary library;
  const GridBase bases[] = {GridBase{}, GridBase{"A", std::nullopt, std::nullopt},
                            GridBase{std::nullopt, 1000, 6001}};
  for (const auto& base : bases) {
    for (const auto& home : {std::optional<std::string>(), std::optional<std::string>("home")}) {
      // Three bases with and without a home store make six runs; the trace names the one that
      // failed.
      SCOPED_TRACE(::testing::PrintToString(base.collectionId) + " " + ::testing::PrintToString(home));
      const auto facets = gridFacets(*library.index, base, home);
      expectCountsMatchTheirFilters(library.index, base, facets, home);
    }
  }
}

TEST(GridFacets, ListsOptionsInOrderWithTheirLabels) {
  SeededLibrary library;
  const auto facets = gridFacets(*library.index, GridBase{}, std::string("home"));
  EXPECT_EQ(facets.total, 10);
  std::vector<std::string> cameras;
  for (const auto& camera : facets.cameras)
    cameras.push_back(camera.label() + " " + std::to_string(camera.count));
  // All three cameras tie at one item, so the make decides the order, and a digit sorts before
  // letters.
  EXPECT_EQ(cameras, (std::vector<std::string>{"5 X 1", "Apple iPhone 15 1", "Canon EOS R5 1"}));
  std::vector<std::string> origins;
  for (const auto& origin : facets.origins)
    origins.push_back(origin.label() + " " + std::to_string(origin.count) + (origin.isSelf ? " self" : ""));
  // Devices come by falling count, 7, 2 and 1, and add up to the total of 10. The other origins
  // follow in fixed order, so shared with 1 stands before link with 2.
  EXPECT_EQ(origins, (std::vector<std::string>{"Unnamed device 7", "Mac 2 self", "Unknown device 1",
                                               "Shared into the app 1", "Added by a friend through a link 2",
                                               "From WhatsApp chats 1"}));
  // Photo and video add up to the total of 10; the other three kinds count some of the same items
  // again.
  EXPECT_EQ(facets.kinds, (std::map<SearchKind, int64_t>{{SearchKind::photo, 9},
                                                         {SearchKind::video, 1},
                                                         {SearchKind::screenshot, 1},
                                                         {SearchKind::livePhoto, 2},
                                                         {SearchKind::raw, 1}}));
  EXPECT_EQ(facets.stores, (std::map<std::string, int64_t>{{"home", 9}, {"S2", 1}}));
  EXPECT_EQ(facets.firstMs, 500);
  EXPECT_EQ(facets.lastMs, 9000);
  EXPECT_TRUE(gridFacets(*library.index, GridBase{}, std::nullopt).stores.empty()) << "one store counts none";
}

TEST(GridFacets, EmptyAndUndatedBasesAndTheLibraryWideQueries) {
  TestIndex index;
  // Grouping no rows gives no groups, so fold adds nothing, not even a zero entry for the home
  // store.
  EXPECT_EQ(gridFacets(*index, GridBase{}, std::string("home")), GridFacets{});
  EXPECT_EQ(libraryCaptureSpan(*index), std::nullopt);
  EXPECT_TRUE(libraryCameraOptions(*index).empty());

  addFile(index, "undated", "capture_ms = NULL");
  addFile(index, "canon1", "capture_ms = 5, meta_json = '{\"cameraMake\":\"Canon\",\"cameraModel\":\"R5\"}'");
  addFile(index, "canon2", "capture_ms = 9, meta_json = '{\"cameraMake\":\"Canon\",\"cameraModel\":\"R5\"}'");
  addFile(index, "apple", "capture_ms = 7, meta_json = '{\"cameraMake\":\"Apple\"}'");
  // If the hidden item were read, the total would be 5, the first capture time 1, and Leica a
  // third camera.
  addFile(index, "hidden", "capture_ms = 1, hidden = 1, meta_json = '{\"cameraMake\":\"Leica\"}'");
  const auto facets = gridFacets(*index, GridBase{}, std::nullopt);
  EXPECT_EQ(facets.total, 4) << "an undated item counts";
  EXPECT_EQ(facets.firstMs, 5) << "but has no capture time";
  EXPECT_EQ(facets.lastMs, 9);
  EXPECT_EQ(libraryCaptureSpan(*index), (CaptureSpan{5, 9}));
  const auto cameras = libraryCameraOptions(*index);
  ASSERT_EQ(cameras.size(), 2u);
  // Canon leads with two items although Apple comes first by name: the count is compared before
  // the make.
  EXPECT_EQ(cameras[0], (CameraOption{"Canon", "R5"}));
  // The count needs a check of its own, as the expected option above gives none.
  EXPECT_EQ(cameras[0].count, 2);
  EXPECT_EQ(cameras[1].label(), "Apple");

  // The filter index evaluates the metadata of every grid row, so it refuses metadata that is not JSON
  // there: no grid statement meets it.
  EXPECT_ANY_THROW(index.exec("UPDATE files SET meta_json = 'not json' WHERE id = 'apple'"));
  // The refused update left the row as it was, so Apple is still listed.
  EXPECT_EQ(libraryCameraOptions(*index).size(), 2u);
  // The files remain but none has a capture time, which must give no span, just as an empty
  // library does.
  index.exec("UPDATE files SET capture_ms = NULL");
  EXPECT_EQ(libraryCaptureSpan(*index), std::nullopt);
}

TEST(GridFacets, Labels) {
  // The make is left out where the model already begins with it, whatever the case of the letters,
  // and an empty half leaves no stray space.
  const std::pair<CameraOption, const char*> cameras[] = {
      {{"Apple", "iPhone 15"}, "Apple iPhone 15"},
      {{"Canon", "Canon EOS R5"}, "Canon EOS R5"},
      {{"CANON", "canon eos"}, "canon eos"},
      {{"", "Pixel 8"}, "Pixel 8"},
      {{"Sony", ""}, "Sony"},
  };
  for (const auto& [camera, label] : cameras)
    EXPECT_EQ(camera.label(), label);
  EXPECT_EQ((OriginOption{.kind = OriginKind::device, .deviceId = "d", .deviceName = "Studio"}.label()),
            "Studio");
  // An empty name and a missing one read differently: the first is a device without a name, the
  // second one for which no name was found.
  EXPECT_EQ((OriginOption{.kind = OriginKind::device, .deviceId = "d", .deviceName = ""}.label()),
            "Unnamed device");
  EXPECT_EQ((OriginOption{.kind = OriginKind::device, .deviceId = "d"}.label()), "Unknown device");
  EXPECT_EQ((OriginOption{.kind = OriginKind::chat, .chatApp = "Telegram"}.label()), "From Telegram chats");
}

}  // namespace
}  // namespace ombrel
