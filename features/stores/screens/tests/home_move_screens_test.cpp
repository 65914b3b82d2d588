// The make-home flow's screens offscreen: the progress dialog's model through every state, and the
// confirmation, the links blocker, each state of the progress dialog and the interrupted-move card in
// both palettes.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "features/stores/home/make_home.h"
#include "features/stores/screens/home_move_models.h"

namespace ombrel::stores::home_screens_test {
namespace {

// Puts the make-home models into hand-built states, checks their flags and texts, and draws the
// dialogs and the card from them. The models get no container, so the tests feed them through
// show(). For a picture, a test builds a JavaScript expression as text, and shot() runs it when
// the window's root completes. shot() returns an error text, and an empty one means success, which
// is why results are held against QString(). The last test swaps the flow for a QML fake and
// follows one call through it.
StoreEntry attic() {
  StoreEntry entry;
  entry.id = "t-1";
  entry.name = "Attic";
  entry.kind = storage::StoreKind::webdav;
  entry.role = storage::StoreRole::library;
  return entry;
}

// The id matches attic(), so state and entry speak of the same store. A null step stands for a
// move that is no longer in any stage; the tests pair it with an error and the finished flag.
HomeMoveState at(std::optional<HomeMoveStep> step,
                 std::optional<storage::MirrorProgress> progress = std::nullopt,
                 std::optional<std::string> error = std::nullopt) {
  return HomeMoveState{"t-1", step, progress, error, std::nullopt, std::nullopt};
}

// The finished bytes come first and the total second; the other fields keep their defaults.
storage::MirrorProgress copied(int64_t done, int64_t all) {
  storage::MirrorProgress progress;
  progress.bytes = all;
  progress.doneBytes = done;
  return progress;
}

TEST(HomeMoveDialogModel, ButtonsFollowTheStageAndStopOnlyWhileCopying) {
  HomeMoveDialogModel model(nullptr, attic());
  model.show(at(HomeMoveStep::copying));
  EXPECT_TRUE(model.stopShown());
  EXPECT_TRUE(model.stopEnabled());
  EXPECT_FALSE(model.closeShown());
  // No progress was passed, so the share is unknown, and -1 says so instead of 0.
  EXPECT_DOUBLE_EQ(model.share(), -1);
  // The keyboard's close acts as Stop, once.
  EXPECT_FALSE(model.dismissAttempt());
  // The refused dismissal still had an effect: the dialog stays open, but the stop is now under
  // way and cannot be asked for twice.
  EXPECT_TRUE(model.stopping());
  EXPECT_FALSE(model.stopEnabled());
  EXPECT_EQ(model.line(), QStringLiteral("Stopping"));

  // Showing the next state without flags drops the earlier stopping mark, and stop() must then do
  // nothing, because this stage can't be stopped.
  model.show(at(HomeMoveStep::telling));
  model.stop();
  EXPECT_FALSE(model.stopping());
  EXPECT_FALSE(model.stopShown());
  EXPECT_FALSE(model.dismissAttempt());

  // The two flags are stopping, then finished. Only with the finished one does dismissAttempt()
  // let the dialog go.
  model.show(at(std::nullopt, std::nullopt, "It is the home already."), false, true);
  EXPECT_TRUE(model.closeShown());
  EXPECT_FALSE(model.barShown());
  EXPECT_TRUE(model.dismissAttempt());
  EXPECT_EQ(model.line(), QStringLiteral("It is the home already."));
}

// Opens one dialog of the module over a plain window and compares both palettes.
QString shot(const QString& name, const QString& open, QObject* model = nullptr, int height = 520) {
  testing::UiHarness ui;
  // Set before the load, since the expression in onCompleted already reads shownModel while the
  // window is being built.
  if (model) ui.engine().rootContext()->setContextProperty(QStringLiteral("shownModel"), model);
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Component.onCompleted: %1
    })")
                             .arg(open),
                         560, height);
  if (!window) return QStringLiteral("the window did not load");
  // Lets the event loop run so that the dialog can open before the picture is taken.
  QTest::qWait(300);
  ui.settle();
  return testing::screenshotsInBothPalettes(ui, name);
}

// The properties go into the expression as they are, so they must be a valid JavaScript object
// literal, with texts passed through quoted() first.
QString showDialog(const QString& file, const QString& properties) {
  return QStringLiteral(
             "Dialogs.showAppDialog(this, Qt.createComponent(\"qrc:/qt/qml/Ombrel/Stores/qml/%1\"), %2, "
             "null)")
      .arg(file, properties);
}

QString quoted(const std::string& text) {
  QString q = QString::fromStdString(text);
  // Backslashes go first. In the other order the backslash put before a quote would itself be
  // doubled, and the quote would end the literal early.
  q.replace(QStringLiteral("\\"), QStringLiteral("\\\\"))
      .replace(QStringLiteral("\""), QStringLiteral("\\\""));
  // A raw line break can't stand inside a JavaScript string literal, so it becomes the two
  // characters \n.
  q.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
  return QStringLiteral("\"") + q + QStringLiteral("\"");
}

TEST(HomeMoveScreens, TheConfirmationWithTheSizeParagraph) {
  const std::string body = makeHomeBody("Attic", "Bucket", true, 250'000'000);
  // Both texts go in through one arg() call, so a "%2" inside the title would not be taken for a
  // placeholder, as it would with chained calls.
  auto open =
      QStringLiteral(
          "Dialogs.confirmDialog(this, {title: %1, text: %2, confirmLabel: \"Make it the home\"}, null)")
          .arg(quoted(makeHomeTitle("Attic")), quoted(body));
  EXPECT_EQ(shot(QStringLiteral("make-home-confirm"), open, nullptr, 640), QString());
}

TEST(HomeMoveScreens, TheLinksBlockerForOneLinkAndForMany) {
  // int64_t is spelled out so that both pairs have the same type, which the braced list needs, and
  // links reaches the text functions as 64 bits.
  for (auto [links, name] :
       {std::pair{int64_t{1}, "make-home-links-one"}, std::pair{int64_t{12}, "make-home-links-many"}}) {
    const std::string body =
        linksBlockerBody("Attic", links, "Bucket", linkConsequence(std::nullopt, "t-1", std::nullopt));
    auto open = showDialog(
        QStringLiteral("LinksBlockerDialog.qml"),
        QStringLiteral("{title: %1, text: %2}").arg(quoted(linksBlockerTitle("Attic")), quoted(body)));
    EXPECT_EQ(shot(QString::fromUtf8(name), open), QString()) << name;
  }
}

TEST(HomeMoveScreens, EveryStateOfTheProgressDialog) {
  struct Case {
    const char* name;
    HomeMoveState state;
    bool stopping, finished;
  };
  // Looking and copying share a step and differ by the progress: without it there is no share,
  // with it 420 of 1300 MB gives about 32 %. Stopping repeats the copying state with just the flag
  // changed.
  const Case cases[] = {
      {"home-move-looking", at(HomeMoveStep::copying), false, false},
      {"home-move-copying", at(HomeMoveStep::copying, copied(420'000'000, 1'300'000'000)), false, false},
      {"home-move-stopping", at(HomeMoveStep::copying, copied(420'000'000, 1'300'000'000)), true, false},
      {"home-move-telling", at(HomeMoveStep::telling), false, false},
      {"home-move-switching", at(HomeMoveStep::switching), false, false},
      {"home-move-failed", at(std::nullopt, std::nullopt, stoppedAfterCopyText("Attic")), false, true},
  };
  for (const auto& c : cases) {
    // Lives outside shot(), so it outlasts the engine there, which holds the context property as a
    // plain pointer and doesn't own it.
    HomeMoveDialogModel model(nullptr, attic());
    model.show(c.state, c.stopping, c.finished);
    auto open = showDialog(QStringLiteral("HomeMoveDialog.qml"), QStringLiteral("{model: shownModel}"));
    EXPECT_EQ(shot(QString::fromUtf8(c.name), open, &model), QString()) << c.name;
  }
}

TEST(HomeMoveScreens, TheInterruptedMoveCard) {
  // Declared before the harness so that it is destroyed after the engine whose QML is bound to it.
  InterruptedMoveCardModel model(nullptr, QStringLiteral("t-1"), "Bucket");
  testing::UiHarness ui;
  ui.engine().rootContext()->setContextProperty(QStringLiteral("cardModel"), &model);
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      anchors.fill: parent
      color: Theme.surface
      Loader {
        x: 24; y: 24; width: parent.width - 48
        source: "qrc:/qt/qml/Ombrel/Stores/qml/InterruptedMoveCard.qml"
        onLoaded: item.model = cardModel
      }
    })"),
                         560, 220);
  ASSERT_NE(window, nullptr);
  QString asked;
  // The id given to the constructor must come back with the signal; the lambda runs directly
  // within the click, so asked can be read right after it.
  QObject::connect(&model, &InterruptedMoveCardModel::goOnAsked, [&](const QString& id) { asked = id; });
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("goOnButton")));
  EXPECT_EQ(asked, QStringLiteral("t-1"));
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("home-move-interrupted")), QString());
}

// The store page hands the card's "Go on" to the make-home item: it opens the move for the store that the
// flow finds ready, and asks nothing.
TEST(HomeMoveScreens, GoingOnOpensTheMoveAndAsksNothing) {
  testing::UiHarness ui;
  // The fake answers goOn() by emitting moveReady at once, and the item is expected to call
  // moveDialog() in reply. Each function just records its id, and the null it returns means that
  // no dialog is drawn.
  auto* window = ui.load(QStringLiteral(R"(
    Item {
      anchors.fill: parent
      property alias flow: fakeFlow
      QtObject {
        id: fakeFlow
        objectName: "flow"
        property string begun: ""
        property string opened: ""
        signal confirmAsked(string targetId, string title, string body, string confirmLabel, string cancelLabel)
        signal linksBlocked(string title, string body)
        signal moveReady(string targetId)
        function begin(id) { begun = id }
        function goOn(id) { moveReady(id) }
        function moveDialog(id) { opened = id; return null }
      }
      Loader {
        objectName: "makeHome"
        source: "qrc:/qt/qml/Ombrel/Stores/qml/MakeHome.qml"
        onLoaded: item.flow = fakeFlow
      }
    })"),
                         400, 300);
  ASSERT_NE(window, nullptr);
  auto* loader = window->findChild<QObject*>(QStringLiteral("makeHome"));
  ASSERT_NE(loader, nullptr);
  // The Loader is only the holder; the function to call is on the object it loaded.
  auto* item = loader->property("item").value<QObject*>();
  ASSERT_NE(item, nullptr);
  // Untyped parameters of a QML function are QVariant to the meta-object system, so the id is
  // passed as one; a plain QString argument would not match the signature.
  QMetaObject::invokeMethod(item, "goOn", Q_ARG(QVariant, QStringLiteral("t-1")));
  auto* flow = window->findChild<QObject*>(QStringLiteral("flow"));
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->property("opened").toString(), QStringLiteral("t-1"));
  // begin() is the fake's other entry, so an empty value shows that going on never went through
  // it.
  EXPECT_EQ(flow->property("begun").toString(), QString()) << "no question asked";
}

}  // namespace
}  // namespace ombrel::stores::home_screens_test
