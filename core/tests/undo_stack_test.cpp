/*
 * Drives the shared UndoStack through pushes, undos and redos and watches it from three sides. The
 * entries made by the fixture write to ran when they run, the reporter collects the toasts, and
 * the changed signal is counted in notifications. Undo and redo are coroutines, so a test awaits
 * each one before it looks at the results.
 */
#include "core/undo/undo_stack.h"

#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/tests/core_test_support.h"

namespace ombrel {
namespace {

using testing::await;

class UndoStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the signal is connected, so leftovers from an earlier test in this process do
    // not count as a notification.
    stack.clear();
    stack.setReporter([this](const UndoToast& toast) { toasts.push_back(toast); });
    connection = QObject::connect(&stack, &UndoStack::changed, [this] { ++notifications; });
    Log::setConsole(false);
  }
  void TearDown() override {
    // The stack outlives the fixture, and both the connection and the reporter hold this. They
    // have to go before the fixture does, and before clear() can emit again.
    QObject::disconnect(connection);
    stack.setReporter(nullptr);
    stack.clear();
    Log::setConsole(true);
  }
  // Makes an entry whose runs are recorded in ran. With redoable false, redo stays empty, which
  // marks an entry that can only be undone.
  UndoEntryRef entry(std::string label, bool redoable = true) {
    auto made = std::make_shared<UndoEntry>();
    made->label = std::move(label);
    // The label is copied, so ran shows the original text even after a retitle. The captures live
    // in the closure and not in the coroutine, so the entry must stay alive until its task ends.
    made->undo = [this, label = made->label]() -> QCoro::Task<> {
      ran.push_back("undo " + label);
      co_return;
    };
    if (redoable) {
      made->redo = [this, label = made->label]() -> QCoro::Task<> {
        ran.push_back("redo " + label);
        co_return;
      };
    }
    return made;
  }
  UndoStack& stack = UndoStack::instance();
  std::vector<UndoToast> toasts;
  std::vector<std::string> ran;
  int notifications = 0;
  QMetaObject::Connection connection;
};

TEST_F(UndoStackTest, RetitlesOnlyAnEntryPushedSinceTheOneSeenBefore) {
  EXPECT_EQ(stack.lastEntry(), nullptr);
  stack.retitleLast(nullptr, "Restored.", "Restore");  // nothing to retitle
  auto before = entry("Album");
  stack.push(before);
  const int seen = notifications;
  stack.retitleLast(before, "Restored.", "Restore");  // nothing new since
  EXPECT_EQ(before->label, "Album");
  EXPECT_EQ(notifications, seen);
  auto trashed = entry("Move to trash");
  trashed->detail = "3 photos";
  stack.push(trashed);
  stack.retitleLast(before, "Restored 3 photos. The album stays deleted.", "Restore 3 photos");
  EXPECT_EQ(stack.lastEntry(), trashed);
  // The detail "3 photos" is dropped too; otherwise it would follow the new label.
  EXPECT_EQ(trashed->description(), "Restore 3 photos");
  EXPECT_FALSE(trashed->redo);
  // One notification for the push and one for the retitle.
  EXPECT_EQ(notifications, seen + 2);
  await(stack.undo());
  EXPECT_EQ(toasts.back().message, "Restored 3 photos. The album stays deleted.");
  EXPECT_FALSE(stack.canRedo());
}

TEST_F(UndoStackTest, KeepsFiftyEntriesAndUndoesTheNewestFirst) {
  // Pushes e0 to e50, one more than the stack keeps, so e0 falls off the old end.
  for (int i = 0; i < 51; ++i)
    stack.push(entry("e" + std::to_string(i)));
  EXPECT_EQ(stack.undoList().size(), 50u);
  EXPECT_EQ(stack.undoList().front()->label, "e1");
  await(stack.undo());
  EXPECT_EQ(ran, std::vector<std::string>{"undo e50"});
  EXPECT_EQ(toasts.back().message, "Undone: e50.");
  EXPECT_EQ(toasts.back().actionLabel, "Redo");
  await(stack.redo());
  EXPECT_EQ(toasts.back().message, "Redone: e50.");
  EXPECT_EQ(stack.undoList().size(), 50u);
}

TEST_F(UndoStackTest, EmptyOrAlreadyUndoneEntriesDoNothing) {
  await(stack.undo());
  EXPECT_TRUE(toasts.empty());
  auto moved = entry("Move");
  moved->detail = "3 photos";
  offerUndo("Moved 3 photos.", moved);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].actionLabel, "Undo");
  await(stack.undo());  // by the keyboard
  toasts[0].action();   // the toast's Undo afterwards
  // Lets queued work run, so that a wrong second undo would show up in ran.
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, std::vector<std::string>{"undo Move"});
  EXPECT_EQ(toasts.back().message, "Undone: Move, 3 photos.");
}

TEST_F(UndoStackTest, RefusedAndFailedRunsDropTheEntry) {
  auto refused = entry("Enhance");
  refused->check = []() -> QCoro::Task<std::optional<std::string>> {
    co_return std::string("The photo is gone.");
  };
  auto failing = entry("Rotate");
  failing->undo = []() -> QCoro::Task<> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine, so the exception travels in the task
    // instead of leaving the call itself.
    co_return;
  };
  // Pushed first, so it is undone second, after the refused entry.
  stack.push(failing);
  stack.push(refused);
  await(stack.undo());
  EXPECT_EQ(toasts.back().message, "Cannot undo Enhance: The photo is gone. Nothing changed.");
  EXPECT_TRUE(toasts.back().failed);
  await(stack.undo());
  EXPECT_EQ(toasts.back().message, "Could not undo that.");
  EXPECT_TRUE(stack.undoList().empty());
  EXPECT_TRUE(stack.redoList().empty());
}

TEST_F(UndoStackTest, RedoListsFollowPushesAndEntriesWithoutRedo) {
  stack.push(entry("a"));
  stack.push(entry("b"));
  await(stack.undo());
  await(stack.undo());
  EXPECT_EQ(stack.redoList().size(), 2u);
  await(stack.redo());  // "a" back; "b" stays redoable
  EXPECT_EQ(stack.redoList().size(), 1u);
  stack.push(entry("once", false));
  // A push discards what could still be redone, here "b".
  EXPECT_TRUE(stack.redoList().empty());
  await(stack.undo());
  EXPECT_FALSE(toasts.back().actionLabel);

  auto partial = entry("Paste Adjustments");
  // A raw pointer, because a shared one would have the entry own itself through its undo and never
  // be freed.
  partial->undo = [raw = partial.get()]() -> QCoro::Task<> {
    raw->undoneMessage = "Undid 2 of 3 photos.";
    co_return;
  };
  stack.push(partial);
  await(stack.undo());
  // The message set during the run replaces the usual "Undone: ..." text.
  EXPECT_EQ(toasts.back().message, "Undid 2 of 3 photos.");
}

TEST_F(UndoStackTest, ClearingNotifiesOnlyWhenSomethingWasThere) {
  stack.clear();
  EXPECT_EQ(notifications, 0);
  stack.push(entry("a"));
  notifications = 0;
  stack.clear();
  EXPECT_EQ(notifications, 1);
  auto old = entry("old");
  auto newer = entry("newer");
  stack.push(old);
  stack.push(newer);
  // Undoes newer, then old, so a redo would have to bring old back before newer.
  await(stack.undo());
  await(stack.undo());
  stack.forget(old);  // the newer one on the redo list goes with it
  EXPECT_TRUE(stack.redoList().empty());
}

}  // namespace
}  // namespace ombrel
