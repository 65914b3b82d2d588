/*
 * Checks the viewer's context menu: which entries it offers for the item and scope shown, when it
 * opens, and what each choice does to the library and the pages. The fixture starts a controller
 * over fakes, opens the menu, reads it as one line of text and passes choices to the menu's model.
 * A choice belongs to the item the menu was opened on, so tests open it again once another item is
 * shown. The last test needs no viewer: it checks which places remain when the scope the user came
 * from is left out.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/ui/toast_state.h"
#include "features/calendar/days/day_scope.h"
#include "features/viewer/screen/info_sources.h"
#include "features/viewer/screen/tests/viewer_fakes.h"
#include "features/viewer/screen/viewer_controller.h"
#include "testing/src/spin_until.h"

namespace ombrel::viewer {
namespace {

using namespace testing;
using MenuA = PhotoMenuAction;

// Indexes count from 0, so start(1) shows "m2", the item most tests act on.
const std::vector<std::string> kMenuIds = {"m1", "m2", "m3", "m4"};

// The context menu of a viewer with no window: the controller over fakes of the library.
class ViewerMenuTest : public ::testing::Test {
 public:
  // Also called by a test itself to refill the entries between its cases.
  void SetUp() override {
    for (const auto& id : kMenuIds)
      entries->entries[id] = entryOf(id, 400, 300);
  }

  // Reads the members at the time of the call, so a fake set to null beforehand means the viewer
  // has no such service, even where the feature flag is on.
  ViewerServices menuServices() {
    ViewerServices out;
    out.fetcher = std::make_shared<FakeFetcher>();
    out.actions = actions;
    out.pending = pending;
    out.copies = copies;
    out.entriesFor = [this](const TimelineScope&) -> std::shared_ptr<ViewerEntries> { return entries; };
    out.infoSources = places;
    out.archive = archive;
    out.features = ViewerFeatures{.info = true, .menu = true, .archive = true};
    return out;
  }

  // A width of 800 is under 900, so Info asks for the sheet and not the panel.
  void start(int index, TimelineScope scope = TimelineScope::timeline()) {
    viewer = std::make_unique<ViewerController>();
    viewer->setWindowWidth(800);
    viewer->start(ViewerArgs{.onMoved = {}, .ids = kMenuIds, .index = index, .scope = std::move(scope)},
                  menuServices());
  }

  // The entries of the menu opened on the item shown, as "label[shortcut]", "--" between groups.
  std::string openMenu() {
    // The position matters only to the test that checks where the menu opens.
    viewer->showMenu({30, 40});
    std::string text;
    for (const auto& entry : viewer->menu()->menuEntries()) {
      std::string one = entry.type == PhotoMenuEntry::Type::divider ? "--" : entry.label;
      // An entry without a shortcut gets no brackets, and a divider is written as "--" whatever it
      // holds.
      if (entry.type != PhotoMenuEntry::Type::divider && !entry.shortcut.empty())
        one += "[" + entry.shortcut + "]";
      // The bar goes in front of all entries but the first, giving for example
      // "Copy[Ctrl+C]|--|Info[Ctrl+I]".
      text += (text.empty() ? "" : "|") + one;
    }
    return text;
  }

  // Needs a menu opened before it. `stars` counts for rating and `smaller` for copying; other
  // choices leave them at their defaults.
  void choose(MenuA action, int stars = 0, bool smaller = false) {
    viewer->menu()->choose(static_cast<int>(action), stars, smaller);
  }

  std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
  std::shared_ptr<FakePending> pending = std::make_shared<FakePending>();
  std::shared_ptr<FakeCopies> copies = std::make_shared<FakeCopies>();
  std::shared_ptr<FakeEntries> entries = std::make_shared<FakeEntries>();
  std::shared_ptr<FakeInfoSources> places = std::make_shared<FakeInfoSources>();
  std::shared_ptr<FakeArchive> archive = std::make_shared<FakeArchive>();
  std::unique_ptr<ViewerController> viewer;
};

TEST_F(ViewerMenuTest, EntriesOfTheItemShownInViewerMode) {
  struct Case {
    const char* name;
    TimelineScope scope;
    // Runs on the fixture after it is refilled and before the viewer starts, so it may change
    // entries as well as take services away.
    std::function<void(ViewerMenuTest&)> setUp;
    std::string want;
  };
  const auto plain = [](ViewerMenuTest&) {};
  const Case cases[] = {
      {"a photo", TimelineScope::timeline(), plain,
       "Copy[Ctrl+C]|Save a copy...[E]|Open in another app|--|Favorite[F]|Rate[0-5]|Add to album[A]|"
       "Rotate[Shift+R]|--|Info[Ctrl+I]|Show in...|--|Hide|Archive|Move to trash[Delete]"},
      {"a favourite video", TimelineScope::timeline(),
       [](ViewerMenuTest& t) {
         // The cases change m2 because that is the item start(1) shows. Being a video takes Rotate
         // out of the menu.
         t.entries->entries["m2"].isVideo = true;
         t.entries->entries["m2"].favorite = true;
       },
       "Copy[Ctrl+C]|Save a copy...[E]|Open in another app|--|Remove from favorites[F]|Rate[0-5]|"
       "Add to album[A]|--|Info[Ctrl+I]|Show in...|--|Hide|Archive|Move to trash[Delete]"},
      {"in the trash", TimelineScope(TimelineScopeKind::trash),
       [](ViewerMenuTest& t) { t.entries->entries["m2"].trashedMs = 1; },
       "Info[Ctrl+I]|--|Restore[R]|Delete permanently[Delete]"},
      {"waiting to upload", TimelineScope::timeline(),
       [](ViewerMenuTest& t) { t.entries->entries["m2"].pending = true; },
       "Copy[Ctrl+C]|--|Info[Ctrl+I]|--|Remove from upload queue[X]"},
      {"archived", TimelineScope(TimelineScopeKind::archived), plain,
       "Copy[Ctrl+C]|Save a copy...|Open in another app|--|Rotate[Shift+R]|Info[Ctrl+I]|Show in...|--|"
       "Unarchive|Move to trash[Delete]"},
      {"hidden", TimelineScope(TimelineScopeKind::hidden), plain,
       "Copy[Ctrl+C]|Save a copy...|Open in another app|--|Rotate[Shift+R]|Info[Ctrl+I]|Show in...|--|"
       "Unhide|Move to trash[Delete]"},
      {"without the archive, the hand-off and the places", TimelineScope::timeline(),
       [](ViewerMenuTest& t) {
         // Each missing service takes its own entries along: Hide and Archive, Copy, and Show in.
         t.archive = nullptr;
         t.copies = nullptr;
         t.places = nullptr;
       },
       "Save a copy...[E]|Open in another app|--|Favorite[F]|Rate[0-5]|Add to album[A]|Rotate[Shift+R]|--|"
       "Info[Ctrl+I]|--|Move to trash[Delete]"},
  };
  for (const auto& c : cases) {
    // Fresh entries and fakes for each case, then its own changes, then start(). In another order
    // the changes would be overwritten or would miss the viewer.
    SetUp();
    actions = std::make_shared<FakeActions>();
    copies = std::make_shared<FakeCopies>();
    places = std::make_shared<FakeInfoSources>();
    archive = std::make_shared<FakeArchive>();
    c.setUp(*this);
    start(1, c.scope);
    EXPECT_EQ(openMenu(), c.want) << c.name;
    EXPECT_TRUE(viewer->menu()->facts().inViewer) << c.name;
    // The menu holds the one item shown, not the whole list of the viewer.
    EXPECT_EQ(viewer->menu()->ids(), std::vector<std::string>{"m2"}) << c.name;
    entries->entries.clear();
  }
}

TEST_F(ViewerMenuTest, OpensWhereAskedOnlyWhenTheMenuIsOn) {
  start(0);
  QSignalSpy ready(viewer->menu(), &PhotoMenuModel::ready);
  viewer->showMenu({30, 40});
  ASSERT_EQ(ready.count(), 1);
  EXPECT_EQ(ready.at(0).at(0).toPointF(), QPointF(30, 40));

  // A secondary press and a release 18 or more away is no click; a release near it is.
  viewer->secondaryPressed({100, 100});
  // Exactly 18 down from the press, which already counts as a drag.
  viewer->secondaryReleased({100, 118});
  EXPECT_EQ(ready.count(), 1);
  viewer->secondaryPressed({100, 100});
  // Forgets the press, so the release on the very same spot opens nothing.
  viewer->secondaryCancelled();
  viewer->secondaryReleased({100, 100});
  EXPECT_EQ(ready.count(), 1);
  viewer->secondaryPressed({100, 100});
  // 4 across and 10 down is a distance of about 10.8, under 18. The menu opens at the release
  // point, not at the press.
  viewer->secondaryReleased({104, 110});
  ASSERT_EQ(ready.count(), 2);
  EXPECT_EQ(ready.at(1).at(0).toPointF(), QPointF(104, 110));

  auto services = menuServices();
  // The model still exists with the feature off, so it can be watched, but it never reports being
  // ready.
  services.features.menu = false;
  viewer = std::make_unique<ViewerController>();
  viewer->start(ViewerArgs{.onMoved = {}, .ids = kMenuIds, .index = 0, .scope = TimelineScope::timeline()},
                services);
  QSignalSpy none(viewer->menu(), &PhotoMenuModel::ready);
  viewer->showMenu({30, 40});
  EXPECT_EQ(none.count(), 0);
}

TEST_F(ViewerMenuTest, TheChoicesActOnTheItemShown) {
  start(1);
  // Opened once for the choices up to the archive, since none of them takes m2 off the screen.
  openMenu();
  choose(MenuA::favorite);
  choose(MenuA::rate, 4);
  choose(MenuA::addToAlbum);
  choose(MenuA::rotate);
  choose(MenuA::saveCopy);
  choose(MenuA::copy);
  choose(MenuA::copy, 0, true);
  // The entry is no favourite yet, so the choice turns it on, and Rotate asks for one turn. Copies
  // go to another service and are missing from this list.
  EXPECT_EQ(actions->calls, (std::vector<std::string>{"favorite m2 on", "rate m2 4", "album m2",
                                                      "rotate m2 1", "export m2"}));
  EXPECT_EQ(copies->calls, (std::vector<std::string>{"copy m2", "copy m2 smaller"}));

  // Info: the sheet on a window narrower than 900.
  QSignalSpy sheet(viewer.get(), &ViewerController::infoSheetRequested);
  choose(MenuA::info);
  EXPECT_EQ(sheet.count(), 1);

  // Archive leaves the viewer; its undo puts the item back where it was.
  choose(MenuA::archive);
  EXPECT_EQ(archive->calls, std::vector<std::string>{"archive m2"});
  // With m2 gone the next item, m3, takes its place on the screen.
  EXPECT_EQ(viewer->ids(), (QStringList{"m1", "m3", "m4"}));
  EXPECT_EQ(viewer->currentId(), "m3");
  archive->undo();
  EXPECT_EQ(viewer->currentId(), "m2");

  // The undo has brought m2 back, and hiding needs a menu opened on it.
  openMenu();
  choose(MenuA::hide);
  EXPECT_EQ(archive->calls.back(), "hide m2");
  EXPECT_EQ(viewer->currentId(), "m3");

  // Trash through the viewer's own flow, with its undo.
  openMenu();
  choose(MenuA::trash);
  EXPECT_EQ(actions->calls.back(), "trash m3");
  // m2 is missing as well, because the hide before this was not undone.
  EXPECT_EQ(viewer->ids(), (QStringList{"m1", "m4"}));
  actions->undo();
  EXPECT_EQ(viewer->ids(), (QStringList{"m1", "m3", "m4"}));
  EXPECT_EQ(viewer->currentId(), "m3");
}

TEST_F(ViewerMenuTest, TrashAndQueueChoicesRunTheViewersFlows) {
  // Trashed entries and the trash scope go together here, as Restore and Delete permanently are
  // offered there.
  for (auto& [id, entry] : entries->entries)
    entry.trashedMs = 1;
  start(2, TimelineScope(TimelineScopeKind::trash));
  QSignalSpy asked(viewer.get(), &ViewerController::confirmDeleteRequested);
  openMenu();
  choose(MenuA::deleteForever);
  // The question may come after choose() has returned, so the test waits for it.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return asked.count() == 1; }));
  EXPECT_EQ(asked.at(0).at(0).toString(), "m3");
  EXPECT_EQ(asked.at(0).at(1).toString(), "Delete permanently?");
  EXPECT_TRUE(asked.at(0).at(2).toString().startsWith("This removes them from the library on every device"));
  // Asking is all that has happened so far; nothing is deleted before an answer.
  EXPECT_TRUE(actions->calls.empty());
  // The delete was only asked about, so m3 is still shown and the same menu can restore it. The
  // viewer then moves on to m4.
  choose(MenuA::restore);
  EXPECT_EQ(actions->calls, std::vector<std::string>{"restore m3"});
  EXPECT_EQ(viewer->currentId(), "m4");

  for (auto& [id, entry] : entries->entries) {
    // Turns the same entries into waiting uploads for the second half, which starts a new viewer
    // in the timeline.
    entry.trashedMs.reset();
    entry.pending = true;
  }
  start(0);
  openMenu();
  // The queue answers that it removed nothing, as when the upload has already gone through.
  pending->removes = 0;
  choose(MenuA::removeFromQueue);
  // Nothing was removed: the item stays.
  EXPECT_EQ(viewer->count(), 4);
  openMenu();
  pending->removes = 1;
  choose(MenuA::removeFromQueue);
  // m1 twice: the first try left it on the screen, so the second menu opened on it again.
  EXPECT_EQ(pending->asked, (std::vector<std::string>{"m1", "m1"}));
  EXPECT_EQ(viewer->ids(), (QStringList{"m2", "m3", "m4"}));
}

TEST_F(ViewerMenuTest, AChoiceOnAFileThatLeftMeanwhileActsOnNothing) {
  start(1);
  openMenu();
  // Deleted on another device while the menu was open.
  entries->goneNow("m2", false);
  // The viewer was not told, so it still shows m2 until this choice makes it look. The page then
  // goes without a trash request.
  choose(MenuA::trash);
  EXPECT_TRUE(actions->calls.empty());
  EXPECT_FALSE(viewer->ids().contains("m2"));
  // The neighbour now shown is left alone.
  choose(MenuA::favorite);
  // The menu was opened on m2, so the choice must not pass over to m3, which has moved into its
  // place.
  choose(MenuA::archive);
  EXPECT_TRUE(archive->calls.empty());
  EXPECT_EQ(viewer->currentId(), "m3");
}

TEST_F(ViewerMenuTest, ShowInGoesToTheOnlyPlaceOrAsksAmongSeveral) {
  // Created before the viewer acts, so that the message of the choice can be read from it.
  ToastHostState toasts;
  const CivilDate day{2023, 11, 14};
  // Midnight UTC at the start of 14 November 2023, the day on which the fixture's capture time
  // falls.
  const OnItsDay thatDay{1'699'920'000'000, day};

  // Seen from the Photos timeline, the timeline itself is no other place.
  places->places = {InPhotos{}};
  start(1);
  openMenu();
  choose(MenuA::showIn);
  ASSERT_TRUE(toasts.current());
  EXPECT_EQ(toasts.current()->message, "Nowhere else shows this one.");
  EXPECT_TRUE(places->shown.empty());

  // Two places, but the timeline is where the viewer was opened from. One is left, so it opens at
  // once without a sheet.
  places->places = {InPhotos{}, thatDay};
  openMenu();
  choose(MenuA::showIn);
  ASSERT_EQ(places->shown.size(), 1u);
  EXPECT_EQ(places->shown[0].first, "m2");
  EXPECT_EQ(places->shown[0].second, PhotoPlace(thatDay));

  // From the favourites both are other places: the sheet lists them and opens the one chosen.
  start(1, TimelineScope(TimelineScopeKind::favorites));
  QSignalSpy sheet(viewer.get(), &ViewerController::showInSheetRequested);
  openMenu();
  choose(MenuA::showIn);
  ASSERT_EQ(sheet.count(), 1);
  const QVariantList rows = viewer->showInPlaces();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("title").toString(), "Photos");
  EXPECT_EQ(rows[0].toMap().value("subtitle").toString(), "Where it is in the timeline");
  EXPECT_EQ(rows[1].toMap().value("icon").toString(), "calendar_today");
  EXPECT_EQ(rows[1].toMap().value("subtitle").toString(), "Everything from that day");
  // Only rows 0 and 1 exist, so 7 must be ignored and the count stays at 1.
  viewer->chooseShowInPlace(7);
  EXPECT_EQ(places->shown.size(), 1u);
  // Row 0 is Photos, which counts as another place when seen from the favourites.
  viewer->chooseShowInPlace(0);
  ASSERT_EQ(places->shown.size(), 2u);
  EXPECT_EQ(places->shown[1].second, PhotoPlace(InPhotos{}));
}

TEST(ViewerPlaces, TheScopeTheUserCameFromIsLeftOut) {
  const CivilDate day{2024, 3, 5};
  // The time is 0 and does not fit the date, yet the case of that day expects a match, so the date
  // decides.
  const OnItsDay onDay{0, day};
  // Matched by its id: "al1" is left out when coming from that collection, while "al2" leaves the
  // list whole.
  const InAlbum album{"al1", "Summer", std::nullopt};
  // The expected lists keep this order, so leaving a place out must not rearrange the others.
  const std::vector<PhotoPlace> all = {InPhotos{}, onDay, album};
  struct Case {
    const char* name;
    TimelineScope from;
    std::vector<PhotoPlace> want;
  };
  const Case cases[] = {
      {"the timeline", TimelineScope::timeline(), {onDay, album}},
      {"favourites", TimelineScope(TimelineScopeKind::favorites), all},
      {"that day", calendarDayScope(day), {InPhotos{}, album}},
      {"another day", calendarDayScope({2024, 3, 6}), all},
      {"the album", TimelineScope::collection("al1"), {InPhotos{}, onDay}},
      {"another album", TimelineScope::collection("al2"), all},
  };
  for (const auto& c : cases)
    EXPECT_EQ(placesSeenFrom(all, c.from), c.want) << c.name;
}

}  // namespace
}  // namespace ombrel::viewer
