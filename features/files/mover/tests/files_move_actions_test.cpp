/*
 * Runs moveInFiles through a provider container laid over the Files rig and checks the toast
 * wording, the undo entry a move leaves, and the false result when nothing moved. Each test with a
 * rig builds its own, but UndoStack is one shared instance, so the tests that read it clear it
 * first. Tasks are spun until ready before their result is read, and a spin that gives up becomes
 * a failed assertion.
 */
#include "features/files/mover/files_move_actions.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "features/files/tests/files_rig.h"
#include "testing/src/spin_until.h"

namespace ombrel::files::move_actions_test {

// The Files rig's library behind the service container, as the app wires it.
struct MoveActionsRig {
  testing::FilesRig rig;
  // These pointers have an empty owner, so they point into the rig without ever deleting it. rig
  // must stay declared above container: members are destroyed in reverse order, so the container
  // goes first.
  ProviderContainer container{
      {libraryKeysProvider.overrideWithValue(KeysPtr(std::shared_ptr<void>(), &rig.keys)),
       databaseProvider.overrideWithValue(
           std::shared_ptr<sync::db::LibraryDb>(std::shared_ptr<void>(), &*rig.index)),
       opWriterProvider.overrideWithValue(
           std::shared_ptr<sync::OpWriter>(std::shared_ptr<void>(), &rig.writer)),
       deviceIdProvider.overrideWithValue("dev")}};
  template <class T>
  std::optional<T> finish(QCoro::Task<T> task) {
    if (!::ombrel::testing::spinUntil([&] { return task.isReady(); })) return std::nullopt;
    return QCoro::waitFor(task);
  }
  bool finishTask(QCoro::Task<> task) {
    if (!::ombrel::testing::spinUntil([&] { return task.isReady(); })) return false;
    QCoro::waitFor(task);
    return true;
  }
};

FilesMoveRequest filesFrom(const std::string& folder, const std::vector<std::string>& ids) {
  FilesMoveRequest request;
  for (const auto& id : ids)
    request.files.push_back({folder, id});
  request.sources = {folder};
  return request;
}

TEST(FilesMoveActions, TheToastCountsWhatMovedAndWhatWasSkipped) {
  EXPECT_EQ(movedToastText(1, 0), "Moved 1 item");
  EXPECT_EQ(movedToastText(3, 0), "Moved 3 items");
  // The total is moved plus skipped: 2 and 3 give "2 of 5".
  EXPECT_EQ(movedToastText(2, 3), "Moved 2 of 5 items");
  EXPECT_EQ(movedToastText(1, 1), "Moved 1 of 2 items");
}

TEST(FilesMoveActions, AMoveOffersItsUndoAndTheStackReplaysIt) {
  MoveActionsRig m;
  auto& rig = m.rig;
  const auto a = rig.folder("A");
  const auto b = rig.folder("B");
  rig.addFile("f", "f.pdf", a);
  UndoStack::instance().clear();
  auto moved = m.finish(moveInFiles(m.container, filesFrom(a, {"f"}), b));
  // This checks that the task finished; the value inside is the move's own answer.
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
  EXPECT_EQ(rig.memberships("f"), (std::set<std::string>{b}));
  auto entry = UndoStack::instance().lastEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->description(), "Move, 1 item");

  ASSERT_TRUE(m.finishTask(UndoStack::instance().undo()));
  EXPECT_EQ(rig.memberships("f"), (std::set<std::string>{a}));
  ASSERT_TRUE(m.finishTask(UndoStack::instance().redo()));
  EXPECT_EQ(rig.memberships("f"), (std::set<std::string>{b}));

  // Once the folder it came from is gone, undo is refused and changes nothing.
  rig.deleteFolder(a);
  // The task finishes even when the undo is refused, so the refusal shows in the unchanged
  // membership.
  ASSERT_TRUE(m.finishTask(UndoStack::instance().undo()));
  EXPECT_EQ(rig.memberships("f"), (std::set<std::string>{b}));
  UndoStack::instance().clear();
}

TEST(FilesMoveActions, NothingMovedRefusedOrLockedIsFalse) {
  MoveActionsRig m;
  auto& rig = m.rig;
  const auto a = rig.folder("A");
  rig.addFile("f", "f.pdf", a);
  UndoStack::instance().clear();
  // Already there.
  auto same = m.finish(moveInFiles(m.container, filesFrom(a, {"f"}), a));
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  // Into a folder that is gone.
  auto gone = m.finish(moveInFiles(m.container, filesFrom(a, {"f"}), std::string("nowhere")));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  // Neither attempt above left an undo entry.
  EXPECT_FALSE(UndoStack::instance().canUndo());
  // Locked: no mover to be had.
  ProviderContainer locked{{libraryKeysProvider.overrideWithValue(KeysPtr())}};
  // The target is the top level, where f is not, so this false cannot come from the file being
  // there already.
  auto none = m.finish(moveInFiles(locked, filesFrom(a, {"f"}), std::nullopt));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(rig.memberships("f"), (std::set<std::string>{a}));
}

}  // namespace ombrel::files::move_actions_test
