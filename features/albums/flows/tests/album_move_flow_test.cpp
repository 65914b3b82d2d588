/*
 * Drives three album flows to their end against a real index: moving with undo, deleting with or
 * without contents, and merging through the dialog's controller. MoveRig supplies keys, database
 * and writer through a ProviderContainer and collects the toasts that the undo stack reports. The
 * move and deletion flows are coroutines that the tests wait for; the controller works in the
 * background, so its test spins until a signal or phase arrives. The undo stack is shared by the
 * whole process, which is why the rig clears it at both ends.
 */
#include "features/albums/flows/album_move_flow.h"

#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/undo/undo_stack.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/writer/album_writer.h"

namespace ombrel {
namespace {

struct MoveRig {
  std::shared_ptr<crypto::LibraryKeys> keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  sync::SodiumSyncCrypto crypto{*keys};
  sync::db::fixtures::TestIndex index;
  // index owns the database, so this pointer has a deleter that does nothing. It gives
  // databaseProvider the shared_ptr it hands out, and it must not be used after the rig is gone.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  sync::IndexReplicator replicator{*index, crypto};
  int64_t nowMs = 1'700'000'000'000;
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, clock, "dev");
  AlbumWriter albums{*index, *keys, *writer};
  ProviderContainer container{{libraryKeysProvider.overrideWithValue(keys),
                               databaseProvider.overrideWithValue(db),
                               opWriterProvider.overrideWithValue(writer)}};
  std::vector<UndoToast> toasts;

  MoveRig() {
    Log::setConsole(false);
    UndoStack::instance().clear();
    UndoStack::instance().setReporter([this](const UndoToast& toast) { toasts.push_back(toast); });
  }
  ~MoveRig() {
    // The reporter writes to toasts through this, so it is removed before the members are
    // destroyed. Clearing then drops entries that could still refer to this rig.
    UndoStack::instance().setReporter(nullptr);
    UndoStack::instance().clear();
    Log::setConsole(true);
  }
  // Deleted albums keep their row, so tests can read the deletion stamp here. An id without a row
  // must not be passed.
  sync::db::CollectionRow row(const std::string& id) { return *sync::db::collectionById(*index, id); }
  std::optional<std::string> parentOf(const std::string& id) { return row(id).parentId(); }
  bool move(const std::vector<std::string>& ids, const std::optional<std::string>& parent) {
    std::vector<sync::db::CollectionRow> rows;
    for (const auto& id : ids)
      rows.push_back(row(id));
    return QCoro::waitFor(moveAlbumsInto(container, rows, parent));
  }
};

TEST(MoveAlbumsInto, MovesWithAToastAndAnUndoThatIsRefusedOnceAnAlbumIsGone) {
  MoveRig rig;
  const std::string top = rig.albums.create("Top");
  const std::string a = rig.albums.create("A");
  const std::string b = rig.albums.create("B", "album", a);
  ASSERT_TRUE(rig.move({b, a}, top));  // b rides inside a
  EXPECT_EQ(rig.parentOf(a), top);
  EXPECT_EQ(rig.parentOf(b), a);
  ASSERT_EQ(rig.toasts.size(), 1u);
  EXPECT_EQ(rig.toasts[0].message, "Moved 1 albums to \"Top\"");
  EXPECT_EQ(rig.toasts[0].actionLabel, "Undo");
  auto entry = UndoStack::instance().lastEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->label, "Move album");

  QCoro::waitFor(UndoStack::instance().undo(entry));
  EXPECT_FALSE(rig.parentOf(a).value_or("") == top);
  QCoro::waitFor(UndoStack::instance().redo(entry));
  EXPECT_EQ(rig.parentOf(a), top);

  writeCollectionDeleted(*rig.writer, top);
  const size_t before = rig.toasts.size();
  // top was not moved, it is where a went, and its loss still refuses the undo. The check covers
  // the target as well as the moved albums, and the refusal is reported as a failed toast.
  QCoro::waitFor(UndoStack::instance().undo(entry));
  ASSERT_EQ(rig.toasts.size(), before + 1);
  EXPECT_EQ(rig.toasts.back().message,
            "Cannot undo Move album: an album it touched no longer exists. Nothing changed.");
  EXPECT_TRUE(rig.toasts.back().failed);
}

// top is moved into its own child. The cycle is found before the write, so the flow answers false
// and leaves no op, undo entry or toast behind.
TEST(MoveAlbumsInto, ACycleFoundAtWriteTimeWritesNothingAndMakesNoUndoEntry) {
  MoveRig rig;
  const std::string top = rig.albums.create("Top");
  const std::string inner = rig.albums.create("Inner", "album", top);
  const size_t ops = sync::db::unsentOutbox(*rig.index).size();
  EXPECT_FALSE(rig.move({top}, inner));
  EXPECT_EQ(sync::db::unsentOutbox(*rig.index).size(), ops);
  EXPECT_EQ(UndoStack::instance().lastEntry(), nullptr);
  EXPECT_TRUE(rig.toasts.empty());
  // Moving to the parent it already has writes nothing, yet reports and can be undone.
  EXPECT_TRUE(rig.move({inner}, top));
  EXPECT_EQ(sync::db::unsentOutbox(*rig.index).size(), ops);
  EXPECT_EQ(rig.toasts.back().message, "Moved \"Inner\" to \"Top\"");
}

}  // namespace
}  // namespace ombrel

#include "features/albums/flows/album_deletion_flow.h"

namespace ombrel {
namespace {

TEST(RunAlbumDeletion, CancelsUploadsThenTrashesThenDeletesAndTheTrashEntryRestores) {
  MoveRig rig;
  const std::string top = rig.albums.create("Top");
  const std::string inner = rig.albums.create("Inner", "album", top);
  std::vector<std::string> steps;
  AlbumDeletionRun run;
  run.chosenIds = {top};
  run.deletionSet = {top, inner};
  run.contents.leftInNoAlbum = {"p1", "p2"};
  // Recording the last id tells which list was passed: inner ends the deletion set in the first
  // run, kept ends the chosen ids in the second.
  run.cancelUploads = [&](const std::vector<std::string>& ids) { steps.push_back("cancel " + ids.back()); };
  // This closure is a coroutine, and its captures live in the closure and not in the coroutine's
  // frame, so run has to keep it alive until the wait ends. The undo entry it pushes is the one
  // the flow leaves on the stack in changed form.
  run.trashPhotos = [&](std::vector<std::string> ids) -> QCoro::Task<> {
    steps.push_back("trash " + std::to_string(ids.size()));
    auto entry = std::make_shared<UndoEntry>();
    entry->label = "Move to trash";
    entry->undo = [&steps]() -> QCoro::Task<> {
      steps.push_back("restored");
      co_return;
    };
    entry->redo = []() -> QCoro::Task<> { co_return; };
    UndoStack::instance().push(entry);
    co_return;
  };
  ASSERT_TRUE(QCoro::waitFor(runAlbumDeletion(rig.container, run, AlbumDeletion::withContents)));
  EXPECT_EQ(steps, (std::vector<std::string>{"cancel " + inner, "trash 2"}));
  EXPECT_TRUE(rig.row(top).deletedHlc() && rig.row(inner).deletedHlc());
  auto entry = UndoStack::instance().lastEntry();
  EXPECT_EQ(entry->description(), "Restore 2 photos");
  // A redo would repeat the trashing without the album deletion, so the entry must come out
  // without one, although the trash step pushed it with one.
  EXPECT_FALSE(entry->redo);
  QCoro::waitFor(UndoStack::instance().undo(entry));
  EXPECT_EQ(rig.toasts.back().message, "Restored 2 photos. The album stays deleted.");
  EXPECT_FALSE(UndoStack::instance().canRedo());

  // Keeping the photos: only the chosen album goes, uploads into it are still cancelled, nothing trashed.
  const std::string kept = rig.albums.create("Kept");
  const std::string keptInner = rig.albums.create("Kept inner", "album", kept);
  steps.clear();
  // contents still lists p1 and p2, so the missing trash step shows that the mode decides this and
  // not an empty list.
  run.chosenIds = {kept};
  run.deletionSet = {kept, keptInner};
  ASSERT_TRUE(QCoro::waitFor(runAlbumDeletion(rig.container, run, AlbumDeletion::albumOnly)));
  EXPECT_EQ(steps, std::vector<std::string>{"cancel " + kept});
  EXPECT_TRUE(rig.row(kept).deletedHlc());
  EXPECT_FALSE(rig.row(keptInner).deletedHlc());
}

}  // namespace
}  // namespace ombrel

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/flows/album_merge_controller.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

TEST(AlbumMergeController, RunsTheMergeOffTheUiThreadAndClosesWithItsText) {
  MoveRig rig;
  const std::string a = rig.albums.create("A");
  const std::string b = rig.albums.create("B");
  const std::string inner = rig.albums.create("Inner", "album", b);
  auto merge = [&rig](const std::vector<std::string>& others, const std::string& survivorId,
                      const std::function<void(int64_t, int64_t)>& onProgress) {
    return mergeAlbums(*rig.index, rig.crypto, *rig.writer, others, survivorId, onProgress);
  };
  // The count of 2 only feeds the dialog's order and makes B the survivor. b holds no photos in
  // the index, hence the 0 items in the closing text.
  AlbumMergeController controller(AlbumMergeDialogState({rig.row(a), rig.row(b)}, {{b, 2}}, {}), merge);
  EXPECT_EQ(controller.optionTitles(), (QStringList{"B", "A"}));
  EXPECT_EQ(controller.optionCounts(), (QStringList{"2 items", "0 items"}));
  EXPECT_EQ(controller.title(), "Merge 2 albums");
  EXPECT_TRUE(controller.closable());
  std::optional<QString> closedWith;
  QObject::connect(&controller, &AlbumMergeController::finished,
                   [&](const QString& text) { closedWith = text; });
  controller.merge();
  EXPECT_EQ(controller.title(), "Merging");
  EXPECT_FALSE(controller.closable());
  ASSERT_TRUE(testing::spinUntil([&] { return closedWith.has_value(); }));
  EXPECT_EQ(*closedWith, "0 items joined \"B\", 1 album deleted.");
  EXPECT_TRUE(rig.row(a).deletedHlc());

  // A survivor inside another: the run fails before writing and the dialog stays open in part.
  AlbumMergeController inside(AlbumMergeDialogState({rig.row(inner), rig.row(b)}, {{inner, 5}}, {}), merge);
  // inner has the higher count and so survives, but it lies inside b, which mergeAlbums refuses by
  // throwing. The dialog shows its general text and not the refusal's own.
  inside.merge();
  ASSERT_TRUE(testing::spinUntil([&] { return inside.phase() == int(MergePhase::partial); }));
  EXPECT_EQ(inside.title(), "Merge finished in part");
  EXPECT_EQ(inside.message(), "Could not merge the albums.");
  std::optional<QString> closedInPart;
  QObject::connect(&inside, &AlbumMergeController::finished,
                   [&](const QString& text) { closedInPart = text; });
  inside.close();
  // The signal still has to arrive, because an unset optional would not equal QString(). The empty
  // text means there is nothing to announce after closing.
  EXPECT_EQ(closedInPart, QString());
  EXPECT_FALSE(rig.row(b).deletedHlc());
}

}  // namespace
}  // namespace ombrel
