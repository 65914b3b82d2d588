// The step-by-step store dialogs offscreen: the picker step as a dialog and as a whole-window page, its
// search, and the frame's keys: digits never reach a step that is leaving, and the focus lands in the
// first field of a new step.

#include <gtest/gtest.h>

#include <functional>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QWheelEvent>

#include <QTest>
#include "core/theme/theme.h"
#include "core/ui/feature_screens.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/stores/add/sign_in_again_model.h"
#include "features/stores/add/store_flow_model.h"
#include "features/stores/pick/picker_models.h"
#include "features/stores/screens/store_flows.h"

namespace ombrel::stores::flow_screens_test {
namespace {

StoreEntry attic() {
  StoreEntry entry;
  entry.id = "t-1";
  entry.name = "Attic";
  entry.kind = storage::StoreKind::webdav;
  return entry;
}

sync::db::CollectionRow albumRow(std::string id, std::string name, std::optional<std::string> parent = {}) {
  sync::db::CollectionRow::Fields f;
  f.id = std::move(id);
  f.kind = "album";
  f.name = std::move(name);
  f.parentId = std::move(parent);
  f.createdHlc = "h";
  return sync::db::CollectionRow(std::move(f));
}

// Twelve albums, one of them inside a ticked one, a device folder and a folder in Files.
PickerInputs pickerInputs() {
  std::vector<sync::db::CollectionRow> rows = {albumRow("trips", "Trips"), albumRow("rome", "Rome", "trips"),
                                               albumRow("family", "Family"), albumRow("garden", "Garden")};
  for (int i = 1; i <= 8; ++i)
    rows.push_back(albumRow("y" + std::to_string(i), "Year " + std::to_string(2015 + i)));
  auto source = albumRow("phone", "Pixel 8");
  auto sourceFields = source.fields();
  sourceFields.kind = "source";
  rows.emplace_back(sourceFields);
  PickerInputs inputs;
  inputs.storeId = "t-1";
  inputs.placeables = placeablesFrom(rows);
  int64_t n = 1;
  for (const auto& row : rows) {
    inputs.counts[row.id()] = {{40 * n, 3 * n, 0, 900'000'000 * n}, {}};
    ++n;
  }
  inputs.counts["family"].here = inputs.counts["family"].total;
  inputs.tree = std::make_shared<const sync::RuleTree>(
      std::map<std::string, sync::StoreSet>{{"trips", {"t-1"}}}, sync::CollectionTree(rows));
  inputs.plan = storage::StorePlan("home", {}, "home", {"t-1"});
  inputs.freeBytes = 5'000'000'000;
  inputs.spaceKnown = true;
  return inputs;
}

struct Shown {
  testing::UiHarness ui;
  StoreFlows flows{nullptr};
  QQuickWindow* window = nullptr;

  Shown() { FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), &flows); }
  ~Shown() { FeatureScreens::instance().setModel(QStringLiteral("StoreFlows"), nullptr); }

  // Opens a flow through the pages' own entry: `call` is the StoreFlows function's arguments after the item.
  bool open(QObject* model, const QString& call, int width, int height, const QString& readyItem) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("shownFlow"), model);
    window = ui.load(QStringLiteral(R"(
      Component.onCompleted: Qt.createQmlObject(
          'import Ombrel.Stores; import QtQml; QtObject { function go(item, flow) {' +
          ' return StoreFlows.%1 } }', this).go(contentItem, shownFlow)
    )")
                         .arg(call),
                     width, height);
    if (!window) return false;
    return ui.settleUntil([&] { return testing::findShownItem(window, readyItem) != nullptr; });
  }

  // Opens the picker step through the pages' own entry.
  bool openPicker(PickerFlowModel* flow, int width, int height) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("shownFlow"), flow);
    window = ui.load(QStringLiteral(R"(
      Component.onCompleted: Qt.createQmlObject(
          'import Ombrel.Stores; import QtQml; QtObject { function go(item, flow) {' +
          ' return StoreFlows.showStoreFlow(item, StoreFlows.pickerComponent, {flow: flow}, null) } }',
          this).go(contentItem, shownFlow)
    )"),
                     width, height);
    if (!window) return false;
    return ui.settleUntil([&] { return testing::findShownItem(window, QStringLiteral("pickerSummary")); });
  }
};

TEST(StoreFlowScreens, ThePickerStepAsADialog) {
  Shown s;
  PickerFlowModel flow(nullptr, attic(), {"trips"});
  flow.pickerModel()->setInputs(pickerInputs());
  flow.pickerModel()->toggle(QStringLiteral("garden"));
  ASSERT_TRUE(s.openPicker(&flow, 800, 700));
  auto* search = testing::findShownItem(s.window, QStringLiteral("pickerSearch"));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("picker-flow")), QString());

  search->setProperty("text", QStringLiteral("YEAR 201"));
  s.ui.settle();
  EXPECT_EQ(flow.pickerModel()->view().rows.size(), 4u);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("picker-flow-search")), QString());
}

TEST(StoreFlowScreens, ThePickerStepFillsANarrowWindow) {
  Shown s;
  PickerFlowModel flow(nullptr, attic(), {"trips"});
  flow.pickerModel()->setInputs(pickerInputs());
  ASSERT_TRUE(s.openPicker(&flow, 699, 700));
  auto* back = testing::findShownItem(s.window, QStringLiteral("flowBarButton"));
  EXPECT_NE(back, nullptr);
  EXPECT_EQ(testing::findShownItem(s.window, QStringLiteral("flowClose")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("picker-flow-page")), QString());
}

const char* kStoreFlowCall = "showStoreFlow(item, StoreFlows.storeFlowComponent, {flow: flow}, null)";

TEST(StoreFlowScreens, TheStepsOfANewS3Flow) {
  // The model outlives the window, as the flow's own object does in the app.
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 800, 700, QStringLiteral("kindS3")));
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-kind")), QString());

  // The digit 3 picks the third option of the step on screen.
  QTest::keyClick(s.window, Qt::Key_3);
  ASSERT_TRUE(s.ui.settleUntil([&] { return flow.step() == FlowStep::provider; }));
  EXPECT_EQ(flow.chosenKind(), storage::StoreKind::s3);
  // A second digit right away picks from the new step, never from the one fading out.
  QTest::keyClick(s.window, Qt::Key_1);
  ASSERT_TRUE(s.ui.settleUntil([&] { return flow.step() == FlowStep::connect; }));
  EXPECT_EQ(flow.property("pathStyle").toBool(), false);  // the first offer's own path style
  ASSERT_TRUE(flow.guided());
  // The region is picked from chips; the bucket is the guide's first field to type in.
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("bucketInput"));
  }));
  // Return moves on to the next field of the guide and runs no check.
  QTest::keyClick(s.window, Qt::Key_Return);
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("accessKeyInput"));
  }));
  EXPECT_EQ(flow.fieldErrors(), QVariantMap());
  flow.chooseRegion(QStringLiteral("nbg1"));
  flow.setProperty("bucket", QStringLiteral("ombrel-photos"));
  flow.showStatus(std::nullopt,
                  "These keys cannot list the bucket. Check the keys, the bucket name and the region.",
                  {{QStringLiteral("accessKey"), QStringLiteral("Required")}});
  s.ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-connect-s3")), QString());

  const storage::S3Config config(*storage::parseUrl("https://nbg1.your-objectstorage.com"), "nbg1",
                                 "photos-b", "AK", "SK", false);
  storage::MirrorCheck check;
  check.sameProvider = true;
  flow.showChecked(storage::StoreRecord::forS3(config, 1, "new", "photos-b", storage::StoreRole::library),
                   check, storage::StoreSpace{std::nullopt, 2'000'000'000});
  flow.showStatus(std::nullopt, std::nullopt);
  flow.next();
  ASSERT_TRUE(
      s.ui.settleUntil([&] { return testing::findShownItem(s.window, QStringLiteral("storeNameInput")); }));
  s.ui.settle();
  EXPECT_EQ(s.window->activeFocusItem(), testing::findShownItem(s.window, QStringLiteral("storeNameInput")));
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-name")), QString());
  flow.next();
  s.ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-holds")), QString());
  flow.chooseRole(QStringLiteral("photos"));
  flow.pickerModel()->setInputs(pickerInputs());
  flow.next();
  s.ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-contents")), QString());
}

// The steps of one frame on screen, the leaving ones with them.
int stepLayers(QQuickWindow* window) {
  int n = 0;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == QStringLiteral("flowBody")) ++n;
    for (auto* child : item->childItems())
      walk(child);
  };
  walk(window->contentItem());
  return n;
}

TEST(StoreFlowScreens, AStepMadeBetweenFramesTakesTheNextDigitAndTheFocus) {
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 800, 700, QStringLiteral("kindS3")));
  // As the app's engine does for its window: new steps are made a piece at a time between frames.
  s.ui.engine().setIncubationController(s.window->incubationController());

  // The second digit comes before the loop runs again, while the provider step is still being made: it
  // picks from that step, not from the kind step fading out.
  QTest::keyClick(s.window, Qt::Key_3);
  ASSERT_EQ(flow.step(), FlowStep::provider);
  QTest::keyClick(s.window, Qt::Key_1);
  EXPECT_EQ(flow.step(), FlowStep::connect);
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("bucketInput"));
  }));
  // Two switches in a row, back and forth, before any piece is made: only the last step stays, and the
  // one overtaken, finished after it, goes without taking the focus.
  flow.back();
  flow.chooseOffer(0);
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->incubationController()->incubatingObjectCount() == 0 && stepLayers(s.window) == 1;
  }));
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("bucketInput"));
  }));
  EXPECT_EQ(flow.step(), FlowStep::connect);
}

TEST(StoreFlowScreens, WithMotionTheStepsCrossFadeAndTheFocusStillLandsInTheFirstField) {
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 800, 700, QStringLiteral("kindS3")));
  s.ui.engine().setIncubationController(s.window->incubationController());
  // The desktop's motion on: the faded step goes and the focus moves in once frames have shown the switch.
  Theme::instance().setReducedMotion(false);

  // A digit during the fade picks from the new step, never from the one fading out.
  QTest::keyClick(s.window, Qt::Key_3);
  ASSERT_EQ(flow.step(), FlowStep::provider);
  QTest::keyClick(s.window, Qt::Key_1);
  EXPECT_EQ(flow.step(), FlowStep::connect);
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return stepLayers(s.window) == 1 &&
           s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("bucketInput"));
  }));
  // Back and forth again without keys: the step is made between frames, the old one fades out and goes.
  flow.back();
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return stepLayers(s.window) == 1 && testing::findShownItem(s.window, QStringLiteral("otherOffer"));
  }));
  flow.chooseOffer(0);
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return stepLayers(s.window) == 1 &&
           s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("bucketInput"));
  }));
  Theme::instance().setReducedMotion(true);
}

TEST(StoreFlowScreens, TheProviderStepAndThePlainS3Form) {
  // The model outlives the window, as the flow's own object does in the app.
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  flow.chooseKind(QStringLiteral("s3"));
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 800, 700, QStringLiteral("otherOffer")));
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-provider")), QString());
  flow.chooseOffer(-1);
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("endpointInput"));
  }));
  flow.showStatus(std::nullopt, std::nullopt,
                  {{QStringLiteral("endpoint"), QStringLiteral("Enter the full address, with https://")}});
  s.ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-connect-s3-plain")),
            QString());
}

TEST(StoreFlowScreens, AGuidedWebDavFormWithAnError) {
  // The model outlives the window, as the flow's own object does in the app.
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  flow.chooseKind(QStringLiteral("webdav"));
  const auto offers = flow.offers();
  int nextcloud = -1;
  for (int i = 0; i < offers.size(); ++i)
    if (offers[i].toMap().value(QStringLiteral("title")).toString() == QStringLiteral("Nextcloud"))
      nextcloud = i;
  ASSERT_GE(nextcloud, 0);
  flow.chooseOffer(nextcloud);
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 800, 700, QStringLiteral("dav.serverInput")));
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("dav.serverInput"));
  }));
  // A whole address pasted into the server field goes to every field it names.
  QPointer<QQuickItem> server = testing::findShownItem(s.window, QStringLiteral("dav.serverInput"));
  QGuiApplication::clipboard()->setText(
      QStringLiteral("https://cloud.example.com/remote.php/dav/files/anna/Ombrel/"));
  QTest::keyClick(s.window, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(
      s.ui.settleUntil([&] { return flow.davValue(QStringLiteral("user")) == QStringLiteral("anna"); }));
  ASSERT_FALSE(server.isNull());
  EXPECT_EQ(s.window->activeFocusItem(), server.data());
  EXPECT_EQ(server->property("text").toString(), QStringLiteral("cloud.example.com"));
  flow.showStatus(
      std::nullopt,
      "The server refused the user or the password. The user is your Nextcloud user name, as in the "
      "address. With two-factor sign-in on, it takes an app password, made under Personal settings > "
      "Security, at the very bottom.",
      {{QStringLiteral("secret"), QStringLiteral("Required")}});
  s.ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-webdav-guided")), QString());
  // Return in the user field moves on to the password, which scrolls into view with its message.
  auto* user = testing::findShownItem(s.window, QStringLiteral("dav.userInput"));
  ASSERT_NE(user, nullptr);
  user->forceActiveFocus();
  QTest::keyClick(s.window, Qt::Key_Return);
  ASSERT_TRUE(s.ui.settleUntil([&] {
    return s.window->activeFocusItem() == testing::findShownItem(s.window, QStringLiteral("secretInput"));
  }));
  EXPECT_GT(testing::findShownItem(s.window, QStringLiteral("flowBody"))->property("contentY").toDouble(), 0);
  EXPECT_EQ(flow.step(), FlowStep::connect);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-webdav-guided-password")),
            QString());
}

TEST(StoreFlowScreens, DropboxSignInStates) {
  // The model outlives the window, as the flow's own object does in the app.
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  flow.chooseKind(QStringLiteral("dropbox"));
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 800, 700, QStringLiteral("flowPrimary")));
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-dropbox")), QString());
  flow.showStatus("Waiting for the browser. Finish the sign-in there, then come back here.", std::nullopt);
  s.ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-dropbox-waiting")),
            QString());
  flow.showStatus(std::nullopt, std::nullopt);
  flow.showSignedIn(SignedIn{CloudProvider::dropbox, "app", "token", "acct"});
  s.ui.settle();
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-dropbox-done")), QString());
}

TEST(StoreFlowScreens, TheWebDavFormFillsANarrowWindow) {
  // The model outlives the window, as the flow's own object does in the app.
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  flow.chooseKind(QStringLiteral("webdav"));
  flow.chooseOffer(-1);
  flow.setProperty("address", QStringLiteral("http://192.168.1.5/dav"));
  flow.showStatus(
      std::nullopt, std::nullopt,
      {{QStringLiteral("address"), QStringLiteral("WebDAV needs https, or http to this computer.")}});
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 699, 700, QStringLiteral("addressInput")));
  EXPECT_NE(testing::findShownItem(s.window, QStringLiteral("flowBarButton")), nullptr);
  EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QStringLiteral("store-flow-webdav-page")), QString());
}

// A step longer than the dialog scrolls with the wheel wherever the pointer is over its body: over an
// option, between two options, over the bar; in the dialog and in the whole-window page.
TEST(StoreFlowScreens, ALongStepScrollsWithTheWheel) {
  enum class Over { option, gap, bar };
  const struct {
    int width;
    int height;
    Over over;
  } cases[] = {{800, 560, Over::option}, {800, 560, Over::gap}, {800, 560, Over::bar},
               {699, 500, Over::option}, {699, 500, Over::gap}, {699, 500, Over::bar}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " wide, over " << int(c.over));
    StoreFlowModel flow(nullptr, std::nullopt);
    Shown s;
    ASSERT_TRUE(
        s.open(&flow, QString::fromUtf8(kStoreFlowCall), c.width, c.height, QStringLiteral("kindWebDav")));
    s.ui.settle();
    auto* webdav = testing::findShownItem(s.window, QStringLiteral("kindWebDav"));
    QTest::mouseClick(s.window, Qt::LeftButton, {}, webdav->mapToScene(QPointF(20, 20)).toPoint());
    ASSERT_TRUE(
        s.ui.settleUntil([&] { return testing::findShownItem(s.window, QStringLiteral("otherOffer")); }));
    s.ui.settle();
    auto* body = testing::findShownItem(s.window, QStringLiteral("flowBody"));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->property("interactive").toBool()) << "the step must be longer than its view here";
    auto* first = testing::findShownItem(s.window, QStringLiteral("offer0"));
    ASSERT_NE(first, nullptr);
    QPointF point;
    switch (c.over) {
      case Over::option:
        point = body->mapFromItem(first, QPointF(first->width() / 2, first->height() / 2));
        break;
      case Over::gap:
        point = body->mapFromItem(first, QPointF(first->width() / 2, first->height() + 4));
        break;
      case Over::bar:
        point = QPointF(body->width() - 4, body->height() / 2);
        break;
    }
    const QPointF at = body->mapToScene(point);
    for (int turn = 0; turn < 3; ++turn) {
      const double before = body->property("contentY").toDouble();
      QWheelEvent wheel(at, s.window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      // The view works out its speed from the events' times, as a real wheel's.
      wheel.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
      QGuiApplication::sendEvent(s.window, &wheel);
      EXPECT_TRUE(s.ui.settleUntil([&] { return body->property("contentY").toDouble() > before; })) << turn;
      s.ui.settle();
    }
  }
}

// A step's scroll bar is made only once its body is longer than its view, and from then on follows it.
TEST(StoreFlowScreens, AStepShowsAScrollBarOnlyWhileItsBodyRunsPastItsView) {
  StoreFlowModel flow(nullptr, std::nullopt);
  Shown s;
  ASSERT_TRUE(s.open(&flow, QString::fromUtf8(kStoreFlowCall), 800, 760, QStringLiteral("kindWebDav")));
  s.ui.settle();
  auto* body = testing::findShownItem(s.window, QStringLiteral("flowBody"));
  ASSERT_NE(body, nullptr);
  const auto barOf = [&]() -> QQuickItem* {
    for (auto* child : body->childItems())
      if (child->objectName() == QStringLiteral("scrollBar")) return child;
    return nullptr;
  };
  ASSERT_FALSE(body->property("interactive").toBool()) << "the kind step must fit a tall window";
  EXPECT_EQ(barOf(), nullptr);
  const struct {
    int height;
    bool runsPast;
  } sizes[] = {{360, true}, {760, false}, {360, true}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.height);
    s.window->resize(800, size.height);
    ASSERT_TRUE(s.ui.settleUntil([&] { return body->property("interactive").toBool() == size.runsPast; }));
    s.ui.settle();
    auto* bar = barOf();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->isVisible(), size.runsPast);
    if (size.runsPast) {
      // Along the body's right edge, as tall as the body.
      EXPECT_NEAR(bar->x() + bar->width(), body->width(), 0.5);
      EXPECT_NEAR(bar->height(), body->height(), 0.5);
    }
  }
}

TEST(StoreFlowScreens, SignInAgainStates) {
  StoreEntry box = attic();
  box.name = "Box";
  box.kind = storage::StoreKind::dropbox;
  struct Case {
    const char* name;
    std::optional<std::string> busy, error;
    bool waiting;
    const char* button;
  };
  const Case cases[] = {
      {"sign-in-again-waiting", "Waiting for the browser. Finish the sign-in there, then come back here.",
       std::nullopt, true, "cancel"},
      {"sign-in-again-checking", "Signed in. Checking that this account holds the store.", std::nullopt,
       false, nullptr},
      {"sign-in-again-refused", std::nullopt,
       "That is another Dropbox account than the one Box lives in. Sign in with the account it was added "
       "with. "
       "Nothing was changed.",
       false, "tryAgain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInAgainModel model(nullptr, box);
    Shown s;
    model.show(c.busy, c.error, c.waiting);
    // A state shows its busy line or its error, not both: the dialog is ready once the one it has shows.
    const QString busyLine = QStringLiteral("signInBusy"), errorLine = QStringLiteral("signInError");
    ASSERT_TRUE(s.open(&model, QStringLiteral("showSignInAgainWith(item, flow, null)"), 640, 420,
                       c.busy ? busyLine : errorLine));
    EXPECT_EQ(testing::findShownItem(s.window, c.busy ? errorLine : busyLine), nullptr);
    if (c.button) EXPECT_NE(testing::findShownItem(s.window, QString::fromUtf8(c.button)), nullptr);
    EXPECT_EQ(testing::screenshotsInBothPalettes(s.ui, QString::fromUtf8(c.name)), QString());
  }
}

}  // namespace
}  // namespace ombrel::stores::flow_screens_test
