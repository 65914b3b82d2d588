/*
 * Checks the photo menu's rules without any window: photoMenuFacts sums up the chosen photos,
 * photoMenuEntries turns those facts and the offers into entries, and gridBurstFrames finds the
 * burst that a choice covers. The entries are written out as one line of text, so a case compares
 * content, order, dividers and shortcuts together. The tables go through the scopes and selections
 * where the result changes.
 */
#include "features/timeline/bars/photo_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "features/timeline/bursts/burst_runs.h"
#include "features/timeline/commands/tests/fake_grid_host.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// Entries as "label[shortcut]", the count line as "#text", dividers as "--".
std::string written(const std::vector<PhotoMenuEntry>& entries) {
  std::string text;
  for (const auto& e : entries) {
    // The separator goes before each entry but the first, so none is left hanging at the end.
    if (!text.empty()) text += " | ";
    switch (e.type) {
      case PhotoMenuEntry::Type::divider:
        text += "--";
        break;
      case PhotoMenuEntry::Type::count:
        text += "#" + e.label;
        break;
      default:
        // A destructive entry ends in "!", as in "Delete permanently[Delete]!", and an entry
        // without a shortcut gets no brackets.
        text += e.label + (e.shortcut.empty() ? "" : "[" + e.shortcut + "]") + (e.destructive ? "!" : "");
    }
  }
  return text;
}

// Turns on the offers that a menu leaves out by default. A default PhotoMenuOffers still gives
// Copy, Favorite and the other basic entries, so the cases below show what the offers add.
PhotoMenuOffers everyMenuOwner() {
  PhotoMenuOffers o;
  o.info = o.share = o.shareLink = o.showInFiles = o.keepIn = o.setCover = o.edit = o.enhance = o.looks =
      o.showIn = o.hide = o.archive = true;
  return o;
}

TEST(PhotoMenuEntries, PerScopeAndSelection) {
  struct Case {
    const char* name;
    TimelineScope scope;
    std::vector<std::string> ids;
    bool inSelection;
    PhotoMenuOffers offers;
    std::string expected;
  };
  const auto trash = TimelineScope(TimelineScopeKind::trash);
  // Offers can add an entry only where the photos and scope allow it. With all of them on, the
  // trash still shows no Share, and e2, a waiting file, gets neither Edit nor Move to trash. Open
  // is for one photo, so it goes once there are several. Mixing e2 with an uploaded photo keeps
  // the usual entries and adds the upload queue one at the end.
  const Case cases[] = {
      {"trash, one",
       trash,
       {"e0"},
       false,
       everyMenuOwner(),
       "Open[Enter] | Info[Ctrl+I] | -- | Restore[R] | Delete permanently[Delete]!"},
      {"trash, several",
       trash,
       {"e0", "e1"},
       true,
       everyMenuOwner(),
       "#2 selected | Restore[R] | Delete permanently[Delete]!"},
      {"photos, one, as built today",
       TimelineScope::timeline(),
       {"e0"},
       false,
       PhotoMenuOffers{},
       "Open[Enter] | Copy[Ctrl+C] | Save a copy...[E] | Open in another app | -- | Favorite[F] | Rate[0-5] "
       "| "
       "Add to album[A] | Rotate[Shift+R] | -- | Move to trash[Delete]"},
      {"photos, one, every owner",
       TimelineScope::timeline(),
       {"e0"},
       false,
       everyMenuOwner(),
       "Open[Enter] | Copy[Ctrl+C] | Save a copy...[E] | Share... | Share link... | Open in another app | -- "
       "| "
       "Favorite[F] | Rate[0-5] | Add to album[A] | Edit | Rotate[Shift+R] | Enhance[Shift+E] | -- | "
       "Info[Ctrl+I] | "
       "Show in... | -- | Hide | Archive | Move to trash[Delete]"},
      {"a selection with a waiting file",
       TimelineScope::timeline(),
       {"e2", "e4"},
       true,
       PhotoMenuOffers{},
       "#2 selected | Copy[Ctrl+C] | Save a copy...[E] | -- | Remove from favorites[F] | Rate[0-5] | "
       "Add to album[A] | Rotate[Shift+R] | -- | Move to trash[Delete] | Remove from upload queue[X]"},
      {"only waiting files",
       TimelineScope::timeline(),
       {"e2"},
       false,
       everyMenuOwner(),
       "Open[Enter] | Copy[Ctrl+C] | Share... | -- | Info[Ctrl+I] | -- | Remove from upload queue[X]"},
      {"a stack's frames",
       TimelineScope::timeline(),
       {"e0", "e1", "e3", "e5"},
       false,
       PhotoMenuOffers{},
       "#4 photos | Copy[Ctrl+C] | Save a copy...[E] | -- | Favorite[F] | Rate[0-5] | Add to album[A] | "
       "Rotate[Shift+R] | -- | Move to trash[Delete]"},
      {"archive",
       TimelineScope(TimelineScopeKind::archived),
       {"e0"},
       false,
       everyMenuOwner(),
       "Open[Enter] | Copy[Ctrl+C] | Save a copy... | Share... | Open in another app | -- | Edit | "
       "Info[Ctrl+I] | "
       "Show in... | -- | Unarchive | Move to trash[Delete]"},
  };
  // Kept in a variable for the whole loop because the facts are worked out from a plain pointer
  // into it.
  const auto snapshot = tenCells();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The inSelection flag picks the words of the count line: two selected ids give "#2 selected",
    // while the four frames of a stack, which are not a selection, give "#4 photos".
    const auto facts = photoMenuFacts(c.ids, c.scope, snapshot.get(), c.inSelection);
    EXPECT_EQ(written(photoMenuEntries(facts, c.offers)), c.expected);
  }
}

TEST(PhotoMenuEntries, PillsCoverAndRating) {
  const auto snapshot = tenCells();
  // An album scope with a single photo, which is what lets the cover entry appear.
  auto facts = photoMenuFacts({"e0"}, TimelineScope::collection("al"), snapshot.get(), false);
  // The facts are changed by hand from here on, so the entries are tested for values that the ten
  // cells need not contain.
  facts.rating = 3;
  auto entries = photoMenuEntries(facts, everyMenuOwner());
  const auto copy = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.label == "Copy"; });
  ASSERT_NE(copy, entries.end());
  EXPECT_TRUE(copy->smaller);
  // The pill for the original depends on an edit: it is off here and comes on below, once
  // anyEdited is set.
  EXPECT_FALSE(copy->original);
  const auto rate = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.label == "Rate"; });
  ASSERT_NE(rate, entries.end());
  EXPECT_EQ(rate->rating, 3);
  EXPECT_NE(written(entries).find("Set as album cover"), std::string::npos);

  facts.isAlbumCover = true;
  facts.anyEdited = true;
  // Builds a new list, so the copy and rate iterators from above must not be used after this line.
  entries = photoMenuEntries(facts, everyMenuOwner());
  EXPECT_EQ(written(entries).find("Set as album cover"), std::string::npos);
  EXPECT_TRUE(
      std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.label == "Copy"; })->original);

  // The first number is the star pointed at and the second the present rating. Pointing at the
  // star that is already set clears it; otherwise the label counts the stars, with the singular
  // for one.
  EXPECT_EQ(starLabel(3, 3), "Clear the rating");
  EXPECT_EQ(starLabel(1, 3), "1 star");
  EXPECT_EQ(starLabel(4, 0), "4 stars");
}

}  // namespace

namespace grid_burst_test {

// The ten cells with two runs: e0..e1 shown as e1, e6..e8 shown as e7.
bursts::BurstRuns twoRuns() {
  // Runs lie one after another in a flat list, three numbers each: 0, 2, 1 is cells 0 and 1 shown
  // as 1, then 6, 9, 7 is cells 6 to 8 shown as 7.
  return {tenCells(), std::make_shared<const std::vector<int32_t>>(std::vector<int32_t>{0, 2, 1, 6, 9, 7}),
          nullptr};
}

TEST(GridBurstFrames, OnlyForARunOfThePlainTimeline) {
  using Ids = std::vector<std::string>;
  SearchFilters favourites;
  favourites.favoritesOnly = true;
  const Ids run{"e8", "e7", "e6"};
  struct Case {
    const char* name;
    TimelineScope scope;
    bool computed;
    Ids ids;
    std::optional<Ids> frames;
  };
  // One id stands for its whole run, while several ids must be exactly the frames of one run, in
  // any order. Comparing the number of ids is not enough: e6, e7, e5 and e6, e7, e7 both have
  // three like the run, but one has a stranger and the other a repeat. An unknown id such as x
  // gives no frames rather than an error.
  const Case cases[] = {
      {"one frame", TimelineScope::timeline(), true, {"e7"}, run},
      {"the run's last frame", TimelineScope::timeline(), true, {"e8"}, run},
      {"the whole run in any order", TimelineScope::timeline(), true, {"e6", "e8", "e7"}, run},
      {"another run", TimelineScope::timeline(), true, {"e1", "e0"}, Ids{"e1", "e0"}},
      {"part of the run", TimelineScope::timeline(), true, {"e6", "e7"}, std::nullopt},
      {"as many ids but one outside", TimelineScope::timeline(), true, {"e6", "e7", "e5"}, std::nullopt},
      {"as many ids but one twice", TimelineScope::timeline(), true, {"e6", "e7", "e7"}, std::nullopt},
      {"a first id outside every run", TimelineScope::timeline(), true, {"e5", "e6", "e7"}, std::nullopt},
      {"a photo of no run", TimelineScope::timeline(), true, {"e3"}, std::nullopt},
      {"an id the runs do not know", TimelineScope::timeline(), true, {"x"}, std::nullopt},
      {"runs not computed", TimelineScope::timeline(), false, {"e7"}, std::nullopt},
      {"an album", TimelineScope::collection("al"), true, {"e7"}, std::nullopt},
      {"the timeline filtered",
       TimelineScope::timeline().withFilters(favourites),
       true,
       {"e7"},
       std::nullopt},
      {"favourites", TimelineScope(TimelineScopeKind::favorites), true, {"e7"}, std::nullopt},
      {"trash", TimelineScope(TimelineScopeKind::trash), true, {"e7"}, std::nullopt},
  };
  const auto runs = twoRuns();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for runs that were not computed, and the answer is then no frames.
    EXPECT_EQ(gridBurstFrames(c.scope, c.computed ? &runs : nullptr, c.ids), c.frames);
  }
  // Runs that were computed but came out empty take another path than the null pointer and must
  // end in the same answer.
  const bursts::BurstRuns none = bursts::BurstRuns::none(tenCells());
  EXPECT_EQ(gridBurstFrames(TimelineScope::timeline(), &none, {"e7"}), std::nullopt);
}

}  // namespace grid_burst_test
}  // namespace ombrel
