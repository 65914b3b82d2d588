// The settings page offscreen, with the background feature's rows in it: screenshots in both palettes,
// rows left out while their feature gives none, and the Activity and bucket-check rows opening the
// upload screens' activity view.
#include "features/settings/screens/settings_screen.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "features/background/screens/health_view.h"
#include "features/background/screens/window_settings_view.h"
#include "features/clip/screens/content_search_view.h"
#include "features/people/providers/people_providers.h"
#include "features/people/screens/find_faces_row.h"
#include "features/settings/screens/settings_model.h"
#include "features/upload/screens/upload_details.h"
#include "features/upload/screens/upload_status_hub.h"

namespace ombrel::settings {
namespace {

using background::HealthFault;
using background::HealthState;
using background::HealthView;
using background::LoginItem;
using background::MacWindowSettings;
using background::MenuBarSettingsView;

// Loads the page without a settings model and supplies the rows of other features through
// FeatureScreens, the registry shared by the whole process. Tests choose which features take part
// by calling giveRows and giveDetails, and set the state of the views directly.
class SettingsScreenTest : public ::testing::Test {
 protected:
  SettingsScreenTest() {
    registerSettingsScreen();
    rows_.setState(MacWindowSettings{true, LoginItem::on, std::nullopt}, false);
  }
  ~SettingsScreenTest() override {
    // The registry keeps pointers to this fixture's members and outlives it. The body of the
    // destructor runs before the members are destroyed, so the pointers are taken out while they
    // are still valid.
    FeatureScreens::instance().setModel(QStringLiteral("MenuBarSettingsRows"), nullptr);
    FeatureScreens::instance().setModel(QStringLiteral("HealthRow"), nullptr);
    FeatureScreens::instance().setModel(QStringLiteral("UploadDetailsScreen"), nullptr);
  }

  // Left to the tests and not done in the constructor, so that a page can also be loaded while no
  // feature gives any rows.
  void giveRows() {
    FeatureScreens::instance().setModel(QStringLiteral("MenuBarSettingsRows"), &rows_);
    FeatureScreens::instance().setModel(QStringLiteral("HealthRow"), &health_);
  }
  QQuickWindow* load(int width, int height) {
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("SettingsScreen"), {model: null})
  })"),
                    width, height);
  }
  // A finished check: unlocked, loaded and with a result. Without findings the row is named
  // healthRow-fine, with one it becomes healthRow-finding, and the tests look for those names.
  static HealthState checked(std::vector<background::HealthFinding> findings) {
    HealthState state;
    state.unlocked = true;
    state.loaded = true;
    background::HealthResult result;
    // A fixed time, the same moment the clock of details_ returns, so what is shown doesn't depend
    // on when the test runs.
    result.checkedMs = 1'765'000'000'000;
    result.findings = std::move(findings);
    state.last = result;
    return state;
  }

  // The activity view of the upload screens, as their wiring gives it.
  void giveDetails() {
    UploadStatusView view;
    view.available = true;
    view.pending = 3;
    view.paused = true;
    // The numbers go into the hub that details_ was built on, and details_ takes them from there
    // as it would in the app.
    uploads_.show(view);
    FeatureScreens::instance().setModel(QStringLiteral("UploadDetailsScreen"), &details_);
  }
  // Null while the activity view isn't showing, which is how the tests tell an open sheet from a
  // closed one.
  QQuickItem* sheetDetails(QQuickWindow* window) {
    return testing::findShownItem(window, QStringLiteral("uploadDetails"));
  }

  // The order matters twice: details_ is built from uploads_ and so comes after it, and ui_ stands
  // last so that the window is destroyed before the views it shows.
  MenuBarSettingsView rows_{{}};
  UploadStatusHub uploads_{nullptr};
  UploadDetailsModel details_{uploads_, [] { return int64_t{1'765'000'000'000}; }, [] {}};
  HealthView health_{{[] {}, [] {}}, [](const std::string&) { return std::nullopt; }};
  testing::UiHarness ui_;
};

TEST_F(SettingsScreenTest, ShowsTheRowsOfTheFeaturesInTheirSections) {
  giveRows();
  health_.setState(checked({}));
  QQuickWindow* window = load(800, 520);
  ASSERT_TRUE(window);
  ui_.settle();
  for (const char* name :
       {"watchedFoldersRow", "keepRunningRow", "openAtLoginRow", "activityRow", "healthRow-fine"})
    EXPECT_NE(testing::findShownItem(window, QString::fromLatin1(name)), nullptr) << name;
  // This row stays out with the state the constructor gave rows_, even though the other rows of
  // that feature are there.
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("hourlyRunRow")), nullptr);
  // An empty string means that both pictures passed; otherwise the text returned appears in the
  // failure.
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_wide")), "");
}

TEST_F(SettingsScreenTest, AFindingShowsInTheStorageSectionOfANarrowWindow) {
  giveRows();
  // Replaces the constructor's state before the page loads, so the narrow picture shows the login
  // item as unavailable.
  rows_.setState(MacWindowSettings{true, LoginItem::unavailable, true}, true);
  // A single finding is enough to turn the row from fine to finding.
  health_.setState(checked({{HealthFault::thumbnailMissing, 2, 48, {}}}));
  QQuickWindow* window = load(420, 640);
  ASSERT_TRUE(window);
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("healthRow-finding")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_narrow_finding")), "");
}

TEST_F(SettingsScreenTest, RowsOfAFeatureThatGivesNoneAreLeftOut) {
  QQuickWindow* window = load(800, 400);
  ASSERT_TRUE(window);
  ui_.settle();
  // The watched folders row is there without giveRows, so it doesn't depend on the models
  // registered there.
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("watchedFoldersRow")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("keepRunningRow")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("healthRow")), nullptr);

  // They come in once the feature gives them.
  giveRows();
  health_.setState(checked({}));
  // The page isn't loaded again: the window already open has to pick up models that were
  // registered after it was built.
  ui_.settle();
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("keepRunningRow")), nullptr);
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("healthRow-fine")), nullptr);
}

TEST_F(SettingsScreenTest, ATapOnTheBucketCheckAfterAResultAsksForTheDetails) {
  giveRows();
  health_.setState(checked({}));
  QQuickWindow* window = load(800, 520);
  ASSERT_TRUE(window);
  // Only the signal is checked here. giveDetails wasn't called, so the activity view has no model
  // and what happens after the signal is left to the side sheet tests.
  QSignalSpy opened(&health_, &HealthView::openRequested);
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("healthRow-fine")));
  EXPECT_EQ(opened.count(), 1);
}

// From 700 pixels on, the Activity row and the bucket check's row open the side sheet over the page,
// which Escape closes; on a narrower window no sheet opens (the page at "/uploads" does, in the running
// app).
TEST_F(SettingsScreenTest, TheActivityOpensAsTheSideSheetOnAWideWindow) {
  giveRows();
  health_.setState(checked({}));
  giveDetails();
  // Each row is tried on both sides of the limit: 700 is the first width with a sheet and 699 the
  // last without one.
  const struct {
    const char* row;
    int width;
    bool sheet;
  } cases[] = {{"activityRow", 700, true},
               {"activityRow", 699, false},
               {"healthRow-fine", 700, true},
               {"healthRow-fine", 699, false}};
  for (const auto& c : cases) {
    // Names the row and the width in each failure, since all four cases share the checks below.
    SCOPED_TRACE(std::string(c.row) + " at " + std::to_string(c.width));
    // Every case loads the page anew, so a sheet opened by one case can't be mistaken for the next
    // one's.
    QQuickWindow* window = load(c.width, 560);
    ASSERT_TRUE(window);
    ui_.settle();
    ASSERT_TRUE(testing::clickItem(ui_, window, QString::fromLatin1(c.row)));
    ui_.settle();
    EXPECT_EQ(sheetDetails(window) != nullptr, c.sheet);
    // Without a sheet there is nothing to measure or close, so a narrow case ends here.
    if (!c.sheet) continue;
    auto* sheet = ui_.find(QStringLiteral("uploadSideSheet"));
    ASSERT_NE(sheet, nullptr);
    // The sheet sits against the right edge: in a window 700 wide, a sheet 560 wide starts at 700
    // - 560 = 140.
    EXPECT_EQ(sheet->property("width").toDouble(), 560);
    EXPECT_EQ(sheet->property("x").toDouble(), 140);
    // Escape must close the sheet alone; the check after it makes sure the settings page
    // underneath is still showing.
    QTest::keyClick(window, Qt::Key_Escape);
    ui_.settle();
    EXPECT_EQ(sheetDetails(window), nullptr);
    EXPECT_NE(testing::findShownItem(window, QStringLiteral("settingsScreen")), nullptr);
  }
}

TEST_F(SettingsScreenTest, ScreenshotsWithTheSideSheetOpen) {
  giveRows();
  health_.setState(checked({}));
  giveDetails();
  QQuickWindow* window = load(900, 560);
  ASSERT_TRUE(window);
  ui_.settle();
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("activityRow")));
  ui_.settle();
  // Asserted before the pictures, so that a sheet that failed to open isn't compared as if it were
  // there.
  ASSERT_NE(sheetDetails(window), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_side_sheet")), "");
}

// The page with its own rows: values, the app lock's rows while it is on, and the passphrase prompt.
class SettingsRowsActions final : public SettingsActions {
 public:
  // The setters are empty and nothing flows back into the view, so the stored values stay as
  // show() gave them whatever a test taps.
  void setCacheLimit(int64_t) override {}
  void setXmpSidecars(bool) override {}
  void setAppLock(bool) override {}
  void setLockTimeout(int64_t) override {}
  void setTrashRetention(int64_t, std::function<void(std::exception_ptr)>) override {}
  void lockNow() override {}
  void clearCache() override {}
  // Keeps the passphrase and runs neither callback, so the check stays unanswered and the test
  // sees only what the prompt handed over.
  void checkPassphrase(std::string passphrase, std::function<void()>,
                       std::function<void(std::exception_ptr)>) override {
    checked.push_back(passphrase);
  }
  void revealRecoveryPhrase(std::string, std::function<void(std::string)>,
                            std::function<void(std::exception_ptr)>) override {}
  void removeKey() override {}
  void signOut() override {}
  void openRoute(const std::string& route) override { routes.push_back(route); }
  void openRecoveryPhrase(std::string) override {}
  void toast(const std::string&, bool) override {}
  std::vector<std::string> checked, routes;
};

// The model outlives the page's window, as in the app.
struct SettingsRowsHolder {
  // The model is built on the actions, so they have to be declared first and are destroyed last.
  SettingsRowsActions actions_;
  SettingsModel model_{actions_};
};

// The order of the bases carries the lifetimes: SettingsRowsHolder is built first and destroyed
// last, so model_ is still alive while SettingsScreenTest takes down ui_ and its window. Swapped,
// the page would be left bound to a model that is already gone.
class SettingsRowsTest : public SettingsRowsHolder, public SettingsScreenTest {
 protected:
  // The pages the rows open are there (never loaded here); the test binary registers no others.
  SettingsRowsTest() {
    for (const char* page :
         {"DevicesScreen", "LostDeviceScreen", "RecoveryKeyScreen", "ChangePassphraseScreen",
          "StorageKeysScreen", "FailedUploadsScreen", "LogScreen", "AboutScreen"})
      FeatureScreens::instance().add(QString::fromLatin1(page), QStringLiteral("qrc:/not/loaded.qml"));
  }
  ~SettingsRowsTest() override {
    // The registry lives on after this fixture, so the made-up address is replaced by an empty one
    // under each name. This list has to match the one in the constructor, or a later test in the
    // same process would still find the made-up page.
    for (const char* page :
         {"DevicesScreen", "LostDeviceScreen", "RecoveryKeyScreen", "ChangePassphraseScreen",
          "StorageKeysScreen", "FailedUploadsScreen", "LogScreen", "AboutScreen"})
      FeatureScreens::instance().add(QString::fromLatin1(page), QString());
  }
  QQuickWindow* loadWithModel(int width, int height) {
    // Set before the load because the Loader reads settingsModel as soon as it completes.
    ui_.engine().rootContext()->setContextProperty(QStringLiteral("settingsModel"), &model_);
    return ui_.load(QStringLiteral(R"(
  Loader {
    anchors.fill: parent
    Component.onCompleted: setSource(FeatureScreens.urlOf("SettingsScreen"), {model: settingsModel})
  })"),
                    width, height);
  }
  // Fills a complete view in which only the three flags vary, as they decide which rows appear.
  // The other values stay fixed so that the pictures can be compared; the 800 MB limit, for one,
  // shows as 1.0 GB. The tests call this before loading the page.
  void show(bool appLock, bool s3, bool encrypted) {
    SettingsView view;
    view.device = SettingsView::Device{800'000'000, true, appLock, 300};
    view.failedUploads = 2;
    view.version = "0.66.0";
    view.s3Home = s3;
    view.indexEncrypted = encrypted;
    view.trashDays = 30;
    view.cache = {false, 120'000'000, 1'500'000'000};
    model_.setView(view);
  }
  // Climbs from the item to the nearest Flickable and scrolls it so that the item lies 48 pixels
  // below the top. An item at 300 gives a contentY of 252, one at 30 gives 0, as the position
  // isn't allowed to go negative. Returns null if there is no such item; if no Flickable surrounds
  // it, nothing scrolls.
  QQuickItem* scrollTo(QQuickWindow* window, const char* name) {
    QQuickItem* item = testing::findItem(window, QString::fromLatin1(name));
    auto* frame = item ? item->parentItem() : nullptr;
    while (frame && !frame->inherits("QQuickFlickable"))
      frame = frame->parentItem();
    if (frame) {
      // Measured against the Flickable's content and not the Flickable itself, so the result
      // doesn't change with how far the page is already scrolled.
      const QPointF at = item->mapToItem(frame->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
      frame->setProperty("contentY", std::max(0.0, at.y() - 48));
    }
    ui_.settle();
    return item;
  }
};

TEST_F(SettingsRowsTest, TheSecurityRowsWithTheAppLockOn) {
  giveRows();
  health_.setState(checked({}));
  // App lock on, storage on S3 and a plain index: this brings in the lock timeout and lock now
  // rows, the storage keys row and indexPlainRow.
  show(true, true, false);
  QQuickWindow* window = loadWithModel(800, 640);
  ASSERT_TRUE(window);
  ui_.settle();
  // A row that is merely scrolled out of the window still counts as visible to isVisible(), so the
  // whole list can be checked without scrolling to each row.
  for (const char* name :
       {"cacheLimitRow", "clearCacheRow", "devicesRow", "lostDeviceRow", "xmpRow", "appLockRow",
        "lockAfterRow", "lockNowRow", "storageKeysRow", "indexPlainRow", "failedUploadsRow", "signOutRow"})
    EXPECT_TRUE(testing::findItem(window, QString::fromLatin1(name)) &&
                testing::findItem(window, QString::fromLatin1(name))->isVisible())
        << name;
  scrollTo(window, "appLockRow");
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_security")), "");
}

TEST_F(SettingsRowsTest, AnS3lessHomeWithAnEncryptedIndexOnANarrowWindow) {
  show(false, false, true);
  QQuickWindow* window = loadWithModel(420, 720);
  ASSERT_TRUE(window);
  ui_.settle();
  // Two flags are checked here: no S3 storage means no storage keys row, and the app lock being
  // off means no row for its timeout.
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("storageKeysRow")), nullptr);
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("lockAfterRow")), nullptr);
  // Scrolls to the XMP row to bring the index row into view for the check and the picture.
  scrollTo(window, "xmpRow");
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("indexEncryptedRow")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_narrow_security")), "");
}

TEST_F(SettingsRowsTest, TurningTheAppLockOffAsksForThePassphrase) {
  // The app lock starts on, so the tap on its row is a request to turn it off, which is the
  // direction that needs the passphrase.
  show(true, false, true);
  QQuickWindow* window = loadWithModel(800, 640);
  ASSERT_TRUE(window);
  ui_.settle();
  // The row may lie below the window's edge at this height, so it is scrolled into view before the
  // tap.
  scrollTo(window, "appLockRow");
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("appLockRow")));
  ui_.settle();
  auto* field = testing::findShownItem(window, QStringLiteral("settingsPassphraseField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("echoMode").toInt(), 2);  // TextInput.Password
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_passphrase_prompt")), "");
  // The keys go to the window and not to the field, so this also shows that the prompt gave its
  // field the focus; without it the letters would not arrive.
  for (char c : std::string("typed"))
    QTest::keyClick(window, c);
  ASSERT_TRUE(testing::clickItem(ui_, window, QStringLiteral("settingsPassphraseFieldConfirm")));
  ui_.settle();
  // One entry with exactly the typed text: the confirm button handed the passphrase on once and
  // unchanged.
  EXPECT_EQ(actions_.checked, (std::vector<std::string>{"typed"}));
}

// The face scan's row in the Search section, as the people screens' wiring gives it.
class StoppedScanner final : public FaceScanner {
 public:
  // Reports a scan that isn't running. Together with a switch stored as off and counts that stop
  // partway, this makes the row say that it is paused.
  FaceScanStatus status() const override { return {FaceScanPhase::off, ""}; }
};

class StoredSwitchOff : public FaceScanEnabledNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<bool> sink) override { return justValue(false, sink); }
};

class HalfScanned : public FaceScanCountsNotifier {
 protected:
  StreamHandle open(Ref&, StreamSink<sync::db::FaceScanCounts> sink) override {
    // The first two numbers are the ones in the subtitle, 3,120 of 6,400; the third doesn't appear
    // in it.
    return justValue(sync::db::FaceScanCounts{3120, 6400, 812}, sink);
  }
};

TEST_F(SettingsRowsTest, TheSearchSectionHoldsTheFaceScanSwitch) {
  // Replaces the three providers the row's model depends on with fixed ones, so neither a real
  // scanner nor a database takes part. The scanner is cast to its base type because the provider
  // holds a FaceScanner pointer.
  ProviderContainer container{
      {faceScannerProvider.overrideWithValue(
           std::static_pointer_cast<FaceScanner>(std::make_shared<StoppedScanner>())),
       faceScanEnabledProvider.overrideWith([] { return std::make_unique<StoredSwitchOff>(); }),
       faceScanCountsProvider.overrideWith([] { return std::make_unique<HalfScanned>(); })}};
  FindFacesRowModel faces(container, SystemClock::instance());
  // The fixture's destructor doesn't clear this name, and faces is a local that ends with the
  // test, so the test has to take it out of the registry itself.
  FeatureScreens::instance().setModel(QString::fromLatin1(kFindFacesRowScreen), &faces);
  show(false, true, true);
  QQuickWindow* window = loadWithModel(800, 640);
  ASSERT_TRUE(window);
  ui_.settle();
  // The device row is used as a landmark: scrolling to it brings the Search section into the
  // window.
  scrollTo(window, "lostDeviceRow");
  auto* row = testing::findShownItem(window, QStringLiteral("findFacesSwitchRow"));
  ASSERT_NE(row, nullptr);
  // The counts are written with a comma between thousands, and the switch being off turns progress
  // into "Paused at".
  EXPECT_EQ(row->property("subtitle").toString(), QStringLiteral("Paused at 3,120 of 6,400"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_search")), "");
  // The row lets go of the model before it goes.
  FeatureScreens::instance().setModel(QString::fromLatin1(kFindFacesRowScreen), nullptr);
}

// The content-search row after the face scan's, while the model downloads; gone without model files.
TEST_F(SettingsRowsTest, TheSearchSectionHoldsTheContentSearchRow) {
  // The row is set up in full before it is registered, so the page finds it already downloading
  // when it loads.
  ContentSearchView row{{}};
  row.setModelFiles(true);
  row.setOn(true);
  // Both byte counts are shown in whole millions: 12,000,000 becomes 12 and 195,207,849 becomes
  // 195 MB.
  row.setStatus(ClipModelStatus{{}, true, 12'000'000, 195'207'849, std::nullopt});
  FeatureScreens::instance().setModel(QStringLiteral("ContentSearchRow"), &row);
  show(false, true, true);
  QQuickWindow* window = loadWithModel(800, 640);
  ASSERT_TRUE(window);
  ui_.settle();
  scrollTo(window, "contentSearchSlot");
  auto* line = testing::findShownItem(window, QStringLiteral("contentSearchLineText"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->property("text").toString(), QStringLiteral("Downloading the model, 12 of 195 MB"));
  EXPECT_NE(testing::findShownItem(window, QStringLiteral("contentSearchProgress")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui_, QStringLiteral("settings_content_search")), "");
  // Takes the model files away while the page is open; the row has to go without a new load,
  // although its switch is still on.
  row.setModelFiles(false);
  ui_.settle();
  EXPECT_EQ(testing::findShownItem(window, QStringLiteral("contentSearchRow")), nullptr);
  // The row is a local that the fixture's destructor knows nothing about, so its pointer is taken
  // out of the registry before it goes.
  FeatureScreens::instance().setModel(QStringLiteral("ContentSearchRow"), nullptr);
}

}  // namespace
}  // namespace ombrel::settings
