/*
 * Checks the wording and the ticks of the dialog for a drop of many files. The first two tests
 * call largeFilesDropWords() with plain numbers and compare the texts and flags it returns, so
 * they need no window. The last one puts a LargeFilesDropView behind the real QML dialog, clicks
 * its boxes and its button, and reads back the answer the dialog hands to its host. Byte counts
 * are decimal throughout: 3'000'000'000 is shown as 3.0 GB.
 */
#include "features/folder_import/drops/large_files_drop.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::folder_import {
namespace {

// Free disk room for the zip offers that should not fail for lack of space.
constexpr int64_t kTB = 1'000'000'000'000;

TEST(LargeFilesDrop, WordsFollowTheDropAndTheTicks) {
  struct Case {
    const char* what;
    // Filled in the order files, bytes, generated files, generated bytes, loose files, zip offer.
    // The generated ones are part of the totals, so skipping subtracts them.
    LargeFilesDrop drop;
    bool asZip, skip;
    std::string title, countLine, button;
    bool manySmall, zipFaster, zipUsable;
  };
  const ZipOffer photos{"Photos.zip", kTB};
  // The first two rows differ in average size: 20 GB over 10,000 files is 2 MB a file, 3 GB over
  // 30,000 is 100 kB, and the hints appear for the small ones. Ticking the zip takes both hints
  // away. At 90 GB the zip tick is set but unusable, so the title and button stay those of a plain
  // add. With 500 of 500 files skipped, zero files remain.
  const std::vector<Case> cases{
      {"10,000 large files",
       {10'000, 20'000'000'000, 0, 0, 0, photos},
       false,
       false,
       "Add 10,000 files to Files?",
       "10,000 files, 20.0 GB.",
       "Add them",
       false,
       false,
       true},
      {"30,000 small files",
       {30'000, 3'000'000'000, 0, 0, 0, photos},
       false,
       false,
       "Add 30,000 files to Files?",
       "30,000 files, 3.0 GB.",
       "Add them",
       true,
       true,
       true},
      {"30,000 small files zipped",
       {30'000, 3'000'000'000, 0, 0, 0, photos},
       true,
       false,
       "Upload Photos.zip?",
       "30,000 files, 3.0 GB.",
       "Zip and upload",
       false,
       false,
       true},
      {"over the upload limit",
       {30'000, 90'000'000'000, 0, 0, 0, photos},
       true,
       false,
       "Add 30,000 files to Files?",
       "30,000 files, 90.0 GB.",
       "Add them",
       false,
       false,
       false},
      {"all generated and skipped",
       {500, 5'000'000, 500, 5'000'000, 0, std::nullopt},
       false,
       true,
       "Add 0 files to Files?",
       "0 files, 0 kB.",
       "Add them",
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    auto words = largeFilesDropWords(c.drop, c.asZip, c.skip);
    EXPECT_EQ(words.title, c.title) << c.what;
    EXPECT_EQ(words.countLine, c.countLine) << c.what;
    EXPECT_EQ(words.mainButton, c.button) << c.what;
    EXPECT_EQ(words.manySmallHint, c.manySmall) << c.what;
    EXPECT_EQ(words.zipFasterHint, c.zipFaster) << c.what;
    EXPECT_EQ(words.zipUsable, c.zipUsable) << c.what;
  }
}

TEST(LargeFilesDrop, NotesAndReadingTexts) {
  // The disk has 1 TB free here, so it is the upload limit that rules the zip out, not the room.
  auto limit = largeFilesDropWords({30'000, 90'000'000'000, 0, 0, 0, ZipOffer{"A.zip", kTB}}, false, false);
  EXPECT_EQ(limit.zipNote, "Not possible here: one upload holds at most 83.9 GB.");
  EXPECT_TRUE(limit.zipNoteIsError);

  // 3 GB of files ask for up to 6.0 GB of room, and 1 MB is free. The zip tick is passed as set,
  // yet zipChosen must come back false.
  auto tight =
      largeFilesDropWords({3'000, 3'000'000'000, 0, 0, 0, ZipOffer{"A.zip", 1'000'000}}, true, false);
  EXPECT_FALSE(tight.zipChosen);
  EXPECT_TRUE(tight.zipNote.starts_with("Not possible here: it needs up to 6.0 GB")) << tight.zipNote;
  EXPECT_TRUE(tight.zipNote.ends_with(" free and the disk has 1.0 MB.")) << tight.zipNote;

  // Without a known free size the zip cannot be refused for room, so the note states the need and
  // what a zip gives up.
  auto roomy =
      largeFilesDropWords({3'000, 3'000'000'000, 0, 0, 0, ZipOffer{"A.zip", std::nullopt}}, false, false);
  EXPECT_TRUE(roomy.zipNote.starts_with("A.zip needs up to 6.0 GB")) << roomy.zipNote;
  EXPECT_TRUE(
      roomy.zipNote.ends_with(" free until it has uploaded.\nA zip cannot be browsed in Files or matched "
                              "file by file by Check files."));
  EXPECT_EQ(roomy.reading,
            "They are read from where they are. Keep the folder in place until the upload is through. "
            "Nothing in it "
            "is changed.");

  // Without a zip offer there is no zip row. Of the 1,500 files 1,234 are loose, which switches
  // the reading text to the one that tells copied files from files read in place.
  auto loose = largeFilesDropWords({1'500, 3'000'000'000, 1'200, 10'000, 1'234, std::nullopt}, false, false);
  EXPECT_FALSE(loose.zipRow);
  EXPECT_EQ(
      loose.reading,
      "Folders are read from where they are, so keep them in place until the upload is through. The 1,234 "
      "loose files are copied into the app until then.");
  EXPECT_EQ(loose.skipLabel, "Skip generated folders, 1,200 files");
  EXPECT_EQ(loose.skipNote,
            "node_modules, __pycache__, .venv, venv, build, dist, target, .gradle, Pods, DerivedData");
  // With no generated files there is nothing to skip, so the row goes away.
  EXPECT_FALSE(largeFilesDropWords({300, 3'000'000'000, 0, 0, 0, std::nullopt}, false, false).skipRow);
}

TEST(LargeFilesDrop, TheDialogFollowsItsTicksAndAnswers) {
  testing::UiHarness ui;
  LargeFilesDropView view({30'000, 3'000'000'000, 1'200, 40'000'000, 0, ZipOffer{"Photos.zip", kTB}});
  // Has to be set before load(), because the host's onCompleted handler already passes largeView
  // to the dialog.
  ui.engine().rootContext()->setContextProperty(QStringLiteral("largeView"), &view);
  auto* window = ui.load(QStringLiteral(R"(
    Rectangle {
      objectName: "host"
      property var answer: "none"
      anchors.fill: parent
      color: Theme.surface
      Component.onCompleted: Dialogs.showAppDialog(this,
          Qt.createComponent("qrc:/qt/qml/Ombrel/Drops/qml/LargeFilesDropDialog.qml"), {view: largeView},
          (value) => answer = value === undefined ? "left out" : value)
    })"),
                         640, 640);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("skipBox")));
  EXPECT_TRUE(view.skipGenerated());
  // 30,000 files less the 1,200 generated ones.
  EXPECT_EQ(view.title(), QStringLiteral("Add 28,800 files to Files?"));
  QTest::qWait(300);
  EXPECT_EQ(testing::screenshotsInBothPalettes(ui, QStringLiteral("large-files-drop")), QString());

  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("zipBox")));
  EXPECT_EQ(view.title(), QStringLiteral("Upload Photos.zip?"));
  EXPECT_EQ(view.mainButton(), QStringLiteral("Zip and upload"));
  ASSERT_TRUE(testing::clickItem(ui, window, QStringLiteral("addButton")));
  auto* host = ui.find(QStringLiteral("host"));
  // The answer arrives through the event loop, so this polls up to 200 times with 10 ms waits,
  // about two seconds at least, and stops as soon as the value is no longer "none".
  for (int round = 0; round < 200 && host->property("answer").toString() == "none"; ++round) {
    QTest::qWait(10);
    ui.settle(1);
  }
  // A dialog closed without a value would leave the text "left out" here, which converts to an
  // empty map and fails both checks below.
  const auto answer = host->property("answer").toMap();
  EXPECT_EQ(answer.value("asZip").toBool(), true);
  EXPECT_EQ(answer.value("skipGenerated").toBool(), true);
}

}  // namespace
}  // namespace ombrel::folder_import
