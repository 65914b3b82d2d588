// The trash page: the footer's and the empty state's texts, emptying the trash (only what is still in it
// once the question is answered), and how the footer and the empty state look.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>

#include "core/providers/core_providers.h"
#include "core/ui/tests/ui_harness.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/trash/screens/trash_screen_model.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::trash {
namespace {

namespace db = sync::db;
using ombrel::testing::spinUntil;
using testing_timeline::FakeFileActions;
using testing_timeline::FakeTimelineRepository;
// 24 * 60 * 60 * 1000 milliseconds, so times below can be written as whole days before kNow.
constexpr int64_t kDay = 86'400'000;
// The tests pass this fixed moment as the current time, so the day counts don't depend on when
// they run.
constexpr int64_t kNow = 1'800'000'000'000;

// A time exactly 30 days back has nothing left and goes today. At 29 days and one hour, 23 hours
// remain, and that started day is counted as 1 day, in the singular. Without an oldest time the
// footer states the general rule.
TEST(TrashTexts, TheFooterSaysWhenTheOldestGoes) {
  EXPECT_EQ(trashFooterText(std::nullopt, 30, kNow), "Items are removed for good after 30 days.");
  EXPECT_EQ(trashFooterText(kNow - 30 * kDay, 30, kNow), "The oldest goes today.");
  EXPECT_EQ(trashFooterText(kNow - 29 * kDay - 3'600'000, 30, kNow), "The oldest goes in 1 day.");
  EXPECT_EQ(trashFooterText(kNow, 14, kNow), "The oldest goes in 14 days.");
  EXPECT_EQ(trashEmptyText(14), "What you trash stays here for 14 days, then it is removed for good.");
}

// A real index in a temporary directory, with fakes for the timeline and the file actions. The
// index and the page's list are filled separately, by trashed and show, so a test can make them
// disagree.
struct TrashRig {
  ombrel::testing::TempDir dir;
  std::shared_ptr<db::LibraryDb> index = std::make_shared<db::LibraryDb>(
      (dir / "index.sqlite").string(), db::indexOpenHook(db::IndexKey::fromBytes(Bytes(32, 0x44))));
  std::shared_ptr<FakeTimelineRepository> repository = std::make_shared<FakeTimelineRepository>();
  std::shared_ptr<FakeFileActions> actions = std::make_shared<FakeFileActions>();
  ProviderContainer container{
      {databaseProvider.overrideWithValue(index),
       timelineRepositoryProvider.overrideWithValue(std::static_pointer_cast<TimelineRepository>(repository)),
       fileActionsProvider.overrideWithValue(std::static_pointer_cast<FileActions>(actions)),
       onlyInLibraryProvider.overrideWithValue(
           OnlyInLibraryCheck([](std::vector<std::string>) -> QCoro::Task<OnlyInLibraryCount> {
             co_return OnlyInLibraryCount{};
           }))}};
  // The body runs before the members are destroyed, so the index is closed while its directory
  // object still exists.
  ~TrashRig() { index->close(); }
  // Writes to the index alone; the model's count and footer don't change until show pushes a list.
  void trashed(const std::string& id, int64_t trashedMs) {
    index->call([&](db::DbContext& c) {
      c.execute("INSERT INTO files (id, created_hlc, meta_json, trashed_ms) VALUES (?, 'h', '{}', ?)",
                {db::DbValue(id), db::DbValue(trashedMs)});
    });
  }
  // Pushes a whole new list for the page. An empty one still counts as an answer: the model then
  // knows its ids and has a count of 0.
  void show(const std::vector<std::pair<std::string, int64_t>>& files) {
    std::vector<TimelineEntry> entries;
    for (const auto& [id, ms] : files) {
      TimelineEntry e;
      e.id = id;
      e.captureMs = ms;
      e.trashedMs = ms;
      entries.push_back(e);
    }
    repository->push("trash", std::make_shared<const std::vector<TimelineEntry>>(std::move(entries)));
  }
};

// The question is asked about three files, f2 leaves the trash before the answer, and the delete
// call must name f1 and f3 alone.
TEST(TrashScreenModel, EmptyingDeletesOnlyWhatIsStillInTheTrashOnceTheQuestionIsAnswered) {
  TrashRig rig;
  for (const char* id : {"f1", "f2", "f3"})
    rig.trashed(id, kNow - kDay);
  std::vector<std::string> asked;
  AskConfirmation ask = [&](std::string title, std::string text, std::string confirm,
                            bool) -> QCoro::Task<bool> {
    // The row changes before the yes is returned, so the model's look at the index comes after the
    // restore.
    asked = {title, text, confirm};
    // Restored while the question was open: an undo, or another device.
    rig.index->call(
        [](db::DbContext& c) { c.execute("UPDATE files SET trashed_ms = NULL WHERE id = 'f2'"); });
    co_return true;
  };
  TrashScreenModel model(rig.container, ask, [] { return kNow; });
  // The list is pushed once the model's subscription has opened the trash stream.
  ASSERT_TRUE(spinUntil([&] { return rig.repository->isOpen("trash"); }));
  rig.show({{"f1", kNow - kDay}, {"f2", kNow - 2 * kDay}, {"f3", kNow - kDay}});
  ASSERT_TRUE(spinUntil([&] { return model.count() == 3; }));
  EXPECT_EQ(model.emptyLabel(), "Empty trash (3)");
  // f2 is the oldest at two days, and 30 - 2 leaves 28.
  EXPECT_EQ(model.footerText(), "The oldest goes in 28 days.");

  bool done = false;
  // The lambda is kept in a variable because its coroutine reads the captures through the closure
  // object, which must live until the coroutine ends.
  auto run = [&]() -> QCoro::Task<> {
    co_await model.emptyEverything();
    done = true;
  };
  auto running = run();
  ASSERT_TRUE(spinUntil([&] { return done; }));
  // An assertion that stops the test, since the lines below index into the vector.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], "Delete 3 items permanently?");
  EXPECT_EQ(asked[2], "Delete");
  // The count in the question came from the list, the ids here from the index, hence three asked
  // about and two deleted.
  EXPECT_EQ(rig.actions->calls, std::vector<std::string>{"deletePermanently f1,f3"});
}

// Both actions run one after the other on the same model, so the single recorded call shows that
// the refusal deleted nothing and that restoring went ahead.
TEST(TrashScreenModel, ARefusedQuestionDeletesNothingAndRestoreAllRestoresEveryFile) {
  TrashRig rig;
  rig.trashed("f1", kNow);
  AskConfirmation refuse = [](std::string, std::string, std::string, bool) -> QCoro::Task<bool> {
    co_return false;
  };
  TrashScreenModel model(rig.container, refuse, [] { return kNow; });
  ASSERT_TRUE(spinUntil([&] { return rig.repository->isOpen("trash"); }));
  rig.show({{"f1", kNow}});
  ASSERT_TRUE(spinUntil([&] { return model.count() == 1; }));
  bool done = false;
  auto run = [&]() -> QCoro::Task<> {
    co_await model.emptyEverything();
    co_await model.restoreEverything();
    done = true;
  };
  auto running = run();
  ASSERT_TRUE(spinUntil([&] { return done; }));
  EXPECT_EQ(rig.actions->calls, std::vector<std::string>{"restore f1"});
}

TEST(TrashScreenView, Screenshots) {
  // Each pass builds its own rig and model, so the second starts without the first one's list.
  for (bool empty : {false, true}) {
    TrashRig rig;
    TrashScreenModel model(rig.container, {}, [] { return kNow; });
    ASSERT_TRUE(spinUntil([&] { return rig.repository->isOpen("trash"); }));
    if (empty)
      rig.show({});
    else
      rig.show({{"f1", kNow - 27 * kDay}, {"f2", kNow - kDay}});
    // Waits on known and not on the count, which is 0 both before and after an empty list arrives.
    ASSERT_TRUE(spinUntil([&] { return model.known(); }));
    // Declared after the model and so destroyed before it: the QML never outlives the object it is
    // bound to.
    ombrel::testing::UiHarness ui;
    // Has to be set before the load, because the Loader reads trashModel as soon as it completes.
    ui.engine().rootContext()->setContextProperty(QStringLiteral("trashModel"), &model);
    ASSERT_NE(ui.load(QStringLiteral(R"(
      Loader {
        anchors.fill: parent
        Component.onCompleted: setSource("qrc:/qt/qml/Ombrel/Trash/qml/TrashScreen.qml", {"model": trashModel})
      })"),
                      560, 360),
              nullptr);
    const QString problems =
        ombrel::testing::screenshotsInBothPalettes(ui, empty ? "trash-empty" : "trash-footer");
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
  }
}

}  // namespace
}  // namespace ombrel::trash
