// The list by size as its page drives it: filters, taps, keys, the menus' targets and the trash flow.
#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/tests/ui_harness.h"
#include "features/settings/storage/largest_files_model.h"
#include "features/settings/storage/storage_screen.h"
#include "testing/src/scoped_time_zone.h"
#include "testing/src/spin_until.h"

namespace ombrel::settings::storage::largest_files_test {

using Kind = SizedItem::Kind;

// Dated by default, at 1 ms after the epoch; pass `std::nullopt` for an item without a capture
// time.
SizedItem sized(const std::string& id, Kind kind, int64_t bytes, std::optional<int64_t> captureMs = 1) {
  SizedItem item;
  item.id = id;
  item.kind = kind;
  item.originalBytes = bytes;
  item.setCaptureMs(captureMs);
  return item;
}

// Stands in for the app around the model: it answers questions from its flags and records what the
// model asks for. The callbacks capture `this`, so a Rig is declared before its model and must not
// be moved while the model lives.
struct Rig {
  std::vector<std::string> asked;  // title, then text
  bool confirm = true;
  bool trashFails = false;
  int trashCalls = 0;
  std::vector<std::string> trashed, toasts, pushed;
  std::vector<std::pair<std::vector<std::string>, int>> viewer;
  // `std::nullopt` stands for the top of the files area, a string for a folder's id.
  std::vector<std::optional<std::string>> filesShown;
  std::map<std::string, std::vector<HomeCollection>> collections;

  LargestFilesParts parts() {
    LargestFilesParts p;
    // Reports every id asked about as being only in the library, so the trash question always gets
    // its note here.
    p.onlyInLibrary = [](std::vector<std::string> ids) -> QCoro::Task<trash::OnlyInLibraryCount> {
      co_return trash::OnlyInLibraryCount{static_cast<int64_t>(ids.size()), 30};
    };
    // Overwrites the question before it, so a test that waits for a second question must wait for
    // its title, not for `asked` to fill.
    p.ask = [this](std::string title, std::string text, std::string, bool) -> QCoro::Task<bool> {
      asked = {title, text};
      co_return confirm;
    };
    p.trash = [this](std::vector<std::string> ids) -> QCoro::Task<> {
      // Counted before the throw, so a refused batch counts as a call although `trashed` stays as
      // it was.
      ++trashCalls;
      if (trashFails) throw std::runtime_error("store refused");
      trashed.insert(trashed.end(), ids.begin(), ids.end());
      co_return;
    };
    // Errors and notices land in the same list, so a test sees the text of a toast but not its
    // sort.
    p.errorToast = [this](const std::string& text) { toasts.push_back(text); };
    p.infoToast = [this](const std::string& text) { toasts.push_back(text); };
    p.openViewer = [this](const std::vector<std::string>& ids, int index) {
      viewer.emplace_back(ids, index);
    };
    p.push = [this](const std::string& route) { pushed.push_back(route); };
    p.showInFiles = [this](std::optional<std::string> folder) { filesShown.push_back(folder); };
    p.collectionsOf = [this](std::string id) -> QCoro::Task<std::vector<HomeCollection>> {
      // An id without an entry yields an empty list, which is how an item in no album or folder is
      // set up.
      co_return collections[id];
    };
    p.retentionDays = [] { return std::optional<int64_t>(30); };
    return p;
  }
};

// Largest first, with a plain file between the two media items so that row numbers and viewer
// positions differ. The photo has no capture time.
SizedItems sample() {
  return std::make_shared<const std::vector<SizedItem>>(
      std::vector<SizedItem>{sized("v", Kind::video, 3'000'000), sized("d", Kind::file, 2'000'000),
                             sized("p", Kind::photo, 1'000'000, std::nullopt)});
}

TEST(LargestFiles, TapsOpenTheViewerOverTheMediaRowsOnly) {
  Rig rig;
  LargestFilesModel model(rig.parts(), SizeKind::all);
  EXPECT_EQ(model.state(), QStringLiteral("loading"));
  model.setItems(sample());
  EXPECT_EQ(model.title(), QStringLiteral("3 items, 6.0 MB"));
  // Row 2 is the photo, but the file in row 1 is not handed to the viewer, so the photo is at
  // index 1 there.
  model.tapRow(2);
  ASSERT_EQ(rig.viewer.size(), 1u);
  EXPECT_EQ(rig.viewer[0].first, (std::vector<std::string>{"v", "p"}));
  EXPECT_EQ(rig.viewer[0].second, 1);
  // With a selection a tap toggles instead.
  model.toggleRow(0);
  model.tapRow(2);
  EXPECT_EQ(model.selection(), (std::set<std::string>{"v", "p"}));
  EXPECT_EQ(rig.viewer.size(), 1u);
  // A filter that hides rows deselects them.
  model.setKind(static_cast<int>(SizeKind::videos));
  // Only the photo drops out, as the video is still listed. The files filter then hides the video
  // too and leaves nothing selected.
  EXPECT_EQ(model.selection(), (std::set<std::string>{"v"}));
  model.setKind(static_cast<int>(SizeKind::files));
  EXPECT_EQ(model.selectedCount(), 0);
  EXPECT_TRUE(model.barActions().isEmpty());
}

TEST(LargestFiles, TheTrashFlowAsksWithTheOnlyInLibraryNote) {
  Rig rig;
  LargestFilesModel model(rig.parts(), SizeKind::all);
  model.setItems(sample());
  model.toggleRow(0);
  model.toggleRow(2);
  model.trashSelected();
  // The count, the question and the move are coroutines, so the result is waited for rather than
  // read straight after the call.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !rig.trashed.empty(); }));
  EXPECT_EQ(rig.asked[0], "Move 2 items to trash?");
  auto note = trash::onlyInLibraryNote(2, 2, 30);
  ASSERT_TRUE(note);
  // The video's 3,000,000 bytes and the photo's 1,000,000 make the 4,000,000 in the text; the file
  // between them was not selected.
  EXPECT_EQ(rig.asked[1], trashText(4'000'000, 2, 30, *note));
  EXPECT_EQ(rig.trashed, (std::vector<std::string>{"v", "p"}));
  EXPECT_EQ(model.selectedCount(), 0);

  rig.confirm = false;
  // With nothing selected, Delete acts on the row under the cursor. The cursor starts hidden, so
  // Down is needed first to show it at row 0.
  model.key(static_cast<int>(ListKey::down), false, false);
  model.key(static_cast<int>(ListKey::del), false, false);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return rig.asked[0] == "Move this to trash?"; }));
  // Still the one call from the first round: a declined question never reaches the trash.
  EXPECT_EQ(rig.trashCalls, 1);

  // One toast for a failed batch; the rows stay out of the selection.
  rig.confirm = true;
  // The rig keeps the same items after the first move, so the rows can be selected again for a
  // batch that throws.
  rig.trashFails = true;
  model.toggleRow(0);
  model.toggleRow(1);
  model.trashSelected();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !rig.toasts.empty(); }));
  EXPECT_EQ(rig.toasts, std::vector<std::string>{"These could not be moved to the trash."});
  EXPECT_EQ(model.selectedCount(), 0);
}

TEST(LargestFiles, ShowHomeChoosesTheAlbumAndPlainFilesOpenTheirFolder) {
  Rig rig;
  rig.collections["p"] = {{"src", "source"}, {"alb", "album"}};
  rig.collections["d"] = {{"fold", "file_folder"}};
  LargestFilesModel model(rig.parts(), SizeKind::all);
  model.setItems(sample());
  // The photo is in a source and an album, and the album wins although it is listed second. The
  // file goes to its folder, and the video, which has no collection, gets the toast. That choice
  // comes last, so its toast is what the test waits for.
  model.menuChosen(2, QStringLiteral("home"));
  model.menuChosen(1, QStringLiteral("home"));
  model.menuChosen(0, QStringLiteral("home"));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return rig.toasts.size() == 1; }));
  EXPECT_EQ(rig.pushed, std::vector<std::string>{"/album/alb"});
  EXPECT_EQ(rig.filesShown, (std::vector<std::optional<std::string>>{std::string("fold")}));
  EXPECT_EQ(rig.toasts, std::vector<std::string>{"This one is in no album or folder."});
  // A plain file in the top folder opens the files area at its top.
  rig.collections["d"] = {};
  model.menuChosen(1, QStringLiteral("home"));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return rig.filesShown.size() == 2; }));
  EXPECT_EQ(rig.filesShown.back(), std::nullopt);
}

TEST(LargestFiles, KeysMoveTheCursorAndScrollTheLeastDistance) {
  Rig rig;
  LargestFilesModel model(rig.parts(), SizeKind::all);
  std::vector<double> scrolls;
  QObject::connect(&model, &LargestFilesModel::scrollTo, [&](double to) { scrolls.push_back(to); });
  model.setItems(sample());
  // Header 100, rows 60, 50 to keep clear at the bottom, scrolled to 0 in a view 200 high. Row 2
  // ends at 100 + 3 * 60 = 280, so End needs 280 + 50 - 200 = 130.
  model.setViewport(100, 60, 50, 0, 200);
  EXPECT_TRUE(model.key(static_cast<int>(ListKey::end), false, false));
  EXPECT_EQ(model.cursor(), (Cursor{2, true}));
  EXPECT_EQ(scrolls, std::vector<double>{130});
  EXPECT_TRUE(model.key(static_cast<int>(ListKey::escape), false, false));
  EXPECT_FALSE(model.cursor().shown);
  // With neither a selection nor a shown cursor, Escape has nothing left to undo and is reported
  // as not handled, so it can go on to the page around the list.
  EXPECT_FALSE(model.key(static_cast<int>(ListKey::escape), false, false));
  EXPECT_TRUE(model.key(static_cast<int>(ListKey::a), true, false));
  EXPECT_EQ(model.selectedCount(), 3);
  EXPECT_EQ(model.selectionText(), QStringLiteral("3 items selected, 6.0 MB"));
}

TEST(LargestFiles, ItsDayIsTheCaptureDayInItsOwnOffset) {
  // Pinned so that the expected bounds don't depend on the time zone of the machine.
  testing::ScopedTimeZone zone("UTC");
  Rig rig;
  LargestFilesModel model(rig.parts(), SizeKind::all);
  // 23:30 UTC on 31 December 2020, taken at +02:00: 1 January 2021 there.
  auto item = sized("x", Kind::photo, 5, 1609457400000);
  item.setTzOffsetMin(120);
  model.setItems(std::make_shared<const std::vector<SizedItem>>(std::vector<SizedItem>{item}));
  QVariantMap opened;
  QObject::connect(&model, &LargestFilesModel::dayOpened, [&](const QVariantMap& page) { opened = page; });
  model.menuChosen(0, QStringLiteral("day"));
  // Adding 120 minutes to 23:30 gives 01:30 on 1 January, so the page starts at that day's
  // midnight and ends 86,400,000 ms later. Without the offset it would open 31 December.
  EXPECT_EQ(opened.value("startMs").toString(), QStringLiteral("1609459200000"));
  EXPECT_EQ(opened.value("endMs").toString(), QStringLiteral("1609545600000"));
}

}  // namespace ombrel::settings::storage::largest_files_test

namespace ombrel::settings::storage::largest_files_test {

class LargestFilesView : public ::testing::Test {
 protected:
  LargestFilesView() { registerStorageScreen(); }
  QQuickWindow* load(testing::UiHarness& ui, LargestFilesModel& model, int width, int height) {
    // Must be set before `load`, because the Loader reads `largestModel` as soon as it is
    // completed.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("largestModel"), &model);
    return ui.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("LargestFilesScreen"), {model: largestModel})
  })"),
                   width, height);
  }
  // One row of each kind, with the differences a row can show: a name and duration, a name without
  // a date, and a photo without a name.
  SizedItems items() {
    auto video = sized("v", Kind::video, 2'100'000'000, 1);
    video.setFileName("Holiday at the lake, long take.mp4");
    video.setDurationMs(754'000);
    video.onThisMac = true;
    auto doc = sized("d", Kind::file, 310'000'000, std::nullopt);
    doc.setFileName("scans-2019.pdf");
    auto photo = sized("p", Kind::photo, 95'000'000, 1);
    return std::make_shared<const std::vector<SizedItem>>(std::vector<SizedItem>{video, doc, photo});
  }
  // Fixed texts keep the pictures independent of locale and time zone; 12:34 matches the video's
  // 754,000 ms. The other callbacks stay unset, so these tests must not open, trash or look up
  // anything.
  LargestFilesParts parts() {
    LargestFilesParts p;
    p.dayText = [](const SizedItem&) { return std::string("3 Jun 2019"); };
    p.durationText = [](int64_t) { return std::string("12:34"); };
    return p;
  }
};

TEST_F(LargestFilesView, TheBarBelowAndAbove560) {
  // One width on either side of 560, each with its own harness and its own pictures.
  for (auto [width, name] : {std::pair{540, "largest_compact"}, std::pair{720, "largest_wide"}}) {
    testing::UiHarness ui;
    LargestFilesModel model(parts(), SizeKind::all);
    model.setItems(items());
    // The bar is there only with a selection, so a row is selected before the window loads.
    model.toggleRow(0);
    QQuickWindow* window = load(ui, model, width, 480);
    ASSERT_TRUE(window);
    ui.settle();
    EXPECT_NE(testing::findItem(window, QStringLiteral("largestFilesScreen")), nullptr);
    EXPECT_NE(testing::findShownItem(window, QStringLiteral("largestBar")), nullptr);
    EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QString::fromLatin1(name)), "");
    // Tab reaches both choice buttons and the bar's buttons, each with its focus ring.
    const auto walk = testing::tabThrough(ui, window, 30);
    for (const char* button : {"largestKind", "largestPlace", "largestDeselect", "largestTrash"})
      EXPECT_TRUE(walk.reaches(testing::findShownItem(window, QString::fromLatin1(button)))) << button;
    // The walk collects the items that took focus without showing a ring; their names become the
    // failure message.
    EXPECT_TRUE(walk.ringless.isEmpty()) << walk.ringless.join(QStringLiteral(", ")).toStdString();
  }
}

TEST_F(LargestFilesView, EmptyAndFailedLists) {
  testing::UiHarness ui;
  LargestFilesModel model(parts(), SizeKind::videos);
  QQuickWindow* window = load(ui, model, 720, 400);
  ASSERT_TRUE(window);
  // An empty list, unlike no list yet, ends the loading state. Although the filter is on videos,
  // the text speaks of the whole library, since no filter is to blame for the empty page.
  model.setItems(std::make_shared<const std::vector<SizedItem>>());
  ui.settle();
  EXPECT_EQ(model.emptyText(), QStringLiteral("Nothing in the library yet."));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("largest_empty")), "");
  LargestFilesModel failing(parts(), SizeKind::all);
  failing.setError();
  EXPECT_EQ(failing.state(), QStringLiteral("error"));
}

}  // namespace ombrel::settings::storage::largest_files_test
