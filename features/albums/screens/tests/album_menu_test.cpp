// The album menu as popup and sheet, what each entry does over a real index, link sharing without and
// with a link host, and the deletion dialog.
#include "features/albums/screens/tests/album_screens_rig.h"

#include "core/log/log.h"
#include "features/albums/screens/album_actions.h"
#include "features/albums/screens/album_menu.h"

namespace ombrel {
namespace {

using ::ombrel::testing::AlbumLibrary;
using ::ombrel::testing::clickItem;
using ::ombrel::testing::findShownItem;
using ::ombrel::testing::spinUntil;

// Stands in for link sharing: host decides whether a link can be made, and shown records the
// targets instead of opening a dialog. An empty host means that there is nowhere to put a link.
class FakeLinkSharing : public LinkSharing {
 public:
  std::optional<std::string> host;
  std::vector<ShareTarget> shown;
  QCoro::Task<std::optional<std::string>> linkHost() override { co_return host; }
  QCoro::Task<> showShareLinkDialog(QObject*, ShareTarget target) override {
    shown.push_back(std::move(target));
    co_return;
  }
};

// Swaps the shared screen services for recording ones during each test and puts the old ones back
// afterwards, so a test may change them freely.
class AlbumMenuTest : public ::ombrel::testing::AlbumScreensTest {
 protected:
  AlbumMenuTest() {
    Log::setConsole(false);
    // The copy must be taken before the first assignment below, or the destructor would restore
    // the fakes.
    saved_ = albumScreenServices();
    // The lambda holds this fixture's pointer, so it must not stay in the shared services longer
    // than the fixture. The destructor's body replaces it while the members are still alive.
    albumScreenServices().push = [this](const std::string& location) { pushed.push_back(location); };
    albumScreenServices().links = links;
    albumScreenServices().homeStoreName = [] { return std::optional<std::string>("Nextcloud at home"); };
  }
  ~AlbumMenuTest() override {
    albumScreenServices() = saved_;
    Log::setConsole(true);
  }
  // The comma expression settles the UI only after the item has appeared and then yields true; a
  // timeout gives false without settling.
  bool shows(const QString& name) {
    return spinUntil([&] { return findShownItem(window_, name) != nullptr; }) && (ui_.settle(20), true);
  }
  // Waits for the item to go. The tests reopen dialogs with the same item names, and without this
  // wait a lookup could find the one that is closing.
  bool closed(const QString& name) {
    return spinUntil([&] { return findShownItem(window_, name) == nullptr; });
  }

  AlbumLibrary library;
  // Shared with the services, so a test that sets host or reads shown works on the very object the
  // menu uses.
  std::shared_ptr<FakeLinkSharing> links = std::make_shared<FakeLinkSharing>();
  std::vector<std::string> pushed;

 private:
  AlbumScreenServices saved_;
};

TEST_F(AlbumMenuTest, APopupOnWideWindowsRenamesAndSelects) {
  const auto trip = library.albums.create("Trip");
  ASSERT_TRUE(load(800, 600));
  int selected = 0;
  auto menu =
      showAlbumMenu(host(), library.container, library.row(trip), QPointF(120, 80), [&] { ++selected; });
  ASSERT_TRUE(shows("albumMenu-rename"));
  EXPECT_FALSE(findShownItem(window_, "albumMenu-keepIn")) << "one store";
  EXPECT_TRUE(findShownItem(window_, "albumMenu-select"));
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-menu-popup");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(clickItem(ui_, window_, "albumMenu-select"));
  auto result = finish(menu);
  ASSERT_TRUE(result);
  // The result tells whether the album was deleted, so choosing Select gives false although its
  // action ran.
  EXPECT_FALSE(*result);
  EXPECT_EQ(selected, 1);
  ASSERT_TRUE(closed("albumMenu-rename"));

  // Rename: the same name or blanks write nothing; a new one is written.
  const size_t ops = library.opCount();
  // Return accepts the unchanged "Trip" and closes the dialog. With blanks Return is refused, so
  // Escape has to end it; both ways the task finishes and the count of operations stays the same.
  for (const QString& typed : {QString("Trip"), QString("   ")}) {
    auto renaming = runAlbumChoice(host(), library.container, library.row(trip), AlbumMenuChoice::rename);
    ASSERT_TRUE(shows("albumNameField"));
    EXPECT_EQ(findShownItem(window_, "albumNameField")->property("text").toString(), "Trip");
    findShownItem(window_, "albumNameField")->setProperty("text", typed);
    ui_.settle();
    QTest::keyClick(window_, Qt::Key_Return);
    if (typed.trimmed().isEmpty()) QTest::keyClick(window_, Qt::Key_Escape);
    ASSERT_TRUE(finish(renaming));
    ASSERT_TRUE(closed("albumNameField"));
  }
  // Counting operations catches a write of the same name, which reading the name back would not
  // show.
  EXPECT_EQ(library.opCount(), ops);
  auto renaming = runAlbumChoice(host(), library.container, library.row(trip), AlbumMenuChoice::rename);
  ASSERT_TRUE(shows("albumNameField"));
  findShownItem(window_, "albumNameField")->setProperty("text", QString("Trip to Rome"));
  ui_.settle();
  QTest::keyClick(window_, Qt::Key_Return);
  ASSERT_TRUE(finish(renaming));
  EXPECT_EQ(library.nameOf(trip), "Trip to Rome");

  // New album inside: made under it, not opened.
  ASSERT_TRUE(closed("albumNameField"));
  auto making = runAlbumChoice(host(), library.container, library.row(trip), AlbumMenuChoice::newInside);
  ASSERT_TRUE(shows("albumNameField"));
  findShownItem(window_, "albumNameField")->setProperty("text", QString("Day one"));
  ui_.settle();
  QTest::keyClick(window_, Qt::Key_Return);
  ASSERT_TRUE(finish(making));
  // Two albums are the renamed trip and the one just made; the empty list of pushed locations
  // shows that no screen was opened.
  EXPECT_EQ(library.albumCount(), 2u);
  EXPECT_TRUE(pushed.empty());
}

// Opens the menu with neither a point nor a select action, which also leaves the select entry out.
// The services are changed before the menu opens, as the keep-in entry depends on them.
TEST_F(AlbumMenuTest, ASheetOnNarrowWindowsHeadedByTheTitleWithKeepInForSeveralStores) {
  const auto trip = library.albums.create("A very long album title that takes two lines on a narrow window");
  std::vector<std::string> kept;
  albumScreenServices().severalStores = [] { return true; };
  // A coroutine lambda's captures live in the lambda object, not in the coroutine. Here the
  // services hold that object until the fixture ends, and kept outlives the call because finish
  // waits for the menu.
  albumScreenServices().keepIn = [&](QObject*, std::string id, std::string) -> QCoro::Task<> {
    kept.push_back(id);
    co_return;
  };
  ASSERT_TRUE(load(420, 700));
  auto menu = showAlbumMenu(host(), library.container, library.row(trip));
  ASSERT_TRUE(shows("albumMenu-rename"));
  EXPECT_TRUE(findShownItem(window_, "albumMenu-keepIn"));
  EXPECT_FALSE(findShownItem(window_, "albumMenu-select")) << "no select action given";
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-menu-sheet");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(clickItem(ui_, window_, "albumMenu-keepIn"));
  auto result = finish(menu);
  ASSERT_TRUE(result);
  EXPECT_EQ(kept, std::vector<std::string>{trip});
}

TEST_F(AlbumMenuTest, SharingWithoutALinkHostExplainsAndLeadsToStorage) {
  const auto trip = library.albums.create("Trip");
  ASSERT_TRUE(load(800, 600));
  auto sharing = runAlbumChoice(host(), library.container, library.row(trip), AlbumMenuChoice::shareLink);
  ASSERT_TRUE(shows("confirmButton"));
  EXPECT_EQ(findShownItem(window_, "confirmButton")->property("text").toString(), "Open Storage");
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-share-no-host");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Return accepts the dialog, and the recorded push shows where it leads; with no link host the
  // share dialog must not be reached.
  QTest::keyClick(window_, Qt::Key_Return);
  ASSERT_TRUE(finish(sharing));
  EXPECT_EQ(pushed, std::vector<std::string>{"/settings/storage"});
  EXPECT_TRUE(links->shown.empty());

  // The same fixture now has a host, so the second run goes straight to the share dialog and
  // finishes without any input.
  links->host = "bucket";
  auto shared = runAlbumChoice(host(), library.container, library.row(trip), AlbumMenuChoice::shareLink);
  ASSERT_TRUE(finish(shared));
  ASSERT_EQ(links->shown.size(), 1u);
  // The target carries the album's id and its name, so both have to reach the dialog.
  EXPECT_EQ(links->shown[0], ShareTarget(AlbumShare{trip, "Trip"}));
}

TEST_F(AlbumMenuTest, DeletingAnEmptyAlbumAsksAndDeletes) {
  const auto trip = library.albums.create("Trip");
  ASSERT_TRUE(load(800, 600));
  auto menu = showAlbumMenu(host(), library.container, library.row(trip), QPointF(100, 100));
  ASSERT_TRUE(shows("albumMenu-delete"));
  ASSERT_TRUE(clickItem(ui_, window_, "albumMenu-delete"));
  ASSERT_TRUE(shows("confirmButton"));
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-delete-confirm");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  ASSERT_TRUE(clickItem(ui_, window_, "confirmButton"));
  auto deleted = finish(menu);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(*deleted);
  // A deleted album can still be read from the index; the deletion shows as a set deletedHlc. The
  // tests below look for the same mark.
  EXPECT_TRUE(library.row(trip).deletedHlc());
}

// A photo in the album brings up a choice in place of the plain confirmation for an empty album.
// Only the cancelled path is run here, so the album must come out untouched.
TEST_F(AlbumMenuTest, DeletingAnAlbumWithItsOwnPhotosAsksWhatBecomesOfThem) {
  const auto trip = library.albums.create("Trip");
  library.albums.create("Day one", "album", trip);
  sync::db::fixtures::addFile(library.index, "p1", "size_bytes = 2500000");
  library.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p1', ?)",
                     {sync::db::DbValue(trip)});
  ASSERT_TRUE(load(800, 700));
  auto deleting = deleteAlbums(host(), library.container, {library.row(trip)});
  // The choices' titles are drawn as they are once the dialog shows.
  auto shows = [&](const QString& text) {
    return ::ombrel::testing::hostileNameProblems(window_, {text}).isEmpty();
  };
  // Each round settles the UI once, as the drawn text can only be found after the dialog has had a
  // chance to paint.
  ASSERT_TRUE(spinUntil([&] {
    ui_.settle(1);
    return shows("Keep the photos");
  }));
  EXPECT_TRUE(shows("Also delete the photo"));
  ui_.settle(40);
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-delete-choice");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::keyClick(window_, Qt::Key_Escape);
  auto deleted = finish(deleting);
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted) << "cancelled";
  EXPECT_FALSE(library.row(trip).deletedHlc());
}

TEST_F(AlbumMenuTest, MergingTwoAlbumsKeepsTheChosenOne) {
  const auto trip = library.albums.create("Trip");
  const auto trip2 = library.albums.create("Trip copy");
  ASSERT_TRUE(load(800, 600));
  auto merging = showMergeDialog(host(), library.container, {library.row(trip), library.row(trip2)});
  ASSERT_TRUE(shows("mergeConfirm"));
  auto problems = ::ombrel::testing::screenshotsInBothPalettes(ui_, "album-merge-dialog");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // Options count from 0 in the order of the rows passed in, so this one keeps "Trip copy" and
  // gives up "Trip".
  ASSERT_TRUE(clickItem(ui_, window_, "mergeOption1"));
  ASSERT_TRUE(clickItem(ui_, window_, "mergeConfirm"));
  auto merged = finish(merging);
  ASSERT_TRUE(merged);
  EXPECT_TRUE(*merged);
  EXPECT_FALSE(library.row(trip2).deletedHlc()) << "the chosen album stays";
  EXPECT_TRUE(library.row(trip).deletedHlc());

  // No dialog needs an answer here: with a single album the task ends by itself and reports that
  // nothing was merged.
  auto cancelled = showMergeDialog(host(), library.container, {library.row(trip2)});
  auto none = finish(cancelled);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "one album is nothing to merge";
}

}  // namespace
}  // namespace ombrel
