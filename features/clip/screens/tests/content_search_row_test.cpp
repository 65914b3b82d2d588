// The content-search row: what it shows for the switch and the model's states, what its action does, and
// how it draws, light and dark.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "features/clip/screens/content_search_view.h"
#include "testing/src/spin_until.h"

namespace ombrel::content_search_row_test {

using testing::UiHarness;

// Holds a view without container or model: its four callbacks only write down their names, and
// tests push states in through the setters. The callbacks keep the rig's address, so it must not
// move. The harness is declared after the view and is therefore destroyed first, while the view
// its window shows still exists.
struct RowRig {
  std::vector<std::string> asked;
  ContentSearchView view{{[this](bool on) { asked.push_back(on ? "on" : "off"); },
                          [this] { asked.push_back("download"); }, [this] { asked.push_back("cancel"); },
                          [this] { asked.push_back("retry"); }}};
  UiHarness ui;
  // The view has to be in the root context before the load, because the QML looks up its name when
  // the loader completes. The row gets it as an initial property, so it never exists without a
  // model.
  QQuickWindow* load(int height) {
    ui.engine().rootContext()->setContextProperty(QStringLiteral("contentSearchView"), &view);
    return ui.load(QStringLiteral(R"(
  Rectangle {
    anchors.fill: parent
    color: Theme.surface
    Loader {
      width: parent.width
      y: 8
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Clip/qml/ContentSearchRow.qml", {model: contentSearchView})
    }
  })"),
                   420, height);
  }
};

TEST(ContentSearchRow, DrawsEachStateInBothPalettes) {
  const ClipParts both{ClipPart::vision, ClipPart::text};
  // A status reads as parts present, busy, bytes done, bytes in total, error. The second case has
  // nothing on disk and no run, which is the state that offers the download.
  const struct {
    const char* name;
    bool on;
    ClipModelStatus status;
    ClipScanLineView scan;
  } cases[] = {
      {"content-search-off", false, {}, {}},
      {"content-search-missing", true, {}, {}},
      {"content-search-downloading", true, {{}, true, 12'000'000, 195'207'849, std::nullopt}, {}},
      {"content-search-stopped",
       true,
       {{}, false, 12'000'000, 195'207'849, "Hugging Face answered HTTP 503"},
       {}},
      {"content-search-scanning",
       true,
       {both, false, 0, 0, std::nullopt},
       {"Looking at photos, 1,200 of 34,567"}},
  };
  for (const auto& c : cases) {
    // A new rig for each case, so no state is left over from the one before.
    RowRig rig;
    rig.view.setModelFiles(true);
    rig.view.setOn(c.on);
    rig.view.setStatus(c.status);
    rig.view.setScanLine(c.scan);
    auto* window = rig.load(130);
    ASSERT_NE(window, nullptr) << c.name;
    rig.ui.settle();
    const QString problems = testing::screenshotsInBothPalettes(rig.ui, QString::fromLatin1(c.name));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    // The theme is one object shared by the whole process, so the light palette is put back for
    // the next case and the next test.
    Theme::instance().setDark(false);
  }
}

TEST(ContentSearchRow, TheActionFollowsTheLineAndNoModelFilesHideTheRow) {
  RowRig rig;
  rig.view.setModelFiles(true);
  rig.view.setOn(true);
  // Switched on, nothing on disk, no run and no error.
  EXPECT_EQ(rig.view.actionLabel(), "Download");
  rig.view.actionPressed();
  rig.view.setStatus(ClipModelStatus{{}, true, 0, 195'207'849, std::nullopt});
  // Megabytes are counted in millions: 195,207,849 bytes read 195 MB, where units of 1,048,576
  // would give 186.
  EXPECT_EQ(rig.view.lineText(), "Downloading the model, 0 of 195 MB");
  EXPECT_EQ(rig.view.actionLabel(), "Cancel");
  rig.view.actionPressed();
  rig.view.setStatus(ClipModelStatus{{}, false, 0, 195'207'849, "Hugging Face answered HTTP 503"});
  EXPECT_EQ(rig.view.lineText(), "The download stopped: Hugging Face answered HTTP 503");
  EXPECT_EQ(rig.view.actionLabel(), "Try again");
  rig.view.actionPressed();
  rig.view.setStatus(ClipModelStatus{{ClipPart::vision, ClipPart::text}, false, 0, 0, std::nullopt});
  // The flag marks the scan line as one that can be tried again. With both halves present the
  // scan's line takes the place of the download's.
  rig.view.setScanLine({"The scan stopped", true});
  EXPECT_EQ(rig.view.actionLabel(), "Try again");
  rig.view.actionPressed();
  // "Try again" appears twice with different effects: after a failed download it calls the
  // download again, after a stopped scan it calls the retry. Setting the switch through setOn
  // calls no callback, so there is no "on" in the list.
  EXPECT_EQ(rig.asked, (std::vector<std::string>{"download", "cancel", "download", "retry"}));
  // Switched off: the invitation, no action.
  rig.view.setOn(false);
  EXPECT_EQ(rig.view.lineText(), "Finds photos by what they show, like a dog on a beach");
  EXPECT_EQ(rig.view.actionLabel(), "");

  auto* window = rig.load(130);
  ASSERT_NE(window, nullptr);
  rig.ui.settle();
  auto* row = testing::findItem(window, QStringLiteral("contentSearchRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisible());
  rig.view.setModelFiles(false);
  rig.ui.settle();
  EXPECT_FALSE(row->isVisible());
  // Hidden is not enough: the row also gives up its height, so it leaves no gap.
  EXPECT_EQ(row->height(), 0);
}

// A choice of an open choice dialog, by its label.
QQuickItem* choiceLabelled(QQuickItem* item, const QString& label) {
  // Searches depth first and returns the first match, or null when there is none.
  if (!item) return nullptr;
  // Other items may carry a label too, so a valid details property is asked for as well, and
  // hidden items do not match.
  if (item->isVisible() && item->property("label").toString() == label && item->property("details").isValid())
    return item;
  for (QQuickItem* child : item->childItems())
    if (auto* found = choiceLabelled(child, label)) return found;
  return nullptr;
}

// The row's questions open the app's dialogs, and what the user picks there is what the flow gets.
TEST(ContentSearchRow, ItsQuestionsOpenTheDialogsAndTheirAnswersComeBack) {
  RowRig rig;
  rig.view.setModelFiles(true);
  rig.view.setOn(true);
  rig.view.setStatus(ClipModelStatus{{ClipPart::vision, ClipPart::text}, false, 0, 0, std::nullopt});
  // Taller than in the other tests, as the dialogs open inside this window.
  auto* window = rig.load(520);
  ASSERT_NE(window, nullptr);
  rig.ui.settle();

  std::optional<bool> confirmed;
  bool confirmEnded = false;
  // The outcome is written through references to locals of the test, which stay alive until the
  // coroutine has ended.
  [](ContentSearchView& view, std::optional<bool>& out, bool& ended) -> QCoro::Task<> {
    out = co_await view.confirm("Search by what is in a photo?", "Downloads the model once, 195 MB.",
                                "Download");
    ended = true;
  }(rig.view, confirmed, confirmEnded);
  rig.ui.settle();
  // The question stays open until the button is clicked; an answer before that would not be the
  // user's.
  EXPECT_FALSE(confirmEnded);
  ASSERT_TRUE(testing::clickItem(rig.ui, window, QStringLiteral("confirmButton")));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return confirmEnded; }));
  EXPECT_EQ(confirmed, true);

  const std::vector<ClipChoice> choices{
      {"Turn off and remove the model", "Frees 195 MB on this device", true},
      {"Turn off and keep the model", "Turning it on again needs no download", false}};
  // The value alone cannot tell a dismissed question from one still open, as both are empty; ended
  // tells them apart.
  struct Chosen {
    std::optional<bool> value;
    bool ended = false;
  };
  // Opens the question and returns while it is still open, with chosen filled in later. Each call
  // passes its own copy of the choices.
  auto choose = [&](Chosen& chosen) {
    [](ContentSearchView& view, std::vector<ClipChoice> choices, Chosen& out) -> QCoro::Task<> {
      out.value = co_await view.choose("Turn off search by what is in a photo?",
                                       "The scan stops. What it found stays in your library and bucket.",
                                       std::move(choices));
      out.ended = true;
    }(rig.view, choices, chosen);
    rig.ui.settle();
  };

  Chosen kept;
  choose(kept);
  EXPECT_EQ(testing::screenshotsInBothPalettes(rig.ui, QStringLiteral("content-search-turn-off-dialog")), "");
  Theme::instance().setDark(false);
  QQuickItem* keep = choiceLabelled(window->contentItem(), QStringLiteral("Turn off and keep the model"));
  ASSERT_NE(keep, nullptr);
  // Raises the choice's signal directly, so the test does not depend on where the dialog places
  // it.
  QMetaObject::invokeMethod(keep, "clicked");
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return kept.ended; }));
  EXPECT_EQ(kept.value, false);
  // Lets the first dialog finish closing before the next one opens; the search by label could
  // otherwise meet the old one.
  rig.ui.settle();

  // Dismissed: nothing chosen, and the flow goes on rather than waiting.
  Chosen dismissed;
  choose(dismissed);
  // Proves the dialog is open, so that the Escape below has something to dismiss.
  ASSERT_NE(choiceLabelled(window->contentItem(), QStringLiteral("Turn off and remove the model")), nullptr);
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return dismissed.ended; }));
  EXPECT_EQ(dismissed.value, std::nullopt);
}

}  // namespace ombrel::content_search_row_test
