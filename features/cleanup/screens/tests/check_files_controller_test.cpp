// Check files without a window: drops walked on temporary trees, a scripted engine, and the desktop's real
// Trash under a temporary home for moves and put backs.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "features/cleanup/screens/check_files_controller.h"
#include "features/cleanup/screens/tests/trash_of_home.h"
#include "testing/src/desktop_trash.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::cleanup {
namespace check_controller_test {

namespace fs = std::filesystem;
using ombrel::testing::spinUntil;

// Makes the parent folders first, because an ofstream does not create them. Existing content is
// replaced, and the temporary stream closes at the end of the statement, so the bytes are on disk
// before the next step.
void writeFile(const fs::path& path, const std::string& bytes = "bytes") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lets a plain test body wait for a coroutine: it spins until the task is ready, then hands back
// the result. A task without a value is only waited for.
template <class T>
T finish(QCoro::Task<T> task) {
  EXPECT_TRUE(spinUntil([&] { return task.isReady(); }));
  if constexpr (!std::is_void_v<T>) {
    std::optional<T> value;
    // The task and the output are parameters, not captures: a coroutine's frame keeps its
    // parameters, while captures would die with this temporary lambda at the end of the statement.
    [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<> { out = co_await std::move(t); }(
                                                    std::move(task), value);
    EXPECT_TRUE(spinUntil([&] { return value.has_value(); }));
    return *value;
  }
}

// The engine as a script: each path's verdict, a hold that keeps a check running, and moves into the
// real Trash.
class ScriptedRunner final : public CheckRunner {
 public:
  // The Trash is held by reference and must outlive the runner.
  explicit ScriptedRunner(ombrel::testing::DesktopTrash& trash) : trash_(trash) {}

  // Counts the call, reports itself as running, and blocks for as long as the hold is on and no
  // stop is asked for. Then it answers with one outcome for each item, in the order given.
  FreeRunResult checkContent(const std::vector<FreeItem>& items, const ShouldStop& shouldStop,
                             const OnProgress&) const override {
    std::unique_lock lock(mutex_);
    ++checks_;
    running_ = true;
    changed_.notify_all();
    // Waiting releases the mutex, so the test can still call running(), hold() and nudge(). A stop
    // test that turns true does not wake this wait by itself; somebody has to notify.
    changed_.wait(lock, [&] { return !hold_ || shouldStop(); });
    running_ = false;
    FreeRunResult result;
    for (const auto& item : items) {
      FreeOutcome outcome{.item = item};
      // A stop beats the script: the item is reported as not reached and its scripted verdict is
      // not used up. A path without a script keeps the default outcome, which the tests see
      // classed as safe.
      if (shouldStop()) {
        outcome.reason = FreeReason::notReached;
      } else if (auto it = verdicts_.find(item.path); it != verdicts_.end()) {
        if (!it->second.empty()) {
          outcome = it->second.front();
          // Scripts are written without an item, so the real one is put in after the copy.
          outcome.item = item;
          // The last verdict stays and repeats: a script of bad then good answers bad once and
          // good from then on.
          if (it->second.size() > 1) it->second.erase(it->second.begin());
        }
      }
      result.outcomes.push_back(std::move(outcome));
    }
    return result;
  }

  // Moves the files for real, so tests can look at the disk afterwards. An item without a root
  // uses its parent folder. The stop test is not consulted here, and a refusal by the Trash
  // becomes an outcome rather than ending the loop.
  FreeRunResult moveContent(const std::vector<FreeItem>& items, const ShouldStop&,
                            const OnProgress&) const override {
    FreeRunResult result;
    for (const auto& item : items) {
      auto answer = trash_.trash(item.path, item.root.value_or(fs::path(item.path).parent_path().string()));
      FreeOutcome outcome{.item = item};
      if (answer.moved) {
        outcome.moved = true;
        outcome.trashPath = answer.path;
      } else {
        outcome.reason = FreeReason::trashRefused;
      }
      result.outcomes.push_back(std::move(outcome));
    }
    return result;
  }

  // Returns the prepared list whatever the arguments say, so a test decides exactly what counts as
  // freed earlier.
  std::vector<FreedRecord> freedOutside(const std::vector<std::string>&,
                                        const std::set<std::string>&) const override {
    return freed;
  }

  // Replaces the whole script of a path, including what earlier checks left of it.
  void verdict(const std::string& path, std::vector<FreeOutcome> outcomes) {
    std::lock_guard lock(mutex_);
    verdicts_[path] = std::move(outcomes);
  }
  // Turning the hold off lets a blocked check go on; turning it on affects the next check that
  // reaches the wait.
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    changed_.notify_all();
  }
  bool running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  int checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  // Wakes a held check so that it looks at its stop test again.
  void nudge() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // Not guarded by the mutex, so it has to be set before the controller is asked to load.
  std::vector<FreedRecord> freed;

 private:
  ombrel::testing::DesktopTrash& trash_;
  // The state below is mutable because the engine's methods are const, yet they count calls and
  // use up verdicts.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::map<std::string, std::vector<FreeOutcome>> verdicts_;
  bool hold_ = false;
  mutable bool running_ = false;
  mutable int checks_ = 0;
};

// A controller whose parts are all backed by members of this struct, so a test sets a member to
// change an answer and reads one to see an effect. The callbacks capture this, so a rig must stay
// where it was built.
struct Rig {
  Rig() {
    fs::create_directories(homeTrash);
    CheckFilesController::Parts parts;
    parts.unlocked = [this] { return unlocked; };
    parts.engine = [this] { return runner; };
    parts.bucketBlock = [this] { return block; };
    parts.readKv = [this](std::string key) -> QCoro::Task<std::optional<std::string>> {
      auto it = kv.find(key);
      co_return it == kv.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    parts.writeKv = [this](std::string key, std::optional<std::string> value) -> QCoro::Task<> {
      // The marker is erased when a check ends, so each value written is also kept here for tests
      // to compare afterwards.
      if (key == kCheckRunKey && value) markers.push_back(*value);
      // No value means the key is removed, which lets tests use kv.count to see whether a marker
      // is left.
      if (value)
        kv[key] = *value;
      else
        kv.erase(key);
      co_return;
    };
    parts.canWrite = [](std::string path) -> QCoro::Task<bool> {
      co_return ombrel::testing::DesktopTrash::canWrite(path);
    };
    parts.extras = std::make_shared<screens_test::TrashOfHome>(trash);
    parts.undo = &undo;
    parts.originalsChanged = [this] { ++originalsChanged; };
    parts.deleteForGood = [this](std::vector<std::string> ids) -> QCoro::Task<> {
      deleted.insert(deleted.end(), ids.begin(), ids.end());
      co_return;
    };
    parts.backUp = [this](std::vector<BackUpFile> files, std::string title) -> QCoro::Task<BackUpStart> {
      backedUp = files;
      backUpTitle = title;
      // Every back up gets operation 7, the id a test later passes to onOperations to say that it
      // finished.
      co_return BackUpStart{.operationId = 7};
    };
    parts.clock = &clock;
    controller = std::make_unique<CheckFilesController>(std::move(parts));
  }

  bool unlocked = true;
  // The order of the members matters: homeTrash is built from dir, trash from homeTrash, and
  // runner refers to trash. The controller is declared last and so destroyed first, while
  // everything its callbacks reach still exists.
  ombrel::testing::TempDir dir;
  fs::path homeTrash = dir / "home/.local/share/Trash";
  ombrel::testing::DesktopTrash trash{homeTrash.string()};
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>(trash);
  std::optional<std::string> block;
  std::map<std::string, std::string> kv;
  std::vector<std::string> markers;
  UndoStack undo;
  int originalsChanged = 0;
  std::vector<std::string> deleted;
  std::vector<BackUpFile> backedUp;
  std::string backUpTitle;
  ombrel::testing::FakeClock clock{1'000'000};
  std::unique_ptr<CheckFilesController> controller;

  const CheckFilesState& state() const { return controller->state(); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// An outcome for a file whose copies failed their read back. The ids name the bad copies; the hash
// stands for the content of the local file, so two outcomes with different hashes play a file
// edited between checks.
FreeOutcome bad(std::vector<std::string> failed, std::string hash = "h") {
  FreeOutcome o;
  o.reason = FreeReason::readBackFailed;
  o.hash = std::move(hash);
  o.failedFileIds = std::move(failed);
  return o;
}

// One folder holds the three kinds of file: a.jpg has no script and counts as safe, b.pdf is
// scripted as not in the library, and .DS_Store is set apart as a system file.
TEST(CheckFilesController, ADropIsWalkedCheckedAndMarkedWhileItRuns) {
  Rig rig;
  writeFile(rig.dir / "Trip/a.jpg");
  writeFile(rig.dir / "Trip/.DS_Store");
  writeFile(rig.dir / "Trip/b.pdf");
  rig.runner->verdict(rig.path("Trip/b.pdf"), {FreeOutcome{.reason = FreeReason::notInLibrary}});
  finish(rig.controller->check({rig.path("Trip")}));
  ASSERT_EQ(rig.state().phase, CheckPhase::results);
  const auto& book = *rig.state().book;
  EXPECT_EQ(book.countOf(CheckClass::safe), 1);
  EXPECT_EQ(book.countOf(CheckClass::notBackedUp), 1);
  EXPECT_EQ(book.systemFiles().size(), 1u);
  // Exactly one marker was written, naming the dropped folder rather than its files. It counts 2
  // files because .DS_Store is left out.
  EXPECT_EQ(rig.markers, (std::vector<std::string>{R"({"v":1,"names":["Trip"],"more":0,"files":2})"}));
  EXPECT_FALSE(rig.kv.count(std::string(kCheckRunKey)));  // gone once the pass ended
  EXPECT_FALSE(rig.state().readOnly);
  EXPECT_TRUE(rig.state().hasResults());
}

TEST(CheckFilesController, DropsWhileBusyWaitTheirTurnAndCancelEndsWithItsNotice) {
  Rig rig;
  writeFile(rig.dir / "one/a.jpg");
  writeFile(rig.dir / "two/b.jpg");
  writeFile(rig.dir / "three/c.jpg");
  rig.runner->hold(true);
  auto first = rig.controller->check({rig.path("one")});
  // The second drop must come while the engine is really inside a check, or it might start at once
  // instead of waiting.
  ASSERT_TRUE(spinUntil([&] { return rig.runner->running(); }));
  auto second = rig.controller->check({rig.path("two")});
  EXPECT_EQ(rig.state().waitingBatches, 1);
  rig.runner->hold(false);
  finish(std::move(first));
  finish(std::move(second));
  ASSERT_TRUE(
      spinUntil([&] { return rig.state().phase == CheckPhase::results && rig.state().book->size() == 2; }));
  // Two checks for two drops: the waiting batch got its own run and was not merged into the first.
  EXPECT_EQ(rig.runner->checks(), 2);

  // Cancelling while a check runs drops what waits and says nothing moved.
  rig.runner->hold(true);
  auto third = rig.controller->check({rig.path("three")});
  ASSERT_TRUE(spinUntil([&] { return rig.runner->running(); }));
  auto fourth = rig.controller->check({rig.path("one")});
  rig.controller->cancel();
  EXPECT_TRUE(rig.state().cancelling);
  EXPECT_EQ(rig.state().waitingBatches, 0);
  // The cancel changes the stop test, but the held runner is asleep on its condition variable.
  // Without this wake it would stay there and the tasks below would not finish.
  rig.runner->nudge();
  finish(std::move(third));
  finish(std::move(fourth));
  EXPECT_EQ(rig.state().phase, CheckPhase::results);
  EXPECT_EQ(rig.state().notice, std::string(kCheckStoppedText));
  // The stopped check does not wipe earlier verdicts; the new file cannot tell.
  EXPECT_EQ(rig.state().book->entryAt(rig.path("three/c.jpg"))->checkClass(), CheckClass::cantTell);
  EXPECT_EQ(rig.state().book->entryAt(rig.path("one/a.jpg"))->checkClass(), CheckClass::safe);
  // Only the third drop added a check; the fourth was dropped from the queue before it reached the
  // engine.
  EXPECT_EQ(rig.runner->checks(), 3);
  rig.controller->cancel();  // not busy: nothing
  EXPECT_FALSE(rig.state().cancelling);
}

TEST(CheckFilesController, ALockInEachPhaseTellsWhatStayedWhere) {
  struct Case {
    bool during;  // the lock comes while a check runs
    bool results;
    bool locked;  // a lock, not a sign-out
    std::optional<std::string> starts;
  };
  // The first two rows lock during a check and over a list of results, and each has its own
  // sentence. With nothing on screen there is nothing to tell, and a sign-out during a check stays
  // silent too.
  const Case cases[] = {
      {true, false, true, "The library locked, so the check stopped."},
      {false, true, true, "The library locked, so the list was cleared."},
      {false, false, true, std::nullopt},
      {true, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig;
    writeFile(rig.dir / "d/a.jpg");
    if (c.results) finish(rig.controller->check({rig.path("d")}));
    // Optional because only some cases have a check under way when the session changes.
    std::optional<QCoro::Task<>> running;
    if (c.during) {
      rig.runner->hold(true);
      running = rig.controller->check({rig.path("d")});
      ASSERT_TRUE(spinUntil([&] { return rig.runner->running(); }));
      EXPECT_TRUE(rig.kv.count(std::string(kCheckRunKey)));
    }
    // Set before the call below, so that the controller gets the same answer if it asks whether
    // the library is unlocked.
    rig.unlocked = false;
    rig.controller->sessionChanged(false, c.locked);
    EXPECT_EQ(rig.state().phase, CheckPhase::idle);
    EXPECT_FALSE(rig.state().book);
    ASSERT_EQ(rig.state().notice.has_value(), c.starts.has_value());
    // rfind with position 0 tests for a prefix, so the rest of the notice can be worded freely.
    if (c.starts) EXPECT_EQ(rig.state().notice->rfind(*c.starts, 0), 0u) << *rig.state().notice;
    if (running) {
      // The hold is still on, so the check can return only because its stop test now says so. That
      // the task finishes shows that the session change stopped the run.
      rig.runner->nudge();
      finish(std::move(*running));
      // The stale run publishes nothing over the lock's state; its marker went with the lock.
      EXPECT_EQ(rig.state().phase, CheckPhase::idle);
      // Polled, because the removal of the marker is not tied to a task this test holds.
      EXPECT_TRUE(spinUntil([&] { return !rig.kv.count(std::string(kCheckRunKey)); }));
    }
  }
}

// Follows one move of three files out to the Trash and back, with one of the three places taken in
// the meantime. The move, the undo entry and the file system have to agree at each step.
TEST(CheckFilesController, MoveUndoThroughTheStackAndAPutBackThatMeetsATakenPlace) {
  Rig rig;
  writeFile(rig.dir / "d/a.jpg", "aaa");
  writeFile(rig.dir / "d/b.jpg", "bbb");
  writeFile(rig.dir / "d/sub/c.jpg", "ccc");
  finish(rig.controller->check({rig.path("d")}));
  ASSERT_EQ(rig.state().book->tickedCount(), 3);
  finish(rig.controller->move({rig.path("d/a.jpg"), rig.path("d/b.jpg"), rig.path("d/sub/c.jpg")}));
  ASSERT_TRUE(rig.state().lastMove);
  EXPECT_EQ(rig.state().lastMove->moved.size(), 3u);
  EXPECT_FALSE(fs::exists(rig.path("d/a.jpg")));
  // The emptied sub-folder is offered; the dropped folder itself is not.
  EXPECT_EQ(rig.state().lastMove->emptyFolders,
            (std::vector<EmptyFolder>{{rig.path("d/sub"), rig.path("d")}}));
  EXPECT_EQ(rig.originalsChanged, 1);
  // Three files moved together make a single undo entry, and the originals are reported as changed
  // once.
  ASSERT_EQ(rig.undo.undoList().size(), 1u);
  EXPECT_EQ(rig.undo.undoList()[0]->description(), "Move to the Trash, 3 files");
  // Moved files leave the safe class, so the list no longer offers them.
  EXPECT_EQ(rig.state().book->countOf(CheckClass::safe), 0);

  // Something else now sits where b.jpg was: it stays in the Trash.
  writeFile(rig.dir / "d/b.jpg", "new");
  finish(rig.controller->undoMove());
  // What came back is checked again.
  ASSERT_TRUE(spinUntil([&] { return rig.runner->checks() == 2 && !rig.state().busy(); }));
  EXPECT_EQ(rig.state().notice, std::nullopt);
  ASSERT_TRUE(rig.state().lastMove);
  // The move on screen shrinks to what is still in the Trash: a.jpg and c.jpg came back, b.jpg did
  // not.
  ASSERT_EQ(rig.state().lastMove->moved.size(), 1u);
  EXPECT_EQ(rig.state().lastMove->moved[0].entry.path(), rig.path("d/b.jpg"));
  ASSERT_TRUE(rig.state().lastMove->undoNote);
  EXPECT_EQ(rig.state().lastMove->undoNote->rfind(
                "2 came back. The system did not let the app put back 1 file.", 0),
            0u);
  EXPECT_TRUE(fs::exists(rig.path("d/a.jpg")));
  // Its folder sub exists again or was never removed; either way the put back reaches the old
  // path.
  EXPECT_TRUE(fs::exists(rig.path("d/sub/c.jpg")));
  EXPECT_FALSE(rig.controller->holdsMoveUndo());
  // The stack's entry refuses now: the move on screen carries a note.
  finish(rig.undo.undo());
  // Still one file: the refused undo neither moved b.jpg back nor cleared the move from the
  // screen.
  EXPECT_EQ(rig.state().lastMove->moved.size(), 1u);
}

// Dismissing gives up the undo in both places, on the screen and on the stack, but leaves the file
// in the Trash. The undoMove afterwards must therefore not bring a.jpg back.
TEST(CheckFilesController, DismissingAMoveTakesItsEntryOffTheStack) {
  Rig rig;
  writeFile(rig.dir / "d/a.jpg");
  finish(rig.controller->check({rig.path("d")}));
  finish(rig.controller->move({rig.path("d/a.jpg")}));
  ASSERT_EQ(rig.undo.undoList().size(), 1u);
  rig.controller->dismissMove();
  EXPECT_TRUE(rig.undo.undoList().empty());
  EXPECT_FALSE(rig.state().lastMove);
  // Put back directly, nothing to undo: nothing happens.
  finish(rig.controller->undoMove());
  EXPECT_FALSE(fs::exists(rig.path("d/a.jpg")));
}

TEST(CheckFilesController, EmptiedFoldersGoOnlyWhileEmpty) {
  Rig rig;
  writeFile(rig.dir / "d/x/a.jpg");
  writeFile(rig.dir / "d/y/b.jpg");
  finish(rig.controller->check({rig.path("d")}));
  finish(rig.controller->move({rig.path("d/x/a.jpg"), rig.path("d/y/b.jpg")}));
  ASSERT_EQ(rig.state().lastMove->emptyFolders.size(), 2u);
  // Fills y after it was offered as empty, so the emptiness has to be looked at again when the
  // folders are moved, not taken from the list.
  writeFile(rig.dir / "d/y/new.jpg");
  int moved = finish(rig.controller->trashEmptyFolders(rig.state().lastMove->emptyFolders));
  // Of the two folders offered, x goes and y stays with its new file.
  EXPECT_EQ(moved, 1);
  EXPECT_FALSE(fs::exists(rig.path("d/x")));
  EXPECT_TRUE(fs::exists(rig.path("d/y/new.jpg")));
  EXPECT_EQ(rig.state().notice, "1 folder stayed: something is in there now, or the system said no.");
  // The offer is cleared as a whole, also for the folder that stayed; the notice tells about that
  // one.
  EXPECT_TRUE(rig.state().lastMove->emptyFolders.empty());
}

// The first verdict comes from the drop and the second from the check that uploadAgain runs itself
// before it deletes anything. Each of the three files plays a different reason for the two to
// disagree.
TEST(CheckFilesController, UploadAgainDeletesOnlyCopiesThatFailTwice) {
  Rig rig;
  writeFile(rig.dir / "d/once.jpg");
  writeFile(rig.dir / "d/twice.jpg");
  writeFile(rig.dir / "d/edited.jpg");
  // A flaky read: wrong bytes the first time only.
  rig.runner->verdict(rig.path("d/once.jpg"), {bad({"f1"}), FreeOutcome{}});
  // The first check blames f2 and f3, the second f3 and f9. Only f3 is in both lists, so only f3
  // may be deleted.
  rig.runner->verdict(rig.path("d/twice.jpg"), {bad({"f2", "f3"}), bad({"f3", "f9"})});
  // The same copy fails both times, but the hash went from old to new: the local file is no longer
  // the one that was first checked, so f4 must stay.
  rig.runner->verdict(rig.path("d/edited.jpg"), {bad({"f4"}, "old"), bad({"f4"}, "new")});
  finish(rig.controller->check({rig.path("d")}));
  ASSERT_EQ(rig.state().book->countOf(CheckClass::bucketBad), 3);
  finish(rig.controller->uploadAgain({rig.path("d/once.jpg")}));
  EXPECT_TRUE(rig.deleted.empty());
  EXPECT_EQ(
      rig.state().notice,
      "Nothing was replaced. These files changed, could not be read, or their bad copies are gone already.");
  // The good second verdict also updates the list, so the file leaves the bad class without any
  // upload.
  EXPECT_EQ(rig.state().book->entryAt(rig.path("d/once.jpg"))->checkClass(), CheckClass::safe);

  finish(rig.controller->uploadAgain({rig.path("d/twice.jpg"), rig.path("d/edited.jpg")}));
  // Only the copy found bad both times goes; the edited file replaces nothing.
  EXPECT_EQ(rig.deleted, (std::vector<std::string>{"f3"}));
  // Two files were asked for and one is sent: the edited file is left out of the back up as well,
  // and the title counts only what is sent.
  ASSERT_EQ(rig.backedUp.size(), 1u);
  EXPECT_EQ(rig.backedUp[0].path, rig.path("d/twice.jpg"));
  // The root is the folder that was dropped, not the file's own parent by rule; here the two are
  // the same.
  EXPECT_EQ(rig.backedUp[0].root, rig.path("d"));
  EXPECT_EQ(rig.backUpTitle, "1 file from Check files");
  EXPECT_TRUE(rig.state().book->entryAt(rig.path("d/twice.jpg"))->uploading);
  EXPECT_EQ(rig.controller->backUpsInFlight(), (std::set<int64_t>{7}));
  // The back up's operation finishes: the file is checked again.
  const int before = rig.runner->checks();
  rig.controller->onOperations({{7, 0}});
  ASSERT_TRUE(spinUntil([&] { return rig.runner->checks() > before && !rig.state().busy(); }));
  EXPECT_TRUE(rig.controller->backUpsInFlight().empty());
  // The script keeps repeating its last bad verdict, so what is tested here is that the uploading
  // mark is gone, not that the file became safe.
  EXPECT_FALSE(rig.state().book->entryAt(rig.path("d/twice.jpg"))->uploading);
}

TEST(CheckFilesController, EarlierMovesAndTheMarkerOfACheckTheAppsEndCutOff) {
  struct Case {
    std::optional<std::string> marker;
    std::optional<std::string> notice;
  };
  // A readable marker becomes a notice with its names and the number left over: two names and more
  // = 2 give "Trip, Day and 2 more". A marker that cannot be parsed gives no notice, and neither
  // does a missing one.
  const Case cases[] = {
      {R"({"v":1,"names":["Trip","Day"],"more":2,"files":9})",
       "The app stopped during a check of Trip, Day and 2 more. Nothing moved. Drop them again: what was "
       "read back "
       "already is not downloaded twice."},
      {"{broken", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.runner->freed = {FreedRecord{"/elsewhere/a.jpg", "/t/a.jpg", 5}};
    if (c.marker) rig.kv[std::string(kCheckRunKey)] = *c.marker;
    finish(rig.controller->loadEarlierMoves());
    EXPECT_EQ(rig.state().notice, c.notice);
    EXPECT_FALSE(rig.kv.count(std::string(kCheckRunKey)));  // read once, then gone
    // The earlier moves load in each case, so a broken marker does not get in their way.
    EXPECT_EQ(rig.state().freedEarlier.size(), 1u);
  }
}

// Two separate reasons to refuse a drop: a block on the bucket, which is shown as text, and a
// locked library. In both the engine must not be called.
TEST(CheckFilesController, ABlockedLibraryChecksNothing) {
  Rig rig;
  writeFile(rig.dir / "d/a.jpg");
  rig.block = "No real bucket.";
  finish(rig.controller->check({rig.path("d")}));
  EXPECT_EQ(rig.state().phase, CheckPhase::idle);
  EXPECT_EQ(rig.state().blocks, (std::vector<std::string>{"No real bucket."}));
  EXPECT_EQ(rig.runner->checks(), 0);
  // A locked library takes no drop.
  rig.block.reset();
  rig.unlocked = false;
  rig.controller->sessionChanged(false, true);
  finish(rig.controller->check({rig.path("d")}));
  EXPECT_EQ(rig.runner->checks(), 0);
}

}  // namespace check_controller_test
}  // namespace ombrel::cleanup
