// A store's page: its view for the home, a store that keeps what is sent there, a refused store and one
// being removed; renaming refused for a record this version cannot read; and the page and the price
// dialog drawn in both palettes.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/ui/tests/ui_harness.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/stores/mirror/mirror_stores.h"
#include "features/stores/records/tests/stores_session.h"
#include "features/stores/screens/store_page_model.h"
#include "features/stores/texts/store_page_texts.h"

namespace ombrel::stores::page_test {
namespace {

using storage::StoreKind;
using storage::StoreRole;
using Json = nlohmann::ordered_json;

// A fixed clock: texts such as "3 h ago" are worked out from this value, so they read the same on
// every run.
constexpr int64_t kNow = 1'800'000'000'000;
// One day in milliseconds, 24 * 3'600'000, the unit of kNow and of the times set relative to it.
constexpr int64_t kDay = 86'400'000;

// Fills in a last argument of 0 for the tests. The configuration is taken by value and moved on,
// so callers can pass a braced list straight in.
storage::StoreRecord recordOf(const std::string& id, const std::string& kind, const std::string& name,
                              const std::string& role, Json config) {
  return storage::StoreRecord(id, kind, name, role, std::move(config), 0);
}

// Builds the input the page tests share: home "h", WebDAV "w", Dropbox "d" and "o", which is being
// removed. It comes back by value, so a test can change its copy without touching another's.
// storeId is left unset; a caller has to name the store before calling storePageView.
StorePageInput library() {
  StorePageInput input;
  input.rows.nowMs = kNow;
  LibraryStores stores;
  stores.libraryId = stores.homeId = "h";
  StoreEntry home;
  home.id = "h";
  home.name = "Family bucket";
  home.kind = StoreKind::s3;
  home.role = StoreRole::library;
  home.home = true;
  home.place = "fsn1.your-objectstorage.com/family-photos";
  // Never reached: the page only asks whether the store is a bucket.
  home.store = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl("https://fsn1.your-objectstorage.com"), "fsn1", "family-photos",
                        "key", "secret", std::nullopt, true, true));
  // The order of the pushes matters: tests reach the store "o" as entries[3]. The home is the one
  // entry given no record here; its endpoint is in input.homeConfig below.
  stores.entries.push_back(home);

  StoreEntry nas;
  nas.id = "w";
  nas.name = "Photos on the NAS";
  nas.kind = StoreKind::webdav;
  nas.role = StoreRole::photos;
  nas.colour = 1;
  nas.place = "https://nas.local/remote.php/dav/files/anna/Ombrel/";
  nas.record = recordOf("w", "webdav", nas.name, "photos",
                        {{"baseUrl", "https://nas.local/remote.php/dav/files/anna/Ombrel/"},
                         {"user", "anna"},
                         {"password", "x"}});
  // Kept in memory, so no server is contacted, and unlike the home's store it is not an S3 one.
  nas.store = std::make_shared<storage::MemoryObjectStore>();
  stores.entries.push_back(nas);

  StoreEntry box;
  box.id = "d";
  box.name = "Dropbox";
  box.kind = StoreKind::dropbox;
  box.role = StoreRole::photos;
  box.colour = 2;
  box.place = "Dropbox, anna@example.com";
  box.record = recordOf("d", "dropbox", "Dropbox", "photos",
                        {{"clientId", "c"}, {"refreshToken", "t"}, {"accountId", "a"}});
  box.store = std::make_shared<storage::MemoryObjectStore>();
  stores.entries.push_back(box);

  StoreEntry old;
  old.id = "o";
  old.name = "Old disk";
  old.kind = StoreKind::webdav;
  old.role = StoreRole::library;
  old.colour = 3;
  // Tests switch this flag off to turn the same store, which has the library role, into one that
  // can become the home.
  old.leaving = true;
  old.place = "https://old.example/dav/";
  old.record = recordOf("o", "webdav", "Old disk", "library",
                        {{"baseUrl", "https://old.example/dav/"}, {"user", "u"}, {"password", "p"}});
  old.store = std::make_shared<storage::MemoryObjectStore>();
  stores.entries.push_back(old);
  input.rows.stores = stores;

  // Photos, videos, files and bytes. The text leaves out a zero: "w" reads "1,200 photos and 40
  // videos" while "o" also names its 25 files.
  input.rows.counts = std::map<std::string, ContentCount>{{"h", {12'400, 310, 25, 84'000'000'000}},
                                                          {"w", {1'200, 40, 0, 9'000'000'000}},
                                                          {"d", {300, 2, 0, 1'500'000'000}},
                                                          {"o", {12'400, 310, 25, 84'000'000'000}}};
  using S = SpaceAnswer::State;
  // Used bytes, then free bytes. The four stores cover different answers: the home answers without
  // figures, "w" and "d" give both, and "o" fails. For "d" 1 GB used and 3 GB free make 1 / (1 +
  // 3), the 25 % in its cost line.
  input.rows.spaces = {{"h", {S::answered, storage::StoreSpace{std::nullopt, std::nullopt}}},
                       {"w", {S::answered, storage::StoreSpace{400'000'000'000, 1'600'000'000'000}}},
                       {"d", {S::answered, storage::StoreSpace{1'000'000'000, 3'000'000'000}}},
                       {"o", {S::failed, std::nullopt}}};
  // The Dropbox store starts out refused. A test about its usual menu has to clear this first.
  input.rows.refused = {"d"};
  // Shown on the page of "w" as "To copy here: 120, 600 MB".
  input.rows.overview.incoming["w"] = {120, 600'000'000};
  // The count matches the store's contents above, 12'400 + 310 + 25 = 12'735, with the same bytes.
  // The two times lie two and five days after kNow.
  input.rows.overview.leaving["o"] = {12'735, 84'000'000'000, kNow + 2 * kDay, kNow + 5 * kDay};
  // Three hours before kNow, 4 originals and 12 MB, with no problem: this gives "Last check 3 h
  // ago: 4 originals, 12 MB, all as uploaded." The result carries no store id; storePageView
  // decides which page shows it.
  input.check = StoreCheckResult{kNow - 3 * 3'600'000, 4, 12'000'000, 0, 0, 0, std::nullopt};
  input.linksKnown = true;
  // Links are made in the home, so the page of "w" carries a note about it and the home's own page
  // has none.
  input.linkStoreId = "h";
  input.homeConfig = Json{{"endpoint", "https://fsn1.your-objectstorage.com"}};
  // When the last value is set it goes before the name, so "f1" is titled with the phone first,
  // then a slash and "Camera".
  input.contents.placeables = {{"a1", "album", "Summer 2026", std::nullopt},
                               {"a2", "album", "Grandma's birthday", std::nullopt},
                               {"f1", "source", "Camera", std::string("Anna's phone")}};
  // Both collections are ruled to "w" alone. That is why they appear as two exceptions on the
  // home's page and as two rows kept on the page of "w".
  input.contents.rules.collections = {{"a1", {"w"}}, {"f1", {"w"}}};
  // The first count of each pair adds up to the contents of "w" above: 820 + 380 = 1'200 photos,
  // 31 + 9 = 40 videos, 6.1 + 2.9 = 9.0 GB. For "a1" the second count is lower, for "f1" it is
  // equal.
  input.contents.collections = {{"a1", {{820, 31, 0, 6'100'000'000}, {700, 20, 0, 5'000'000'000}}},
                                {"f1", {{380, 9, 0, 2'900'000'000}, {380, 9, 0, 2'900'000'000}}}};
  input.contents.hand = {12, 0, 2, 95'000'000};
  // Goes through the real summary function, so the headline expected on the home's page tests that
  // function too.
  input.keeping = retentionSummary(
      {storage::BucketVersioning::enabled, storage::BucketLock::off, std::nullopt, std::nullopt});
  return input;
}

// The unchanged library seen from one store. Tests that need another state edit library()
// themselves and call storePageView. An id that is not in the list gives the state "gone".
StorePageView viewOf(const std::string& id) {
  auto input = library();
  input.storeId = id;
  return storePageView(input);
}

TEST(StorePageView, TheHomeHasOnlyItsPriceToManage) {
  const auto view = viewOf("h");
  EXPECT_EQ(view.state, StorePageView::State::shown);
  EXPECT_EQ(view.roleLine, "Home");
  EXPECT_EQ(view.homeNote, kHomeNote);
  EXPECT_TRUE(view.manage);
  EXPECT_TRUE(view.priceRow);
  // One expectation for all four: it fails as soon as any of them is offered, without telling
  // which.
  EXPECT_FALSE(view.rename || view.change || view.makeHome || view.remove);
  EXPECT_EQ(view.priceValue, "6.49 EUR per TB");
  // Only this part of the cost text is compared, so the amount that goes with it can change
  // without breaking the test.
  EXPECT_NE(view.cost.find("Hetzner's price of 6.49 EUR per TB, at least 1 TB billed."), std::string::npos);
  // The shared input does hold a check result, so these two prove that the home's page leaves it
  // out.
  EXPECT_TRUE(view.checkLines.empty());
  EXPECT_FALSE(view.checkShown);
  EXPECT_EQ(view.linkNote, "");
  ASSERT_TRUE(view.keepingShown);
  EXPECT_EQ(view.keeping.headline, "Old versions are kept");
  EXPECT_EQ(view.keepingNote, "");  // the home itself
  // The home holds everything, the albums kept only on the NAS among the exceptions.
  ASSERT_TRUE(view.contents.everything);
  // An ASSERT, because the next lines index into the list and would read past its end if it were
  // shorter.
  ASSERT_EQ(view.contents.elsewhere.size(), 2u);
  EXPECT_EQ(view.contents.elsewhere[1].title, "Anna's phone / Camera");
  EXPECT_EQ(view.contents.elsewhere[1].subtitle, "Kept in Photos on the NAS");
  EXPECT_FALSE(view.contents.chooseButton);
}

TEST(StorePageView, TheMenuHasItsEntriesOnlyWhenTheyApply) {
  auto input = library();
  input.storeId = "d";
  // library() marks "d" as refused, and a refused store offers the sign-in in its card and not in
  // the menu.
  input.rows.refused.clear();
  auto box = storePageView(input);
  EXPECT_TRUE(box.signInAgain);
  EXPECT_FALSE(box.removeLeaving);
  input.rows.refused = {"d"};  // the refused card offers it then
  box = storePageView(input);
  EXPECT_FALSE(box.signInAgain);
  // A refused Dropbox store is offered a new sign-in, while the refused WebDAV store further down
  // is offered a change of its details. Each must show one and not the other.
  EXPECT_TRUE(box.refusedSignIn);
  EXPECT_FALSE(box.refusedChange);
  EXPECT_EQ(box.refusedTitle, "Dropbox refused the sign-in");
  EXPECT_EQ(box.refusedText, kRefusedSignInAgain);

  input.storeId = "o";
  EXPECT_TRUE(storePageView(input).removeLeaving);
  input.rows.overview.running = true;  // nothing may go while a run is going on
  EXPECT_FALSE(storePageView(input).removeLeaving);

  input.storeId = "w";
  // Put back to false, or the missing removal entry on "w" could be due to the run and not to the
  // store itself.
  input.rows.overview.running = false;
  const auto nas = storePageView(input);
  EXPECT_FALSE(nas.signInAgain || nas.removeLeaving);
  input.rows.refused = {"w"};
  const auto refusedNas = storePageView(input);
  EXPECT_TRUE(refusedNas.refusedChange);
  EXPECT_EQ(refusedNas.refusedText, kRefusedChange);
}

TEST(StorePageView, MakingTheHomeTellsWhyNotAndWaitsForARunningMove) {
  auto input = library();
  // Entry 3 is "o". No longer leaving, it is a library store that is not the home, which is the
  // case where the row can be used.
  input.rows.stores->entries[3].leaving = false;
  input.storeId = "o";
  auto old = storePageView(input);
  ASSERT_TRUE(old.makeHome);
  EXPECT_TRUE(old.makeHomeEnabled);
  EXPECT_EQ(old.makeHomeLine, kMakeHomeLine);
  // During a move the row stays and keeps its usual line; it is only disabled.
  input.homeMoving = true;
  old = storePageView(input);
  EXPECT_FALSE(old.makeHomeEnabled);
  EXPECT_EQ(old.makeHomeLine, kMakeHomeLine);

  // A store being removed holds everything but cannot become the home: the row says why.
  input.homeMoving = false;
  input.rows.stores->entries[3].leaving = true;
  old = storePageView(input);
  ASSERT_TRUE(old.makeHome);
  EXPECT_FALSE(old.makeHomeEnabled);
  EXPECT_EQ(old.makeHomeLine, kHomeBeingRemoved);
}

// The card needs two things at once: the interrupted id must be the store on the page, and no move
// may be running. Each is broken in turn below.
TEST(StorePageView, TheInterruptedMoveCardAndTheUnreachableHome) {
  auto input = library();
  input.storeId = "o";
  input.interruptedId = "o";
  auto view = storePageView(input);
  EXPECT_TRUE(view.interrupted);
  EXPECT_EQ(view.homeName, "Family bucket");
  input.homeMoving = true;  // the dialog shows the running move instead
  EXPECT_FALSE(storePageView(input).interrupted);
  // Reset first, so that the missing card on "w" comes from the id alone.
  input.homeMoving = false;
  input.storeId = "w";
  EXPECT_FALSE(storePageView(input).interrupted);

  input.cannotReach =
      "The home moved to Attic, and this device could not reach it yet. It tries again by itself.";
  // The page is still that of "w" here. The message belongs to the home, so it appears only once
  // storeId is "h".
  EXPECT_EQ(storePageView(input).cannotReach, "");
  input.storeId = "h";
  EXPECT_EQ(storePageView(input).cannotReach, *input.cannotReach);
}

TEST(StorePageView, TheCheckSection) {
  auto input = library();
  input.storeId = "w";
  auto view = storePageView(input);
  ASSERT_TRUE(view.checkShown);
  EXPECT_EQ(view.checkText, "Last check 3 h ago: 4 originals, 12 MB, all as uploaded.");
  EXPECT_FALSE(view.checkError);
  EXPECT_TRUE(view.checkNowEnabled);
  EXPECT_FALSE(view.checking);

  // Without a result the text says that nothing was checked yet. A check of another store disables
  // the button here but does not make this page show progress.
  input.check.reset();
  input.checkingId = "d";  // another store is being read back
  view = storePageView(input);
  EXPECT_EQ(view.checkText, kNotCheckedYet);
  EXPECT_FALSE(view.checkNowEnabled);
  EXPECT_FALSE(view.checking);

  input.checkingId = "w";
  input.checkDone = 1;
  input.checkTotal = 4;
  view = storePageView(input);
  EXPECT_TRUE(view.checking);
  EXPECT_EQ(view.checkProgress, "Reading back 1 of 4 originals");
  // The optional has to hold a value before it is read below; 1 of 4 originals gives 0.25.
  ASSERT_TRUE(view.checkShare);
  EXPECT_DOUBLE_EQ(*view.checkShare, 0.25);

  // The counts are all zero, so it is the problem, not a damaged original, that turns the text
  // into an error.
  input.check = StoreCheckResult{kNow - 60'000, 0, 0, 0, 0, 0, StoreCheckProblem::refused};
  input.checkingId.reset();
  EXPECT_TRUE(storePageView(input).checkError);
}

TEST(StorePageView, StoresOfEachKind) {
  const auto nas = viewOf("w");
  EXPECT_EQ(nas.roleLine, "Only what you send here, WebDAV");
  EXPECT_EQ(nas.summary, "1,200 photos and 40 videos. 400.0 GB used, 1.6 TB free.");
  EXPECT_EQ(nas.cost, "");
  EXPECT_TRUE(nas.rename && nas.change && nas.remove);
  EXPECT_FALSE(nas.makeHome || nas.priceRow);
  ASSERT_EQ(nas.moving.lines.size(), 1u);
  EXPECT_EQ(nas.moving.lines[0].text, "To copy here: 120, 600 MB");
  ASSERT_EQ(nas.contents.keptHere.size(), 2u);
  EXPECT_EQ(nas.contents.keptHere[0].title, "Summer 2026");
  EXPECT_TRUE(nas.contents.byHand && nas.contents.chooseButton);
  EXPECT_FALSE(nas.contents.everything);
  ASSERT_EQ(nas.checkLines.size(), 1u);
  // Searched for and not compared whole, as the line has more text before the colon.
  EXPECT_NE(nas.checkLines[0].find(": 4 originals, "), std::string::npos);
  EXPECT_EQ(nas.linkNote,
            "Shared links and friends adding photos are made in Family bucket. A link leaves out "
            "what is kept only here.");

  const auto box = viewOf("d");
  EXPECT_TRUE(box.refused);
  EXPECT_FALSE(box.signInAgain);  // the refused card offers it
  EXPECT_EQ(box.cost, "Paid as a plan, the same whatever the library holds: 25 % of it is used.");
  EXPECT_FALSE(box.change);

  const auto old = viewOf("o");
  EXPECT_EQ(old.leavingNote, kLeavingNote);
  EXPECT_FALSE(old.remove);
  EXPECT_TRUE(old.removeLeaving);
  // The space query of "o" failed without a reason, so the sentence ends there. With an entry in
  // spaceFailures, as below, the reason follows after a colon.
  EXPECT_EQ(old.summary, "12,400 photos, 310 videos and 25 files. Space could not be asked for.");
  auto input = library();
  input.storeId = "o";
  input.rows.spaceFailures["o"] = "The server did not answer in time.";
  EXPECT_EQ(
      storePageView(input).summary,
      "12,400 photos, 310 videos and 25 files. Space could not be asked for: The server did not answer in "
      "time.");
  EXPECT_TRUE(old.checkLines.empty());

  EXPECT_EQ(viewOf("nope").state, StorePageView::State::gone);
  // Nothing but the id is set. With no list of stores the page is "locked", which differs from
  // "gone", where the list is there but lacks the id.
  StorePageInput locked;
  locked.storeId = "h";
  EXPECT_EQ(storePageView(locked).state, StorePageView::State::locked);
}

TEST(StorePageRename, RefusedForARecordThisVersionCannotRead) {
  testing::Session session;
  auto records = session.container.read(storeRecordsProvider);
  // This record is saved and has an id like the other, yet renaming it must give nothing. It
  // spells out the trailing arguments that recordOf leaves at their defaults.
  session.save(
      storage::StoreRecord("new", "s3", "Newer", "photos", Json::object(), 0, false, Json::object(), 2));
  session.save(recordOf("ok", "webdav", "Attic", "photos",
                        {{"baseUrl", "https://dav.example/x/"}, {"user", "u"}, {"password", "p"}}));
  EXPECT_FALSE(renamedRecord(records->byId("new"), "Renamed"));
  // An id that was never saved takes the same way out: no renamed record.
  EXPECT_FALSE(renamedRecord(records->byId("gone"), "Renamed"));
  auto renamed = renamedRecord(records->byId("ok"), "Cellar");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name(), "Cellar");
  EXPECT_EQ(renamed->id(), "ok");
}

// The page's items with the names given, shown or not, once the page is drawn.
using ShownItems = std::map<QString, bool>;

// Returns an empty string on success and otherwise what went wrong, so tests compare with
// QString() and a failure prints its reason. The map "shown" is read for its keys, and its values
// are overwritten with what was found.
QString drawnView(StorePageView view, const QString& name, int height, ShownItems* shown = nullptr) {
  StorePageModel model(nullptr);
  model.show(std::move(view));
  // Declared after the model so that it is destroyed first: the QML engine refers to the model
  // through a context property and must not outlive it.
  ombrel::testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("shownModel"), &model);
  auto* window = ui.load(QStringLiteral(R"(
    Loader {
      anchors.fill: parent
      source: "qrc:/qt/qml/Ombrel/Stores/qml/StoreDetailScreen.qml"
      onLoaded: { item.model = shownModel; item.canGoBack = true }
    })"),
                         600, height);
  if (!window) return QStringLiteral("the window did not load");
  // The page loads through a Loader, so a loaded window does not yet mean a drawn page. Looking up
  // items before this wait could report them as missing.
  if (!ui.settleUntil(
          [&] { return ombrel::testing::findShownItem(window, QStringLiteral("storeFacts")) != nullptr; }))
    return QStringLiteral("the page did not show");
  ui.settle();
  if (shown)
    for (auto& [item, isShown] : *shown)
      isShown = ombrel::testing::findShownItem(window, item) != nullptr;
  return ombrel::testing::screenshotsInBothPalettes(ui, name);
}

QString drawnPage(const std::string& id, const QString& name, int height, ShownItems* shown = nullptr) {
  return drawnView(viewOf(id), name, height, shown);
}

TEST(StorePageScreens, HomeNasRefusedAndLeaving) {
  EXPECT_EQ(drawnPage("h", QStringLiteral("store-page-s3-home"), 760), QString());
  // Neither menu entry applies to the NAS, so there is no menu button; the store being removed has one.
  ShownItems nas{{QStringLiteral("storeMenuButton"), true}, {QStringLiteral("chooseWhatLivesHere"), false}};
  EXPECT_EQ(drawnPage("w", QStringLiteral("store-page-webdav-photos"), 1000, &nas), QString());
  // The map started with the opposite values, so this also fails if the items were never looked
  // up.
  EXPECT_EQ(nas, (ShownItems{{QStringLiteral("storeMenuButton"), false},
                             {QStringLiteral("chooseWhatLivesHere"), true}}));
  ShownItems leaving{{QStringLiteral("storeMenuButton"), false}, {QStringLiteral("removeStoreRow"), true}};
  EXPECT_EQ(drawnPage("o", QStringLiteral("store-page-leaving"), 900, &leaving), QString());
  EXPECT_EQ(leaving, (ShownItems{{QStringLiteral("storeMenuButton"), true},
                                 {QStringLiteral("removeStoreRow"), false}}));
  // Nothing of its own lives in the Dropbox store yet.
  auto box = library();
  box.storeId = "d";
  // Clears the files placed by hand that library() sets for whichever store is shown.
  box.contents.hand = {};
  EXPECT_EQ(drawnView(storePageView(box), QStringLiteral("store-page-refused-dropbox"), 820), QString());
}

TEST(StorePageScreens, AnInterruptedHomeMoveAndARunningMove) {
  auto input = library();
  input.storeId = "o";
  input.rows.stores->entries[3].leaving = false;
  // With the leaving flag off, its planned removal goes as well, so that the page shows only the
  // interrupted move and the copying.
  input.rows.overview.leaving.clear();
  input.interruptedId = "o";
  // A run is going on, but homeMoving stays unset; setting it would hide the interrupted card.
  input.rows.overview.running = true;
  input.rows.overview.incoming["o"] = {2'400, 9'800'000'000};
  // The totals repeat the incoming figures; 800 of 2'400 files are done, a third.
  input.rows.overview.progress = storage::MoveProgress{2'400, 9'800'000'000, 800, 3'100'000'000};
  EXPECT_EQ(drawnView(storePageView(input), QStringLiteral("store-page-interrupted-move"), 1000), QString());
}

TEST(StorePageScreens, ThePriceDialogWithItsError) {
  // Declared before the harness for the same reason as the model in drawnView: the dialog holds on
  // to it.
  PriceChecker checker;
  ombrel::testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("checker"), &checker);
  const auto* hetzner = pricePresetForEndpoint("fsn1.your-objectstorage.com");
  // The starting text is not a plain number, which brings up the error at once. The preset's text
  // replaces %1 inside a quoted QML string, so it must hold no quotes or backslashes.
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Component.onCompleted: Dialogs.showAppDialog(this,
          Qt.createComponent("qrc:/qt/qml/Ombrel/Stores/qml/PriceDialog.qml"),
          {initialText: "7,5 euros", defaultCurrency: "EUR", presetText: "%1", resetLabel: "Use Hetzner's",
           canClear: true, checker: checker}, null)
    })")
                             .arg(QString::fromStdString(priceDialogText(hetzner))),
                         600, 440);
  ASSERT_NE(window, nullptr);
  // Finding the item is not enough while the dialog fades in. The opacities of the item and all
  // its parents are multiplied, so one parent at 0.5 gives 0.5 and the wait goes on; a missing
  // item counts as 0.
  ASSERT_TRUE(ui.settleUntil([&] {
    auto* item = ombrel::testing::findShownItem(window, QStringLiteral("priceError"));
    double opacity = item ? 1.0 : 0.0;
    for (auto* at = item; at; at = at->parentItem())
      opacity *= at->opacity();
    return opacity == 1.0;
  }));
  ui.settle();
  EXPECT_EQ(ombrel::testing::screenshotsInBothPalettes(ui, QStringLiteral("store-price-error")), QString());
}

}  // namespace
}  // namespace ombrel::stores::page_test

namespace ombrel::stores::page_test {
namespace {

// Draws the mirror card alone. Only the state and the mirror part of the view are filled in, and
// the result is reported as in drawnView.
QString drawnCard(const MirrorCardInput& input, const QString& name, int height) {
  StorePageView view;
  view.state = StorePageView::State::shown;
  view.mirror = mirrorCardView(input);
  StorePageModel model(nullptr);
  model.show(view);
  ombrel::testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("shownModel"), &model);
  // The card reads its data through the model's page, the same way as in the app's model, and not
  // from a value set directly. With a 520 wide window it is 520 - 32 = 488 wide.
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Loader {
        x: 16; y: 16; width: parent.width - 32
        source: "qrc:/qt/qml/Ombrel/Stores/qml/MirrorCard.qml"
        onLoaded: item.view = Qt.binding(() => shownModel.page.mirror)
      }
    })"),
                         520, height);
  if (!window) return QStringLiteral("the window did not load");
  if (!ui.settleUntil(
          [&] { return ombrel::testing::findShownItem(window, QStringLiteral("mirrorStatus")) != nullptr; }))
    return QStringLiteral("the card did not show");
  ui.settle();
  return ombrel::testing::screenshotsInBothPalettes(ui, name);
}

TEST(StorePageScreens, TheFullCopyCardCopyingNeedingAttentionAndHoldingDeletes) {
  storage::MirrorState state;
  // The last finished run is an hour old but the last complete one three days: the two times are
  // kept apart, and a run can end without completing the copy.
  state.lastFinishedMs = kNow - 3'600'000;
  state.lastCompleteMs = kNow - 3 * kDay;
  state.sourceObjects = 48'210;
  state.sourceBytes = 1'900'000'000;
  state.targetObjects = 47'800;
  state.targetBytes = 1'850'000'000;
  // The work left matches the state: 48'210 - 47'800 = 410 objects and 1.90 - 1.85 GB = 50 MB, of
  // which 120 objects and 14 MB are done.
  MirrorCardInput copying{
      state, true,
      true,  storage::MirrorProgress{storage::MirrorPhase::copying, 410, 50'000'000, 120, 14'000'000, 0},
      false, std::nullopt,
      kNow};
  EXPECT_EQ(drawnCard(copying, QStringLiteral("mirror-card-copying"), 300), QString());

  // A copy, so the problem set here does not reach the holding card below, which starts from the
  // same state.
  auto broken = state;
  broken.problem = storage::MirrorProblem::targetUnreachable;
  broken.failedObjects = 3;
  broken.lastError = "copy: StoreNetworkFailure";
  MirrorCardInput attention{broken, false, false, std::nullopt, true, std::nullopt, kNow};
  EXPECT_EQ(drawnCard(attention, QStringLiteral("mirror-card-attention"), 360), QString());

  auto held = state;
  held.hold = storage::DeleteHold::tooMany;
  held.heldDeletes = 1'340;
  held.pendingDeletes = {{"files/a/original", kNow - kDay}};
  MirrorCardInput holding{held, false, false, std::nullopt, false, std::nullopt, kNow};
  EXPECT_EQ(drawnCard(holding, QStringLiteral("mirror-card-holding"), 360), QString());
}

}  // namespace
}  // namespace ombrel::stores::page_test

namespace ombrel::stores::page_test {
namespace {

using sync::db::DbValue;

// The page over a real index: what lives in a store follows the rules, the albums and what arrived.
TEST(StorePageModel, WhatLivesHereFollowsTheIndex) {
  testing::Session session;
  session.save(storage::StoreRecord("t-1", "webdav", "Attic", "photos",
                                    testing::sessionFolderConfig("attic-page"), 10));
  // The saved record reaches the list of stores only after events have been processed, so the test
  // waits for the entry before opening its page.
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return session.container.read(libraryStoresProvider).entryById("t-1") != nullptr; }));
  session.index.exec(
      "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('trips', 'album', 'Trips', 'h')");
  // Each file has 2'000'000 bytes, shown as "2.0 MB" below. Only "f1" goes into the album; "f2"
  // stays outside for the rule on a single file.
  for (const char* file : {"f1", "f2"})
    sync::db::fixtures::addFile(session.index, file, "original_bytes = 2000000");
  session.index.exec(
      "INSERT INTO file_collections (file_id, collection_id, hlc) VALUES ('f1', 'trips', 'h')");

  StorePageModel model(&session.container);
  // Called once. Every later change is written to the index alone, so the model has to notice it
  // by itself.
  model.follow(QStringLiteral("t-1"));
  // Reads the page anew on each call; a map kept from before would not show later changes.
  auto contents = [&] { return model.page().value("contents").toMap(); };
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return contents().value("nothingHere").toBool(); }));
  EXPECT_TRUE(contents().value("chooseButton").toBool());

  auto rule = [&](const std::string& scope, const std::string& target) {
    session.index.exec(
        "INSERT INTO placement_rules (scope, target_id, stores, hlc) VALUES (?, ?, 't-1', 'h')",
        {DbValue(scope), DbValue(target)});
  };
  auto keptHere = [&] { return contents().value("keptHere").toList(); };
  // The rule sends the album here, but no row says that "f1" has arrived, so its one photo is "on
  // the way".
  rule("collection", "trips");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    const auto rows = keptHere();
    return rows.size() == 1 &&
           rows[0].toMap().value("subtitle").toString() == QStringLiteral("1 photo, 2.0 MB, on the way");
  }));
  EXPECT_EQ(keptHere()[0].toMap().value("title").toString(), QStringLiteral("Trips"));
  EXPECT_FALSE(contents().value("nothingHere").toBool());

  // Marks "f1" as present in the store, which alone changes the row's ending to "all here".
  session.index.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('f1', 't-1', 1)");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    const auto rows = keptHere();
    return rows.size() == 1 &&
           rows[0].toMap().value("subtitle").toString().endsWith(QStringLiteral("all here"));
  }));

  // The file is in no album, so it is counted under what was placed by hand and not as a row of
  // its own.
  rule("file", "f2");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] {
    return contents().value("byHand").toMap().value("subtitle").toString() ==
           QStringLiteral("1 photo, 2.0 MB");
  }));
}

}  // namespace
}  // namespace ombrel::stores::page_test
