// The stores section and the storage card: their views built from plain inputs, the buttons they show,
// the live model over a real index, and both drawn offscreen in both palettes.

#include <gtest/gtest.h>

#include <QQmlContext>

#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "features/stores/records/tests/stores_session.h"
#include "features/stores/screens/stores_section_model.h"

namespace ombrel::stores::section_test {
namespace {

using storage::StoreKind;
using storage::StoreRole;

// A fixed clock in milliseconds, so that texts built from dates do not depend on the day the tests
// run.
constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kDay = 86'400'000;

// With open set to false the entry keeps a null store, which stands for a place that is listed but
// cannot be used.
StoreEntry entryOf(std::string id, std::string name, StoreKind kind, StoreRole role, int colour,
                   bool open = true) {
  StoreEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.kind = kind;
  entry.role = role;
  entry.colour = colour;
  if (open) entry.store = std::make_shared<storage::MemoryObjectStore>();
  return entry;
}

// A lone home with no limit. ContentCount holds photos, videos, other files and bytes, in that
// order, and counts and spaces are keyed by store id. A space that was answered with both values
// empty reads as "no limit", which differs from no answer.
StoreRowsInput oneStore() {
  StoreRowsInput input;
  input.nowMs = kNow;
  LibraryStores stores;
  stores.libraryId = stores.homeId = "h";
  auto home = entryOf("h", "Family bucket", StoreKind::s3, StoreRole::library, 0);
  home.home = true;
  stores.entries.push_back(home);
  input.stores = stores;
  input.counts = std::map<std::string, ContentCount>{{"h", {12'400, 310, 25, 84'000'000'000}}};
  input.spaces["h"] = {SpaceAnswer::State::answered, storage::StoreSpace{std::nullopt, std::nullopt}};
  return input;
}

// Three stores besides the home, so the views have four rows: h, d, w, n at 0 to 3. Each added
// store shows one special state: refused, unused or leaving. Tests index the rows by number, so a
// new store belongs at the end.
StoreRowsInput threeStores() {
  auto input = oneStore();
  input.stores->entries.push_back(entryOf("d", "Dropbox", StoreKind::dropbox, StoreRole::photos, 1));
  // The twin is not open and gets neither a count nor a space, so its row has to manage with 0 MB
  // and the problem text.
  auto twin = entryOf("w", "Attic", StoreKind::webdav, StoreRole::photos, 2, false);
  twin.problem = kSameAsHome;
  input.stores->entries.push_back(twin);
  auto nas = entryOf("n", "Basement NAS", StoreKind::webdav, StoreRole::library, 3);
  nas.leaving = true;
  input.stores->entries.push_back(nas);
  input.counts->emplace("d", ContentCount{1'200, 40, 0, 9'000'000'000});
  input.counts->emplace("n", ContentCount{12'400, 310, 25, 84'000'000'000});
  input.spaces["d"] = {SpaceAnswer::State::answered,
                       storage::StoreSpace{1'000'000'000'000, 1'000'000'000'000}};
  input.spaces["n"] = {SpaceAnswer::State::answered, storage::StoreSpace{300'000'000'000, 1'700'000'000'000}};
  // The space of d is answered above as well, on purpose: both facts are present and the view has
  // to choose one.
  input.refused = {"d"};
  input.overview.leftFiles = 1'240;
  input.overview.leftBytes = 9'000'000'000;
  // 1,000 originals of 40 GB are resting in n, with their leaving times spread from two to six
  // days after kNow.
  input.overview.leaving["n"] = {1'000, 40'000'000'000, kNow + 2 * kDay, kNow + 6 * kDay};
  return input;
}

// The second argument of storesSectionView is the number of reads another store had to answer. At
// 0 the fallback line stays empty.
TEST(StoresSectionView, OneStoreHasTheSecondStoreHintAndNoMoveLine) {
  const auto view = storesSectionView(oneStore(), 0);
  ASSERT_TRUE(view.shown);
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].subtitle, "Home, S3");
  EXPECT_EQ(view.rows[0].initial, "F");
  EXPECT_EQ(view.rows[0].detail,
            "84.0 GB of originals here, no limit. 12,400 photos, 310 videos and 25 files");
  EXPECT_FALSE(view.moveShown);
  EXPECT_EQ(view.hint, storesSectionHint(1));
  EXPECT_EQ(view.fallbackText, "");
}

TEST(StoresSectionView, RefusedUnusedAndLeavingRows) {
  const auto view = storesSectionView(threeStores(), 3);
  ASSERT_EQ(view.rows.size(), 4u);
  // A refusal wins over a known space.
  EXPECT_TRUE(view.rows[1].refused);
  EXPECT_EQ(view.rows[1].detail, "9.0 GB of originals here, refused the sign-in. 1,200 photos and 40 videos");
  // The problem takes the place that the space text has in the other rows.
  EXPECT_EQ(view.rows[2].detail, "0 MB of originals here, The same place as the home, so it is not used");
  // Without an answered space there is no free figure, and the view leaves it unset instead of
  // showing zero.
  EXPECT_FALSE(view.rows[2].free);
  EXPECT_EQ(view.rows[3].subtitle, "Everything, WebDAV, being removed");
  EXPECT_FALSE(view.rows[3].resting.empty());
  EXPECT_TRUE(view.moveShown);
  EXPECT_EQ(view.moveText, "1,240 left to move");
  EXPECT_TRUE(view.pauseShown);
  EXPECT_TRUE(view.moveNowShown);
  EXPECT_EQ(view.fallbackText.rfind("Another store answered 3 reads", 0), 0u);
  // The hint depends on the number of rows, the unused and the leaving store included.
  EXPECT_EQ(view.hint, storesSectionHint(4));
}

TEST(StoresSectionView, PausedShowsResumeAndNoMoveNow) {
  auto input = threeStores();
  input.overview.paused = true;
  input.overview.waiting = "Paused";
  // Without a container the model has no index behind it; show() feeds it the finished view
  // directly.
  StoresSectionModel model(nullptr);
  model.show(storesSectionView(input, 0));
  EXPECT_TRUE(model.pauseShown());
  EXPECT_EQ(model.pauseLabel(), QStringLiteral("Resume"));
  EXPECT_FALSE(model.moveNowShown());
  // The model joins the count and the reason for waiting with a line break, so the screen needs a
  // single text.
  EXPECT_EQ(model.moveText(), QStringLiteral("1,240 left to move\nPaused"));
}

TEST(StoresSectionView, LockedShowsNothingAndTheCardOnlyItsTwoLines) {
  // A default input has no stores set at all, which is how a locked library looks here. Even 5
  // fallback reads must not make the section appear.
  StoreRowsInput locked;
  EXPECT_FALSE(storesSectionView(locked, 5).shown);
  // A count of zero and a missing count differ: zero says "nothing yet", while a missing count
  // leaves the bare heading, so the card does not claim an empty library before it knows.
  const auto card = storageCardView(locked, 1'000, ContentCount{});
  EXPECT_EQ(card.contents, "In your library: nothing yet");
  EXPECT_TRUE(card.rows.empty());
  EXPECT_EQ(card.moveSummary, "");
  EXPECT_EQ(storageCardView(locked, std::nullopt, std::nullopt).contents, "In your library");
  const auto full = storageCardView(threeStores(), 84'000'000'000, ContentCount{12'400, 310, 25, 0});
  ASSERT_EQ(full.rows.size(), 4u);
  // The card is the shorter form of the same rows: for n it drops the kind, WebDAV, and the
  // resting text that the section shows.
  EXPECT_EQ(full.rows[3].subtitle, "Everything, being removed");
  EXPECT_TRUE(full.rows[3].resting.empty());
  EXPECT_EQ(full.moveSummary, "1,240 left to move");
}

TEST(StoresSectionView, OpeningARowPushesTheStorePage) {
  std::vector<std::string> pushed;
  // The hook is shared by the whole process and captures a local vector, so it is reset before the
  // test returns; a later push would otherwise write to a vector that is gone.
  storeScreenServices().push = [&](const std::string& location) { pushed.push_back(location); };
  StoresSectionModel model(nullptr);
  model.openStore(QStringLiteral("d"));
  storeScreenServices().push = nullptr;
  EXPECT_EQ(pushed, std::vector<std::string>{storePageLocation("d")});
}

// Returns an empty string when all went well and a readable reason otherwise. Callers compare with
// QString(), so a failure prints its reason.
QString drawn(QObject* model, const QString& file, const QString& name, int height) {
  ombrel::testing::UiHarness ui;
  // The context property has to be set before the load, because onLoaded reads shownModel as soon
  // as the item exists.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("shownModel"), model);
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Loader {
        x: 16; y: 16; width: parent.width - 32
        source: "qrc:/qt/qml/Ombrel/Stores/qml/%1"
        onLoaded: item.model = shownModel
      }
    })")
                             .arg(file),
                         560, height);
  if (!window) return QStringLiteral("the window did not load");
  // Rows appear some time after the window does, and a screenshot taken earlier could show an
  // empty section.
  if (!ui.settleUntil(
          [&] { return ombrel::testing::findShownItem(window, QStringLiteral("storeRow")) != nullptr; }))
    return QStringLiteral("no store row showed");
  ui.settle();
  return ombrel::testing::screenshotsInBothPalettes(ui, name);
}

// The storage page loads the section by its name alone: the section finds its model.
TEST(StoresSectionScreens, EmbeddedByNameItFindsItsModel) {
  // The model is declared before the harness, so it is destroyed after it and the screen never
  // holds a dead model during teardown. It is registered before the load because the section looks
  // it up by name.
  StoresSectionModel model(nullptr);
  model.show(storesSectionView(threeStores(), 0));
  FeatureScreens::instance().setModel(QStringLiteral("StoresSection"), &model);
  ombrel::testing::UiHarness ui;
  auto* window = ui.load(QStringLiteral(R"(
    Loader { anchors.fill: parent; source: "qrc:/qt/qml/Ombrel/Stores/qml/StoresSection.qml" })"),
                         560, 400);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(ui.settleUntil(
      [&] { return ombrel::testing::findShownItem(window, QStringLiteral("storeRow")) != nullptr; }));
  // The registry outlives this stack object, so the name is cleared for the tests that follow.
  FeatureScreens::instance().setModel(QStringLiteral("StoresSection"), nullptr);
}

// "Add a store" on the section (and the storage page's button, through it) reaches the store flows.
TEST(StoresSectionScreens, AddAStoreReachesTheStoreFlows) {
  StoresSectionModel model(nullptr);
  model.show(storesSectionView(oneStore(), 0));
  FeatureScreens::instance().setModel(QStringLiteral("StoresSection"), &model);
  ombrel::testing::UiHarness ui;
  // The wrapper catches a QML error and keeps its text in outcome. Without that, a broken
  // openAddStore would only log a warning; now the comparison below prints the error itself.
  auto* window = ui.load(QStringLiteral(R"(
    Loader {
      objectName: "slot"
      anchors.fill: parent
      source: "qrc:/qt/qml/Ombrel/Stores/qml/StoresSection.qml"
      property string outcome: "not tried"
      function tryAdd() {
        try { item.openAddStore(null); outcome = "opened" } catch (error) { outcome = String(error) }
      }
    })"),
                         560, 400);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui.settleUntil(
      [&] { return ombrel::testing::findShownItem(window, QStringLiteral("storeRow")) != nullptr; }));
  auto* slot = ui.find("slot");
  ASSERT_NE(slot, nullptr);
  // The object lives in this thread, so the call runs directly and outcome is set by the time it
  // returns.
  QMetaObject::invokeMethod(slot, "tryAdd");
  EXPECT_EQ(slot->property("outcome").toString().toStdString(), "opened");
  FeatureScreens::instance().setModel(QStringLiteral("StoresSection"), nullptr);
}

// The last argument of drawn is the window height, chosen per view: four rows with the move and
// fallback lines need far more than one row.
TEST(StoresSectionScreens, OneAndThreeStoresAndTheCard) {
  StoresSectionModel one(nullptr);
  one.show(storesSectionView(oneStore(), 0));
  EXPECT_EQ(drawn(&one, QStringLiteral("StoresSection.qml"), QStringLiteral("stores-section-one"), 260),
            QString());
  StoresSectionModel three(nullptr);
  three.show(storesSectionView(threeStores(), 2));
  EXPECT_EQ(drawn(&three, QStringLiteral("StoresSection.qml"), QStringLiteral("stores-section-three"), 620),
            QString());
  StorageCardModel card(nullptr);
  card.show(storageCardView(threeStores(), 84'000'000'000, ContentCount{12'400, 310, 25, 0}));
  EXPECT_EQ(drawn(&card, QStringLiteral("StorageCard.qml"), QStringLiteral("storage-card"), 380), QString());
}

}  // namespace
}  // namespace ombrel::stores::section_test

namespace ombrel::stores::section_live_test {
namespace {

// The section over a real index: a saved store shows as a second row with its role and kind.
TEST(StoresSectionLive, ASavedStoreJoinsTheRows) {
  // The session is declared first so that its container outlives the model that points to it.
  stores::testing::Session session;
  // The move controller would go on reading the index after the test: the rows do without it.
  StoresSectionModel model(&session.container, nullptr, false);
  model.prepare();
  // The rows are read asynchronously, so the test turns the event loop until they arrive instead
  // of checking at once.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return model.view().rows.size() == 1; }));
  EXPECT_FALSE(model.view().moveShown);
  // prepare() is not called again: the model has to notice the saved record by itself. The second
  // row also brings the move line, which a lone home does not have.
  session.save(storage::StoreRecord("st-1", "webdav", "Attic", "photos",
                                    stores::testing::sessionFolderConfig("attic"), 0));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return model.view().rows.size() == 2; }));
  EXPECT_EQ(model.view().rows[1].name, "Attic");
  EXPECT_EQ(model.view().rows[1].subtitle, "Only what you send here, WebDAV");
  EXPECT_TRUE(model.view().moveShown);
  EXPECT_EQ(model.view().hint, storesSectionHint(2));
}

}  // namespace
}  // namespace ombrel::stores::section_live_test
