// What a store's page lists as living in the store and moving to or from it: the everything row and
// the collections kept elsewhere, the kept-here rows with their size lines, the hand-kept row, the
// button and the hint; and the moving lines with their bar.

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"
#include "features/stores/screens/store_contents.h"

namespace ombrel::stores::contents_test {
namespace {

using storage::StoreRole;

// A fixed time for the moving views, so that the times in an overview lie before it by a known
// amount and no test depends on the real clock.
constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kDay = 86'400'000;

// Kind, colour and record stay at their defaults. The store object is set because an entry without
// one counts as closed and loses its choose button.
StoreEntry entryOf(const std::string& id, const std::string& name, StoreRole role, bool home = false) {
  StoreEntry entry;
  entry.id = id;
  entry.name = name;
  entry.role = role;
  entry.home = home;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  return entry;
}

// Tests pick entries by position: index 1 is "m", a store in the library role that is not the
// home, and index 2 is "p", which holds only photos placed in it.
LibraryStores threeStores() {
  LibraryStores stores;
  stores.libraryId = stores.homeId = "h";
  stores.entries = {entryOf("h", "Family bucket", StoreRole::library, true),
                    entryOf("m", "Mirror", StoreRole::library), entryOf("p", "NAS", StoreRole::photos)};
  return stores;
}

// Each collection has an id, a kind, a label and an optional path above it. There are no rules and
// no counts yet, so by itself this input places nothing in a particular store.
StoreContentsInput withCollections() {
  StoreContentsInput input;
  input.placeables = {{"a1", "album", "Summer", std::nullopt},
                      {"f1", "source", "Camera", std::string("Phone")},
                      {"d1", "file_folder", "scans", std::string("Papers")}};
  return input;
}

TEST(StoreContents, AnEverythingStoreWithoutRulesHoldsEverythingAndOffersNoButton) {
  const auto stores = threeStores();
  const auto view = storeContentsView(stores.entries[1], stores, withCollections());
  ASSERT_TRUE(view.everything);
  EXPECT_EQ(view.everything->title, "Everything in the library");
  EXPECT_EQ(view.everything->subtitle, "Thumbnails, the history and every photo and file");
  EXPECT_TRUE(view.elsewhere.empty());
  EXPECT_FALSE(view.nothingHere);
  EXPECT_FALSE(view.chooseButton);
  EXPECT_FALSE(view.singlesHint);
}

TEST(StoreContents, APhotosStoreWithNothingOfItsOwnOffersTheChoice) {
  const auto stores = threeStores();
  const auto view = storeContentsView(stores.entries[2], stores, withCollections());
  EXPECT_FALSE(view.everything);
  EXPECT_TRUE(view.nothingHere);
  EXPECT_TRUE(view.chooseButton);
  EXPECT_FALSE(view.singlesHint);
  // A copy, so the shared list keeps its entry unchanged. Leaving and closed are tried one at a
  // time, and either alone takes the button away.
  auto leaving = stores.entries[2];
  leaving.leaving = true;
  EXPECT_FALSE(storeContentsView(leaving, stores, withCollections()).chooseButton);
  auto closed = stores.entries[2];
  closed.store.reset();
  EXPECT_FALSE(storeContentsView(closed, stores, withCollections()).chooseButton);
}

TEST(StoreContents, RulesSortIntoKeptHereAndElsewhere) {
  auto stores = threeStores();
  auto input = withCollections();
  // "gone" left the list; "d1" names only it, so it is no rule at all.
  input.rules.collections = {{"a1", {"p", "gone"}}, {"f1", {"p"}}, {"d1", {"gone"}}, {"x", {"p"}}};
  // Each pair is the total and then the part already here, as photos, videos, files and bytes. For
  // "a1" both are equal, which reads "all here"; for "f1" nothing has arrived, which reads "on the
  // way".
  input.collections = {{"a1", {{10, 2, 0, 5'000'000}, {10, 2, 0, 5'000'000}}},
                       {"f1", {{3, 0, 0, 3'000'000}, {0, 0, 0, 0}}}};
  // 2 photos, no videos and 1 file: a kind with a count of zero is left out of the line.
  input.hand = {2, 0, 1, 7'000'000};

  const auto nas = storeContentsView(stores.entries[2], stores, input);
  EXPECT_FALSE(nas.nothingHere);
  // Three rules with effect name "p", but "x" is not among the placeables and so gets no row.
  ASSERT_EQ(nas.keptHere.size(), 2u);
  // Ordered by "<path> / <label>" in lower case: " / summer" before "phone / camera".
  EXPECT_EQ(nas.keptHere[0],
            (ContentsRow{"a1", "Summer", "photo_album", "10 photos and 2 videos, 5.0 MB, all here"}));
  EXPECT_EQ(nas.keptHere[1], (ContentsRow{"f1", "Phone / Camera", "folder", "3 photos, 3.0 MB, on the way"}));
  ASSERT_TRUE(nas.byHand);
  EXPECT_EQ(nas.byHand->subtitle, "2 photos and 1 file, 7.0 MB");
  EXPECT_TRUE(nas.chooseButton);
  EXPECT_EQ(nas.singlesHint, true);

  const auto mirror = storeContentsView(stores.entries[1], stores, input);
  EXPECT_EQ(mirror.everything->subtitle, "Except what is kept only in other stores:");
  ASSERT_EQ(mirror.elsewhere.size(), 2u);
  // The rule of "a1" still names "gone" beside "p". A store id that is no longer in the list is
  // shown as "a removed store" instead of being dropped from the text.
  EXPECT_EQ(mirror.elsewhere[0].subtitle, "Kept in NAS and a removed store");
  EXPECT_EQ(mirror.elsewhere[1].subtitle, "Kept in NAS");
  EXPECT_TRUE(mirror.keptHere.empty());
}

TEST(StoreContents, SizeLines) {
  // No counts at all reads "Empty". That differs from counts that are all zero, further down,
  // where nothing is missing and the line ends in "all here".
  EXPECT_EQ(contentsSizeLine(nullptr), "Empty");
  const CollectionInStore part{{4, 0, 0, 4'000'000}, {1, 0, 0, 1'000'000}};
  // 1 MB of 4 MB has arrived, so the line gives the full size first and then the part that is
  // here.
  EXPECT_EQ(contentsSizeLine(&part), "4 photos, 4.0 MB, 1.0 MB here so far");
  const CollectionInStore emptyOne{{0, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_EQ(contentsSizeLine(&emptyOne), "Nothing, 0 MB, all here");
}

TEST(StoreMoving, NothingForThisStoreShowsNothing) {
  const auto stores = threeStores();
  MoveOverview overview;
  // The work is for "m" while the view is asked for "p". Even with a move running, the result must
  // equal a default view, with no lines and no bar.
  overview.incoming["m"] = {3, 3'000};
  overview.running = true;
  EXPECT_EQ(storeMovingView(stores.entries[2], overview, kNow), StoreMovingView{});
}

TEST(StoreMoving, RestingCopiesAloneGiveTheRestingLineAndItsNote) {
  const auto stores = threeStores();
  MoveOverview overview;
  // 4 files of 2 GB whose two times both lie before kNow, so they are worded as going with the
  // next move. No move is running, hence no bar.
  overview.leaving["p"] = {4, 2'000'000'000, kNow - kDay, kNow - 1};
  const auto view = storeMovingView(stores.entries[2], overview, kNow);
  ASSERT_TRUE(view.shown);
  ASSERT_EQ(view.lines.size(), 2u);
  EXPECT_EQ(view.lines[0].text, "2.0 GB leaves NAS with the next move");
  EXPECT_EQ(view.lines[1], (MovingLine{kRestingNote, true}));
  EXPECT_FALSE(view.barShown);
}

TEST(StoreMoving, ARunningMoveDrawsItsBar) {
  const auto stores = threeStores();
  MoveOverview overview;
  overview.incoming["p"] = {1'200, 600'000'000};
  overview.outgoing["p"] = {3, 1'000};
  overview.running = true;
  auto view = storeMovingView(stores.entries[2], overview, kNow);
  ASSERT_EQ(view.lines.size(), 2u);
  EXPECT_EQ(view.lines[0].text, "To copy here: 1,200, 600 MB");
  EXPECT_EQ(view.lines[1].text, "To leave: 3, once their copies elsewhere are checked");
  EXPECT_TRUE(view.barShown);
  // The bar is shown as soon as the move runs, but its share stays unset until there is progress
  // to measure.
  EXPECT_FALSE(view.share);  // no progress yet
  // The share is counted in bytes: 100 of 400 gives 0.25, whereas 2 of 10 files would give 0.2.
  overview.progress = storage::MoveProgress{10, 400, 2, 100};
  view = storeMovingView(stores.entries[2], overview, kNow);
  ASSERT_TRUE(view.share);
  EXPECT_DOUBLE_EQ(*view.share, 0.25);
}

TEST(StoreCheckSection, TextsOfTheSection) {
  // An empty list falls back to the text for a store not checked yet; otherwise the sentences are
  // joined with one space.
  EXPECT_EQ(checkSectionText({}), kNotCheckedYet);
  EXPECT_EQ(checkSectionText({"a.", "b."}), "a. b.");
  // A total of zero means that the originals are still being chosen, so no count is shown.
  // Otherwise the total decides between "original" and "originals".
  EXPECT_EQ(checkProgressLine(0, 0), "Choosing what to read back");
  EXPECT_EQ(checkProgressLine(1, 1), "Reading back 1 of 1 original");
  EXPECT_EQ(checkProgressLine(2, 4), "Reading back 2 of 4 originals");
  EXPECT_EQ(checkFooter(), "Reads up to 4 originals, 64 MB at most, and never deletes anything.");
}

}  // namespace
}  // namespace ombrel::stores::contents_test
