/*
 * Drives the desktop prompts as a person would: the export folder chooser, the app list, the large
 * handoff question and the bulk edit sheet. The window tests start a prompt, let the interface
 * settle, send keys, clicks or dialog calls, settle again and only then wait for the answer. For
 * the folder chooser, a handler on the "file_trash" channel plays the host. Tests that compare
 * pictures switch the shared Theme to dark and put it back to light, since the next test in the
 * process would otherwise inherit it.
 */
#include "features/library/actions/desktop_prompts.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/tests/core_test_support.h"
#include "core/theme/theme.h"
#include "core/ui/tests/ui_harness.h"
#include "testing/src/leaks_ignored.h"
#include "testing/src/qt_warnings.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

using ombrel::testing::await;

// Walks the visual tree, parents before children and siblings in their childItems order, so an
// index into the result follows that order. Hidden items are found too; a caller who cares must
// check isVisible().
void collectNamed(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found) {
  if (item->objectName() == name) found.push_back(item);
  for (auto* child : item->childItems())
    collectNamed(child, name, found);
}

// The window keeps ownership of these items. Look them up again after the interface changes,
// because a closed sheet or a refreshed list may have destroyed them.
std::vector<QQuickItem*> itemsNamed(QQuickWindow* window, const QString& name) {
  std::vector<QQuickItem*> found;
  collectNamed(window->contentItem(), name, found);
  return found;
}

TEST(DesktopPrompts, TheExportFolderIsTheHostChoosersAbsoluteFolder) {
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  DesktopHandOutPrompts prompts(registry);
  ombrel::testing::TempDir dir;
  std::vector<MethodCall> calls;
  // Each call installs a new handler with its own copy of the reply, because the parameter is gone
  // once this lambda returns. The calls list is shared by reference and keeps growing, so entry 0
  // remains the first request.
  auto answer = [&](ChannelReply reply) {
    host.setCallHandler([&calls, reply](const MethodCall& call, const ChannelResult& result) {
      calls.push_back(call);
      result.reply(reply);
    });
  };
  answer(ChannelReply::success(ChannelList{ChannelValue(dir.path().string())}));
  EXPECT_EQ(await(prompts.pickFolder(nullptr, "Export to folder")), dir.path());
  EXPECT_EQ(calls.at(0).method, "choose");
  EXPECT_EQ(calls.at(0).arguments,
            ChannelValue(ChannelMap{{"prompt", "Export to folder"}, {"multiple", false}}));
  // Cancelled, a relative path, a path that is no folder: no choice.
  for (const ChannelValue& reply :
       {ChannelValue(ChannelList{}), ChannelValue(ChannelList{ChannelValue("x/y")}),
        ChannelValue(ChannelList{ChannelValue((dir / "missing").string())})}) {
    answer(ChannelReply::success(reply));
    EXPECT_EQ(await(prompts.pickFolder(nullptr, "Export to folder")), std::nullopt);
  }
  // With no handler on the host side the request fails, and that surfaces as an exception. An
  // empty result is kept for a choice that was not made.
  host.setCallHandler({});
  EXPECT_THROW(await(prompts.pickFolder(nullptr, "Export to folder")), std::runtime_error);
}

// Finds the dialog by part of its class name, since types defined in QML get generated names. It
// searches the QObject tree because a dialog is not an item and so would not appear among
// childItems(). The result is null when no dialog has been created.
QObject* folderDialogOf(QQuickWindow* window) {
  for (QObject* child : window->contentItem()->findChildren<QObject*>()) {
    if (QString::fromLatin1(child->metaObject()->className()).contains(QStringLiteral("FolderDialog")))
      return child;
  }
  return nullptr;
}

// Where neither a portal nor Qt's own dialog can choose, the person is told rather than nothing happening.
TEST(DesktopPrompts, AChooserThatCannotOpenSaysSo) {
  ombrel::testing::UiHarness ui;
  // Hiding works only if the module has not been loaded yet in this process, so whether this test
  // runs can depend on which tests ran before it.
  if (!ui.hideModule(QStringLiteral("Qt.labs.folderlistmodel")))
    GTEST_SKIP() << "Qt's folder dialog was loaded earlier in this process";
  auto* window = ui.load("", 800, 600);
  window->requestActivate();
  ui.settle();
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  // The host replies with an error, not an empty list. An empty list would read as a cancelled
  // choice, and no second chooser would be tried.
  host.setCallHandler([](const MethodCall&, const ChannelResult& result) {
    result.error("unavailable", std::string("no desktop portal chose"));
  });
  DesktopHandOutPrompts prompts(registry);
  // Must exist before the prompt is called, so that it is listening when Qt complains about the
  // dialog it cannot create. The last check in this test requires at least one such warning.
  ombrel::testing::ExpectedQtWarnings expected({QRegularExpression(QStringLiteral("FolderDialog"))});
  // The exception is caught by hand because its wording, which the person gets to read, is checked
  // as well as its type.
  try {
    await(prompts.pickFolder(nullptr, "Export to folder"));
    ADD_FAILURE() << "a chooser opened";
  } catch (const FolderChooserUnavailable& error) {
    EXPECT_STREQ(error.what(), "Could not open the folder chooser.");
  }
  EXPECT_FALSE(expected.seen().empty());
}

// Where no desktop portal answers (a plain window manager), Qt's own folder dialog chooses instead.
TEST(DesktopPrompts, WithoutAPortalTheExportFolderComesFromQtsOwnChooser) {
  ombrel::testing::UiHarness ui;
  auto* window = ui.load("", 800, 600);
  window->requestActivate();
  ui.settle();
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("file_trash"), ChannelSide::Host};
  host.setCallHandler([](const MethodCall&, const ChannelResult& result) {
    result.error("unavailable", std::string("no desktop portal chose"));
  });
  DesktopHandOutPrompts prompts(registry);
  ombrel::testing::TempDir dir;

  // Held in an optional so that the scope can be closed partway through the test; it covers the
  // opening and closing of both dialogs.
  std::optional<ombrel::testing::LeaksIgnored> qtIcons(std::in_place);
  // A QCoro task starts running as soon as it is called, so the dialog opens while the test keeps
  // control. Waiting for the task here would hang, as nothing would be left to answer the dialog.
  auto choosing = prompts.pickFolder(nullptr, "Export to folder");
  ui.settle();
  QObject* dialog = folderDialogOf(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Export to folder"));
  // Both properties are set by hand because no one clicks a folder; accepting then reports this
  // one.
  dialog->setProperty("currentFolder", QUrl::fromLocalFile(QString::fromStdString(dir.path().string())));
  dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(dir.path().string())));
  // Called by name through the meta-object, as the test has only a plain QObject pointer to the
  // dialog.
  QMetaObject::invokeMethod(dialog, "accept");
  ui.settle();
  EXPECT_EQ(QCoro::waitFor(std::move(choosing)), std::optional<std::filesystem::path>(dir.path()));

  auto cancelling = prompts.pickFolder(nullptr, "Export to folder");
  ui.settle();
  // Looked up again instead of reusing the earlier pointer, since the second request may have made
  // a new dialog.
  dialog = folderDialogOf(window);
  ASSERT_NE(dialog, nullptr);
  QMetaObject::invokeMethod(dialog, "reject");
  ui.settle();
  qtIcons.reset();
  EXPECT_EQ(QCoro::waitFor(std::move(cancelling)), std::nullopt);
}

TEST(DesktopPrompts, OpenWithOffersEachAppAndGivesTheChosenPath) {
  ombrel::testing::UiHarness ui;
  auto* window = ui.load("");
  window->requestActivate();
  ui.settle();
  ChannelRegistry registry;
  DesktopHandOutPrompts prompts(registry);
  auto choosing = prompts.chooseApp(
      nullptr, "Open with",
      {{"Viewer", "/apps/viewer.desktop", std::nullopt}, {"Editor", "/apps/editor.desktop", std::nullopt}});
  ui.settle();
  // The number keys pick by position: 2 takes the second app, "Editor", and the answer is its
  // path, not its label.
  QTest::keyClick(window, Qt::Key_2);
  ui.settle();
  EXPECT_EQ(QCoro::waitFor(std::move(choosing)), std::optional<std::string>("/apps/editor.desktop"));

  auto dismissing =
      prompts.chooseApp(nullptr, "Open with", {{"Viewer", "/apps/viewer.desktop", std::nullopt}});
  ui.settle();
  // Escape gives no app. The list is shown even when there is just one to choose from.
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  EXPECT_EQ(QCoro::waitFor(std::move(dismissing)), std::nullopt);
}

TEST(DesktopPrompts, OpenWithLooksRightInBothPalettes) {
  ombrel::testing::UiHarness ui;
  // The window size is part of the comparison: a grab at another size would no longer match the
  // stored pictures.
  auto* window = ui.load("", 520, 360);
  window->requestActivate();
  ui.settle();
  ChannelRegistry registry;
  DesktopHandOutPrompts prompts(registry);
  auto choosing = prompts.chooseApp(nullptr, "Open with",
                                    {{"Image Viewer", "/apps/viewer.desktop", std::nullopt},
                                     {"GNU Image Manipulation Program", "/apps/gimp.desktop", std::nullopt},
                                     {"Videos", "/apps/videos.desktop", std::nullopt}});
  // Differences from both palettes are gathered first, so a single failure reports light and dark
  // together. The check itself is not fatal, which lets the test go on to close the list and
  // finish the task.
  QString problems;
  for (bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    ui.settle();
    problems += ombrel::testing::compareWithReference(ui.grab(), dark ? "open-with-dark" : "open-with-light");
  }
  Theme::instance().setDark(false);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  EXPECT_EQ(QCoro::waitFor(std::move(choosing)), std::nullopt);
}

TEST(DesktopPrompts, TheLargeHandoffQuestionAnswersOnlyItsConfirmButton) {
  ombrel::testing::UiHarness ui;
  auto* window = ui.load("", 560, 400);
  window->requestActivate();
  ui.settle();
  DesktopHandoffQuestion question;
  // 3 << 30 is 3221225472, more than a 32-bit int can hold, so the operand is widened before the
  // shift. The 5 << 20 further down is 5242880 and needs no cast.
  auto asking = question.confirm(nullptr, largeHandoffQuestion(HandoffPurpose::copy, 51, int64_t(3) << 30));
  QString problems;
  for (bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    ui.settle();
    problems +=
        ombrel::testing::compareWithReference(ui.grab(), dark ? "large-handoff-dark" : "large-handoff-light");
  }
  Theme::instance().setDark(false);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  EXPECT_FALSE(QCoro::waitFor(std::move(asking)));

  auto confirming = question.confirm(nullptr, largeHandoffQuestion(HandoffPurpose::share, 60, 5 << 20));
  ui.settle();
  // Return confirms without any focus being set first, while Escape above answered false.
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_TRUE(QCoro::waitFor(std::move(confirming)));
}

TEST(DesktopPrompts, TheBulkEditSheetGivesTheEditOnlyWhenApplied) {
  ombrel::testing::UiHarness ui;
  auto* window = ui.load("", 620, 720);
  window->requestActivate();
  ui.settle();
  DesktopBulkEditPrompt prompt;
  auto showing = prompt.showBulkEditSheet(nullptr, 5, {{"beach", 5}, {"sea", 3}, {"sunset", 1}});
  ui.settle();
  auto fields = itemsNamed(window, QStringLiteral("addTagsField"));
  ASSERT_EQ(fields.size(), 1u);
  QQuickItem* field = fields.front();
  ASSERT_NE(field, nullptr);
  // Nothing has been chosen yet, so Return must leave the sheet open. The steps below go on using
  // this same field.
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_TRUE(field->isVisible()) << "an empty sheet does not apply";
  // Sent as separate key presses with no click beforehand, so this also relies on the sheet giving
  // the field focus when it opens.
  for (char c : std::string("Trip, summer   camp"))
    QTest::keyClick(window, c);
  ui.settle();
  auto chips = itemsNamed(window, QStringLiteral("tagChip"));
  ASSERT_EQ(chips.size(), 3u);
  // The chips come in the order the tags were given, so index 1 is "sea". Its centre is mapped to
  // scene coordinates because the click is sent to the window, not to the item.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    chips[1]->mapToScene(QPointF(chips[1]->width() / 2, chips[1]->height() / 2)).toPoint());
  auto stars = itemsNamed(window, QStringLiteral("star"));
  ASSERT_EQ(stars.size(), 5u);
  // Counting from 0, index 3 is the fourth star, which sets a rating of 4.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    stars[3]->mapToScene(QPointF(stars[3]->width() / 2, stars[3]->height() / 2)).toPoint());
  // Away from the stars, so no tooltip covers the sheet.
  QTest::mouseMove(window, QPoint(5, 5));
  ui.settle();
  EXPECT_EQ(itemsNamed(window, QStringLiteral("ratingStatus")).at(0)->property("text").toString(),
            "Sets 4 stars");
  QString problems;
  for (bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    ui.settle();
    problems += ombrel::testing::compareWithReference(ui.grab(), dark ? "bulk-edit-dark" : "bulk-edit-light");
  }
  Theme::instance().setDark(false);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  // The clicks may have moved focus away, so it is put back in the field before Return is pressed
  // to apply.
  field->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  auto edit = QCoro::waitFor(std::move(showing));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->addTags, (std::vector<std::string>{"Trip", "summer camp"}));
  EXPECT_EQ(edit->removeTags, std::set<std::string>{"sea"});
  EXPECT_EQ(edit->rating, 4);
  // The caption was not touched, so its flag stays off and the files would keep their captions.
  EXPECT_FALSE(edit->captionSet);

  auto dismissing = prompt.showBulkEditSheet(nullptr, 1, {});
  ui.settle();
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  EXPECT_FALSE(QCoro::waitFor(std::move(dismissing)));
}

// Answers only the exact text "la", so a match proves that the sheet passed on just the piece
// being typed. It ignores the tags already entered and offers the same two each time. The second
// holds markup characters, to show how such a tag is drawn and stored.
struct LibraryTags final : TagSuggester {
  std::vector<std::string> suggest(const std::string& typed, const std::vector<std::string>&) override {
    if (typed != "la") return {};
    return {"Lake", "<b>Lava</b>"};
  }
};

TEST(DesktopPrompts, TheBulkEditSheetSuggestsLibraryTagsAsTheyAreTyped) {
  ombrel::testing::UiHarness ui;
  auto* window = ui.load("", 620, 720);
  window->requestActivate();
  ui.settle();
  DesktopBulkEditPrompt prompt(std::make_shared<LibraryTags>());
  auto showing = prompt.showBulkEditSheet(nullptr, 2, {});
  ui.settle();
  auto fields = itemsNamed(window, QStringLiteral("addTagsField"));
  ASSERT_EQ(fields.size(), 1u);
  // The list exists from the start but is hidden, so this checks visibility instead of absence.
  EXPECT_FALSE(itemsNamed(window, QStringLiteral("tagSuggestions")).at(0)->isVisible());
  // If the whole text "Sea, la" were passed on, the suggester would return nothing and the count
  // below would fail.
  for (char c : std::string("Sea, la"))
    QTest::keyClick(window, c);
  ui.settle();
  auto suggestions = itemsNamed(window, QStringLiteral("tagSuggestion"));
  ASSERT_EQ(suggestions.size(), 2u);
  // A tag is shown as it is spelled, never as markup.
  EXPECT_EQ(suggestions[1]->childItems().at(0)->property("textFormat").toInt(), int(Qt::PlainText));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    suggestions[1]
                        ->mapToScene(QPointF(suggestions[1]->width() / 2, suggestions[1]->height() / 2))
                        .toPoint());
  ui.settle();
  // The pick replaced "la" with the tag exactly as spelled and added a comma and a blank. Focus
  // must still be in the field, because the next keys are typed without clicking it again.
  EXPECT_EQ(fields[0]->property("text").toString(), "Sea, <b>Lava</b>, ");
  EXPECT_TRUE(fields[0]->hasActiveFocus());
  EXPECT_TRUE(itemsNamed(window, QStringLiteral("tagSuggestion")).empty());
  // Tab takes the first suggestion and keeps the keys in the field.
  QTest::keyClick(window, 'l');
  QTest::keyClick(window, 'a');
  ui.settle();
  // The field now ends in "la", so Tab turns that piece into "Lake", the first suggestion. Tab
  // would normally move focus to the next control, which the check below rules out.
  QTest::keyClick(window, Qt::Key_Tab);
  ui.settle();
  EXPECT_EQ(fields[0]->property("text").toString(), "Sea, <b>Lava</b>, Lake, ");
  EXPECT_TRUE(fields[0]->hasActiveFocus());
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  auto edit = QCoro::waitFor(std::move(showing));
  ASSERT_TRUE(edit);
  // The text ended in a comma and a blank, yet there are three tags and no empty fourth one.
  EXPECT_EQ(edit->addTags, (std::vector<std::string>{"Sea", "<b>Lava</b>", "Lake"}));
}

}  // namespace
}  // namespace ombrel::library
