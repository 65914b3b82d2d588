/*
 * Checks what the upload details screen says and offers, from status values up to the drawn
 * window. The first tests call plain functions that turn a status, an import or a file into words,
 * icons and button states. Later ones build a rig in which a status hub passes a view to the
 * model, and the model emits signals or feeds the loaded QML. Imports and review counts go
 * straight into the model, past the hub. A fixed noon serves as the clock, so words such as
 * "today" come out the same on any day.
 */
#include "features/upload/screens/upload_details.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "core/ui/feature_screens.h"
#include "features/upload/screens/tests/upload_views.h"
#include "features/upload/screens/upload_status_hub.h"

namespace ombrel {
namespace {

using testing::UiHarness;

// Noon of 17 May 2024, local time: the day words do not depend on when the tests run.
int64_t noon() {
  return QDateTime(QDate(2024, 5, 17), QTime(12, 0)).toMSecsSinceEpoch();
}

// The busy status that tests copy and then alter. Waiting and active files are counted apart: 12
// pending and 3 active read as "15 files left", so changing either number changes the expected
// titles below.
UploadStatusView running() {
  UploadStatusView v;
  v.available = true;
  v.busy = true;
  v.pending = 12;
  v.active = 3;
  v.done = 40;
  v.duplicates = 2;
  v.fraction = 0.35;
  v.bytesText = "120 of about 340 MB";
  v.rateText = "2.4 MB/s";
  v.timeLeft = "about 2 min left";
  return v;
}

// Only the uploading phase has a time left and counts as sending. Any other phase passed in gets
// the label "Checking" and no time.
UploadFileLine line(int64_t id, const std::string& name, InFlightPhase phase = InFlightPhase::uploading) {
  return UploadFileLine{
      .id = id,
      .name = name,
      .phase = phase,
      .label = phase == InFlightPhase::uploading ? "Uploading" : "Checking",
      .detail = "3.2 of 7.5 MB",
      .timeLeft = phase == InFlightPhase::uploading ? std::optional<std::string>("12 s left") : std::nullopt,
      .fraction = 0.42,
      .sending = phase == InFlightPhase::uploading};
}

// Created one hour before the fixed noon, so the import falls on "today". The bytes follow the
// pending count at 4.2 MB a file, so a test that sets working or failed afterwards does not change
// the size.
UploadOperationSummary operation(int64_t id, const std::string& kind, int64_t pending, int64_t done = 0) {
  UploadOperationSummary s;
  s.operationId = id;
  s.kind = kind;
  s.name = kind == "watched" ? "Pictures" : "Holiday 2024";
  s.createdMs = noon() - 3'600'000;
  s.pending = pending;
  s.done = done;
  s.bytesToGo = pending * 4'200'000;
  return s;
}

TEST(UploadDetails, HeadlineAndPauseButtonFollowTheStatus) {
  auto paused = running();
  paused.busy = false;
  paused.active = 0;
  paused.paused = true;
  paused.hint = "Paused. Nothing uploads until you resume, also after a restart.";
  // Copied from the paused view, so nothing is active here either. Only the cause differs, and
  // that alone must take the Resume button away and turn the icon into cloudOff.
  auto stopped = paused;
  stopped.paused = false;
  stopped.hint = "No connection to the bucket. Trying again in 30 s.";
  // Still busy with 3 active files, which is where "Pausing, 3 finishing" gets its number. The
  // title keeps counting all 15.
  auto pausing = running();
  pausing.pausing = true;
  pausing.hint = "Pausing.";
  UploadStatusView nothing;
  nothing.available = true;
  // No file is counted yet, but two sources are being read, so the title says "Reading" in place
  // of "Nothing waiting".
  auto reading = nothing;
  reading.sources = {"Pictures", "Scans"};
  auto finished = nothing;
  finished.justFinished = true;

  struct Case {
    const char* what;
    UploadStatusView view;
    std::string title, readingLine, hintIcon, pause, pauseLabel;
    bool muted;
  };
  const Case cases[] = {
      {"running", running(), "15 files left", "", "", "pause", "Pause", false},
      {"pausing", pausing, "15 files left", "", "pausedCircle", "pausing", "Pausing, 3 finishing", true},
      {"paused by the person", paused, "12 files left", "", "pausedCircle", "resume", "Resume", true},
      {"waiting for the network", stopped, "12 files left", "", "cloudOff", "none", "", true},
      {"reading folders", reading, "Reading", "Reading 2 folders", "", "none", "", true},
      {"finished", finished, "All uploaded", "", "", "none", "", true},
      {"nothing", nothing, "Nothing waiting", "", "", "none", "", true},
  };
  // Each expectation prints the case's name, since a failure inside the loop would otherwise not
  // tell which view it came from.
  for (const Case& c : cases) {
    const auto h = detailsHeadline(c.view);
    EXPECT_EQ(h.title, c.title) << c.what;
    EXPECT_EQ(h.readingLine, c.readingLine) << c.what;
    EXPECT_EQ(h.hintIcon, c.hintIcon) << c.what;
    EXPECT_EQ(h.progressMuted, c.muted) << c.what;
    EXPECT_EQ(pauseButtonState(c.view), (PauseButtonState{c.pause, c.pauseLabel})) << c.what;
  }
  EXPECT_EQ(detailsHeadline(running()).rateLine, "2.4 MB/s, about 2 min left");
  // This view never sets a fraction, yet the bar has to stand full once everything is uploaded.
  EXPECT_DOUBLE_EQ(detailsHeadline(finished).progress, 1.0);
}

TEST(UploadDetails, WordsImportsAndTheirCancelDialog) {
  const int64_t now = noon();
  // Files in work count with the waiting ones, so 3 pending and 1 working give "4 files". The size
  // comes from the pending three alone: 3 times 4.2 MB is 12.6, shown as 13 MB. Failed files are
  // named apart and not added to the four.
  auto dropped = operation(1, "drop", 3);
  dropped.working = 1;
  dropped.failed = 2;
  EXPECT_EQ(describeOperation(dropped, false, now), "Dropped today, 4 files, 13 MB left, 2 failed");
  // With nothing left, the count and the size both drop out of the sentence and only the kind and
  // the day remain.
  auto allDone = operation(2, "share", 0, 5);
  allDone.bytesToGo = 0;
  // 86'400'000 ms is one day, which puts the import on 16 May, the day before the fixed noon.
  allDone.createdMs = now - 86'400'000;
  EXPECT_EQ(describeOperation(allDone, false, now), "Shared yesterday");
  auto old = operation(3, "merge", 1);
  // Older than yesterday, so the day word gives way to a date without the year.
  old.createdMs = QDateTime(QDate(2024, 3, 2), QTime(9, 0)).toMSecsSinceEpoch();
  EXPECT_EQ(describeOperation(old, false, now), "Merged on 2 Mar, 1 file, 4.2 MB left");
  // The bookmark id starts with "zip:" and the second argument is true. Together they give the
  // zipping text, although no file is pending yet.
  auto zipping = operation(4, "watched", 0);
  zipping.bookmarkId = "zip:abc";
  EXPECT_EQ(describeOperation(zipping, true, now), "Watched folder, zipping the folder");
  // Cancelling takes over the whole line: the kind, the day and the size no longer show, only the
  // 2 files still to remove.
  auto cancelled = operation(5, "drop", 2);
  cancelled.cancelled = true;
  EXPECT_EQ(describeOperation(cancelled, false, now), "Cancelling, 2 files to remove");
  // A kind the code does not know must still read as a sentence, so it falls back to "Added".
  EXPECT_EQ(describeOperation(operation(6, "something new", 0), false, now), "Added today");

  // A watched folder with work left and uploads behind it brings out every part of the dialog: the
  // count, the rescan note, the 3 uploaded files and the offer to remove them.
  auto watched = operation(7, "watched", 1, 3);
  auto text = cancelDialogText(watched);
  EXPECT_EQ(text.title, "Cancel \"Pictures\"?");
  EXPECT_EQ(text.first, "1 file, 4.2 MB, does not upload. The originals on this device stay where they are.");
  EXPECT_TRUE(text.rescan.has_value());
  EXPECT_EQ(text.uploaded, "3 files are uploaded already and stay in the library.");
  EXPECT_EQ(text.removeTitle, "Also remove the 3 already uploaded");

  // The same import as above, with no pending file to count, so the text speaks of the zip and the
  // folder instead.
  text = cancelDialogText(zipping);
  EXPECT_EQ(text.first, "The zip so far is deleted and nothing uploads. The folder stays as it is.");
  // Nothing is pending and no zip is made, so the dialog talks about the part of the folder not
  // read yet. The rescan note belongs to the watched import above and must be absent for a dropped
  // one.
  text = cancelDialogText(operation(8, "drop", 0, 1));
  EXPECT_EQ(text.first, "The rest of the folder is not read, and nothing more uploads.");
  EXPECT_FALSE(text.rescan.has_value());
  EXPECT_EQ(text.removeTitle, "Also remove the 1 already uploaded");
}

TEST(UploadDetails, FileRowsAndIcons) {
  auto failure = [](const std::string& error) { return "failed: " + error; };
  struct Case {
    UploadOperationFile file;
    FileStatusLine line;
  };
  // Fields left out keep their defaults. With 3 parts recorded, the 20 MB file reads as fully
  // sent; without parts only its size shows, and a size of 0 counts as unknown. The failed row is
  // the one expected to carry the error flag.
  const Case cases[] = {
      {{.sizeBytes = 20'000'000, .status = "pending", .parts = 3}, {"20 of 20 MB sent"}},
      {{.sizeBytes = 0, .status = "pending"}, {"Size not known yet"}},
      {{.sizeBytes = 4'200'000, .status = "pending"}, {"4.2 MB"}},
      {{.status = "failed", .lastError = "network"}, {"failed: network", true}},
      {{.status = "review"}, {"Not in the library yet, waiting for a look"}},
      {{.status = "encrypting"}, {"Uploading"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(operationFileStatus(c.file, failure), c.line) << c.file.status;
  // Only the part after the last slash is shown. A name that ends in a slash leaves nothing, so
  // the fallback text stands in.
  EXPECT_EQ(shownFileName("trip/day 1/IMG_0001.JPG"), "IMG_0001.JPG");
  EXPECT_EQ(shownFileName("trip/"), "Unnamed file");
  // A known kind wins over the extension, so "a.jpg" marked as video gets the video icon. Without
  // a kind the extension decides, in either letter case, and the dot in "folder.d" must not be
  // taken for one.
  EXPECT_EQ(fileKindIcon("video", "a.jpg"), "video");
  EXPECT_EQ(fileKindIcon("raw", "a.bin"), "image");
  EXPECT_EQ(fileKindIcon(std::nullopt, "clip.MOV"), "video");
  EXPECT_EQ(fileKindIcon(std::nullopt, "scan.TIFF"), "image");
  EXPECT_EQ(fileKindIcon(std::nullopt, "notes.txt"), "file");
  EXPECT_EQ(fileKindIcon(std::nullopt, "folder.d/README"), "file");
}

TEST(UploadDetails, ReviewTileAndSheetRules) {
  EXPECT_EQ(reviewTileText({.checking = 5, .waiting = 0}).title, "Checking 5 photos against the library");
  EXPECT_EQ(reviewTileText({.checking = 5, .waiting = 0}).subtitle,
            "Those the library has already are skipped without asking");
  EXPECT_EQ(reviewTileText({.checking = 0, .waiting = 1}).title, "1 photo is not in the library yet");
  EXPECT_TRUE(reviewTileText({.checking = 0, .waiting = 2}).dot);
  EXPECT_EQ(reviewTileText({}).title, "");
  // 700 is the first width that opens the sheet; 699 does not.
  EXPECT_FALSE(uploadsOpenAsSheet(699));
  EXPECT_TRUE(uploadsOpenAsSheet(700));
  // The sheet is 560 wide in a window of 700. In one of 600 it shrinks to 544 and leaves 56 beside
  // it.
  EXPECT_EQ(uploadSideSheetWidth(700), 560);
  EXPECT_EQ(uploadSideSheetWidth(600), 544);
}

// The order of the members matters. The model refers to the hub, so the hub is built first and
// destroyed last, and the harness goes before both. The retry callback holds this rig's address,
// so a rig must stay where it was made.
struct DetailsRig {
  UploadStatusHub hub{nullptr};
  int retries = 0;
  UploadDetailsModel model{hub, [] { return noon(); }, [this] { ++retries; }};
  UiHarness ui;
  QQuickWindow* load(const QString& file = "UploadDetailsScreen", int width = 640, int height = 720) {
    return testing::loadUploadView(ui, file, {{"model", QVariant::fromValue<QObject*>(&model)}}, width,
                                   height);
  }
  // Clicks the middle of the item, mapped to window coordinates, and lets the UI settle so that
  // the effects are there on return. A missing item ends only this helper; the calling test goes
  // on.
  void click(QQuickWindow* window, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(ui.find(name));
    ASSERT_NE(item, nullptr) << name;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    ui.settle();
  }
};

TEST(UploadDetailsModel, TapsOnTheCountersGoWhereTheyShould) {
  DetailsRig rig;
  QSignalSpy files(&rig.model, &UploadDetailsModel::operationFilesRequested);
  QSignalSpy scroll(&rig.model, &UploadDetailsModel::scrollToImportsRequested);
  QSignalSpy failed(&rig.model, &UploadDetailsModel::failedRequested);
  rig.hub.show(running());
  rig.model.tapPending();
  rig.model.tapFailed();
  // With no imports and no failures there is nowhere to go, so neither tap may emit any of the
  // three signals.
  EXPECT_EQ(files.count() + scroll.count() + failed.count(), 0);

  auto finishedImport = operation(9, "drop", 0, 4);
  rig.model.setOperations(std::vector{operation(1, "drop", 3), finishedImport});
  // The import with 4 files done, none pending and none failed is left out, so one remains. A tap
  // on the pending counter can then open that import's files directly.
  EXPECT_EQ(rig.model.shownOperations().size(), 1u);
  rig.model.tapPending();
  ASSERT_EQ(files.count(), 1);
  EXPECT_EQ(files.front().front().toLongLong(), 1);

  // An import still reading its folder shows even with nothing queued yet.
  finishedImport.bookmarkId = "bm-1";
  rig.model.setOperations(std::vector{operation(1, "drop", 3), finishedImport});
  // The scan names the same bookmark id as the finished import, which makes it the second one
  // shown. With two to choose from, the tap scrolls to the list and opens neither.
  rig.model.setImport({.scanning = {"bm-1"}});
  rig.model.tapPending();
  EXPECT_EQ(scroll.count(), 1);

  auto withFailures = running();
  withFailures.failed = 2;
  rig.hub.show(withFailures);
  rig.model.tapFailed();
  EXPECT_EQ(failed.count(), 1);
  rig.model.retryFailed();
  EXPECT_EQ(rig.retries, 1);
}

TEST(UploadDetailsView, ShowsEightLinesAndCountsTheRest) {
  DetailsRig rig;
  auto v = running();
  // Eleven lines against a limit of eight leave "and 3 more".
  for (int64_t i = 1; i <= 11; ++i)
    v.lines.push_back(line(i, "IMG_" + std::to_string(i) + ".jpg"));
  rig.hub.show(v);
  ASSERT_NE(rig.load(), nullptr);
  EXPECT_EQ(rig.model.moreLines(), "and 3 more");
  auto* lines = qobject_cast<KeyedListModel*>(rig.model.lines());
  EXPECT_EQ(lines->count(), 8);

  // A line that goes keeps the delegates of the others.
  QSignalSpy resets(lines, &QAbstractItemModel::modelReset);
  QSignalSpy removed(lines, &QAbstractItemModel::rowsRemoved);
  // Ten lines remain, so the ninth moves up into view and two stay hidden. After the erase, index
  // 0 is the line with id 2; its new fraction must reach the existing row without a model reset.
  v.lines.erase(v.lines.begin());
  v.lines[0].fraction = 0.9;
  rig.hub.show(v);
  rig.ui.settle();
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(lines->rows().front().value("fraction").toDouble(), 0.9);
  EXPECT_EQ(rig.model.moreLines(), "and 2 more");
}

TEST(UploadDetailsView, NamesFromOutsideDrawAsThemselves) {
  DetailsRig rig;
  const auto names = testing::hostileNames();
  auto v = running();
  std::vector<UploadOperationSummary> operations;
  int64_t id = 0;
  // Each name goes in twice, as a file in work and as an import, because the two are drawn by
  // different parts of the screen. The ids alternate the kind, so both dropped and watched imports
  // carry such names.
  for (const QString& name : names) {
    ++id;
    v.lines.push_back(line(id, name.toStdString()));
    auto imported = operation(id, id % 2 ? "drop" : "watched", 2);
    imported.name = name.toStdString();
    operations.push_back(imported);
  }
  rig.hub.show(v);
  rig.model.setOperations(operations);
  auto* window = rig.load("UploadDetailsScreen", 900, 2000);
  ASSERT_NE(window, nullptr);
  rig.ui.settle();
  const QStringList problems = testing::hostileNameProblems(window, names);
  EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST(UploadDetailsView, AFinishedImportOffersDoneInPlaceOfCancelAndLeavesTheList) {
  DetailsRig rig;
  rig.hub.show(running());
  auto finished = operation(3, "drop", 0, 4);
  // Failed files keep a finished import in the list; without them it would be left out and there
  // would be no Done button to test.
  finished.failed = 2;
  finished.bytesToGo = 0;
  rig.model.setOperations(std::vector{operation(1, "drop", 3), finished});
  auto* window = rig.load("UploadDetailsScreen", 640, 1000);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(rig.model.shownOperations().size(), 2u);
  auto* done = testing::findShownItem(window, QStringLiteral("doneImport"));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->property("text").toString(), "Done");
  auto* cancel = testing::findShownItem(window, QStringLiteral("cancelImport"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->property("text").toString(), "Cancel");
  // Nothing of it is left to cancel.
  QSignalSpy cancels(&rig.model, &UploadDetailsModel::cancelRequested);
  rig.model.cancelOperation(3);
  EXPECT_EQ(cancels.count(), 0);
  ASSERT_TRUE(testing::clickItem(rig.ui, window, QStringLiteral("doneImport")));
  ASSERT_EQ(rig.model.shownOperations().size(), 1u);
  EXPECT_EQ(rig.model.shownOperations().front().operationId, 1);
  // Another of its files failing brings it back.
  finished.failed = 3;
  // Done hides the import as it stood with 2 failures. A third one makes it news again, so it has
  // to return although its id is the same.
  rig.model.setOperations(std::vector{operation(1, "drop", 3), finished});
  EXPECT_EQ(rig.model.shownOperations().size(), 2u);
}

TEST(UploadDetailsView, PauseAndResumeAndRetry) {
  DetailsRig rig;
  auto v = running();
  v.failed = 2;
  rig.hub.show(v);
  auto* window = rig.load();
  ASSERT_NE(window, nullptr);
  QSignalSpy failed(&rig.model, &UploadDetailsModel::failedRequested);
  rig.click(window, "statFailed");
  EXPECT_EQ(failed.count(), 1);
  rig.click(window, "retryFailed");
  EXPECT_EQ(rig.retries, 1);
  // The same button object is checked through all the states below, so only its text and
  // visibility may change.
  auto* pause = rig.ui.find("pauseButton");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->property("text").toString(), "Pause");

  // Held for another reason than the person's pause: no button at all.
  v.busy = false;
  v.active = 0;
  v.hint = "Waiting for the store";
  v.heldBy = "Waiting for the store";
  rig.hub.show(v);
  rig.ui.settle();
  EXPECT_FALSE(pause->property("visible").toBool());

  // Paused by the person: Resume.
  v.heldBy.reset();
  // The hint still holds the text from the step before. The button must follow the paused flag and
  // not the hint.
  v.paused = true;
  rig.hub.show(v);
  rig.ui.settle();
  EXPECT_TRUE(pause->property("visible").toBool());
  EXPECT_EQ(pause->property("text").toString(), "Resume");
}

TEST(UploadDetailsView, Screenshots) {
  auto busy = running();
  busy.lines = {line(1, "Holiday in the mountains, the long walk up - 0001.jpg"), line(2, "clip.mov"),
                line(3, "scan.tiff", InFlightPhase::checking)};
  busy.failed = 2;
  auto waiting = running();
  waiting.busy = false;
  waiting.active = 0;
  waiting.paused = true;
  waiting.hint = "Paused. Nothing uploads until you resume, also after a restart.";
  // A paused queue has no speed and no time left, so both are cleared to show the layout without
  // that line.
  waiting.rateText.reset();
  waiting.timeLeft.reset();
  const std::pair<const char*, UploadStatusView> states[] = {{"upload-details-running", busy},
                                                             {"upload-details-paused", waiting}};
  for (const auto& [name, view] : states) {
    // A new rig for each state, so nothing from the running picture is left in the paused one.
    DetailsRig rig;
    rig.hub.show(view);
    auto cancelled = operation(2, "drop", 2);
    cancelled.name = "Old phone backup";
    cancelled.cancelled = true;
    rig.model.setOperations(std::vector{operation(1, "watched", 12, 3), cancelled});
    rig.model.setReviewCounts({.checking = 0, .waiting = 4});
    ASSERT_NE(rig.load(), nullptr);
    const QString problems = testing::screenshotsInBothPalettes(rig.ui, name);
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

TEST(UploadSideSheet, OpensAtTheRightEdgeAndClosesWithEscape) {
  DetailsRig rig;
  rig.hub.show(running());
  // The sheet is loaded by a Loader while the model is still null. The binding passed to setSource
  // brings the model in when it is set on the window later, and the counter records how often the
  // sheet reports that it has finished.
  auto* window = rig.ui.load(R"(
    property QtObject model: null
    property int closes: 0
    Loader {
      id: loader
      objectName: "sheetLoader"
      Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Upload/qml/UploadSideSheet.qml", {model: Qt.binding(() => model)})
      onLoaded: { item.finished.connect(() => closes += 1); item.open() }
    })",
                             700, 600);
  ASSERT_NE(window, nullptr);
  window->setProperty("model", QVariant::fromValue<QObject*>(&rig.model));
  rig.ui.settle();
  auto* sheet = rig.ui.find("sheetLoader")->property("item").value<QObject*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->property("width").toDouble(), 560);
  // 700 wide less the sheet's 560 puts its left edge at 140, flush with the right side of the
  // window.
  EXPECT_EQ(sheet->property("x").toDouble(), 140);
  const QString problems = testing::screenshotsInBothPalettes(rig.ui, "upload-side-sheet");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  QTest::keyClick(window, Qt::Key_Escape);
  rig.ui.settle();
  EXPECT_EQ(window->property("closes").toInt(), 1);
}

// The route pages of "/uploads" and "/backup" are the real screens, given their view objects.
TEST(UploadRoutes, ThePagesShowTheUploadScreens) {
  DetailsRig rig;
  rig.hub.show(running());
  // The pages look up their model by screen name, so it has to be registered before the first page
  // loads.
  FeatureScreens::instance().setModel("UploadDetailsScreen", &rig.model);
  for (const char* name : {"UploadDetailsScreen", "BackupScreen"}) {
    auto* window = rig.ui.load(
        QStringLiteral("ScreenPage { anchors.fill: parent; page: ({screen: \"%1\", title: \"\"}) }")
            .arg(QString::fromLatin1(name)),
        640, 480);
    ASSERT_NE(window, nullptr);
    // A placeholder here would mean that the page did not find the real screen.
    EXPECT_EQ(testing::findItem(window, "placeholder"), nullptr) << name;
    // One side is made a std::string so that the text is compared and not two pointers.
    EXPECT_NE(testing::findItem(window, name == std::string("BackupScreen") ? "backupScreen" : "headline"),
              nullptr)
        << name;
  }
  // The registry is shared by the whole process and outlives the rig, so the model's address is
  // taken out before the rig is destroyed.
  FeatureScreens::instance().setModel("UploadDetailsScreen", nullptr);
}

}  // namespace
}  // namespace ombrel
