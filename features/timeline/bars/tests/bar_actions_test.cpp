/*
 * Pins down what a selection bar offers and what an empty timeline says, by calling the pure
 * functions behind them and comparing visible texts. Selected ids and a snapshot first become
 * facts through selectionFacts, and selectionBarActions turns those facts, the scope and the
 * offers into four lists: main and more, plus bottomMain and bottomMore for the bottom bar. The
 * tests share the tenCells fixture, in which e2 is still waiting to upload and e4 is a favourite,
 * so picking cells picks the case. The last tests cover the title, the width at which labels fit,
 * and the empty-state wording.
 */
#include <gtest/gtest.h>

#include "features/timeline/bars/selection_actions.h"
#include "features/timeline/bars/timeline_empty.h"
#include "features/timeline/commands/tests/fake_grid_host.h"

namespace ombrel {
namespace {

using namespace testing_timeline;

// Flattens a list into one string, so a single comparison checks wording, order and enabled state
// together. An enabled Share followed by a disabled Copy reads "Share|Copy(off)"; an empty list
// gives an empty string, which is how the trash case expects no bottom overflow.
std::string labels(const std::vector<BarAction>& list) {
  std::string text;
  for (const auto& a : list)
    text += (text.empty() ? "" : "|") + a.label + (a.enabled ? "" : "(off)");
  return text;
}

// The opposite of BarOffers{}: the twelve flags set here are on, so an action missing from a case
// that uses this is missing because of the scope or the selection and not for want of an offer.
BarOffers everyOwner() {
  BarOffers o;
  o.share = o.archive = o.hide = o.compare = o.merge = o.shareLink = o.enhance = o.pasteLook = o.keepIn =
      o.albumCover = o.copiedLook = o.severalStores = true;
  return o;
}

// Turns cell numbers into the fixture's ids: {2, 4} becomes "e2", "e4".
std::vector<std::string> ids(std::initializer_list<int> cells) {
  std::vector<std::string> list;
  for (int cell : cells)
    list.push_back("e" + std::to_string(cell));
  return list;
}

// Compares the wide and the bottom layout of the same selection. With two photos in the timeline,
// favouriting sits in main but moves to the front of bottomMore, and Select all is left out of the
// bottom lists. No bottomMain here holds more than three actions: confirming a guessed date takes
// a place, so Share moves to the overflow.
TEST(SelectionBarActions, ListsPerScopeKind) {
  struct Case {
    const char* name;
    TimelineScope scope;
    std::vector<std::string> selected;
    BarOffers offers;
    std::string main, more, bottomMain, bottomMore;
  };
  // selectionFacts gets a bare pointer, so the snapshot is held here for as long as the cases run.
  const auto snapshot = tenCells();
  const Case cases[] = {
      {"trash", TimelineScope(TimelineScopeKind::trash), ids({0, 1}), everyOwner(),
       "Restore|Delete permanently", "Select all", "Restore|Delete permanently", ""},
      {"archive", TimelineScope(TimelineScopeKind::archived), ids({0}), everyOwner(),
       "Unarchive|Share|Move to trash", "Select all|Copy", "Unarchive|Share|Move to trash", "Copy"},
      {"hidden", TimelineScope(TimelineScopeKind::hidden), ids({0}), everyOwner(),
       "Unhide|Share|Move to trash", "Select all|Copy", "Unhide|Share|Move to trash", "Copy"},
      {"archive before its owner", TimelineScope(TimelineScopeKind::archived), ids({0}), BarOffers{},
       "Move to trash", "Select all|Copy", "Move to trash", "Copy"},
      {"photos, every owner", TimelineScope::timeline(), ids({0, 1}), everyOwner(),
       "Add to favorites|Add to album|Share|Move to trash",
       "Select all|Compare and keep the best|Merge into one photo|Copy|Share link...|Export|Set date|"
       "Edit tags, rating, caption|Rotate|Enhance|Paste adjustments|Keep in...|Archive|Hide",
       "Add to album|Share|Move to trash",
       "Add to favorites|Compare and keep the best|Merge into one photo|Copy|Share link...|Export|Set date|"
       "Edit tags, rating, caption|Rotate|Enhance|Paste adjustments|Keep in...|Archive|Hide"},
      {"photos as built today", TimelineScope::timeline(), ids({0, 1}), BarOffers{},
       "Add to favorites|Add to album|Move to trash",
       "Select all|Copy|Export|Set date|Edit tags, rating, caption|Rotate", "Add to album|Move to trash",
       "Add to favorites|Copy|Export|Set date|Edit tags, rating, caption|Rotate"},
      {"waiting file and a favourite", TimelineScope::timeline(), ids({2, 4}), BarOffers{},
       "Remove from upload queue|Remove from favorites|Add to album|Move to trash",
       "Select all|Copy|Export|Set date|Edit tags, rating, caption|Rotate", "Add to album|Move to trash",
       "Remove from upload queue|Remove from favorites|Copy|Export|Set date|Edit tags, rating, "
       "caption|Rotate"},
      {"guessed dates", TimelineScope::review(ReviewFilter::guessedDate), ids({0}), everyOwner(),
       "Confirm date|Add to favorites|Add to album|Share|Move to trash",
       "Select all|Copy|Share link...|Export|Set date|Edit tags, rating, caption|Rotate|Enhance|"
       "Paste adjustments|Keep in...|Archive|Hide",
       "Confirm date|Add to album|Move to trash",
       "Add to favorites|Share|Copy|Share link...|Export|Set date|Edit tags, rating, caption|Rotate|Enhance|"
       "Paste adjustments|Keep in...|Archive|Hide"},
      {"album, one photo", TimelineScope::collection("al"), ids({0}), BarOffers{},
       "Add to favorites|Add to album|Move to trash",
       "Select all|Copy|Export|Set date|Edit tags, rating, caption|Rotate|Move to album|Remove from album",
       "Add to album|Move to trash",
       "Add to favorites|Copy|Export|Set date|Edit tags, rating, caption|Rotate|Move to album|Remove from "
       "album"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bar =
        selectionBarActions(c.scope, selectionFacts(c.selected, snapshot.get()), true, c.offers, true);
    EXPECT_EQ(labels(bar.main), c.main);
    EXPECT_EQ(labels(bar.more), c.more);
    EXPECT_EQ(labels(bar.bottomMain), c.bottomMain);
    EXPECT_EQ(labels(bar.bottomMore), c.bottomMore);
  }
}

// An album cover needs exactly one file, and that file must be uploaded. The offer itself is on
// throughout, so only the selection changes the answer.
TEST(SelectionBarActions, AlbumCoverOnlyForOneUploadedFile) {
  const auto snapshot = tenCells();
  const auto album = TimelineScope::collection("al");
  auto coverOffered = [&](std::vector<std::string> selected) {
    const auto bar =
        selectionBarActions(album, selectionFacts(selected, snapshot.get()), true, everyOwner(), true);
    return labels(bar.more).find("Use as album cover") != std::string::npos;
  };
  EXPECT_TRUE(coverOffered(ids({0})));
  EXPECT_FALSE(coverOffered(ids({0, 1})));
  // One file is selected, but e2 is still waiting to upload: a count of one is not enough.
  EXPECT_FALSE(coverOffered(ids({2})));
}

// The last argument switches the keyboard hints. The indexes rely on the trash order from the
// table above: main[0] is Restore and main[1] is Delete permanently, so a reordering there breaks
// this test too.
TEST(SelectionBarActions, HintsOnTheDesktopAndNoneElsewhere) {
  const auto snapshot = tenCells();
  const auto facts = selectionFacts(ids({0}), snapshot.get());
  const auto desktop = selectionBarActions(TimelineScope(TimelineScopeKind::trash), facts, true, {}, true);
  EXPECT_EQ(desktop.clearTooltip, "Clear selection (Esc)");
  EXPECT_EQ(desktop.main[1].hint, "Delete");
  EXPECT_EQ(desktop.main[0].hint, "R");
  EXPECT_EQ(desktop.selectAll.hint, "Ctrl+A");
  const auto touch = selectionBarActions(TimelineScope(TimelineScopeKind::trash), facts, true, {}, false);
  EXPECT_EQ(touch.clearTooltip, "Clear selection");
  EXPECT_EQ(touch.main[1].hint, "");
}

// With nothing selected the actions stay in place, greyed out, so the bar does not change shape
// when the first photo is picked.
TEST(SelectionBarActions, NothingSelectedShowsEveryActionDisabled) {
  const auto snapshot = tenCells();
  const auto bar = selectionBarActions(TimelineScope::timeline(), selectionFacts({}, snapshot.get()), true,
                                       everyOwner(), true);
  EXPECT_EQ(labels(bar.main), "Add to favorites(off)|Add to album(off)|Share(off)|Move to trash(off)");
  EXPECT_TRUE(bar.more.front().enabled);
  for (const auto* list : {&bar.more, &bar.bottomMore}) {
    // The first entry of more is Select all, which has to stay usable and was checked above, so
    // that list is read from index 1. The bottom overflow has no Select all and is read from 0.
    for (size_t i = list == &bar.more ? 1 : 0; i < list->size(); ++i) {
      EXPECT_FALSE((*list)[i].enabled) << (*list)[i].label;
      EXPECT_FALSE((*list)[i].smaller) << (*list)[i].label;
    }
  }
}

TEST(SelectionFactsTest, ReadAgainstTheSnapshot) {
  const auto snapshot = tenCells();
  auto facts = selectionFacts(ids({2, 4}), snapshot.get());
  // Of e2 and e4 only e4 is uploaded; e2 shows up in pendingCount instead. It also does not spoil
  // allFavourite, which holds because e4 is a favourite.
  EXPECT_EQ(facts.uploaded, ids({4}));
  EXPECT_EQ(facts.pendingCount, 1u);
  EXPECT_TRUE(facts.allFavourite);
  EXPECT_FALSE(facts.allSelected);

  facts = selectionFacts(snapshot->ids(), snapshot.get());
  EXPECT_TRUE(facts.allSelected);
  const auto bar = selectionBarActions(TimelineScope::timeline(), facts, false, {}, true);
  EXPECT_EQ(bar.selectAll.label, "All selected");
  EXPECT_FALSE(bar.selectAll.enabled);

  // An empty scope never reads as all selected.
  auto empty = TimelineSnapshot::fromEntries(listOf({}), IsoDayTexts());
  EXPECT_FALSE(selectionFacts({}, empty.get()).allSelected);

  // While the snapshot loads, every id is an uploaded photo and nothing is a favourite.
  facts = selectionFacts(ids({2, 4}), nullptr);
  EXPECT_EQ(facts.uploaded, ids({2, 4}));
  EXPECT_EQ(facts.pendingCount, 0u);
  EXPECT_FALSE(facts.allFavourite);
  EXPECT_TRUE(facts.hasPhoto);
  EXPECT_EQ(facts.photoCount, 2);
}

// Of the forty entries v0 and v1 are videos and the other 38 are photos, each one second older
// than the one before.
TEST(SelectionFactsTest, VideosAndTheCountCap) {
  std::vector<TimelineEntry> entries;
  for (int i = 0; i < 40; ++i) {
    auto e = entry("v" + std::to_string(i), utcMs(2024, 3, 6, 10) - i * 1000);
    e.isVideo = i < 2;
    entries.push_back(e);
  }
  auto snapshot = TimelineSnapshot::fromEntries(listOf(entries), IsoDayTexts());
  auto videos = selectionFacts({"v0", "v1"}, snapshot.get());
  EXPECT_FALSE(videos.hasPhoto);
  EXPECT_EQ(videos.photoCount, 0);
  const auto bar = selectionBarActions(TimelineScope::timeline(), videos, false, everyOwner(), true);
  // Rotating and comparing need a photo, so two videos get neither, even with all those offers on.
  EXPECT_EQ(labels(bar.more).find("Rotate"), std::string::npos);
  EXPECT_EQ(labels(bar.more).find("Compare"), std::string::npos);
  EXPECT_FALSE(bar.more[1].smaller);

  // Counting stops at 31 although 38 photos are selected. That is enough to know that a limit of
  // thirty is exceeded without reading a huge selection to its end.
  EXPECT_EQ(selectionFacts(snapshot->ids(), snapshot.get()).photoCount, 31);
}

TEST(SelectionBarTexts, TitleAndLayout) {
  // The width does not matter while nothing is selected; with a selection, 400 is the first width
  // that gets the word after the number.
  EXPECT_EQ(selectionTitle(0, 1000), "Select photos");
  EXPECT_EQ(selectionTitle(3, 400), "3 selected");
  EXPECT_EQ(selectionTitle(3, 399), "3");
  // Four main actions: labelled from (4 x 112 + 240) x the text scale.
  EXPECT_TRUE(selectionBarLabelled(4, 688, 1));
  EXPECT_FALSE(selectionBarLabelled(4, 687, 1));
  // At a text scale of 2 the same four actions need 2 x 688 = 1376, so 1000 is too narrow.
  EXPECT_FALSE(selectionBarLabelled(4, 1000, 2));
}

TEST(TimelineEmptyTexts, PerScopeKind) {
  using K = TimelineScopeKind;
  struct Case {
    K kind;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {K::timeline, "No photos yet",
       "Drop photos or a folder on this window, or watch a folder to keep it backed up."},
      {K::favorites, "No favorites", "Tap the heart on a photo to keep it here."},
      {K::collection, "This album is empty", "Select photos in the timeline and add them to the album."},
      {K::trash, "", ""},
      {K::review, "", ""},
      {K::dateRange, "Nothing on this day", "No photos or videos were taken in this period."},
      {K::archived, "Archive is empty", "Archived photos leave the timeline but stay in albums and search."},
      {K::hidden, "Nothing hidden", "Hidden photos show up only here."},
      {K::files, "Nothing left here", "These photos were moved to the trash, archived or hidden."},
      {K::tag, "No photos with this tag",
       "The tag came off them, or they were moved to the trash, archived or hidden."},
  };
  // The two flags are derived from the kind in the test itself: trash and review are blank and
  // carry no texts, and the timeline alone counts as having no photos yet.
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.kind));
    const auto shown = emptyStateFor(c.kind);
    EXPECT_EQ(shown.title, c.title);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.blank, c.kind == K::trash || c.kind == K::review);
    EXPECT_EQ(shown.noPhotosYet, c.kind == K::timeline);
  }
}

// Until the library has arrived, an empty timeline may just be unread, so it must not claim that
// there are no photos. Title and watched-folder offer therefore wait for setArrived(true).
TEST(TimelineEmptyTexts, PhotosWaitForTheLibrary) {
  TimelineEmptyText texts;
  texts.setArrived(false);
  EXPECT_TRUE(texts.arriving());
  EXPECT_EQ(texts.title(), QString());
  EXPECT_FALSE(texts.offersWatchedFolders());
  texts.setArrived(true);
  EXPECT_EQ(texts.title(), QStringLiteral("No photos yet"));
  EXPECT_TRUE(texts.offersWatchedFolders());
  texts.setScopeKind(QStringLiteral("favorites"));
  EXPECT_EQ(texts.title(), QStringLiteral("No favorites"));
  EXPECT_FALSE(texts.offersWatchedFolders());
  // Waiting concerns the timeline kind: the same setArrived(false) leaves the favourites scope
  // with nothing arriving.
  texts.setArrived(false);
  EXPECT_FALSE(texts.arriving());
  texts.setScopeKind(QStringLiteral("trash"));
  EXPECT_TRUE(texts.blank());
}

}  // namespace
}  // namespace ombrel
