// The review of removed originals on a real index and the S3 stand-in, with the desktop's real Trash under
// a temporary home.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QQmlContext>
#include <QQuickWindow>
#include <QTest>

#include "core/ui/tests/ui_harness.h"
#include "features/cleanup/engine/tests/free_run_rig.h"
#include "features/cleanup/screens/cleanup_review.h"
#include "features/cleanup/screens/cleanup_review_model.h"
#include "features/cleanup/screens/tests/trash_of_home.h"
#include "testing/src/spin_until.h"

namespace ombrel::cleanup {
namespace review_controller_test {

using namespace run_rig;
using ombrel::testing::spinUntil;

void await(QCoro::Task<> task) {
  EXPECT_TRUE(spinUntil([&] { return task.isReady(); }));
}

struct ReviewRig {
  explicit ReviewRig(Bucket& bucket) : free(bucket) {
    CleanupReview::Parts parts;
    parts.unlocked = [this] { return unlocked; };
    parts.engine = [this]() -> std::shared_ptr<ReviewRunner> {
      if (runner) return runner;
      return reviewRunnerOf(std::make_shared<const FreeSpaceEngine>(free.engine()));
    };
    parts.folders = [this] { return std::vector<library::OriginalsFolder>{{"w", free.root.string(), true}}; };
    parts.extras = std::make_shared<screens_test::TrashOfHome>(desk);
    parts.deleteKv = [this](std::string key) -> QCoro::Task<> {
      sync::db::deleteKv(*free.lib.index, key);
      co_return;
    };
    parts.originalsChanged = [this] { ++changed; };
    parts.clock = &free.clock;
    parts.watch = [this](std::function<void()> told) -> std::shared_ptr<void> {
      ++watches;
      onChange = told;
      return std::shared_ptr<int>(new int(0), [this](int* handle) {
        onChange = nullptr;
        delete handle;
      });
    };
    review = std::make_unique<CleanupReview>(std::move(parts));
  }

  FreeRig free;
  ombrel::testing::DesktopTrash desk{free.homeTrash.string()};
  bool unlocked = true;
  int changed = 0;
  int watches = 0;
  std::function<void()> onChange;
  std::shared_ptr<ReviewRunner> runner;
  std::unique_ptr<CleanupReview> review;

  void trashInLibrary(const LocalFile& file) {
    free.lib.index.exec("UPDATE files SET trashed_ms = 5 WHERE id = ?", {DbValue(file.id)});
  }
  void deleteInLibrary(const LocalFile& file) {
    free.lib.index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id = ?", {DbValue(file.id)});
  }
  const FreeOutcome* outcomeOf(const LocalFile& file) const {
    for (const auto& outcome : review->state().result->outcomes)
      if (outcome.item.path == file.path.string()) return &outcome;
    return nullptr;
  }
};

TEST(CleanupReview, ARunMovesVerifiedOriginalsLeavesLastCopiesUntickedAndUndoPutsThemBack) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  auto& good = rig.free.add("good");
  auto& corrupt = rig.free.add("corrupt");
  auto& last = rig.free.add("last");
  rig.free.add("live");
  rig.trashInLibrary(good);
  rig.trashInLibrary(corrupt);
  rig.deleteInLibrary(last);
  Bytes flipped = corrupt.sealed;
  flipped[flipped.size() / 2] ^= 1;
  bucket.client().put(FaultyStore::originalKey(corrupt.id), flipped);

  await(rig.review->load());
  ASSERT_EQ(rig.review->state().phase, ReviewPhase::review);
  ASSERT_EQ(rig.review->state().items.size(), 3u);
  // The last copy is offered, unticked: nothing in the bucket can vouch for it.
  auto selected = rig.review->selected();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(lastCopiesCount(rig.review->state().items), 1);
  ASSERT_TRUE(rig.review->held());
  EXPECT_EQ(rig.review->held()->access().size(), 1u);  // the watched folder, held for the run

  await(rig.review->run(selected));
  ASSERT_EQ(rig.review->state().phase, ReviewPhase::finished);
  EXPECT_TRUE(rig.outcomeOf(good)->moved);
  EXPECT_FALSE(rig.outcomeOf(corrupt)->moved);
  EXPECT_EQ(rig.outcomeOf(corrupt)->reason, FreeReason::readBackFailed);
  EXPECT_TRUE(std::filesystem::exists(corrupt.path));
  EXPECT_TRUE(std::filesystem::exists(last.path));
  EXPECT_FALSE(std::filesystem::exists(good.path));
  EXPECT_EQ(rig.changed, 1);
  rig.free.expectEveryFileSafe();

  await(rig.review->undo());
  ASSERT_TRUE(spinUntil([&] { return rig.review->state().phase == ReviewPhase::review; }));
  EXPECT_TRUE(std::filesystem::exists(good.path));
  EXPECT_EQ(rig.review->state().notice, "1 file put back.");
  EXPECT_FALSE(rig.free.freedRecordOf(good));
  EXPECT_EQ(rig.review->state().items.size(), 3u);
}

TEST(CleanupReview, AStillNeverLeavesWithoutItsVideo) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  auto& still = rig.free.add("still");
  auto& video = rig.free.add("video");
  auto& single = rig.free.add("single");
  rig.free.lib.index.exec("UPDATE files SET pair_id = 'p1' WHERE id IN (?, ?)",
                          {DbValue(still.id), DbValue(video.id)});
  for (const auto* file : {&still, &video, &single})
    rig.trashInLibrary(*file);
  await(rig.review->load());
  ASSERT_EQ(rig.review->state().items.size(), 3u);
  // Unticking the video unticks its still too; ticking the still alone ticks both again.
  FreeItem videoItem, stillItem;
  for (const auto& item : rig.review->state().items) {
    if (item.path == video.path.string()) videoItem = item;
    if (item.path == still.path.string()) stillItem = item;
  }
  rig.review->toggle(videoItem);
  EXPECT_FALSE(rig.review->state().isTicked(stillItem));
  // Choosing only one half: it stays with partnerStays, the single goes.
  rig.review->toggle(stillItem);
  std::vector<FreeItem> chosen;
  for (const auto& item : rig.review->selected())
    if (item.path != video.path.string()) chosen.push_back(item);
  await(rig.review->run(chosen));
  ASSERT_EQ(rig.review->state().phase, ReviewPhase::finished);
  EXPECT_EQ(rig.outcomeOf(still)->reason, FreeReason::partnerStays);
  EXPECT_TRUE(rig.outcomeOf(single)->moved);
  EXPECT_TRUE(std::filesystem::exists(still.path));
  EXPECT_TRUE(std::filesystem::exists(video.path));
}

// A survey that waits until the test lets it go.
class HeldRunner final : public ReviewRunner {
 public:
  std::vector<FreeItem> listRemoved() const override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= started_; });
    return {FreeItem{.path = "/nowhere/a.jpg", .size = 1}};
  }
  FreeRunResult checkRemoved(const std::vector<FreeItem>&, const ShouldStop&) const override { return {}; }
  FreeRunResult moveRemoved(const std::vector<FreeItem>&, const ShouldStop&,
                            const OnProgress&) const override {
    return {};
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int started_ = 0;
  int released_ = 0;
};

TEST(CleanupReview, OverlappingLoadsPublishOnceAndALockDuringALoadEndsIdle) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  auto held = std::make_shared<HeldRunner>();
  rig.runner = held;
  std::vector<ReviewPhase> seen;
  QObject::connect(rig.review.get(), &CleanupReview::stateChanged,
                   [&] { seen.push_back(rig.review->state().phase); });
  auto first = rig.review->load();
  ASSERT_TRUE(spinUntil([&] { return held->started() == 1; }));
  auto second = rig.review->load(true);
  ASSERT_TRUE(spinUntil([&] { return held->started() == 2; }));
  held->release();
  held->release();
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), ReviewPhase::review), 1);
  EXPECT_EQ(rig.review->state().phase, ReviewPhase::review);
  // The open review keeps the folder access it holds.
  EXPECT_TRUE(rig.review->held());

  auto third = rig.review->load(true);
  ASSERT_TRUE(spinUntil([&] { return held->started() == 3; }));
  rig.unlocked = false;
  rig.review->sessionChanged(false);
  held->release();
  await(std::move(third));
  EXPECT_EQ(rig.review->state().phase, ReviewPhase::idle);
  EXPECT_FALSE(rig.review->held());
}

TEST(CleanupReview, TheListFollowsTheLibraryWhileItIsUpAndKeepsTheTicks) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  auto& first = rig.free.add("first");
  auto& second = rig.free.add("second");
  rig.trashInLibrary(first);
  await(rig.review->load());
  ASSERT_EQ(rig.review->state().items.size(), 1u);
  ASSERT_TRUE(rig.onChange);
  rig.review->toggle(rig.review->state().items.front());
  ASSERT_TRUE(rig.review->selected().empty());

  // The library trashes another file: the list grows, the user's untick stays.
  rig.trashInLibrary(second);
  rig.onChange();
  ASSERT_TRUE(spinUntil([&] { return rig.review->state().items.size() == 2u; }));
  ASSERT_EQ(rig.review->selected().size(), 1u);
  EXPECT_EQ(rig.review->selected().front().path, second.path.string());

  // A run takes the list: the watch ends with it and comes back only with the list.
  await(rig.review->run(rig.review->selected()));
  ASSERT_EQ(rig.review->state().phase, ReviewPhase::finished);
  EXPECT_FALSE(rig.onChange);
  EXPECT_FALSE(rig.review->watching());
  await(rig.review->load(true));
  EXPECT_TRUE(rig.review->watching());
  EXPECT_EQ(rig.watches, 2);
  rig.review->reset();
  EXPECT_FALSE(rig.onChange);
}

// The review page over `model` in a window of 720 by 640.
QQuickWindow* loadScreen(ombrel::testing::UiHarness& ui, CleanupReviewModel& model) {
  ui.engine().rootContext()->setContextProperty(QStringLiteral("screenModel"), &model);
  return ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Cleanup/qml/CleanupReviewScreen.qml", {model: screenModel})
      })"),
                 720, 640);
}

TEST(CleanupReviewScreen, TheReviewAndItsResultInBothPalettes) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  auto& good = rig.free.add("IMG_2041");
  auto& last = rig.free.add("IMG_2042");
  auto& queued = rig.free.add("IMG_2043");
  rig.free.add("IMG_2044");
  rig.trashInLibrary(good);
  rig.deleteInLibrary(last);
  rig.trashInLibrary(queued);
  rig.free.lib.index.exec("UPDATE source_items SET backed_up_ms = NULL WHERE file_id = ?",
                          {DbValue(queued.id)});
  CleanupReviewModel model(*rig.review);
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_NE(window, nullptr);
  ui.settleUntil([&] { return rig.review->state().phase == ReviewPhase::review; });
  ASSERT_EQ(rig.review->state().phase, ReviewPhase::review);
  EXPECT_EQ(model.view()["tickLine"].toString(), "1 of 2 ticked");
  QString problems = ombrel::testing::screenshotsInBothPalettes(ui, "cleanup-review");
  model.run();
  ui.settleUntil([&] { return rig.review->state().phase == ReviewPhase::finished; });
  ASSERT_EQ(rig.review->state().phase, ReviewPhase::finished);
  EXPECT_EQ(model.view()["resultHeadline"].toString(), "1 photo in the Trash");
  problems += ombrel::testing::screenshotsInBothPalettes(ui, "cleanup-review-finished");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// From six candidates the filter bar shows: typing narrows the grid, "Clear" brings every one back, and
// Escape in the field empties it and hands the keys back to the page.
TEST(CleanupReviewScreen, TheFilterNarrowsTheGridAndClearBringsItBack) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  for (const char* name : {"IMG_4001", "IMG_4002", "IMG_4003", "beach", "beach-2", "harbour"})
    rig.trashInLibrary(rig.free.add(name));
  CleanupReviewModel model(*rig.review);
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_NE(window, nullptr);
  ui.settleUntil([&] { return rig.review->state().phase == ReviewPhase::review; });
  ASSERT_EQ(rig.review->shown().size(), 6u);
  auto* field = ombrel::testing::findShownItem(window, QStringLiteral("reviewFilter"));
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  for (char c : std::string("beach"))
    QTest::keyClick(window, c);
  ui.settle();
  EXPECT_EQ(rig.review->shown().size(), 2u);
  QString problems = ombrel::testing::screenshotsInBothPalettes(ui, "cleanup-review-filter");
  // Tab reaches "Clear", the sort and the move bar's button, each with its focus ring.
  const auto walk = ombrel::testing::tabThrough(ui, window, 20);
  for (const char* name : {"reviewFilterClear", "reviewSortButton", "reviewMoveButton"})
    EXPECT_TRUE(walk.reaches(ombrel::testing::findShownItem(window, QString::fromLatin1(name)))) << name;
  EXPECT_TRUE(walk.ringless.isEmpty()) << walk.ringless.join(QStringLiteral(", ")).toStdString();
  ASSERT_TRUE(ombrel::testing::clickItem(ui, window, QStringLiteral("reviewFilterClear")));
  EXPECT_EQ(rig.review->shown().size(), 6u);
  EXPECT_EQ(field->property("text").toString(), QString());
  EXPECT_FALSE(ombrel::testing::findShownItem(window, QStringLiteral("reviewFilterClear")));
  QTest::keyClick(window, 'r');
  ui.settle();
  EXPECT_EQ(rig.review->shown().size(), 1u);
  QTest::keyClick(window, Qt::Key_Escape);
  ui.settle();
  EXPECT_EQ(rig.review->shown().size(), 6u);
  EXPECT_FALSE(field->hasActiveFocus());

  // "Sort by" offers the four orders by their names, starting on the current one.
  ASSERT_TRUE(ombrel::testing::clickItem(ui, window, QStringLiteral("reviewSortButton")));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ui.settle();
  EXPECT_EQ(rig.review->state().sort, ReviewSort::size);
  EXPECT_EQ(ombrel::testing::findShownItem(window, QStringLiteral("reviewSortButton"))->property("text"),
            QStringLiteral("Largest first"));
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// A phone's own review offers the age limit: the button's choice hides what is younger and what has no
// capture time; a limit that leaves nothing keeps the button there to lift it.
TEST(CleanupReviewScreen, TheAgeButtonLimitsWhatIsOffered) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  auto& older = rig.free.add("IMG_3001");
  auto& undated = rig.free.add("IMG_3002");
  rig.trashInLibrary(older);
  rig.trashInLibrary(undated);
  constexpr int64_t kDayMs = 86'400'000;
  rig.free.lib.index.exec("UPDATE files SET capture_ms = ? WHERE id = ?",
                          {DbValue(rig.free.clock.nowMs() - 60 * kDayMs), DbValue(older.id)});
  rig.free.lib.index.exec("UPDATE files SET capture_ms = NULL WHERE id = ?", {DbValue(undated.id)});
  CleanupReviewModel model(*rig.review);
  EXPECT_FALSE(model.view()["showAge"].toBool());  // the computer's review has none
  EXPECT_EQ(model.ageLabel(90), "Any age");
  model.setAgeOffered(true);
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_NE(window, nullptr);
  ui.settleUntil([&] { return rig.review->state().phase == ReviewPhase::review; });
  ASSERT_EQ(rig.review->state().phase, ReviewPhase::review);
  EXPECT_EQ(rig.review->shown().size(), 2u);
  EXPECT_EQ(model.view()["ageLabel"].toString(), "Any age");

  // The menu starts on the current value; the next one down is 30 days.
  ASSERT_TRUE(ombrel::testing::clickItem(ui, window, QStringLiteral("ageButton")));
  QString problems = ombrel::testing::screenshotsInBothPalettes(ui, "cleanup-review-age-menu");
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(ui.settleUntil([&] { return rig.review->state().olderThanDays == 30; }));
  ASSERT_EQ(rig.review->shown().size(), 1u);
  EXPECT_EQ(rig.review->shown()[0].path, older.path.string());
  EXPECT_EQ(model.view()["ageLabel"].toString(), "Older than 30 days");
  problems += ombrel::testing::screenshotsInBothPalettes(ui, "cleanup-review-age");

  model.setOlderThan(365);
  EXPECT_TRUE(rig.review->shown().empty());
  EXPECT_EQ(model.view()["emptyTitle"].toString(), "Nothing older than that");
  EXPECT_TRUE(model.view()["emptyLine"].toString().isEmpty());
  EXPECT_EQ(model.view()["ageLabel"].toString(), "Older than a year");
  ui.settleUntil(
      [&] { return ombrel::testing::findShownItem(window, QStringLiteral("ageButton")) != nullptr; });
  EXPECT_TRUE(ombrel::testing::findShownItem(window, QStringLiteral("ageButton")));
  problems += ombrel::testing::screenshotsInBothPalettes(ui, "cleanup-review-age-empty");

  // Any age lifts the limit.
  model.setOlderThan(0);
  EXPECT_FALSE(rig.review->state().olderThanDays);
  EXPECT_EQ(rig.review->shown().size(), 2u);
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// The page's keys over thirty candidates in a short window: the cursor walks the grid and the list
// follows it, Space and Control-A tick, Control-F and Escape move between the filter and the grid, and
// Delete asks before anything moves.
TEST(CleanupReviewScreen, TheKeysWalkTickFilterAndAsk) {
  S3Bucket bucket;
  ReviewRig rig(bucket);
  for (int i = 0; i < 30; ++i)
    rig.trashInLibrary(rig.free.add("IMG_" + std::to_string(5000 + i)));
  CleanupReviewModel model(*rig.review);
  ombrel::testing::UiHarness ui;
  QQuickWindow* window = loadScreen(ui, model);
  ASSERT_NE(window, nullptr);
  window->setHeight(480);
  ui.settleUntil([&] { return rig.review->state().phase == ReviewPhase::review; });
  ASSERT_EQ(rig.review->shown().size(), 30u);
  ui.settle();
  auto* page = ombrel::testing::findShownItem(window, QStringLiteral("cleanupReviewScreen"));
  auto* list = ombrel::testing::findShownItem(window, QStringLiteral("reviewList"));
  ASSERT_TRUE(page && list);
  page->forceActiveFocus();
  const int columns = model.columns();
  ASSERT_EQ(columns, reviewGridOf(720 - 2 * 16).columns);
  const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
    ui.settle();
  };
  const auto selected = [&] { return rig.review->selected().size(); };

  // A hidden cursor shows where it stands, then moves.
  press(Qt::Key_Right);
  EXPECT_TRUE(model.cursorShown());
  EXPECT_EQ(model.cursor(), 0);
  auto* tile = ombrel::testing::findShownItem(window, QStringLiteral("reviewTile0"));
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->property("atCursor").toBool());
  press(Qt::Key_Right);
  press(Qt::Key_Down);
  EXPECT_EQ(model.cursor(), 1 + columns);
  QString problems = ombrel::testing::screenshotsInBothPalettes(ui, "cleanup-review-cursor");
  press(Qt::Key_End);
  EXPECT_EQ(model.cursor(), 29);
  EXPECT_GT(list->property("contentY").toDouble(), 0);  // the last row was brought up, whole
  auto* last = ombrel::testing::findShownItem(window, QStringLiteral("reviewTile29"));
  ASSERT_NE(last, nullptr);
  const QRectF shownAt = last->mapRectToItem(list, QRectF(0, 0, last->width(), last->height()));
  EXPECT_GE(shownAt.top(), 0);
  EXPECT_LE(shownAt.bottom(), list->height());
  press(Qt::Key_Home);
  EXPECT_EQ(model.cursor(), 0);
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 0);

  // Space flips the tile at the cursor; Control-Shift-A unticks all, Control-A ticks all.
  ASSERT_EQ(selected(), 30u);
  press(Qt::Key_Space);
  EXPECT_EQ(selected(), 29u);
  press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(selected(), 0u);
  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(), 30u);

  // Delete asks first; cancelling leaves everything where it was.
  press(Qt::Key_Delete);
  ASSERT_TRUE(ui.settleUntil(
      [&] { return ombrel::testing::findShownItem(window, QStringLiteral("confirmButton")) != nullptr; }));
  EXPECT_EQ(ombrel::testing::findShownItem(window, QStringLiteral("confirmButton"))->property("text"),
            QStringLiteral("Move to Trash"));
  ASSERT_TRUE(ombrel::testing::clickItem(ui, window, QStringLiteral("cancelButton")));
  ui.settle();
  EXPECT_EQ(rig.review->state().phase, ReviewPhase::review);
  page->forceActiveFocus();

  // Control-F takes the keys to the filter; letters and Space type there, Down hands the keys back.
  press(Qt::Key_F, Qt::ControlModifier);
  auto* field = ombrel::testing::findShownItem(window, QStringLiteral("reviewFilter"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->hasActiveFocus());
  for (char c : std::string("IMG_500"))
    QTest::keyClick(window, c);
  press(Qt::Key_Space);
  press(Qt::Key_Backspace);
  EXPECT_EQ(rig.review->state().filter, "IMG_500");
  EXPECT_EQ(rig.review->shown().size(), 10u);
  EXPECT_EQ(selected(), 10u);  // Space typed, it ticked nothing
  press(Qt::Key_Down);
  EXPECT_TRUE(page->hasActiveFocus());
  // Escape: the filter goes first, keeping the cursor; then the cursor; then the key passes on.
  press(Qt::Key_Right);
  const int at = model.cursor();
  EXPECT_TRUE(model.key(Qt::Key_Escape, Qt::NoModifier, false));
  EXPECT_TRUE(rig.review->state().filter.empty());
  EXPECT_EQ(field->property("text").toString(), QString());
  EXPECT_TRUE(model.cursorShown());
  EXPECT_EQ(model.cursor(), at);
  EXPECT_TRUE(model.key(Qt::Key_Escape, Qt::NoModifier, false));
  EXPECT_FALSE(model.cursorShown());
  EXPECT_FALSE(model.key(Qt::Key_Escape, Qt::NoModifier, false));

  // A click puts the cursor on the tile, hidden, and flips it; the next Arrow Right shows it there.
  ASSERT_TRUE(ombrel::testing::clickItem(ui, window, QStringLiteral("reviewTile3")));
  EXPECT_EQ(model.cursor(), 3);
  EXPECT_FALSE(model.cursorShown());
  EXPECT_EQ(selected(), 29u);
  press(Qt::Key_Right);
  EXPECT_EQ(model.cursor(), 3);
  EXPECT_TRUE(model.cursorShown());
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace review_controller_test
}  // namespace ombrel::cleanup
