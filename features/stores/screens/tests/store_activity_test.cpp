// The stores' rows of the activity page: moving between stores shows only with two stores and work
// left, and names the stores that receive copies; check rows list the stores whose check found
// something. Both drawn in both palettes.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "features/stores/screens/store_activity.h"

namespace ombrel::stores::activity_test {
namespace {

using storage::StoreKind;
using storage::StoreRole;

// A fixed time in milliseconds, handed to the row builder in place of a clock. A check stamped
// kNow - 60'000 therefore reads "1 min ago" on every run.
constexpr int64_t kNow = 1'800'000'000'000;

// Builds an open store in the photos role, with a record. The record's kind is "webdav" whatever
// `kind` says, so tests that depend on the kind must go by the entry's own field.
StoreEntry entryOf(const std::string& id, const std::string& name, StoreKind kind, int colour) {
  StoreEntry entry;
  entry.id = id;
  entry.name = name;
  entry.kind = kind;
  entry.role = StoreRole::photos;
  entry.colour = colour;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  entry.record = storage::StoreRecord(id, "webdav", name, "photos", nlohmann::ordered_json::object(), 0);
  return entry;
}

// Three entries: the home "h" and two photos stores, "w" and "d". Tests reach them by position,
// with "w" at index 1, so the order here matters. The overview keeps its defaults, which means
// nothing is left to move until a test sets it.
StoreRowsInput twoStores() {
  StoreRowsInput input;
  LibraryStores stores;
  stores.libraryId = stores.homeId = "h";
  auto home = entryOf("h", "Family bucket", StoreKind::s3, 0);
  home.home = true;
  home.role = StoreRole::library;
  // The home differs from the other two in having no store record.
  home.record.reset();
  stores.entries = {home, entryOf("w", "Photos on the NAS", StoreKind::webdav, 1),
                    entryOf("d", "Dropbox", StoreKind::dropbox, 2)};
  input.stores = stores;
  return input;
}

TEST(MoveActivityRow, HiddenWithOneStoreOrNothingLeft) {
  auto input = twoStores();
  EXPECT_FALSE(moveActivityView(input).shown);  // nothing left
  input.overview.leftFiles = 4;
  EXPECT_TRUE(moveActivityView(input).shown);
  // Keeps only the home. The 4 files are still left, yet the row hides, because a move needs a
  // second store.
  input.stores->entries.resize(1);
  EXPECT_FALSE(moveActivityView(input).shown);
  // No store list at all must hide the row as well, not fail.
  input.stores.reset();
  EXPECT_FALSE(moveActivityView(input).shown);
}

TEST(MoveActivityRow, LinesIncomingStoresAndTheBar) {
  auto input = twoStores();
  input.overview.leftFiles = 1'200;
  input.overview.leftBytes = 3'000'000'000;
  // "d" is filled in before "w" and also sorts before it, yet "w" is expected first: the order
  // comes from the store entries, not from the ids.
  input.overview.incoming["d"] = {200, 500'000'000};
  input.overview.incoming["w"] = {1'000, 2'500'000'000};
  auto view = moveActivityView(input);
  EXPECT_EQ(view.lines, "1,200 left to move, 3.0 GB");
  ASSERT_EQ(view.incoming.size(), 2u);  // in list order
  EXPECT_EQ(view.incoming[0], (MoveActivityIncoming{1, "Photos on the NAS", ": 1,000, 2.5 GB"}));
  EXPECT_EQ(view.incoming[1].name, "Dropbox");
  EXPECT_FALSE(view.barShown);
  EXPECT_TRUE(view.pauseShown);

  input.overview.running = true;
  // The numbers are files and bytes in total, then files and bytes done. Here 300 of 1,200 files
  // and 750 MB of 3 GB both make a share of 0.25.
  input.overview.progress = storage::MoveProgress{1'200, 3'000'000'000, 300, 750'000'000};
  view = moveActivityView(input);
  // While a move runs, the line counts progress instead of what is left, and the bar appears.
  EXPECT_EQ(view.lines, "Moving 300 of 1,200");
  EXPECT_TRUE(view.barShown);
  ASSERT_TRUE(view.share);
  EXPECT_DOUBLE_EQ(*view.share, 0.25);
}

TEST(CheckActivityRows, OnlyStoresWhoseCheckFoundSomething) {
  auto input = twoStores();
  // For "w", 5 originals were read back and 3 came back wrong. Of those 3, 2 have a good copy
  // elsewhere and 1 has none, which are the numbers the subtitle spells out.
  std::map<std::string, StoreCheckResult> results{
      {"h", {kNow, 0, 0, 0, 0, 0, StoreCheckProblem::refused}},  // the home is never listed
      {"w", {kNow - 60'000, 5, 9'000'000, 3, 2, 1, std::nullopt}},
      {"d", {kNow - 60'000, 0, 0, 0, 0, 0, StoreCheckProblem::refused}}};
  auto rows = checkActivityRows(input.stores, results, kNow);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "Check of Photos on the NAS");
  EXPECT_EQ(rows[0].subtitle,
            "Last check 1 min ago: 3 of 5 originals in Photos on the NAS did not read back as uploaded. 2 of "
            "them are copied back from a good copy elsewhere. 1 is in no other store, so there is nothing to "
            "copy back from.");
  // A refused sign-in replaces the whole check text. Dropbox is told to sign in again, while the
  // WebDAV store further down is told to change its sign-in.
  EXPECT_EQ(rows[1], (CheckActivityRow{"d", "Dropbox refused the sign-in",
                                       "Sign in again from its page in Storage."}));

  results["w"] = {kNow, 4, 1'000, 0, 0, 0, std::nullopt};  // all fine
  // An unreachable store gives no row, unlike a refused sign-in, and neither does a check in which
  // everything read back well.
  results["d"].problem = StoreCheckProblem::unreachable;
  EXPECT_TRUE(checkActivityRows(input.stores, results, kNow).empty());
  EXPECT_TRUE(checkActivityRows(std::nullopt, results, kNow).empty());

  results["w"] = {kNow, 0, 0, 0, 0, 0, StoreCheckProblem::refused};
  // A store that is leaving gets no row even when its sign-in is refused. Clearing the flag below
  // brings the row back, so the flag alone held it away; "d" is still unreachable and adds
  // nothing.
  input.stores->entries[1].leaving = true;
  EXPECT_TRUE(checkActivityRows(input.stores, results, kNow).empty());
  input.stores->entries[1].leaving = false;
  EXPECT_EQ(checkActivityRows(input.stores, results, kNow)[0].subtitle,
            "Change its sign-in on its page in Storage.");
}

TEST(StoreActivityScreens, MovingAndCheckRows) {
  auto input = twoStores();
  input.overview.running = true;
  input.overview.leftFiles = 1'200;
  input.overview.incoming["w"] = {1'000, 2'500'000'000};
  input.overview.progress = storage::MoveProgress{1'200, 3'000'000'000, 300, 750'000'000};
  std::map<std::string, StoreCheckResult> results{
      {"d", {kNow - 60'000, 0, 0, 0, 0, 0, StoreCheckProblem::refused}}};
  // Declared before the harness so that it is destroyed after it: the QML context keeps only a
  // pointer to this model.
  StoreActivityRowsModel model(nullptr);
  model.show(moveActivityView(input), checkActivityRows(input.stores, results, kNow));
  ombrel::testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("shownModel"), &model);
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Loader {
        width: parent.width
        source: "qrc:/qt/qml/Ombrel/Stores/qml/StoreActivityRows.qml"
        onLoaded: item.model = shownModel
      }
    })"),
                         480, 240);
  ASSERT_NE(window, nullptr);
  QTest::mouseMove(window, QPoint(470, 230));  // the pointer rests below the rows
  // The opacity that matters sits three parents above the check row. Each parent is tested before
  // it is used, since the lookup may run while the tree is still incomplete, and the wait ends
  // only at full opacity, so the pictures show no fade.
  ASSERT_TRUE(ui.settleUntil([&] {
    auto* row = ombrel::testing::findShownItem(window, QStringLiteral("checkActivity_d"));
    auto* move = ombrel::testing::findShownItem(window, QStringLiteral("moveActivityRow"));
    return row && move && row->parentItem() && row->parentItem()->parentItem() &&
           row->parentItem()->parentItem()->parentItem() &&
           row->parentItem()->parentItem()->parentItem()->opacity() == 1.0;
  }));
  ui.settle();
  // An empty string means that the screenshots passed in both palettes; anything else is printed
  // as the failure.
  EXPECT_EQ(ombrel::testing::screenshotsInBothPalettes(ui, QStringLiteral("store-activity-rows")), QString());
}

}  // namespace
}  // namespace ombrel::stores::activity_test
