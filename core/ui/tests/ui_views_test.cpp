/*
 * Loads small QML snippets into an offscreen window, drives them with synthetic keys and mouse
 * events, and reads the outcome from QML properties, item geometry and reference screenshots. The
 * snippets report through plain window properties such as `answer`, `backs` or `clicks`, which the
 * C++ side reads by name. Constructing a UiHarness puts the process-wide Theme back to light,
 * reduced motion and density -2 and turns keyboard mode off, so a mode set before it is lost.
 * Animations move only in `settle`, by 160 ms of frames a round, so state that depends on motion,
 * layout or deferred work is read after settling.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string_view>

#include "core/theme/theme.h"
#include "core/ui/focus_highlight.h"
#include "core/ui/focus_queries.h"
#include "core/ui/key_home.h"
#include "core/ui/shell_shortcuts.h"
#include "core/ui/tests/ui_harness.h"
#include "core/ui/toast_state.h"

namespace ombrel {
namespace {

using testing::UiHarness;

// A dialog opened in a window, with what it answered.
const char* confirmBody = R"(
  property var answer: "none"
  property bool destructive: false
  Component.onCompleted: Dialogs.confirmDialog(contentItem, {
      title: "Move to trash?", text: "2 photos go to the trash.", confirmLabel: "Move to Trash",
      destructive: destructive }, (yes) => answer = yes)
)";

// Reads the `answer` a dialog body keeps. It starts as "none", and a boolean from the callback
// turns into "true" or "false", so "none" means not answered yet, which differs from answered with
// no.
std::string answerOf(QQuickWindow* window) {
  return window->property("answer").toString().toStdString();
}

TEST(KitFilesTest, EveryFileOfTheKitCompilesInTheEngine) {
  UiHarness ui;
  // The list also holds an entry when no QML file is found under the module's folder, so an empty
  // module cannot pass as one without errors.
  const QStringList errors = testing::moduleFileErrors(ui.engine(), QStringLiteral("Ombrel.Ui"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST(GalleryTest, LoadsWithoutWarningsInEveryMode) {
  for (bool reduced : {true, false}) {
    for (bool dark : {false, true}) {
      UiHarness ui;
      // Set after the harness is made, since its constructor sets reduced motion and the light
      // palette, and before the load, so the gallery is built in the mode under test.
      Theme::instance().setReducedMotion(reduced);
      Theme::instance().setDark(dark);
      auto* window = ui.load("Gallery { anchors.fill: parent }", 1040, 1080);
      ASSERT_NE(window, nullptr);
      // `load` has settled five rounds already, 800 ms of frames; this adds another 800 for motion
      // that runs longer when it is not reduced.
      ui.settle();
    }
  }
}

TEST(GalleryTest, Screenshots) {
  for (bool dark : {false, true}) {
    UiHarness ui;
    Theme::instance().setDark(dark);
    ASSERT_NE(ui.load("Gallery { anchors.fill: parent }", 1040, 1080), nullptr);
    // This overload takes its reference folder from OMBREL_UI_SCREENSHOTS, which the build of this
    // program must define. The result is a text describing the problem, empty when the images
    // agree.
    const QString problem = testing::compareWithReference(ui.grab(), dark ? "gallery-dark" : "gallery-light");
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  }
}

TEST(ThemeViewTest, AFocusedSwitchShowsTheFocusOverlayAndADarkSubtreeStaysDark) {
  testing::UiHarness ui;
  auto* window = ui.load(QStringLiteral(R"(
    Item {
      AppSwitch { objectName: "switch" }
      Rectangle { objectName: "darkPanel"; x: 100; width: 50; height: 50; color: DarkTheme.surface }
    }
  )"),
                         200, 80);
  ASSERT_NE(window, nullptr);
  auto* overlay = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("switchFocusOverlay")));
  ASSERT_NE(overlay, nullptr);
  // The overlay exists without the focus too, fully transparent. This baseline shows that the
  // colour compared below comes from the focus and was not there from the start.
  EXPECT_EQ(overlay->property("color").value<QColor>().alpha(), 0);
  // The reason matters: Qt Quick Controls count Tab as keyboard focus and show it, while focus
  // given for another reason, such as the mouse, may stay without a mark.
  qobject_cast<QQuickItem*>(ui.find(QStringLiteral("switch")))->forceActiveFocus(Qt::TabFocusReason);
  ui.settle();
  EXPECT_EQ(overlay->property("color").value<QColor>(), Theme::instance().focusOverlay(true).value<QColor>());
  // The window itself runs on the light theme here, so this value shows that DarkTheme does not
  // follow Theme.
  EXPECT_EQ(ui.find(QStringLiteral("darkPanel"))->property("color").value<QColor>(),
            QColor::fromRgba(0xFF0E0F10));
}

// A switch's label is in the palette's own text colour, so it reads on the dark surface too, and dims when
// the switch is off limits as the kit's other controls do.
TEST(ThemeViewTest, ASwitchsLabelIsInThePalettesTextColourAndDimsWhenDisabled) {
  for (bool dark : {false, true}) {
    // Carries the enabled label's contrast into the disabled pass, so the enabled pass has to run
    // first: with the order reversed the dimming would be compared with 0.
    int contrastOn = 0;
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + (enabled ? ", enabled" : ", disabled"));
      Theme::instance().setDark(dark);
      testing::UiHarness ui;
      auto* window = ui.load(QStringLiteral(R"(
        Rectangle {
          anchors.fill: parent
          color: Theme.surface
          AppSwitch { objectName: "switch"; text: "Names from the messages"; enabled: %1 }
        })")
                                 .arg(enabled ? "true" : "false"),
                             300, 60);
      ASSERT_NE(window, nullptr);
      auto* control = qobject_cast<QQuickItem*>(ui.find(QStringLiteral("switch")));
      ASSERT_NE(control, nullptr);
      const QImage shown = ui.grab();
      // Contrast is measured in grey levels against the surface, in either direction, so the sign
      // of the difference does not matter.
      const int surface = qGray(Theme::instance().surface().rgb());
      // The label starts past the indicator and its spacing.
      int most = 0;
      // The switch sits at the window's origin, so its own coordinates are also those of the
      // image. The strongest difference of any pixel counts; the soft edges of the letters do not
      // pull it down as an average would.
      for (int y = 0; y < int(control->height()); ++y)
        for (int x = 60; x < int(control->width()); ++x)
          most = std::max(most, std::abs(qGray(shown.pixel(x, y)) - surface));
      if (enabled) {
        EXPECT_GT(most, 150) << "the label stands out from the surface";
        contrastOn = most;
      } else {
        EXPECT_GT(most, 40) << "still legible";
        // Example: an enabled contrast of 180 puts the limit at 180 * 2 / 3 = 120, so the disabled
        // label must lie above 40 and below 120.
        EXPECT_LT(most, contrastOn * 2 / 3) << "dimmed";
      }
    }
  }
  Theme::instance().setDark(false);
}

// Three fresh windows, as each answer closes its dialog: Return confirms a plain question, Return
// on a destructive one answers no, and only Ctrl+Return confirms the destructive one.
TEST(DialogKeysViewTest, ReturnPressesTheSafeActionButNeverTheDestructiveOne) {
  {
    UiHarness ui;
    auto* window = ui.load(confirmBody);
    QTest::keyClick(window, Qt::Key_Return);
    ui.settle();
    EXPECT_EQ(answerOf(window), "true");
  }
  {
    UiHarness ui;
    // The replaced text is the default of the window's `destructive` property, which the dialog
    // reads when the window completes. The line that passes it on, `destructive: destructive`,
    // does not match and stays.
    auto* window = ui.load(QString(confirmBody).replace("destructive: false", "destructive: true"));
    QTest::keyClick(window, Qt::Key_Return);
    ui.settle();
    // "false", not "none": Return does act here, it gives the negative answer and leaves no
    // question open.
    EXPECT_EQ(answerOf(window), "false");
  }
  {
    UiHarness ui;
    auto* window = ui.load(QString(confirmBody).replace("destructive: false", "destructive: true"));
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    ui.settle();
    EXPECT_EQ(answerOf(window), "true");
  }
}

TEST(DialogKeysViewTest, EscapeAndCtrlPeriodCancel) {
  // Both ways to cancel must give the same answer; each starts on a new window, because the first
  // one closes the dialog.
  for (auto [key, modifiers] :
       {std::pair{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Period, Qt::ControlModifier}}) {
    UiHarness ui;
    auto* window = ui.load(confirmBody);
    QTest::keyClick(window, key, modifiers);
    ui.settle();
    EXPECT_EQ(answerOf(window), "false");
  }
}

TEST(DialogKeysViewTest, TabMovesTheFocusAndReturnPressesTheFocusedButton) {
  UiHarness ui;
  auto* window = ui.load(confirmBody);
  QTest::keyClick(window, Qt::Key_Tab);  // from the confirm button to Cancel
  ui.settle();
  // The harness starts with keyboard mode off, so it was this Tab that turned it on.
  EXPECT_TRUE(FocusHighlight::instance().keyboardMode());
  ASSERT_NE(window->activeFocusItem(), nullptr);
  EXPECT_EQ(window->activeFocusItem()->objectName(), "cancelButton");
  // The same key on the same dialog answered "true" in the first case above. With the focus on
  // Cancel it presses Cancel, so the focused button goes before the default one.
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_EQ(answerOf(window), "false");
}

TEST(DialogKeysViewTest, AClickOutsideAnswersNo) {
  UiHarness ui;
  auto* window = ui.load(confirmBody);
  // The dialog is centred in the 800 x 600 window, so a point this near the corner falls on the
  // area around it.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  ui.settle();
  EXPECT_EQ(answerOf(window), "false");
  // A pointer press is no keyboard use: the mode stays as the harness left it, and no focus marks
  // appear.
  EXPECT_FALSE(FocusHighlight::instance().keyboardMode());
}

// One option of each sort: destructive, guarded and plain. The callback turns `undefined`, a
// dialog closed without a choice, into "dismissed", so it can be told from "none", where nothing
// has been answered.
const char* choiceBody = R"(
  property var answer: "none"
  Component.onCompleted: Dialogs.showAppNotesDialog(contentItem, "Delete the album?", [
      {value: "all", label: "Delete the album and its photos", details: ["128 photos go to the trash."], destructive: true},
      {value: "keep", label: "Keep the photos", details: [], guarded: true},
      {value: "move", label: "Move the photos up"}],
      ["The album has 128 photos."], (value) => answer = value === undefined ? "dismissed" : value)
)";

// The four digits go to one and the same dialog, so the order counts: the plain option 3 comes
// last because it closes the dialog, and the earlier digits must each leave the answer at "none".
TEST(DialogKeysViewTest, DigitsPickOptionsButOnlyFocusTheOnesThatCannotBeUndone) {
  UiHarness ui;
  auto* window = ui.load(choiceBody);
  QTest::keyClick(window, Qt::Key_1);
  ui.settle();
  EXPECT_EQ(answerOf(window), "none");
  // A digit that only focuses an option still counts as keyboard use, so the person can see which
  // option Return would press.
  EXPECT_TRUE(FocusHighlight::instance().keyboardMode());
  QTest::keyClick(window, Qt::Key_2);
  ui.settle();
  EXPECT_EQ(answerOf(window), "none");
  QTest::keyClick(window, Qt::Key_5);  // no fifth option
  ui.settle();
  EXPECT_EQ(answerOf(window), "none");
  QTest::keyClick(window, Qt::Key_3);
  ui.settle();
  EXPECT_EQ(answerOf(window), "move");
}

TEST(DialogKeysViewTest, HeldReturnPressesOnce) {
  UiHarness ui;
  auto* window = ui.load(R"(
    property int presses: 0
    AppDialog {
      id: dialog
      title: "Hold"
      Component.onCompleted: open()
      actions: [ AppButton { text: "Count"; DialogRole.kind: DialogRole.Action; onClicked: presses++ } ]
    }
  )");
  // Press and release are sent apart, with the repeats between them, as a held key delivers them.
  QTest::keyPress(window, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) {
    // Built by hand because the last argument, the auto-repeat flag, is what tells these from new
    // presses.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), true);
    QCoreApplication::sendEvent(window, &repeat);
  }
  QTest::keyRelease(window, Qt::Key_Return);
  ui.settle();
  // Four key-press events went in, the first and three repeats, and only the first may count.
  EXPECT_EQ(window->property("presses").toInt(), 1);
}

// Each place of the kit that shows a text from outside, given it through the context's `hostile`.
TEST(KitTextTest, NamesFromOutsideDrawAsThemselves) {
  // Pairs of a label for the failure message and a window body. The toasts wait for a
  // zero-interval timer, so they are raised once the layer is complete; dialogs and the menu open
  // when the window completes.
  const char* places[][2] = {
      {"toast", R"(
    ToastLayer { id: toasts; anchors.fill: parent }
    Timer { interval: 0; running: true; onTriggered: toasts.host.show(hostile, {}) })"},
      {"error toast", R"(
    ToastLayer { id: toasts; anchors.fill: parent }
    Timer { interval: 0; running: true; onTriggered: toasts.host.show(hostile, {kind: "error"}) })"},
      {"confirmation", R"(
    Component.onCompleted: Dialogs.confirmDialog(contentItem, {title: hostile, text: hostile, confirmLabel: "Remove"}, null))"},
      {"choices", R"(
    Component.onCompleted: Dialogs.showAppNotesDialog(contentItem, hostile,
        [{value: 1, label: hostile, details: [hostile]}, {value: 2, label: "Other"}], [hostile], null))"},
      {"rows", R"(
    Column {
      width: 760
      SectionHeader { width: parent.width; title: hostile }
      AppRow { width: parent.width; title: hostile; subtitle: hostile; value: "1" }
      AppRow { width: parent.width; title: hostile; middleEllipsis: true }
      MenuRow { width: parent.width; label: hostile; subtitle: hostile }
      MiddleText { width: parent.width; fullText: hostile }
      OneLineText { width: parent.width; text: hostile }
    })"},
      {"empty state", R"(
    EmptyState { anchors.fill: parent; title: hostile; text: hostile })"},
      {"menu", R"(
    AppMenu { id: menu; AppMenuItem { label: hostile; subtitle: hostile } }
    Component.onCompleted: menu.popup(contentItem, 10, 10))"},
  };
  // Six names in seven places make 42 windows. A fresh one for each pair keeps a text left from
  // the previous name from counting for the next.
  for (const QString& name : testing::hostileNames()) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(place[0]) + ": " + name.toStdString());
      UiHarness ui;
      // Handed over as a context property and not pasted into the QML source: one of the names
      // holds double quotes, which would end the string literal. It has to be set before the load,
      // whose bindings read it while the items are made.
      ui.engine().rootContext()->setContextProperty(QStringLiteral("hostile"), name);
      auto* window = ui.load(QString::fromLatin1(place[1]), 900, 700);
      ASSERT_NE(window, nullptr);
      window->setProperty("tipShown", true);
      ui.settle();
      // A name over 40 characters is looked for by its first 24 only, since its line may be cut.
      // The longest here has 212, so "<u>" and 21 letters stand for it: enough to tell the markup
      // drawn literally from the markup obeyed.
      const QStringList problems = testing::hostileNameProblems(window, {name});
      EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
  }
}

// The window's one tool tip: names from outside draw as themselves, and a tip without text draws no box.
TEST(KitViewTest, ToolTipsDrawTheirTextPlainAndNoEmptyBox) {
  UiHarness ui;
  auto* window = ui.load(R"(
    property bool tipShown: false
    property string tipText: ""
    ToolTipLook {}
    AppButton { x: 100; y: 100; text: "Open"; ToolTip.text: tipText; ToolTip.visible: tipShown; ToolTip.delay: 0 })");
  ASSERT_NE(window, nullptr);
  std::vector<QString> texts = testing::hostileNames();
  // The empty text runs last, after tips that did show a box, so a box left over from an earlier
  // tip would be noticed.
  texts.push_back(QString());
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    window->setProperty("tipText", text);
    window->setProperty("tipShown", true);
    ui.settle();
    // Looked up among all items, not only the shown ones: for the empty text the box has to exist
    // and be hidden, and the lookup for shown items would return null.
    auto* box = testing::findItem(window, QStringLiteral("toolTipBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->isVisible(), !text.isEmpty());
    if (!text.isEmpty()) {
      const QStringList problems = testing::hostileNameProblems(window, {text});
      EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
    // Closing the tip between two texts makes each one open anew, instead of changing the text of
    // a tip already on screen.
    window->setProperty("tipShown", false);
    ui.settle();
  }
}

// A guide title wraps between the words of a long run and keeps a label whole; only labels are framed.
TEST(KitViewTest, AGuideTitleWrapsBetweenWordsAndFramesOnlyItsLabels) {
  UiHarness ui;
  auto* window = ui.load(R"(
    GuideView {
      width: 200
      steps: [{icon: "lock", detail: "", inputs: [], last: true, parts: [
        {kind: "text", text: "Leave the visibility of the new bucket private, then press "},
        {kind: "label", text: "Create & Buy now"}, {kind: "separator", text: "›"},
        {kind: "text", text: " done"}]}]
    })",
                         400, 300);
  ASSERT_NE(window, nullptr);
  // The wrapping is read from the pieces' positions, so the layout has to be finished before they
  // are walked.
  ui.settle();
  auto* title = testing::findItem(window, QStringLiteral("stepTitle0"));
  ASSERT_NE(title, nullptr);
  QStringList words;
  QStringList framed;
  QSet<qreal> lines;
  // The title is a row of separate items, one for each piece of text. Walking them in child order
  // gives the reading order, which the joined text below relies on.
  for (QQuickItem* piece : title->childItems()) {
    // An info item sits among the pieces but belongs to no word, so it is left out before its text
    // or place can count.
    if (piece->objectName() == QLatin1String("stepInfo")) continue;
    const QString text = piece->property("text").toString();
    if (text.isEmpty()) continue;
    words << text;
    // A frame is recognised by structure: a piece with child items of its own is a framed label, a
    // bare text has none.
    if (!piece->childItems().isEmpty()) framed << text;
    // Pieces on the same line share their y, so the size of this set is the number of lines.
    lines.insert(piece->y());
    // No piece may run over the right edge; half a pixel is allowed for fractional text widths.
    EXPECT_LE(piece->x() + piece->width(), title->width() + 0.5) << text.toStdString();
  }
  // Joined without a separator, so each blank must be part of a piece. A blank dropped at a line
  // break, a lost word or a label cut in two at the wrong place would change this string.
  EXPECT_EQ(words.join(QString()),
            QStringLiteral("Leave the visibility of the new bucket private, then press "
                           "Create & Buy now› done"));
  // Holds the whole label as one entry: a label split between lines would give two, and the
  // separator "›" must not be framed.
  EXPECT_EQ(framed, QStringList{QStringLiteral("Create & Buy now")});
  // At a width of 200 the sentence cannot fit on fewer lines; this makes sure that it wrapped at
  // all and that the checks above met real line breaks.
  EXPECT_GE(lines.size(), 3);
}

// A list longer than its view shows its scroll bar before it is touched; a short one shows none.
TEST(KitViewTest, LongListsShowTheirScrollBarAtRest) {
  for (int rows : {3, 60}) {
    SCOPED_TRACE(rows);
    UiHarness ui;
    // Set before the load, because the Repeater reads its model while the page is made.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("rowCount"), rows);
    auto* window = ui.load(R"(
    PageFrame {
      anchors.fill: parent
      Repeater { model: rowCount; AppRow { Layout.fillWidth: true; title: "Row " + index } }
    })",
                           600, 500);
    ASSERT_NE(window, nullptr);
    ui.settle();
    // The bar of the short list is expected to be out of sight, so it is searched among hidden
    // items as well.
    auto* bar = testing::findItem(window, QStringLiteral("scrollBar"));
    ASSERT_NE(bar, nullptr);
    auto* thumb = bar->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(thumb, nullptr);
    // A bar can be invisible in several ways: hidden itself, with a hidden or transparent thumb,
    // or with a thumb of no width. One of them is enough to count as not shown.
    const bool shows = bar->isVisible() && thumb->isVisible() && thumb->opacity() > 0 && thumb->width() > 0;
    // Ten only parts the two cases: 3 rows fit into the window of 500 and 60 do not.
    EXPECT_EQ(shows, rows > 10);
  }
}

// Tab onto a button below the fold of a scrolling page or sheet scrolls it into sight; Shift+Tab back
// to the first scrolls up again; a click into an item taller than the view leaves the page where it is.
TEST(KitViewTest, TheFocusedItemScrollsIntoView) {
  // The same steps run on a page and on a sheet. Both hold thirty buttons, numbered from 0 to 29,
  // and then an item 900 high that Tab passes over and only a click focuses.
  const struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"page", R"(
    PageFrame {
      objectName: "area"
      anchors.fill: parent
      Repeater { model: 30; AppButton { objectName: "button" + index; text: "Button " + index } }
      Rectangle { objectName: "tall"; Layout.fillWidth: true; Layout.preferredHeight: 900; color: "grey"
        activeFocusOnTab: false
        MouseArea { anchors.fill: parent; onClicked: parent.forceActiveFocus() } }
    })"},
      {"sheet", R"(
    AppSheet {
      id: sheet
      Repeater { model: 30; AppButton { objectName: "button" + index; text: "Button " + index } }
      Rectangle { objectName: "tall"; Layout.fillWidth: true; Layout.preferredHeight: 900; color: "grey"
        activeFocusOnTab: false
        MouseArea { anchors.fill: parent; onClicked: parent.forceActiveFocus() } }
    }
    Timer { interval: 0; running: true; onTriggered: sheet.open() })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiHarness ui;
    auto* window = ui.load(QString::fromUtf8(c.body), 600, 500);
    ASSERT_NE(window, nullptr);
    ui.settle();
    auto* first = testing::findShownItem(window, QStringLiteral("button0"));
    auto* last = testing::findShownItem(window, QStringLiteral("button29"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // Climbs to the nearest Flickable, so the test works on the scrolling area of either body
    // without knowing how deep it lies.
    auto* flick = first->parentItem();
    while (flick && !flick->inherits("QQuickFlickable"))
      flick = flick->parentItem();
    ASSERT_NE(flick, nullptr);
    // Maps into the Flickable itself and not its content, so scrolling is included: 0 is the top
    // of the view and `height()` its bottom. In a view 400 high a button from 380 to 420 is not in
    // sight, as its lower half is cut off.
    const auto inSight = [&](QQuickItem* item) {
      const QRectF at = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
      return at.top() >= 0 && at.bottom() <= flick->height();
    };
    first->forceActiveFocus(Qt::TabFocusReason);
    ui.settle();
    ASSERT_TRUE(inSight(first));
    // Without this the test could pass with nothing to scroll.
    ASSERT_FALSE(inSight(last)) << "the page must be longer than its view here";
    // 29 steps lead from button 0 to button 29. Keys follow each other without settling, as fast
    // typing does, and the scroll position is judged once at the end.
    for (int i = 0; i < 29; ++i)
      QTest::keyClick(window, Qt::Key_Tab);
    ui.settle();
    // The focus must have arrived before the position means anything; otherwise the check below
    // would look at a button nobody reached.
    ASSERT_EQ(window->activeFocusItem(), last);
    EXPECT_TRUE(inSight(last));
    for (int i = 0; i < 29; ++i)
      QTest::keyClick(window, Qt::Key_Backtab);
    ui.settle();
    ASSERT_EQ(window->activeFocusItem(), first);
    EXPECT_TRUE(inSight(first));
    // Scrolled so the tall item's top shows, a click into it keeps the scroll.
    auto* tall = testing::findShownItem(window, QStringLiteral("tall"));
    ASSERT_NE(tall, nullptr);
    // Measured in the Flickable's content, whose coordinates are those of `contentY`, so the value
    // does not change with the current scroll position.
    const qreal tallTop =
        tall->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
    // Puts the item's top in the middle of the view. With a top at 1500 and a view of 500,
    // `contentY` becomes 1250 and the item starts 250 down, its lower part out of sight. Rounding
    // keeps the scroll on a whole pixel.
    flick->setProperty("contentY", std::round(tallTop - flick->height() / 2));
    ui.settle();
    const qreal before = flick->property("contentY").toReal();
    // Ten pixels below the top is a part that is surely in view after the scroll above.
    QTest::mouseClick(window, Qt::LeftButton, {}, tall->mapToScene(QPointF(tall->width() / 2, 10)).toPoint());
    ui.settle();
    // The click has to move the focus for the next check to say something: an unchanged scroll
    // position alone would also result from a click that missed.
    EXPECT_EQ(window->activeFocusItem(), tall);
    EXPECT_EQ(flick->property("contentY").toReal(), before);
  }
}

// An icon button shows the focus ring once Tab reaches it, and none when a click gave it the focus.
TEST(KitViewTest, IconButtonsShowTheFocusRingOnlyFromTheKeyboard) {
  UiHarness ui;
  auto* window = ui.load(R"(
    Row {
      AppButton { objectName: "first"; text: "First"; focus: true }
      ToolButton {
        objectName: "icon"
        width: 40; height: 40
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
    })",
                         300, 100);
  ASSERT_NE(window, nullptr);
  ui.settle();
  auto* icon = testing::findShownItem(window, QStringLiteral("icon"));
  ASSERT_NE(icon, nullptr);
  // The ring is a direct child of the button's background. It is always there and shown by its
  // opacity, so the same pointer serves for both checks.
  QQuickItem* ring = nullptr;
  for (auto* child : icon->property("background").value<QQuickItem*>()->childItems())
    if (child->objectName() == QStringLiteral("focusRing")) ring = child;
  ASSERT_NE(ring, nullptr);
  // The first button starts with the focus, so one Tab reaches the icon button.
  QTest::keyClick(window, Qt::Key_Tab);
  ui.settle();
  ASSERT_EQ(window->activeFocusItem(), icon);
  EXPECT_EQ(ring->opacity(), 1.0);
  // The middle of the 40 x 40 button. It already has the focus from Tab, and the click must still
  // take the ring away.
  QTest::mouseClick(window, Qt::LeftButton, {}, icon->mapToScene(QPointF(20, 20)).toPoint());
  ui.settle();
  EXPECT_EQ(ring->opacity(), 0.0);
}

// Outside a dialog a focused button acts on Return and keypad Enter as on Space; a held Return acts once.
TEST(KitViewTest, AFocusedButtonOnAPageActsOnReturnAndEnter) {
  UiHarness ui;
  auto* window = ui.load(R"(
    property int clicks: 0
    AppButton { objectName: "create"; text: "Create"; focus: true; onClicked: clicks++ }
  )",
                         300, 100);
  ASSERT_NE(window, nullptr);
  ui.settle();
  auto* button = testing::findShownItem(window, QStringLiteral("create"));
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(window->activeFocusItem(), button);
  // Read again on each call, straight from the window. No settling is needed between a key and its
  // count, as QTest delivers the key and the handler runs before `keyClick` returns.
  const auto clicks = [&] { return window->property("clicks").toInt(); };
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(clicks(), 1);
  // The keypad's Enter is a key code of its own, so handling Return does not cover it.
  QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(clicks(), 2);
  QTest::keyPress(window, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QCoreApplication::sendEvent(window, &repeat);
  }
  QTest::keyRelease(window, Qt::Key_Return);
  // 2 before and 3 now: the held key brought four press events and a release, and added one click.
  EXPECT_EQ(clicks(), 3);
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_EQ(clicks(), 4);
}

// A wait indicator's delay counts the frames of the animation clock, never the wall clock, and leaves a
// binding of `shown` in place; `shown` true shows it at once.
TEST(KitViewTest, WaitIndicatorsShowAfterTheirDelayOnTheAnimationClock) {
  // Two delays that both end inside the second settled round: one round steps 160 ms, less than
  // 250 and 300, and two step 320, more than both.
  const struct {
    const char* type;
    int delayMs;
  } cases[] = {{"AppSpinner", 300}, {"ShowAfter", 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    UiHarness ui;
    auto* window = ui.load(QStringLiteral(R"(
  property bool busy: false
  property bool made: false
  Loader {
    active: made
    sourceComponent: %1 { objectName: "waiting"; shown: busy; Text { text: "Busy" } }
  })")
                               .arg(QString::fromLatin1(c.type)));
    ASSERT_NE(window, nullptr);
    // Setting the property activates the Loader, which makes the indicator at once, so it can be
    // found by name in the next statement. Used twice, for an indicator without and with `shown`
    // set.
    const auto made = [&] {
      window->setProperty("made", true);
      return ui.find(QStringLiteral("waiting"));
    };
    QObject* waiting = made();
    ASSERT_NE(waiting, nullptr);
    const auto showing = [&] { return waiting->property("showing").toBool(); };
    // Real time passes the delay by 100 ms while no animation frame is stepped. An indicator that
    // used an ordinary timer would show here, and screenshots would depend on the speed of the
    // machine.
    QTest::qSleep(c.delayMs + 100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(showing()) << "the wall clock alone moves nothing";
    ui.settle(1);  // 160 ms of frames
    EXPECT_FALSE(showing());
    // The second round brings the animation clock to 320 ms.
    ui.settle(1);
    EXPECT_TRUE(showing());
    for (bool busy : {true, false}) {
      window->setProperty("busy", busy);
      // Had the component assigned `shown` itself when its delay ran out, the binding would be
      // gone and the property would no longer follow `busy`.
      EXPECT_EQ(waiting->property("shown").toBool(), busy) << "still bound";
    }

    // Unloads the indicator and makes a new one while `busy` is already true. No frame is stepped
    // afterwards, so `showing` must hold from its creation and not after a short wait.
    window->setProperty("made", false);
    window->setProperty("busy", true);
    waiting = made();
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(showing()) << "shown at once";
  }
}

// A wait indicator made inside something hidden waits its delay from when it shows: made early and shown
// late, it would otherwise flash in at once.
TEST(KitViewTest, AWaitIndicatorMadeHiddenWaitsFromWhenItShows) {
  for (const char* type : {"AppSpinner", "ShowAfter"}) {
    SCOPED_TRACE(type);
    UiHarness ui;
    auto* window = ui.load(QStringLiteral(R"(
  property bool open: false
  Item {
    visible: open
    %1 { objectName: "waiting"; Text { text: "Busy" } }
  })")
                               .arg(QString::fromLatin1(type)));
    ASSERT_NE(window, nullptr);
    QObject* waiting = ui.find(QStringLiteral("waiting"));
    ASSERT_NE(waiting, nullptr);
    const auto showing = [&] { return waiting->property("showing").toBool(); };
    // 480 ms of frames against delays of at most 300: a delay that counted from the creation would
    // be over by now.
    ui.settle(3);  // longer than either delay, hidden
    EXPECT_FALSE(showing());
    window->setProperty("open", true);
    // Read right after the item became visible, with no frame between, where an indicator made
    // early would flash in.
    EXPECT_FALSE(showing()) << "the delay counts from being shown";
    ui.settle(1);
    EXPECT_FALSE(showing());
    // Steps up to four more rounds, 640 ms, and stops as soon as the indicator shows. The exact
    // round is left open, since only the wait from becoming visible matters here.
    for (int frames = 0; frames < 4 && !showing(); ++frames)
      ui.settle(1);
    EXPECT_TRUE(showing());
    // Once over, hiding and showing again does not wait again; hidden, the spinner keeps no indicator.
    const auto indicators = [&] {
      // Searches the object tree and so finds hidden items too: a count of 0 means that no
      // indicator object exists, not just that none can be seen.
      const QList<QQuickItem*> items = waiting->findChildren<QQuickItem*>();
      return std::count_if(items.begin(), items.end(),
                           [](QQuickItem* item) { return item->inherits("QQuickBusyIndicator"); });
    };
    const bool spinner = std::string_view(type) == "AppSpinner";
    // Only AppSpinner brings a busy indicator; ShowAfter shows the content it was given, here a
    // text.
    EXPECT_EQ(indicators(), spinner ? 1 : 0);
    window->setProperty("open", false);
    // The round also carries out deferred deletions, so an indicator released by hiding is gone
    // before it is counted.
    ui.settle(1);
    EXPECT_EQ(indicators(), 0);
    window->setProperty("open", true);
    // No settling before this check: the delay is spent once, and coming back must show the
    // indicator and make it again within the property change.
    EXPECT_TRUE(showing());
    EXPECT_EQ(indicators(), spinner ? 1 : 0);
  }
}

// Menus stay inside the window wherever their button sits, the watched folder's long menu too.
TEST(KitViewTest, MenusStayInsideTheWindowAtItsEdges) {
  struct Case {
    QPointF at;
    int height;  // of the window
  };
  // The corners of a roomy window, then a window lower than the menu with the button half-way down, where
  // neither the room below nor the room above it holds the whole menu.
  const Case cases[] = {{{4, 4}, 480},   {{760, 4}, 480},   {{4, 440}, 480},  {{760, 440}, 480},
                        {{4, 120}, 300}, {{760, 150}, 300}, {{400, 60}, 300}, {{400, 230}, 300}};
  // A fresh window for each case, as the menu's place depends on the window's height and on where
  // the button stands in it.
  for (const Case& c : cases) {
    const QPointF at = c.at;
    const int height = c.height;
    SCOPED_TRACE(::testing::PrintToString(std::tuple{at.x(), at.y(), height}));
    UiHarness ui;
    auto* window = ui.load(QStringLiteral(R"(
    AppMenuButton {
      objectName: "menuButton"
      x: %1
      y: %2
      AppMenuItem { value: "rescan"; iconName: "refresh"; label: "Rescan"; subtitle: "Picks up new and changed files" }
      AppMenuItem { value: "reimport"; iconName: "restore"; label: "Re-import removed files"; subtitle: "Brings back what you deleted" }
      AppMenuItem { value: "compare"; iconName: "compare_arrows"; label: "Compare with disk"; subtitle: "What is on disk against the library" }
      AppMenuItem { value: "watch"; label: "Watch automatically"; subtitle: "Picks up new files while the app is open" }
      AppMenuItem { value: "free"; iconName: "delete_sweep"; label: "Free up space"; subtitle: "Moves backed up files to the Trash" }
      MenuSeparator {}
      AppMenuItem { value: "stop"; iconName: "folder_off"; label: "Stop watching"; subtitle: "Photos stay in the library" }
    })")
                               .arg(at.x())
                               .arg(at.y()),
                           800, height);
    ASSERT_NE(window, nullptr);
    auto* button = testing::findItem(window, QStringLiteral("menuButton"));
    // Calls the button's own function instead of clicking, so the pointer stays away and no hover
    // mixes with the menu.
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "openMenu"));
    ui.settle();
    auto* menu = button->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("opened").toBool());
    auto* background = menu->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    // The background is the box that is drawn, so its scene rectangle is what has to fit; the list
    // inside may be longer than it.
    const QRectF shown = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    EXPECT_TRUE(QRectF(0, 0, 800, height).contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    // Never over the button it came from.
    const QRectF from = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    // Together with the check above this is the hard part in a low window: the menu has to shrink
    // to the room on one side of the button and may not cover it to gain height.
    EXPECT_FALSE(shown.intersects(from));
    // What does not fit scrolls.
    auto* list = menu->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    // `height < 480` picks out the windows of 300. There the list has to scroll, and in the roomy
    // windows it must not, since everything fits.
    EXPECT_EQ(list->property("interactive").toBool(), height < 480);
    // No text of an entry runs past the menu's edge: a long one is shortened with an ellipsis.
    int inMenu = 0;
    // Walks the menu's items depth first. The lambda is held in a std::function because it has to
    // name itself to go down into the children.
    std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
      for (auto* child : item->childItems()) {
        look(child);
        const QString text = child->property("text").toString();
        if (!child->inherits("QQuickText") || !child->isVisible() || text.isEmpty()) continue;
        ++inMenu;
        // A text item can be wider than its text, and then only the text counts: an item of 200
        // with a content of 80 ends at 80. For a shortened text the item's own width is the limit.
        const double width = std::min(child->width(), child->property("contentWidth").toDouble());
        const QRectF drawn = child->mapRectToScene(QRectF(0, 0, width, child->height()));
        EXPECT_LE(drawn.right(), shown.right() + 0.5) << text.toStdString();
      }
    };
    look(list);
    // Six entries with a label and a subtitle each make 12 texts. Without this floor the loop
    // would also pass if it found no text at all.
    EXPECT_GE(inMenu, 12);
  }
}

TEST(ToastViewTest, ToastsFloatAboveDialogsAndTakeEscapeFirst) {
  UiHarness ui;
  // The dialog opens when the window completes and the toast follows from the timer, so both are
  // up after settling, the toast as the later one.
  auto* window = ui.load(QString(confirmBody) + R"(
    ToastLayer { id: toasts; objectName: "toasts"; anchors.fill: parent }
    Timer { interval: 0; running: true; onTriggered: toasts.host.show("Copied.", {}) }
  )");
  ui.settle();
  auto* pill = qobject_cast<QObject*>(ui.find("toastPill"));
  ASSERT_NE(pill, nullptr);
  EXPECT_TRUE(pill->property("visible").toBool());
  // A raised z puts the toast over the dialog, which is a popup in the same overlay; the
  // screenshot below checks the same by its look.
  EXPECT_GT(pill->property("z").toReal(), 0);
  const QString problem = testing::compareWithReference(ui.grab(), "dialog-toast-light");
  EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();

  QTest::keyClick(window, Qt::Key_Escape);  // closes the toast only
  ui.settle();
  // Still unanswered, so the first Escape did not reach the dialog under the toast.
  EXPECT_EQ(answerOf(window), "none");
  QTest::keyClick(window, Qt::Key_Escape);  // then the dialog
  ui.settle();
  EXPECT_EQ(answerOf(window), "false");
}

// While it lives: motion as on a desktop, and what QML prints collected; both put back at the end, also
// when a test stops early.
struct MovingAndListening {
  // A Qt message handler is a plain function that cannot capture anything, so it finds the current
  // list through this static pointer. Only one of these objects may live at a time.
  static inline QStringList* messages = nullptr;
  QStringList printed;
  QtMessageHandler previous;
  // The list is published before the handler is installed. Make this object after the UiHarness,
  // whose constructor would switch reduced motion on again.
  MovingAndListening() {
    Theme::instance().setReducedMotion(false);
    messages = &printed;
    // Collects the messages of every level and passes none on to the previous handler, so they do
    // not appear in the log while this object lives.
    previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      if (messages) messages->push_back(text);
    });
  }
  // The handler goes before the pointer is cleared, and both before `printed` is destroyed, so no
  // message can be written into a list that is gone.
  ~MovingAndListening() {
    qInstallMessageHandler(previous);
    messages = nullptr;
    Theme::instance().setReducedMotion(true);
  }
};

// A toast that comes up under a resting pointer and is closed by a click on its action: the pill's
// hover ends as it closes, without a loop through the pill's bindings.
TEST(ToastViewTest, ClosingUnderThePointerIsQuiet) {
  UiHarness ui;
  // Declared after the harness and so destroyed before it: messages printed while the window is
  // torn down are not collected.
  MovingAndListening watch;
  // The two toasts count differently: the action of the first adds 10, that of the second adds 1.
  // The final value thus tells which action ran and how often.
  auto* window = ui.load(R"(
    ToastLayer { id: toasts; objectName: "toasts"; anchors.fill: parent }
    property int opened: 0
    function again() {
      toasts.host.show("A WhatsApp chat is in Downloads: Hal.", {action: {label: "Open", onPressed: () => opened++}})
    }
    Timer {
      interval: 0; running: true
      onTriggered: toasts.host.show("A WhatsApp chat is in Downloads: Gus.",
                                    {action: {label: "Open", onPressed: () => opened += 10}})
    }
  )");
  auto* layer = ui.find("toasts");
  auto* host = layer->property("host").value<QObject*>();
  // The layer's `motion` is 1 when a toast is fully up. Motion is on in this test, so the states
  // are waited for and not assumed after a fixed number of rounds.
  const auto shown = [&] { return layer->property("motion").toReal() == 1.0; };
  ASSERT_TRUE(ui.settleUntil(shown));
  auto* pill = qobject_cast<QQuickItem*>(ui.find("toastPill")->property("contentItem").value<QObject*>());
  ASSERT_NE(pill, nullptr);
  // The action stands at the right end of the pill, so a point 30 in from that edge and half-way
  // down lies on it. The two messages differ only in their last word, which keeps the place good
  // for the second toast.
  const QPoint action = pill->mapToScene(QPointF(pill->width() - 30, pill->height() / 2)).toPoint();
  // The first toast goes; the pointer rests where its action was, and the next toast comes up under it.
  QMetaObject::invokeMethod(host, "dismiss");
  ASSERT_TRUE(ui.settleUntil([&] { return !host->property("hasToast").toBool(); }));
  // Two moves while no toast is up, so the pointer has come to rest before the next one arrives
  // under it.
  QTest::mouseMove(window, action - QPoint(4, 0));
  QTest::mouseMove(window, action);
  QMetaObject::invokeMethod(window, "again");
  // The test's animation clock can end the show before the window has laid out and drawn the new
  // toast; the pointer's hover comes with that frame, and the click must come after it, as a user's does.
  ASSERT_TRUE(ui.settleUntil([&] { return shown() && host->property("hovered").toBool(); }))
      << "the pointer rests on the toast";
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, action);
  ASSERT_TRUE(ui.settleUntil([&] { return !host->property("hasToast").toBool(); }));
  // Any printed line fails the test, whatever it says; a binding loop is reported by QML as such a
  // message.
  EXPECT_TRUE(watch.printed.isEmpty()) << watch.printed.join("\n").toStdString();
  // 1 means that the second toast's action ran once. 11 would mean both actions, and 0 a click
  // that missed.
  EXPECT_EQ(window->property("opened").toInt(), 1);
}

TEST(ToastViewTest, DialogAndToastInDark) {
  UiHarness ui;
  // After the harness, which starts in light, and before the load.
  Theme::instance().setDark(true);
  // Takes the destructive look of the dialog and the error kind of the toast together, the pair
  // the light screenshot does not have.
  ui.load(QString(confirmBody).replace("destructive: false", "destructive: true") + R"(
    ToastLayer { id: toasts; anchors.fill: parent }
    Timer { interval: 0; running: true; onTriggered: toasts.host.show("The file on this device could not be read.", {kind: "error"}) }
  )");
  ui.settle();
  const QString problem = testing::compareWithReference(ui.grab(), "dialog-toast-dark");
  EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

// The sheet's form is copied into `sheetWide` when it has opened, so the test reads the form it
// opened with. A sheet that never opened leaves the value at false.
const char* sheetBody = R"(
  property bool sheetWide: false
  AppSheet {
    id: sheet
    objectName: "sheet"
    onOpened: sheetWide = sheet.wide
    Text { text: "Album"; font: Theme.titleMedium; color: Theme.onSurface; Layout.margins: 16; Layout.leftMargin: 24 }
    AppRow { Layout.fillWidth: true; title: "Summer"; tap: () => sheet.finish("Summer"); DialogRole.kind: DialogRole.Option }
    AppRow { Layout.fillWidth: true; title: "Winter"; tap: () => sheet.finish("Winter"); DialogRole.kind: DialogRole.Option }
  }
  Timer { interval: 0; running: true; onTriggered: sheet.open() }
)";

// Tests the limit from both sides: a window 700 wide gets the wide form, one of 699 the narrow
// one.
TEST(SheetViewTest, FormFollowsTheWindowWidth) {
  {
    UiHarness ui;
    auto* window = ui.load(sheetBody, 700, 600);
    EXPECT_TRUE(window->property("sheetWide").toBool());
  }
  {
    UiHarness ui;
    auto* window = ui.load(sheetBody, 699, 600);
    EXPECT_FALSE(window->property("sheetWide").toBool());
    const QString problem = testing::compareWithReference(ui.grab(), "sheet-narrow-light");
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  }
}

// A history with one step that moves between two counters, so `undos + redos` stays 1. With a
// counter at 0 the matching label is empty and the matching call does nothing, which lets a test
// tell a shortcut that arrived from one that did not.
class FakeHistory : public UndoHistory {
 public:
  std::optional<std::string> nextUndoLabel() const override {
    return undos ? std::optional("Add to album") : std::nullopt;
  }
  std::optional<std::string> nextRedoLabel() const override {
    return redos ? std::optional("Add to album") : std::nullopt;
  }
  void undo() override {
    if (undos) --undos, ++redos;
  }
  void redo() override {
    if (redos) --redos, ++undos;
  }
  int undos = 1;
  int redos = 0;
};

TEST(UndoKeysViewTest, CtrlZUndoesExceptInAFieldOrAScreenWithItsOwnHistory) {
  UiHarness ui;
  auto* window = ui.load(R"(
    property int screenUndos: 0
    property bool screenActive: false
    property alias undoKeys: keys
    UndoShortcuts { id: keys }
    Column {
      TextField { objectName: "field"; width: 200 }
      Rectangle {
        objectName: "editor"; width: 100; height: 100; focus: true
        ScreenUndo.active: screenActive
        ScreenUndo.canUndo: true
        ScreenUndo.onUndoRequested: screenUndos++
      }
    }
  )");
  auto* keys = window->property("undoKeys").value<UndoShortcuts*>();
  ASSERT_NE(keys, nullptr);
  FakeHistory history;
  // The shortcuts work on this object on the stack, so it has to be taken away from them again
  // before it ends.
  keys->setHistory(&history);
  auto* editor = qobject_cast<QQuickItem*>(ui.find("editor"));
  editor->forceActiveFocus();
  ui.settle();
  // The shown text is the verb followed by the history's label for the next step.
  EXPECT_EQ(keys->undoText(), "Undo Add to album");
  // Moves the step over, `undos` from 1 to 0 and `redos` to 1; Ctrl+Shift+Z below brings it back,
  // which leaves 1 as the starting point for the next parts.
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(history.undos, 0);
  EXPECT_EQ(keys->redoText(), "Redo Add to album");
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(history.undos, 1);

  qobject_cast<QQuickItem*>(ui.find("field"))->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  // In a text field the key belongs to the field's own editing: the application's history stays at
  // 1, and the menu text drops the label because it would name a step this key does not undo.
  EXPECT_EQ(history.undos, 1);
  EXPECT_EQ(keys->undoText(), "Undo");

  editor->forceActiveFocus();
  // Now the focused screen claims undo for itself. The key raises its counter and leaves the
  // history alone.
  window->setProperty("screenActive", true);
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(history.undos, 1);
  EXPECT_EQ(window->property("screenUndos").toInt(), 1);
  // The history is declared after the harness and would be destroyed first, while the window and
  // its shortcuts are still alive.
  keys->setHistory(nullptr);
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

using testing::UiHarness;

// Opens a dialog from the gallery's buttons, as a developer would.
QQuickWindow* openFromGallery(UiHarness& ui, const char* button, int width = 1040, int height = 1080) {
  auto* window = ui.load("Gallery { anchors.fill: parent }", width, height);
  if (!window) return nullptr;
  // Emits the button's signal by name, which works for a button scrolled out of sight too and
  // moves neither the pointer nor the focus.
  QMetaObject::invokeMethod(ui.find(button), "clicked");
  ui.settle();
  return window;
}

// Records a difference without ending the test, so a loop over several cases still reports the
// later ones. `grab` settles first, so callers need not do it for the picture.
void expectScreenshot(UiHarness& ui, const QString& name) {
  const QString problem = testing::compareWithReference(ui.grab(), name);
  EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

TEST(GalleryDialogsTest, EachOpensAndClosesWithEscape) {
  for (const char* button : {"openConfirm", "openChoice", "openPrompt", "openSheet", "openHelp",
                             "openListChoice", "showToast", "showErrorToast", "choiceRow"}) {
    for (bool reduced : {true, false}) {
      UiHarness ui;
      // Set before the gallery is made, so what the button opens uses this kind of motion from its
      // first frame.
      Theme::instance().setReducedMotion(reduced);
      auto* window = openFromGallery(ui, button);
      ASSERT_NE(window, nullptr) << button;
      // Something has to hold the focus for each button, those that raise only a toast included;
      // without it the Escape below would have no item to start from.
      EXPECT_NE(window->activeFocusItem(), nullptr) << button;
      QTest::keyClick(window, Qt::Key_Escape);
      ui.settle();
    }
  }
}

TEST(GalleryDialogsTest, Screenshots) {
  // The size is part of a case: the prompt is taken once in a roomy window and once in one only
  // 240 high, where it has to use its compact layout.
  const struct {
    const char* button;
    const char* name;
    bool dark;
    int width, height;
  } cases[] = {
      {"openHelp", "help-light", false, 1040, 1080},
      {"openChoice", "choice-dark", true, 1040, 1080},
      {"openPrompt", "prompt-light", false, 1040, 1080},
      {"openPrompt", "prompt-compact-dark", true, 800, 240},
      {"openSheet", "sheet-wide-dark", true, 1040, 1080},
      {"openListChoice", "list-choice-light", false, 1040, 1080},
      {"showToast", "toast-action-dark", true, 1040, 1080},
  };
  for (const auto& c : cases) {
    UiHarness ui;
    // Chosen between the harness and the gallery, since the constructor returns to light and the
    // pictures of some cases are dark.
    Theme::instance().setDark(c.dark);
    ASSERT_NE(openFromGallery(ui, c.button, c.width, c.height), nullptr) << c.name;
    expectScreenshot(ui, c.name);
  }
}

TEST(GalleryDialogsTest, FullMotionSettlesToTheSameGallery) {
  // When an animation starts while only pauses ran (a Timer waits on the wall clock), Qt adds the
  // wall-clock time since the last frame to its first: the spinner's turn began wherever the machine left
  // it. An animation running through the test keeps every step on the harness's clock.
  QVariantAnimation steady;
  steady.setStartValue(0);
  steady.setEndValue(1);
  steady.setDuration(1'000);
  // Runs without end, as each pass steps far more than the one second of a single loop. Its value
  // is never read; it only has to be running.
  steady.setLoopCount(-1);
  steady.start();
  for (bool dark : {false, true}) {
    UiHarness ui;
    Theme::instance().setReducedMotion(false);
    Theme::instance().setDark(dark);
    ASSERT_NE(ui.load("Gallery { anchors.fill: parent }", 1040, 1080), nullptr);
    // Ten rounds are 1600 ms of frames on top of the load's own, enough for the opening motion to
    // end. What keeps turning stands at the same frame on every run.
    ui.settle(10);
    expectScreenshot(ui, dark ? "gallery-dark-motion" : "gallery-light-motion");
  }
}

TEST(PromptViewTest, KeepsTheTypedTextAndFocusWhenTheLayoutSwitches) {
  UiHarness ui;
  auto* window = openFromGallery(ui, "openPrompt", 800, 600);
  ASSERT_NE(window, nullptr);
  auto* field = window->activeFocusItem();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->objectName(), "promptField");
  // The prompt opens with a text filled in. End puts the cursor behind it, so what is typed is
  // added and does not replace a selection.
  QTest::keyClick(window, Qt::Key_End);
  for (char c : std::string(" trip"))
    QTest::keyClick(window, c);
  // At this height the prompt switches to its compact layout, while the person is in the middle of
  // typing.
  window->setHeight(240);
  ui.settle();
  // Compares the item itself, not its name: a layout that made a second field would show the right
  // name but lose cursor, selection and input state.
  EXPECT_EQ(window->activeFocusItem(), field);
  EXPECT_EQ(field->property("text").toString(), "Summer 2024 trip");
}

// The inner step switches itself off when it is used, so one activation takes one back key and the
// next goes to the layer's own `backs`.
const char* layerBody = R"(
  property int backs: 0
  property int steps: 0
  property bool stepActive: false
  AppShortcutsLayer {
    anchors.fill: parent
    focus: true
    canGoBack: true
    onBackRequested: backs++
    BackStep { active: stepActive; onBack: { steps++; stepActive = false } }
    Rectangle { objectName: "screen"; anchors.fill: parent; focus: true; color: "transparent" }
  }
)";

TEST(AppShortcutsViewTest, BackKeysHelpAndBackSteps) {
  UiHarness ui;
  auto* window = ui.load(layerBody);
  ASSERT_NE(window, nullptr);
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
  QTest::keyClick(window, Qt::Key_BracketLeft, Qt::ControlModifier);
  // A plain Left is no back key. Four keys are sent and three count, so screens can use the arrows
  // for themselves.
  QTest::keyClick(window, Qt::Key_Left);
  EXPECT_EQ(window->property("backs").toInt(), 3);

  window->setProperty("stepActive", true);
  QTest::keyClick(window, Qt::Key_Escape);  // the screen's own step first
  EXPECT_EQ(window->property("steps").toInt(), 1);
  EXPECT_EQ(window->property("backs").toInt(), 3);
  QTest::keyClick(window, Qt::Key_Escape);  // then the route
  EXPECT_EQ(window->property("backs").toInt(), 4);

  // The question mark opens the list of shortcuts, whose Close button then holds the focus; its
  // text is how the test recognises the list.
  QTest::keyClick(window, '?', Qt::ShiftModifier);
  ui.settle();
  ASSERT_NE(window->activeFocusItem(), nullptr);
  EXPECT_TRUE(window->activeFocusItem()->property("text").toString() == "Close");
  QTest::keyClick(window, Qt::Key_Escape);  // closes the list, not the route
  ui.settle();
  // Unchanged since before the list opened: Escape went to the pop-up, though the layer below it
  // handles the same key.
  EXPECT_EQ(window->property("backs").toInt(), 4);
}

// The application's keys around a page that opens every kind of dialog, under the window's menu bar.
const char* keyHomeBody = R"(
  property int backs: 0
  ColumnLayout {
    anchors.fill: parent
    spacing: 0
    AppMenuBar { objectName: "bar"; Layout.fillWidth: true; shortcuts: UndoShortcuts {} }
  AppShortcutsLayer {
    objectName: "layer"
    Layout.fillWidth: true
    Layout.fillHeight: true
    focus: true
    canGoBack: true
    shellMounted: true
    onBackRequested: backs++
    Gallery { objectName: "page"; anchors.fill: parent; focus: true }
  }
  }
)";

// Holds one window with menu bar, shortcut layer and gallery for a whole test. The tests open and
// close things in it again and again, so trouble left by one pop-up shows up at the next.
class KeyHomeViewTest : public ::testing::Test {
 protected:
  // Set up here and not in a constructor because the ASSERT macros need a function returning void;
  // a fatal failure here also keeps the test body from running.
  void SetUp() override {
    window_ = ui_.load(keyHomeBody, 1040, 900);
    ASSERT_NE(window_, nullptr);
    auto* keys = ui_.find("layer")->property("keys").value<AppShortcuts*>();
    ASSERT_NE(keys, nullptr);
    // Stands in for the application's shell: it counts Ctrl+1 and reports only that key as
    // handled. `handled` is an answer written through a pointer, so the slot has to run during the
    // signal, as it does within one thread.
    QObject::connect(keys, &AppShortcuts::shellKey, keys,
                     [this](int key, int, const QString&, bool* handled) {
                       if (key == Qt::Key_1) ++shellKeys_;
                       *handled = key == Qt::Key_1;
                     });
    page_ = qobject_cast<QQuickItem*>(ui_.find("page"));
    page_->forceActiveFocus();
  }

  // Asks the bar by name for the title at an index from 0. The pointer stays null when the call
  // does not reach an `itemAt`.
  QQuickItem* barTitle(int index) {
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(ui_.find("bar"), "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, index));
    return title;
  }
  // As a pointer does: it moves over the item, then presses and releases there.
  void click(QQuickItem* item) {
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(window_, at);
    // Lets the hover take effect before the press, because a menu bar reacts to the hover as well
    // as to the click.
    ui_.settle();
    QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, at);
    ui_.settle();
  }
  bool popupOpen() const { return KeyHome::popupOpen(window_); }

  // "?" opens the shortcut list (its Close button takes the focus), Ctrl+1 reaches the shell and Escape
  // goes back: every application key acts.
  void expectTheKeysAct(const std::string& after) {
    // Names the earlier step in each failure below, which would otherwise point only into this
    // helper.
    SCOPED_TRACE(after);
    // A failed ASSERT leaves this helper but not the calling test, whose loop goes on.
    ASSERT_FALSE(popupOpen());
    QTest::keyClick(window_, '?', Qt::ShiftModifier);
    ui_.settle();
    ASSERT_NE(window_->activeFocusItem(), nullptr);
    EXPECT_EQ(window_->activeFocusItem()->property("text").toString(), "Close");
    QTest::keyClick(window_, Qt::Key_Escape);
    ui_.settle();
    EXPECT_FALSE(popupOpen());
    // Compared as differences, since the helper runs many times in one window and the counters are
    // never reset.
    const int shellBefore = shellKeys_;
    const int backsBefore = window_->property("backs").toInt();
    QTest::keyClick(window_, Qt::Key_1, Qt::ControlModifier);
    // No pop-up is open any more, so this Escape goes to the layer and counts as one step back.
    QTest::keyClick(window_, Qt::Key_Escape);
    EXPECT_EQ(shellKeys_, shellBefore + 1);
    EXPECT_EQ(window_->property("backs").toInt(), backsBefore + 1);
  }

  UiHarness ui_;
  QQuickWindow* window_ = nullptr;
  QQuickItem* page_ = nullptr;
  int shellKeys_ = 0;
};

TEST_F(KeyHomeViewTest, KeysActAfterEveryMenuOfTheBarClosesWithEscapeOrAClickOutside) {
  expectTheKeysAct("at the start");
  // Five menus, each closed in two ways, and after each the whole set of keys is tried: a focus
  // left in a closed menu would make them fail.
  for (int index = 0; index < 5; ++index) {
    for (bool escape : {true, false}) {
      const std::string how =
          "menu " + std::to_string(index) + (escape ? " closed with Escape" : " clicked away");
      click(barTitle(index));
      ASSERT_TRUE(popupOpen()) << how;
      if (escape) {
        QTest::keyClick(window_, Qt::Key_Escape);
      } else {
        // Near the lower right corner of the 1040 x 900 window, far from any menu that hangs from
        // the bar.
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, QPoint(1000, 850));
      }
      ui_.settle();
      EXPECT_FALSE(popupOpen()) << how;
      // The focus has to be inside the page again, on whichever item; only then do keys pass
      // through the layer around it.
      EXPECT_TRUE(isAncestorOf(page_, window_->activeFocusItem())) << how;
      expectTheKeysAct(how);
    }
  }
}

TEST_F(KeyHomeViewTest, AMenuOfTheBarOpensOnTheFirstClickAfterAnotherClosedWithEscape) {
  // Covers a neighbouring menu, the same menu twice and the two ends of the bar. A bar that still
  // took itself for open after Escape would use up the first click for closing.
  for (auto [first, second] : {std::pair{1, 2}, std::pair{2, 2}, std::pair{0, 4}}) {
    const std::string how = std::to_string(first) + " then " + std::to_string(second);
    click(barTitle(first));
    ASSERT_TRUE(popupOpen()) << how;
    QTest::keyClick(window_, Qt::Key_Escape);
    ui_.settle();
    ASSERT_FALSE(popupOpen()) << how;
    click(barTitle(second));
    EXPECT_TRUE(popupOpen()) << how;
    QTest::keyClick(window_, Qt::Key_Escape);
    ui_.settle();
  }
}

TEST_F(KeyHomeViewTest, LeftAndRightSwitchMenusAndTheOpenMenusTitleClosesIt) {
  QObject* bar = ui_.find("bar");
  auto open = [&] { return bar->property("openIndex").toInt(); };
  click(barTitle(1));
  EXPECT_EQ(open(), 1);
  QTest::keyClick(window_, Qt::Key_Right);
  ui_.settle();
  EXPECT_EQ(open(), 2);
  // From 2 the keys lead to 1 and 0, and one more Left wraps round to 4, the last of the five.
  for (int expected : {1, 0, 4}) {
    QTest::keyClick(window_, Qt::Key_Left);
    ui_.settle();
    EXPECT_EQ(open(), expected);
  }
  EXPECT_TRUE(popupOpen());
  // A press on the title also lies outside the open menu. If that press closed the menu and the
  // click then opened it again, the index would be 4 and not -1.
  click(barTitle(4));
  EXPECT_EQ(open(), -1);
  EXPECT_FALSE(popupOpen());
  EXPECT_TRUE(isAncestorOf(page_, window_->activeFocusItem()));
}

TEST_F(KeyHomeViewTest, KeysActAndTheFocusReturnsAfterEveryKindOfDialog) {
  for (const char* button :
       {"openConfirm", "openChoice", "openPrompt", "openSheet", "openHelp", "openListChoice", "choiceRow"}) {
    auto* opener = qobject_cast<QQuickItem*>(ui_.find(button));
    ASSERT_NE(opener, nullptr) << button;
    // Emitting the signal does not move the focus as a click would, so the opener gets it first.
    // Only then can the dialog give it back to the opener, which is checked below.
    opener->forceActiveFocus();
    QMetaObject::invokeMethod(opener, "clicked");
    ui_.settle();
    ASSERT_TRUE(popupOpen()) << button;
    QTest::keyClick(window_, Qt::Key_Escape);
    ui_.settle();
    EXPECT_FALSE(popupOpen()) << button;
    // Stricter than for the menus: the very button that opened the dialog has the focus again, so
    // the person goes on from where they were.
    EXPECT_EQ(window_->activeFocusItem(), opener) << button;
    expectTheKeysAct(button);
  }
}

TEST(KeyHomeTest, KeysReachTheLayerWhenTheFocusRestsOnTheWindowItself) {
  UiHarness ui;
  auto* window = ui.load(layerBody);
  ASSERT_NE(window, nullptr);
  window->contentItem()->forceActiveFocus();  // where a closing pop-up may leave it
  QTest::keyClick(window, Qt::Key_Escape);
  // The key is not lost although no page item had the focus; it counts before any settling, and
  // the focus returns to the screen afterwards.
  EXPECT_EQ(window->property("backs").toInt(), 1);
  ui.settle();
  EXPECT_EQ(window->activeFocusItem()->objectName(), "screen");  // and the focus went home
}

// The pop-ups (dialogs, menus, tooltips) the window shows now.
int shownPopups(QQuickWindow* window) {
  int shown = 0;
  // Qt Quick Controls puts open pop-ups as direct children into an overlay under the window's
  // content item, so two levels are enough. A closed pop-up may stay there hidden, hence the check
  // for visibility.
  for (auto* layer : window->contentItem()->childItems()) {
    if (!layer->inherits("QQuickOverlay")) continue;
    for (auto* popup : layer->childItems())
      shown += popup->inherits("QQuickPopupItem") && popup->isVisible() ? 1 : 0;
  }
  return shown;
}

TEST(DialogTooltipTest, AnOpeningDialogTakesTheTooltipOfItsButtonAway) {
  UiHarness ui;
  auto* window = ui.load(R"(
    Button {
      objectName: "opener"
      property bool tipShown: false
      text: "Delete"
      ToolTip.text: "Delete the album"
      ToolTip.visible: tipShown
      ToolTip.delay: 0
      onClicked: Dialogs.confirmDialog(this, {title: "Delete?", text: "", confirmLabel: "Delete"}, null)
    }
  )");
  ASSERT_NE(window, nullptr);
  auto* opener = ui.find("opener");
  opener->setProperty("tipShown", true);
  ui.settle();
  ASSERT_EQ(shownPopups(window), 1);  // the tooltip
  // `tipShown` stays true from here to the end, so the tip has to give way to the dialog and not
  // to the property.
  QMetaObject::invokeMethod(opener, "clicked");
  ui.settle();
  // The count is 1 as before but now stands for the dialog; a tip that stayed would make it 2.
  EXPECT_EQ(shownPopups(window), 1);  // the dialog alone
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  // Also shows that the tip does not come back when the dialog closes, although its property still
  // asks for it.
  EXPECT_EQ(shownPopups(window), 0);
}

TEST(MenuButtonViewTest, TheMenuOpensBelowTheButtonOrAboveItNeverOverIt) {
  // The menu made with the button, and made on the first opening and kept.
  const QString entries = QStringLiteral(R"(
        AppMenuItem { label: "Rename"; value: "rename" }
        AppMenuItem { label: "Move"; value: "move" }
        AppMenuItem { label: "Delete"; value: "delete" })");
  // Both texts leave the button's braces open. The shared part with name, place and handler is
  // added below and closes them, so the two kinds are tested with the same settings.
  const QString buttons[] = {
      QStringLiteral("AppMenuButton {\n%1\n").arg(entries),
      QStringLiteral("LazyMenuButton {\nmenuComponent: Component { AppMenu {\n%1\n} }\n").arg(entries)};
  for (const QString& kind : buttons) {
    const bool lazy = kind.startsWith(QLatin1String("Lazy"));
    // In a window 600 high, a button at 8 has its room below and one at 540 has it above.
    for (int buttonY : {8, 540}) {
      SCOPED_TRACE(::testing::PrintToString(std::tuple{lazy, buttonY}));
      UiHarness ui;
      auto* window = ui.load(kind + QStringLiteral(R"(
        objectName: "button"; y: %1; x: 20; tooltip: "More"
        property var chosen: []
        onSelected: (value) => chosen = chosen.concat([value])
      })")
                                        .arg(buttonY),
                             400, 600);
      ASSERT_NE(window, nullptr);
      auto* button = qobject_cast<QQuickItem*>(ui.find("button"));
      // The lazy button has no menu until it is opened, the plain one has it from the start.
      EXPECT_EQ(button->property("menu").value<QObject*>() == nullptr, lazy);
      QObject* first = nullptr;
      // Opens the menu twice and picks a different entry each time, so the second round meets a
      // menu that was used before.
      for (const char* pick : {"move", "delete"}) {
        QMetaObject::invokeMethod(button, "clicked");
        ui.settle();
        auto* menu = button->property("menu").value<QObject*>();
        ASSERT_NE(menu, nullptr);
        // A second opening shows the same menu.
        if (!first) first = menu;
        EXPECT_EQ(menu, first);
        ASSERT_TRUE(menu->property("opened").toBool());
        // The parent of the content item is the whole pop-up box with its padding and background;
        // the content alone would come out too small to notice an overlap at the edge.
        auto* box = menu->property("contentItem").value<QQuickItem*>()->parentItem();
        const QRectF menuRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF buttonRect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        EXPECT_FALSE(menuRect.intersects(buttonRect));
        EXPECT_LE(menuRect.bottom(), 600);
        EXPECT_GE(menuRect.top(), 0);
        // Chooses by value, without looking for the entry's place. The argument is wrapped in a
        // QVariant, the type that functions written in QML take.
        ASSERT_TRUE(
            QMetaObject::invokeMethod(menu, "chooseValue", Q_ARG(QVariant, QString::fromLatin1(pick))));
        ui.settle();
        EXPECT_FALSE(menu->property("opened").toBool());
      }
      // Each choice is reported once and in order. A menu that was connected again at its second
      // opening would report "delete" twice.
      EXPECT_EQ(button->property("chosen").toStringList(), QStringList({"move", "delete"}));
      EXPECT_EQ(shownPopups(window), 0);
    }
  }
}

TEST(MenuBarViewTest, PhotoMenuShowsItsKeysAndFollowsTheFocus) {
  UiHarness ui;
  auto* window = ui.load(R"(
    menuBar: AppMenuBar { objectName: "bar"; shortcuts: UndoShortcuts {} }
    Rectangle {
      objectName: "grid"; anchors.fill: parent; focus: true; color: "transparent"
      property int asked: -1
      PhotoCommandTarget.active: true
      PhotoCommandTarget.enabledCommands: [1, 4, 19]
      PhotoCommandTarget.onCommandRequested: (command) => asked = command
    }
  )");
  ASSERT_NE(window, nullptr);
  // The menu takes its commands from the focused item, so the grid has the focus before the menu
  // opens. It enables 1, 4 and 19 only, and the picture shows the other entries as unavailable.
  qobject_cast<QQuickItem*>(ui.find("grid"))->forceActiveFocus();
  auto* bar = ui.find("bar");
  QQuickItem* photo = nullptr;
  // The Photo menu is the third title, index 2.
  QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, photo), Q_ARG(int, 2));
  ASSERT_NE(photo, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    photo->mapToScene(QPointF(photo->width() / 2, photo->height() / 2)).toPoint());
  ui.settle();
  expectScreenshot(ui, "menu-bar-photo-light");
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();

  // A click on an item runs its command on what held the focus before the menu opened, though the menu
  // closes before the item reports the click.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    photo->mapToScene(QPointF(photo->width() / 2, photo->height() / 2)).toPoint());
  ui.settle();
  QQuickItem* favorite = nullptr;
  // Searches from the window's content, as an open menu lies in the overlay and not under the bar.
  // It keeps the first visible item labelled "Favorite".
  std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
    if (!favorite && item->isVisible() && item->property("label").toString() == "Favorite") favorite = item;
    for (auto* child : item->childItems())
      look(child);
  };
  look(window->contentItem());
  ASSERT_NE(favorite, nullptr);
  const QPoint at = favorite->mapToScene(QPointF(favorite->width() / 2, favorite->height() / 2)).toPoint();
  // The entry gets its hover first and the click comes a moment later, the order a real pointer
  // brings.
  QTest::mouseMove(window, at);
  ui.settle();
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
  ui.settle();
  // 4 is the command of "Favorite" and one of the three the grid enables; -1 would mean that it
  // never arrived.
  EXPECT_EQ(ui.find("grid")->property("asked").toInt(), 4) << "Favorite reaches the grid";
}

// A menu of the bar hands the focus back to the page it opened over when it leaves it nowhere or in
// itself: the chosen item's command and the next keys reach the page.
TEST(MenuBarViewTest, TheFocusGoesBackToThePageWhenTheBarsMenuCloses) {
  UiHarness ui;
  auto* window = ui.load(R"(
    property alias keys: keys
    UndoShortcuts { id: keys }
    Rectangle {
      objectName: "grid"; anchors.fill: parent; focus: true; color: "transparent"
      property int asked: -1
      PhotoCommandTarget.active: true
      PhotoCommandTarget.enabledCommands: [4]
      PhotoCommandTarget.onCommandRequested: (command) => asked = command
    }
    Popup {
      objectName: "menu"; focus: true; width: 100; height: 100
      Rectangle { objectName: "entry"; focus: true; width: 50; height: 50 }
    }
  )");
  ASSERT_NE(window, nullptr);
  auto* keys = window->property("keys").value<UndoShortcuts*>();
  ASSERT_NE(keys, nullptr);
  auto* grid = qobject_cast<QQuickItem*>(ui.find("grid"));
  grid->forceActiveFocus();
  ui.settle();
  // Freezing before the pop-up opens keeps the grid as the target, because the focus moves into
  // the pop-up next.
  keys->freeze(true);
  QMetaObject::invokeMethod(ui.find("menu"), "open");
  ui.settle();
  ASSERT_NE(window->activeFocusItem(), grid) << "the menu holds the focus while open";
  // The pop-up is not closed in this test, so the focus still lies in it. It is the thaw that has
  // to move the focus back to the page.
  keys->freeze(false);
  // The thaw waits a turn of the event loop, for the chosen entry's own handler.
  ui.settle();
  EXPECT_EQ(window->activeFocusItem(), grid);
  // Sent after the thaw, when the target is again found by the focus.
  keys->triggerPhoto(4);
  EXPECT_EQ(grid->property("asked").toInt(), 4);
}

// A photo command chosen in the bar's menu reaches the screen that had the focus, and the screen keeps
// its own keys after the menu closed.
TEST(MenuBarViewTest, AChosenPhotoCommandReachesTheFocusedScreenWhichKeepsItsKeys) {
  UiHarness ui;
  auto* window = ui.load(R"(
    ColumnLayout {
      anchors.fill: parent
      spacing: 0
      AppMenuBar { objectName: "bar"; Layout.fillWidth: true; shortcuts: UndoShortcuts {} }
      AppShortcutsLayer {
        Layout.fillWidth: true
        Layout.fillHeight: true
        focus: true
        Rectangle {
          objectName: "viewer"; anchors.fill: parent; focus: true; color: "transparent"
          property var commands: []
          property var keys: []
          PhotoCommandTarget.active: true
          PhotoCommandTarget.enabledCommands: [1, 4, 14]
          PhotoCommandTarget.onCommandRequested: (command) => commands = commands.concat([command])
          Keys.onPressed: (event) => { keys = keys.concat([event.key]); event.accepted = true }
        }
      }
    }
  )",
                         1000, 700);
  ASSERT_NE(window, nullptr);
  auto* viewer = qobject_cast<QQuickItem*>(ui.find("viewer"));
  viewer->forceActiveFocus();
  auto* bar = ui.find("bar");
  // Moves, settles, then clicks the middle of the item; the settling after it lets the menu open
  // or close before the next look.
  auto clickAt = [&](QQuickItem* item) {
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(window, at);
    ui.settle();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    ui.settle();
  };
  // "Favorite" (command 4) is the fifth entry of the Photo menu, after a separator.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 2));
    ASSERT_NE(title, nullptr);
    clickAt(title);
    // The bar's title carries its menu as `modelData`, which gives the menu without searching for
    // it in the overlay.
    auto* menu = title->property("modelData").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("opened").toBool());
    QQuickItem* favorite = nullptr;
    // Index 4 counts from 0 and includes the separator. The label is checked next, so a changed
    // order of entries fails there and not with a wrong command.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, favorite), Q_ARG(int, 4));
    ASSERT_NE(favorite, nullptr);
    ASSERT_EQ(favorite->property("label").toString(), "Favorite");
    // Enabled because the viewer lists command 4; a disabled entry would ignore the click and the
    // failure would look like a lost command.
    ASSERT_TRUE(favorite->isEnabled());
    clickAt(favorite);
    ui.settle();
    EXPECT_FALSE(KeyHome::popupOpen(window));
    EXPECT_EQ(viewer->property("commands").toList().size(), round);
    EXPECT_TRUE(isAncestorOf(viewer, window->activeFocusItem()));
    // The viewer records each key it is given. The list growing by exactly one a round shows that
    // this key arrived and that no key meant for the menu did.
    QTest::keyClick(window, Qt::Key_H);
    EXPECT_EQ(viewer->property("keys").toList().size(), round);
  }
  EXPECT_EQ(viewer->property("commands").toList(), (QVariantList{4, 4}));
}

// What a chosen entry of the bar's menu does on a desktop: the menu begins to close (and hands the focus
// to the window) before the entry's own handler runs, and the focus moves no more once the menu is gone.
// The command still reaches the screen, and the focus goes back to it.
TEST(MenuBarViewTest, AMenuThatLeftTheFocusOnTheWindowStillActsOnTheScreenAndHandsItBack) {
  UiHarness ui;
  // After the harness, which turns reduced motion on. With the fade, the menu is still there for
  // some frames after it was told to close.
  Theme::instance().setReducedMotion(false);  // the menu fades out, as on a desktop
  auto* window = ui.load(R"(
    property var commands: []
    UndoShortcuts { id: keys; objectName: "keys" }
    AppShortcutsLayer {
      anchors.fill: parent
      focus: true
      Rectangle {
        objectName: "viewer"; anchors.fill: parent; focus: true; color: "transparent"
        PhotoCommandTarget.active: true
        PhotoCommandTarget.enabledCommands: [4]
        PhotoCommandTarget.onCommandRequested: (command) => commands = commands.concat([command])
      }
    }
    // As the bar's menus, outside the page.
    AppMenu { objectName: "menu"; AppMenuItem { label: "Favorite" } }
  )",
                         600, 400);
  ASSERT_NE(window, nullptr);
  auto* viewer = qobject_cast<QQuickItem*>(ui.find("viewer"));
  auto* keys = qobject_cast<UndoShortcuts*>(ui.find("keys"));
  auto* menu = ui.find("menu");
  ASSERT_NE(keys, nullptr);
  viewer->forceActiveFocus();
  keys->freeze(true);  // as the bar's menus do when about to show
  QMetaObject::invokeMethod(menu, "open");
  ui.settle();
  ASSERT_TRUE(KeyHome::popupOpen(window));
  // A press gives the entry the focus; the menu closes, which leaves the focus on the window, and only
  // then the entry's handler runs.
  QQuickItem* entry = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 0));
  ASSERT_NE(entry, nullptr);
  // Stands for the press on the entry, which takes the focus into the menu before it closes.
  entry->forceActiveFocus();
  // Close, thaw and command follow each other without settling, so the command is sent while the
  // menu is still fading and the focus is not back yet.
  QMetaObject::invokeMethod(menu, "close");
  keys->freeze(false);
  keys->triggerPhoto(4);
  // Checked before the event loop turns: the command has to reach the viewer directly, not after
  // the focus returns.
  EXPECT_EQ(window->property("commands").toList(), (QVariantList{4}));
  // Lets the fade end and the delayed return of the focus happen, which the last two checks need.
  ui.settle();
  EXPECT_FALSE(KeyHome::popupOpen(window));
  EXPECT_TRUE(isAncestorOf(viewer, window->activeFocusItem()));
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST(SheetPaneViewTest, WideWindowsGetACappedBoxNarrowOnesADraggableShare) {
  // At a width of 1000 the pane takes 450 of 600, three quarters, but 640 of 1000, where three
  // quarters would be 750. At 600 it takes 480 of 800, a share of 0.6, between the given limits of
  // 0.3 and 0.95.
  const struct {
    int width, height;
    double expected;
  } cases[] = {{1000, 1000, 640}, {1000, 600, 450}, {600, 800, 480}};
  for (const auto& c : cases) {
    testing::UiHarness ui;
    auto* window =
        ui.load("SheetPane { objectName: \"pane\"; minSize: 0.3; maxSize: 0.95 }", c.width, c.height);
    ASSERT_NE(window, nullptr);
    // The implicit height is the pane's own wish, so the result does not depend on how the window
    // lays it out. The comparison is exact, which the whole numbers allow.
    EXPECT_EQ(ui.find("pane")->property("implicitHeight").toDouble(), c.expected)
        << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

TEST(DensityViewTest, RowsMenusAndPillsTakeTheirDenseSizesOnTheCompactTheme) {
  // The compact density makes rows, entries and pills smaller, but the header's inset larger, 24
  // against 16, so the columns cannot be derived from each other by one factor.
  const struct {
    double density;
    double rowHeight, menuItemHeight, pillTop, headerInset;
  } cases[] = {{-2, 40, 32, 2, 24}, {0, 52, 40, 6, 16}};
  for (const auto& c : cases) {
    testing::UiHarness ui;
    // Replaces the -2 set by the harness, before the load, so the components are made with this
    // density.
    Theme::instance().setVerticalDensity(c.density);
    auto* window = ui.load(R"(
      Column {
        AppRow { objectName: "row"; width: 300; title: "Storage"; tap: () => {} }
        SectionHeader { objectName: "header"; width: 300; title: "Stores" }
        MenuPill { objectName: "pill"; text: "Smaller" }
      }
      AppMenu { AppMenuItem { objectName: "item"; label: "Open" } }
    )");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui.find("row")->property("implicitHeight").toDouble(), c.rowHeight) << c.density;
    // The menu is never opened: its entry is found through the object tree, and its implicit
    // height is known without being shown.
    EXPECT_EQ(ui.find("item")->property("implicitHeight").toDouble(), c.menuItemHeight) << c.density;
    EXPECT_EQ(ui.find("pill")->property("topPadding").toDouble(), c.pillTop) << c.density;
    EXPECT_EQ(ui.find("header")->property("inset").toDouble(), c.headerInset) << c.density;
  }
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

// A date picker as a dialog shows one: a typed date, the days of a month (which Tab skips), Cancel, OK.
const char* pickerBody = R"(
  property string day: ""
  property string answer: "none"
  property int oks: 0
  property bool pickerCurrent: true
  component Day: Button {
    focusPolicy: Qt.ClickFocus
    onClicked: day = text
  }
  FocusScope {
    id: picker
    objectName: "picker"
    width: 400; height: 300; focus: true
    PickerKeys { picker: picker; current: pickerCurrent }
    Column {
      TextField { objectName: "typed"; width: 200; focus: true }
      Row {
        Day { objectName: "day1"; text: "1" }
        Day { objectName: "day2"; text: "2" }
        Day { objectName: "day3"; text: "3" }
      }
      Row {
        Button { text: "Cancel"; onClicked: answer = "cancel" }
        Button { text: "OK"; onClicked: { oks++; answer = "ok " + day } }
      }
    }
  }
  Button { objectName: "outside"; y: 320; text: "Elsewhere" }
)";

// Opens the picker body with the focus on a chosen item and reads its answer. `ui_` owns the
// window and `window_` only points to it.
class PickerKeysViewTest : public ::testing::Test {
 protected:
  // May be called several times in one test: each load replaces the window, so `answer`, `day` and
  // `oks` start afresh and pointers to the earlier window's items are no longer valid. Returns
  // null when the load failed, which callers check before sending keys.
  QQuickWindow* open(const char* focusName) {
    window_ = ui_.load(pickerBody);
    if (window_) qobject_cast<QQuickItem*>(ui_.find(focusName))->forceActiveFocus();
    ui_.settle();
    return window_;
  }
  std::string answer() const { return window_->property("answer").toString().toStdString(); }
  testing::UiHarness ui_;
  QQuickWindow* window_ = nullptr;
};

// Two things happen on one key, in this order: the day is clicked, which sets `day` to "2", then
// OK reads it. The other way round the answer would be "ok " without a day.
TEST_F(PickerKeysViewTest, ReturnOnADayPicksItAndPressesOk) {
  ASSERT_NE(open("day2"), nullptr);
  QTest::keyClick(window_, Qt::Key_Return);
  ui_.settle();
  EXPECT_EQ(answer(), "ok 2");
}

TEST_F(PickerKeysViewTest, ReturnAndCtrlReturnWhileTypingPressOk) {
  for (auto modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
    ASSERT_NE(open("typed"), nullptr);
    QTest::keyClick(window_, Qt::Key_Return, modifiers);
    ui_.settle();
    // Nothing was clicked, so `day` is still empty and only the "ok " of the button remains. It
    // also shows that Return in the field picks no day by itself.
    EXPECT_EQ(answer(), "ok ");
  }
}

TEST_F(PickerKeysViewTest, EscapeAndCtrlPeriodPressCancel) {
  for (auto [key, modifiers] :
       {std::pair{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Period, Qt::ControlModifier}}) {
    // Starts from a day button and not from the field, so the keys have to work from an item that
    // Tab does not reach.
    ASSERT_NE(open("day1"), nullptr);
    QTest::keyClick(window_, key, modifiers);
    ui_.settle();
    EXPECT_EQ(answer(), "cancel");
  }
}

// Counts `oks` and not the answer, because a second press of OK would give the same text again.
TEST_F(PickerKeysViewTest, HeldReturnPressesOkOnce) {
  ASSERT_NE(open("typed"), nullptr);
  QTest::keyPress(window_, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QCoreApplication::sendEvent(window_, &repeat);
  }
  QTest::keyRelease(window_, Qt::Key_Return);
  ui_.settle();
  EXPECT_EQ(window_->property("oks").toInt(), 1);
}

TEST_F(PickerKeysViewTest, LeavesKeysAloneWhileComposingOutsideOrCovered) {
  ASSERT_NE(open("typed"), nullptr);
  // Puts text into the field that is still being composed by an input method. Return then belongs
  // to the composition, so it must not press OK.
  QInputMethodEvent composing(QStringLiteral("2"), {});
  QCoreApplication::sendEvent(window_->activeFocusItem(), &composing);
  QTest::keyClick(window_, Qt::Key_Return);
  ui_.settle();
  EXPECT_EQ(answer(), "none");

  // The focus is on a button beside the picker in the same window: the picker's keys apply only
  // while the focus is inside it.
  ASSERT_NE(open("outside"), nullptr);
  QTest::keyClick(window_, Qt::Key_Escape);
  ui_.settle();
  EXPECT_EQ(answer(), "none");

  // Here the focus is inside the picker again, so `pickerCurrent` alone decides that Escape is
  // left to whatever covers it.
  ASSERT_NE(open("day1"), nullptr);
  window_->setProperty("pickerCurrent", false);  // another dialog opened over the picker
  QTest::keyClick(window_, Qt::Key_Escape);
  ui_.settle();
  EXPECT_EQ(answer(), "none");
}

}  // namespace
}  // namespace ombrel
