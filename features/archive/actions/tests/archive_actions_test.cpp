// Archive and hide on a real index and op writer, undone and redone through the real undo stack, with the
// gate's grace of 60 seconds on a fake clock.
#include <gtest/gtest.h>

#include "features/archive/actions/archive_actions.h"
#include "features/library/actions/db_file_actions.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/spin_until.h"

namespace ombrel::archive {
namespace {

namespace db = sync::db;
using ombrel::stores::testing::finish;
using ombrel::stores::testing::Session;

// Joins a real session to a clock and a gate the tests set by hand. The actions' closures capture
// this, so a Rig has to stay where it was built.
struct Rig {
  Session session;
  int64_t now = 1'800'000'000'000;
  bool gateOpen = false;
  std::vector<std::string> offered;
  std::vector<std::string> toasts;
  UndoEntryRef last;
  // Must be declared after session, since members are built in order and this one copies
  // session.db.
  ArchiveActions actions{ArchiveActionsParts{
      .db = session.db,
      .writer = [this]() -> QCoro::Task<std::shared_ptr<sync::OpWriter>> { return writerNow(); },
      .hiddenOpen = [this] { return gateOpen; },
      .nowMs = [this] { return now; },
      .touched = {},
      .offer =
          [this](const std::string& message, UndoEntryRef entry) {
            // Replaces offerUndo: records the message and the entry, then pushes the entry itself
            // so that undo and redo go through the real stack.
            offered.push_back(message);
            last = entry;
            UndoStack::instance().push(entry);
          },
  }};
  QCoro::Task<std::shared_ptr<sync::OpWriter>> writerNow() {
    std::shared_ptr<sync::OpWriter> writer = session.writer;
    co_return writer;
  }
  Rig() {
    // The stack is shared by the whole process, so entries left by an earlier test are dropped
    // first.
    UndoStack::instance().clear();
    UndoStack::instance().setReporter([this](const UndoToast& toast) { toasts.push_back(toast.message); });
    for (const char* id : {"a", "b", "c"})
      session.index.exec(
          "INSERT INTO files (id, created_hlc, meta_json, meta_hlc) VALUES (?, 'h1', '{}', 'h1')",
          {db::DbValue(std::string(id))});
  }
  ~Rig() {
    // The reporter captures this and would dangle once the Rig is gone.
    UndoStack::instance().setReporter(nullptr);
    UndoStack::instance().clear();
  }
  FileFlags flags(const std::string& id) { return readFileFlags(*session.db, {id}).at(id); }
};

TEST(ArchiveActions, OnlyWhatChangesIsWrittenAndUndone) {
  Rig rig;
  finish(rig.actions.setArchived({"a"}, true, {}));
  // Here a is archived already and "missing" has no row, so b and c are the two items counted.
  finish(rig.actions.setArchived({"a", "b", "c", "missing"}, true, {}));
  EXPECT_EQ(rig.offered, (std::vector<std::string>{"1 item archived.", "2 items archived."}));
  EXPECT_EQ(rig.last->description(), "Archive, 2 items");
  finish(UndoStack::instance().undo());
  // Still archived, because the second step never included a; the first step is untouched.
  EXPECT_TRUE(rig.flags("a").archived);
  EXPECT_FALSE(rig.flags("b").archived);
  EXPECT_FALSE(rig.flags("c").archived);
  // Nothing to change: nothing written, no toast.
  finish(rig.actions.setArchived({"a"}, true, {}));
  EXPECT_EQ(rig.offered.size(), 2u);
}

TEST(ArchiveActions, UndoingAHideLaterThanAMinuteWithTheGateClosedIsRefused) {
  struct Case {
    // Exactly 60,000 ms is within the grace, 61,000 is past it, and an open gate lifts the limit.
    int64_t waitedMs;
    bool gateOpen;
    bool unhidden;
  } cases[] = {{60'000, false, true}, {61'000, false, false}, {61'000, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waitedMs);
    Rig rig;
    bool undone = false;
    finish(rig.actions.setHidden({"a"}, true, [&] { undone = true; }));
    EXPECT_EQ(rig.offered, std::vector<std::string>{"1 item hidden."});
    EXPECT_TRUE(rig.flags("a").hidden);
    rig.now += c.waitedMs;
    rig.gateOpen = c.gateOpen;
    finish(UndoStack::instance().undo());
    EXPECT_EQ(!rig.flags("a").hidden, c.unhidden);
    // The onUndo callback runs just when the undo really wrote, not when the check refused it.
    EXPECT_EQ(undone, c.unhidden);
    if (!c.unhidden) {
      ASSERT_FALSE(rig.toasts.empty());
      EXPECT_EQ(rig.toasts.back(),
                "Cannot undo Hide: it is in Hidden now. Unhide it from there. Nothing changed.");
    }
  }
}

TEST(ArchiveActions, RedoingAnUnhideLaterIsRefusedButUndoingItNeverIs) {
  Rig rig;
  finish(rig.actions.setHidden({"a", "b"}, true, {}));
  rig.gateOpen = true;
  finish(rig.actions.setHidden({"a", "b"}, false, {}));
  rig.gateOpen = false;
  // Two minutes is past the grace with the gate closed, yet the undo below passes because it
  // hides.
  rig.now += 120'000;
  // Undoing the unhide hides again: always allowed.
  finish(UndoStack::instance().undo(rig.last));
  EXPECT_TRUE(rig.flags("a").hidden);
  // The wait counts from the undo, not from the first unhide, so another 61 seconds are needed to
  // pass the grace.
  rig.now += 61'000;
  finish(UndoStack::instance().redo());
  EXPECT_TRUE(rig.flags("a").hidden);
  EXPECT_EQ(rig.toasts.back(),
            "Cannot redo Unhide: they are in Hidden now. Unhide them from there. Nothing changed.");
}

TEST(ArchiveActions, AStepWhoseFilesWereDeletedForGoodIsRefused) {
  Rig rig;
  finish(rig.actions.setArchived({"a", "b"}, true, {}));
  // One of the two files is now deleted, which refuses the whole step: a stays archived instead of
  // being undone alone.
  rig.session.index.exec("UPDATE files SET deleted_hlc = 'z' WHERE id = 'b'");
  finish(UndoStack::instance().undo());
  EXPECT_TRUE(rig.flags("a").archived);
  EXPECT_EQ(rig.toasts.back(), "Cannot undo Archive: 1 of 2 were deleted for good. Nothing changed.");
}

}  // namespace
}  // namespace ombrel::archive
