// The Google Photos page and an export's review, driven without a window.
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <QPromise>
#include <QSignalSpy>

#include "core/ui/size_format.h"
#include "features/takeout/screens/takeout_page_model.h"
#include "testing/src/spin_until.h"

namespace ombrel::takeout::models_test {

// Makes the photos first and the videos after them: item i is a video once i reaches `photos`.
// With 3 photos and 1 video, items 0 to 2 are photos and item 3 is the video. Each item weighs
// 1000 bytes, so that folder totals 4000.
TakeoutFolder folderOf(std::string name, TakeoutFolderKind kind, int photos, int videos) {
  TakeoutFolder f;
  f.name = name;
  // The copy into `name` has to come first, since this move empties the parameter.
  f.title = std::move(name);
  f.kind = kind;
  for (int i = 0; i < photos + videos; ++i)
    f.items.push_back(TakeoutItem{{0, std::to_string(i)}, std::to_string(i), 1000, i >= photos, {}});
  return f;
}

// Tests address these folders by index: 0 the year, 1 and 2 the albums, 3 the trash. Without the
// trash they hold 3 + 2 + 1 photos and 1 video, 7 items or 7000 bytes.
TakeoutLibrary sampleLibrary() {
  TakeoutLibrary library;
  library.folders.push_back(folderOf("Photos from 2021", TakeoutFolderKind::year, 3, 1));
  library.folders.push_back(folderOf("Holidays", TakeoutFolderKind::album, 2, 0));
  library.folders.push_back(folderOf("Paris", TakeoutFolderKind::album, 1, 0));
  library.folders.push_back(folderOf("Bin", TakeoutFolderKind::trash, 1, 0));
  library.editedSkipped = 2;
  return library;
}

// A review over a scripted reading and import.
struct ReviewRig {
  // Looked up when a reading runs, so a test can swap it after the rig is made, as long as the
  // model has not started.
  std::function<TakeoutLibrary()> library = sampleLibrary;
  std::vector<std::pair<std::string, bool>> toasts;
  std::vector<std::string> albums;
  int closes = 0;
  std::vector<size_t> chosen;
  std::function<void(double)> progress;
  // The same switch the model holds, so a test sees a Stop as soon as it is pressed.
  std::shared_ptr<TakeoutStop> stop;
  // The 3 is the count the toast reports, and "col-1" is the album opened afterwards.
  std::function<folder_import::SourcedImport()> outcome = [] {
    return folder_import::SourcedImport{3, 1, {{"takeout:google-photos", "col-1"}}};
  };
  // The import waits on this until the test lets it go.
  std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
  // True only while the import is suspended at the gate.
  bool holding = false;
  // Releases the import waiting on the current gate. A promise finishes once, so a second import
  // needs a new gate before it is pressed.
  void letGo() {
    gate->start();
    gate->finish();
  }

  // The callbacks keep a pointer to the rig, so each test declares the rig before the model and
  // the model is destroyed first.
  TakeoutReviewParts parts() {
    TakeoutReviewParts p;
    p.read = [this](const std::vector<std::string>&, const std::function<void(int, int)>& report) {
      // Both reports come before the library is returned or the script throws, so the last count a
      // model hears is 2 of 2.
      report(0, 2);
      report(2, 2);
      return library();
    };
    p.import = [this](std::shared_ptr<const TakeoutLibrary>, std::vector<size_t> folders,
                      std::function<void(double)> onProgress,
                      std::shared_ptr<TakeoutStop> switchOff) -> QCoro::Task<folder_import::SourcedImport> {
      // The arguments are stored before the first suspension, so a test can inspect them as soon
      // as `press` returns.
      chosen = std::move(folders);
      progress = std::move(onProgress);
      stop = std::move(switchOff);
      holding = true;
      // Taken from whichever gate is set when the import starts; replacing the gate later does not
      // affect an import already waiting.
      QFuture<void> released = gate->future();
      co_await released;
      holding = false;
      // The switch is read only after the release, so a pressed Stop ends the import at `letGo`
      // and not before.
      if (stop->stopped.load()) throw TakeoutStopped();
      co_return outcome();
    };
    p.toast = [this](const std::string& message, bool error) { toasts.emplace_back(message, error); };
    p.openAlbum = [this](const std::string& id) { albums.push_back(id); };
    p.close = [this] { ++closes; };
    return p;
  }
};
// Reading and importing finish through the event loop, so the phase has to be waited for. Callers
// assert the result, because later checks would otherwise read an unfinished state.
bool settles(TakeoutReviewModel& model, TakeoutReviewModel::Phase phase) {
  return ombrel::testing::spinUntil([&] { return model.phaseValue() == phase; });
}

// Collects one text per section in the order shown. A key the map lacks gives an empty string,
// which then fails the comparison.
std::vector<QString> labels(const QVariantList& sections, const char* key) {
  std::vector<QString> out;
  for (const QVariant& s : sections)
    out.push_back(s.toMap()[key].toString());
  return out;
}

TEST(TakeoutReview, ReadsThenTicksAllButTheTrash) {
  ReviewRig rig;
  TakeoutReviewModel model({"/d/takeout-1-001.zip", "/d/takeout-1-002.zip"}, rig.parts());
  EXPECT_EQ(model.phase(), "reading");
  // Before any report there is no fraction to show, and -1 stands for that.
  EXPECT_EQ(model.readFraction(), -1.0);
  model.start();
  ASSERT_TRUE(settles(model, TakeoutReviewModel::Phase::ready));
  EXPECT_EQ(model.detail(), "2 of 2 zips");
  EXPECT_TRUE(model.intro().endsWith("2 edited copies stay out, their originals come in."));
  const QVariantList sections = model.sections();
  // Sections have their own order: the albums come first although the library lists the year
  // folder first.
  EXPECT_EQ(labels(sections, "title"), (std::vector<QString>{"Albums", "By year", "Trash"}));
  // The label names what a press would do, so the fully ticked groups offer to untick and the
  // unticked trash offers to tick.
  EXPECT_EQ(labels(sections, "allLabel"), (std::vector<QString>{"Untick all", "Untick all", "Tick all"}));
  EXPECT_FALSE(sections[2].toMap()["allButton"].toBool());
  EXPECT_EQ(model.barSummary().toStdString(), "6 photos and 1 video, " + formatBytes(7000));
  EXPECT_EQ(model.barTarget(), "Google Photos and 2 albums in it");
  EXPECT_TRUE(model.buttonEnabled());

  // All albums are ticked, so this unticks both and leaves only the year folder.
  model.tickAll("album");
  EXPECT_EQ(model.barTarget(), "Google Photos");
  EXPECT_EQ(labels(model.sections(), "allLabel")[0], "Tick all");
  // The index counts folders in the library and not rows in a section: 1 is "Holidays".
  model.toggle(1);
  EXPECT_EQ(model.barTarget(), "Google Photos and 1 album in it");
  // Unticking the year and then "Holidays" leaves nothing ticked, which empties the summary and
  // disables the button.
  model.toggle(0);
  model.toggle(1);
  EXPECT_EQ(model.barSummary(), "");
  EXPECT_FALSE(model.buttonEnabled());
}

TEST(TakeoutReview, ReadingProblemsFailWithTheirText) {
  ReviewRig rig;
  // A `TakeoutProblem` carries text meant for the screen, so its message is shown unchanged.
  rig.library = []() -> TakeoutLibrary { throw TakeoutProblem(std::string(kNoPhotos)); };
  TakeoutReviewModel problem({"/a.zip"}, rig.parts());
  problem.start();
  ASSERT_TRUE(settles(problem, TakeoutReviewModel::Phase::failed));
  EXPECT_EQ(problem.failure().toStdString(), kNoPhotos);
  // The script reported 2 of 2 before it threw, but a single path shows no count.
  EXPECT_EQ(problem.detail(), "");

  // Any other exception is shown as the fixed sentence, without its own message.
  rig.library = []() -> TakeoutLibrary { throw std::runtime_error("disk on fire"); };
  TakeoutReviewModel other({"/a.zip"}, rig.parts());
  other.start();
  ASSERT_TRUE(settles(other, TakeoutReviewModel::Phase::failed));
  EXPECT_EQ(other.failure(), kFilesUnreadable);
}

TEST(TakeoutReview, ImportingLocksTheListAndOpensTheAlbumAfter) {
  ReviewRig rig;
  TakeoutReviewModel model({"/a.zip"}, rig.parts());
  model.start();
  ASSERT_TRUE(settles(model, TakeoutReviewModel::Phase::ready));
  model.press();
  // No waiting is needed here: the import runs inside `press` up to the gate.
  ASSERT_TRUE(rig.holding);
  EXPECT_EQ(model.phase(), "importing");
  EXPECT_EQ(rig.chosen, (std::vector<size_t>{0, 1, 2}));
  EXPECT_FALSE(model.canLeave());
  EXPECT_EQ(model.buttonText(), "Stop");
  EXPECT_TRUE(model.buttonEnabled());
  // The ticks are locked during an import, so neither call below may change the bar.
  const QString before = model.barSummary();
  model.toggle(0);
  model.tickAll("album");
  EXPECT_EQ(model.barSummary(), before);
  // This late in the import a Stop is no longer offered: the button takes back its usual label but
  // stays disabled.
  rig.progress(0.85);
  EXPECT_EQ(model.buttonText(), "Add to the library");
  EXPECT_FALSE(model.buttonEnabled());

  rig.letGo();
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !rig.albums.empty(); }));
  EXPECT_EQ(rig.albums, (std::vector<std::string>{"col-1"}));
  // Read as soon as the album is seen, so the toast has to be out no later than that.
  EXPECT_EQ(rig.toasts.back(), std::make_pair(addedToast(3), false));
}

TEST(TakeoutReview, AStopOrNothingAddedReturnsToTheTicks) {
  ReviewRig rig;
  TakeoutReviewModel model({"/a.zip"}, rig.parts());
  model.start();
  ASSERT_TRUE(settles(model, TakeoutReviewModel::Phase::ready));
  model.press();
  // The second press only raises the switch. The button stays disabled until the import itself
  // ends.
  model.press();  // Stop
  EXPECT_TRUE(rig.stop->stopped.load());
  EXPECT_FALSE(model.buttonEnabled());
  rig.letGo();
  ASSERT_TRUE(settles(model, TakeoutReviewModel::Phase::ready));
  EXPECT_EQ(rig.toasts.back(), std::make_pair(std::string(kStoppedToast), false));

  // The first gate is already finished and would not hold the next import.
  rig.gate = std::make_shared<QPromise<void>>();
  // A default result adds nothing, which is reported as an error and opens no album.
  rig.outcome = [] { return folder_import::SourcedImport{}; };
  model.press();
  rig.letGo();
  // The first toast is the one from the stop, so the second marks the end of this import.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return rig.toasts.size() == 2; }));
  EXPECT_EQ(rig.toasts.back(), std::make_pair(std::string(kNoneRead), true));
  EXPECT_EQ(model.phase(), "ready");
  // The ticks outlive both the stop and the empty import, so the user can press again at once.
  EXPECT_EQ(labels(model.sections(), "allLabel")[0], "Untick all");
  EXPECT_TRUE(rig.albums.empty());
  EXPECT_EQ(rig.closes, 0);
}

TEST(TakeoutPage, ListsExportsAndOpensReviewsOfZipsOrAFolder) {
  // Shared with the worker that lists them: a listing may still run when the test ends.
  auto found = std::make_shared<const std::vector<FoundTakeout>>(
      std::vector<FoundTakeout>{{{"/d/takeout-2-001.zip", "/d/takeout-2-002.zip"}, 3'000'000, 20},
                                {{"/d/takeout-1-001.zip"}, 1000, 10}});
  std::vector<std::vector<std::string>> reviews;
  std::vector<bool> asked;
  std::vector<std::string> chosen;
  int opened = 0;
  TakeoutPageParts parts;
  parts.find = [found] { return *found; };
  parts.makeReview = [&](std::vector<std::string> paths, std::function<void()>) {
    reviews.push_back(paths);
    // Only the paths handed over are checked, so the review gets no callbacks.
    return std::make_unique<TakeoutReviewModel>(paths, TakeoutReviewParts{});
  };
  parts.choose = [&](bool folders, std::function<void(std::vector<std::string>)> give) {
    asked.push_back(folders);
    // The chooser answers at once. An empty list, as at first, means it was cancelled.
    give(chosen);
  };
  parts.opened = [&] { ++opened; };
  parts.nowMs = [] { return int64_t(100); };
  parts.timeLabel = [](int64_t ms, int64_t) { return "at " + std::to_string(ms); };
  TakeoutPageModel model(parts);
  model.pageOpened();
  // The listing runs on a worker, so the rows are there only once `loading` turns false.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return !model.loading(); }));
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(model.rows().size(), 2);
  EXPECT_EQ(model.rows()[0].toMap()["title"].toString(), "Takeout, 2 zips");
  EXPECT_EQ(model.rows()[0].toMap()["subtitle"].toString().toStdString(), formatBytes(3'000'000) + ", at 20");
  model.open(0);
  ASSERT_NE(model.reviewModel(), nullptr);
  EXPECT_EQ(reviews.back(), (*found)[0].paths);
  // Ignored while the first review is open, so no second one is made.
  model.open(1);
  EXPECT_EQ(reviews.size(), 1u) << "one review at a time";
  EXPECT_TRUE(model.closeReview());
  EXPECT_EQ(model.review(), nullptr);

  // Both choosers give back the empty list here; the flag tells them apart, false for zips and
  // true for a folder.
  model.openZips();
  model.openFolder();
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
  EXPECT_EQ(reviews.size(), 1u) << "a cancelled chooser opens nothing";
  chosen = {"/elsewhere/Takeout"};
  model.openFolder();
  EXPECT_EQ(reviews.back(), chosen);
}

}  // namespace ombrel::takeout::models_test
