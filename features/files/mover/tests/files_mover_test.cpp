/*
 * Checks FilesMover on the rig's library: which ops a move writes and in what order, what it
 * skips, when it refuses, and how its plan is reversed. Most tests note the outbox size after the
 * setup, move, then compare the outbox and the memberships with what was there before. A move
 * returns the plan it applied; the inverse of that plan goes through check and then apply for an
 * undo, and the inverse of the undo does the same for a redo.
 */
#include "features/files/mover/files_mover.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/files_g.h"
#include "features/files/tests/files_rig.h"

namespace ombrel::files {
namespace {

using testing::FilesRig;
using Ids = std::vector<std::string>;
using Set = std::set<std::string>;

// `before` is the outbox size noted ahead of the move, so the ops of the setup are left out. It
// must not be larger than the present size.
std::vector<std::string> kindsAfter(FilesRig& rig, size_t before) {
  auto kinds = rig.outboxKinds();
  return Ids(kinds.begin() + static_cast<std::ptrdiff_t>(before), kinds.end());
}

// Every listing's rows, by value.
std::map<FolderKey, std::vector<PlainFileRow>> listings(const FilesIndex& index) {
  // Two indexes hold different row pointers, so the rows are copied to let == compare their
  // contents.
  std::map<FolderKey, std::vector<PlainFileRow>> out;
  for (const auto& [key, files] : index.files())
    for (const PlainFileRow* file : files)
      out[key].push_back(*file);
  return out;
}

FilesMoveRequest filesFrom(const FolderKey& from, const Ids& ids) {
  FilesMoveRequest request;
  for (const auto& id : ids)
    request.files.push_back({from, id});
  request.sources.insert(from);
  return request;
}

TEST(FilesMover, WritesFolderMovesThenAddsThenRemovesAndRefilesQueuedRowsWithEachKeyOnce) {
  FilesRig rig;
  const auto a = rig.folder("A");
  const auto b = rig.folder("B");
  const auto c = rig.folder("C");
  for (const char* id : {"f1", "f2", "f3"})
    rig.addFile(id, std::string(id) + ".pdf", a);
  const int64_t q = rig.queue("w.txt", a);
  const size_t before = rig.outboxSize();

  FilesMoveRequest request = filesFrom(a, {"f1", "f2", "f3"});
  request.folderIds = {c};
  request.queueIds = {q};
  auto result = rig.mover().move(request, b);
  EXPECT_EQ(result.skipped, 0);
  EXPECT_EQ(result.moved(), 5);
  // Files are added to B before they are removed from A, so no point in the op sequence leaves a
  // file without a folder. Five things moved but seven ops came out: one folder move, three adds
  // and three removes. The queued row is re-filed without an op.
  EXPECT_EQ(kindsAfter(rig, before),
            (Ids{"collectionMoved", "fileAddedToCollection", "fileAddedToCollection", "fileAddedToCollection",
                 "fileRemovedFromCollection", "fileRemovedFromCollection", "fileRemovedFromCollection"}));
  for (const char* id : {"f1", "f2", "f3"}) {
    EXPECT_EQ(rig.memberships(id), (Set{b}));
    EXPECT_EQ(rig.moveKeys.fileUnwraps[id], 1);
  }
  // The three files share one unwrap of B's key, and A's key is not unwrapped at all.
  EXPECT_EQ(rig.moveKeys.collectionUnwraps, (std::map<std::string, int>{{b, 1}}));
  EXPECT_EQ(rig.queueCollection(q), b);
  auto index = rig.load();
  EXPECT_EQ(index->folders().at(c).parentId, b);
  EXPECT_EQ(index->filesIn(b).size(), 3u);
  EXPECT_EQ(result.plan.queue, (std::vector<QueueStep>{{q, a, b}}));
  // A second device that applies the same ops lists the same.
  auto other = rig.secondDevice();
  EXPECT_EQ(other->folders(), index->folders());
  EXPECT_EQ(listings(*other), listings(*index));
}

TEST(FilesMover, RefusalsWriteNothing) {
  FilesRig rig;
  const auto a = rig.folder("A");
  const auto inner = rig.folder("Inner", a);
  const auto gone = rig.folder("Gone");
  rig.deleteFolder(gone);
  // Taken after the deletion, so the op count compared at the end covers the refused moves alone.
  const size_t before = rig.outboxSize();
  FilesMoveRequest request;
  request.folderIds = {a};
  struct Case {
    FolderKey target;
    std::string message;
  };
  // The cases are the folder itself, a folder inside it, a deleted folder and an id that never
  // existed. The last two get the same message.
  for (const auto& c : std::vector<Case>{{a, kFolderIntoItself},
                                         {inner, kFolderIntoItself},
                                         {gone, kFolderGone},
                                         {std::string("nowhere"), kFolderGone}}) {
    try {
      rig.mover().move(request, c.target);
      ADD_FAILURE() << "moved into " << *c.target;
    } catch (const FilesMoveRefused& refused) {
      EXPECT_EQ(refused.message(), c.message);
    }
  }
  EXPECT_EQ(rig.outboxSize(), before);
}

TEST(FilesMover, WhatIsAlreadyThereOrHasMovedSinceIsLeftAlone) {
  FilesRig rig;
  const auto root = rig.root();
  const auto a = rig.folder("A");
  const auto inner = rig.folder("Inner", a);
  const auto b = rig.folder("B");
  rig.addFile("inB", "b.pdf", b);
  rig.addFile("left", "l.pdf", b);  // listed under A on screen, but it is in B now
  rig.addFile("top", "t.pdf", root);
  rig.addTo("top", b);
  const size_t before = rig.outboxSize();

  // A folder with its own subfolder moves once; a file already in B is skipped silently.
  FilesMoveRequest request = filesFrom(b, {"inB"});
  // Inner lies inside A and travels with it, so the two ids give a single collectionMoved and
  // Inner keeps its parent.
  request.folderIds = {a, inner};
  request.files.push_back({a, "left"});
  // "top" is in the root and in B already. It needs no add, which is why the single file op below
  // is a remove.
  request.files.push_back({std::nullopt, "top"});
  request.queueIds = {987654};
  auto result = rig.mover().move(request, b);
  EXPECT_EQ(result.skipped, 2);  // "left" and the missing queue row
  EXPECT_EQ(kindsAfter(rig, before), (Ids{"collectionMoved", "fileRemovedFromCollection"}));
  EXPECT_EQ(rig.memberships("top"), (Set{b}));  // only its root membership went
  EXPECT_EQ(rig.memberships("left"), (Set{b}));

  // Moving again changes nothing.
  auto again = rig.mover().move(filesFrom(b, {"inB"}), b);
  EXPECT_EQ(again.moved(), 0);
  EXPECT_EQ(again.skipped, 0);
}

TEST(FilesMover, TheTopLevelIsTheRootMadeOnlyWhenFilesOrQueuedRowsGoThere) {
  FilesRig rig;
  const auto a = rig.folder("A");
  const auto sub = rig.folder("Sub", a);
  FilesMoveRequest folders;
  folders.folderIds = {sub};
  rig.mover().move(folders, std::nullopt);
  // A folder at the top level has no parent id, so moving one there needs no root collection.
  EXPECT_EQ(rig.rootsMade, 0);
  EXPECT_EQ(rig.load()->folders().at(sub).parentId, std::nullopt);

  rig.addFile("f", "f.pdf", a);
  const int64_t q = rig.queue("w", a);
  FilesMoveRequest request = filesFrom(a, {"f"});
  request.queueIds = {q};
  auto result = rig.mover().move(request, std::nullopt);
  EXPECT_EQ(result.moved(), 2);
  // The file and the queued row both need a collection to sit in, and they share the one root made
  // for this move.
  EXPECT_EQ(rig.rootsMade, 1);
  auto index = rig.load();
  ASSERT_EQ(index->roots().size(), 1u);
  const std::string root = *index->roots().begin();
  EXPECT_EQ(rig.memberships("f"), (Set{root}));
  EXPECT_EQ(rig.queueCollection(q), root);
  EXPECT_EQ(index->filesIn(std::nullopt).size(), 1u);
}

TEST(FilesMover, AFailingWriterLeavesNothing) {
  FilesRig rig;
  const auto a = rig.folder("A");
  const auto b = rig.folder("B");
  rig.addFile("f", "f.pdf", a);
  const int64_t q = rig.queue("w", a);
  const size_t before = rig.outboxSize();
  // Removes are written after adds, so the add to B has already gone out when this one throws. The
  // checks below show that it was taken back too.
  rig.replicator.failOn = "fileRemovedFromCollection";
  FilesMoveRequest request = filesFrom(a, {"f"});
  request.queueIds = {q};
  EXPECT_THROW(rig.mover().move(request, b), std::runtime_error);
  EXPECT_EQ(rig.outboxSize(), before);
  EXPECT_EQ(rig.memberships("f"), (Set{a}));
  EXPECT_EQ(rig.queueCollection(q), a);
}

TEST(FilesMover, ARowThatFinishesUploadingBeforeTheWriteMovesItsFile) {
  FilesRig rig;
  const auto a = rig.folder("A");
  const auto b = rig.folder("B");
  rig.addFile("up", "up.pdf", a);
  const int64_t q = rig.queue("up.pdf", a);
  const int64_t cancelled = rig.queue("c.pdf", a, "pending", rig.operation(true));
  auto mover = rig.mover();
  // The hook finishes the upload after move was called but ahead of its writes. The row can no
  // longer be re-filed, so the file it became has to be moved instead.
  mover.beforeApply = [&] {
    rig.index.exec("UPDATE upload_queue SET status = 'done', file_id = 'up' WHERE id = ?",
                   {sync::db::DbValue(q)});
  };
  FilesMoveRequest request;
  request.queueIds = {q, cancelled};
  request.sources = {a};
  auto result = mover.move(request, b);
  EXPECT_EQ(rig.memberships("up"), (Set{b}));
  EXPECT_EQ(rig.queueCollection(cancelled), a);  // a cancelled upload is not re-filed
  // The request named no file, yet the applied plan does, so its inverse would deal with the file
  // and not with the queue row.
  EXPECT_EQ(result.plan.files.size(), 1u);
  EXPECT_EQ(result.plan.files[0].adds, (Set{b}));
}

TEST(FilesMover, UndoAndRedoReplayTheAppliedPlanAndRefuseWhenTheLibraryMoved) {
  FilesRig rig;
  const auto a = rig.folder("A");
  const auto b = rig.folder("B");
  const auto c = rig.folder("C");
  const auto d = rig.folder("D");
  rig.addFile("f", "f.pdf", a);
  FilesMoveRequest request = filesFrom(a, {"f"});
  request.folderIds = {d};
  auto mover = rig.mover();
  auto done = mover.move(request, b).plan;
  ASSERT_EQ(done.count(), 2);

  // Undo: the inverse is checked, then applied.
  auto undo = done.inverse();
  // check gives nullopt when nothing stands in the way, else the message that explains the
  // refusal.
  EXPECT_EQ(mover.check(undo), std::nullopt);
  auto undone = mover.apply(undo).first;
  EXPECT_EQ(rig.memberships("f"), (Set{a}));
  EXPECT_EQ(rig.load()->folders().at(d).parentId, std::nullopt);
  // Redo replays what was really applied.
  auto redo = undone.inverse();
  EXPECT_EQ(mover.check(redo), std::nullopt);
  mover.apply(redo);
  EXPECT_EQ(rig.memberships("f"), (Set{b}));
  EXPECT_EQ(rig.load()->folders().at(d).parentId, b);

  // The file moved on since: undo is refused.
  FilesMoveRequest onward = filesFrom(b, {"f"});
  mover.move(onward, c);
  // A file step holds the id, the folders to add and the folders to remove. f is in C by now, so a
  // plan that takes it out of B no longer fits.
  FilesMovePlan fileOnly{{{"f", {a}, {b}}}, {}, {}};
  EXPECT_EQ(mover.check(fileOnly), kCheckFileMoved);
  // A folder moved on since, and a target that no longer exists.
  FilesMovePlan folderOnly{{}, {{d, b, std::nullopt}}, {}};
  // D still sits in B, where this step expects it, so the plan passes. The next plan expects it in
  // C and is refused.
  EXPECT_EQ(mover.check(folderOnly), std::nullopt);
  FilesMovePlan wrongFrom{{}, {{d, c, std::nullopt}}, {}};
  EXPECT_EQ(mover.check(wrongFrom), kCheckFolderMoved);
  // D is inside B, so this step would put B into its own subfolder.
  FilesMovePlan intoOwn{{}, {{b, std::nullopt, d}}, {}};
  EXPECT_EQ(mover.check(intoOwn), kCheckFolderInside);
  rig.deleteFolder(a);
  // f really is in C, so the deleted target A is what stops this plan.
  FilesMovePlan back{{{"f", {a}, {c}}}, {}, {}};
  EXPECT_EQ(mover.check(back), kCheckFolderGone);
  const size_t before = rig.outboxSize();
  FilesMovePlan intoGone{{}, {{d, b, a}}, {}};
  EXPECT_EQ(mover.check(intoGone), kCheckFolderGone);
  EXPECT_EQ(rig.outboxSize(), before);
}

TEST(FilesMover, FilesDeletedForGoodRefuseTheUndoWithTheirNote) {
  FilesRig rig;
  const auto a = rig.folder("A");
  std::vector<std::string> asked;
  // Built by hand to plug in the last callback, which gets the ids of the plan's files and may
  // answer with a note. check returns that note as its own message.
  FilesMover mover({*rig.index, rig.writer, rig.moveKeys, [&] { return rig.root(); }, rig.deviceClock,
                    [&](const std::vector<std::string>& ids) -> std::optional<std::string> {
                      asked = ids;
                      return "it was deleted for good.";
                    }});
  EXPECT_EQ(mover.check({{{"f", {a}, {}}}, {}, {}}), "it was deleted for good.");
  EXPECT_EQ(asked, (Ids{"f"}));
  EXPECT_EQ(mover.check({{}, {}, {}}), std::nullopt);  // no files: not asked
}

TEST(FilesMover, MovingQueuedRowsLeavesFinishedAndCancelledOnes) {
  FilesRig rig;
  const auto a = rig.folder("A");
  const auto b = rig.folder("B");
  std::vector<int64_t> ids;
  for (const char* status : {"pending", "failed", "done", "duplicate"})
    ids.push_back(rig.queue(status, a, status));
  ids.push_back(rig.queue("cancelled", a, "pending", rig.operation(true)));
  for (int i = 0; i < 600; ++i)
    ids.push_back(rig.queue("n", a));  // more than one slice
  // 602 is the 600 rows of the loop plus the pending and the failed one. The done, duplicate and
  // cancelled rows stay where they are.
  EXPECT_EQ(moveQueuedToFolder(*rig.index, ids, b, 5), 602);
  EXPECT_EQ(rig.queueCollection(ids[2]), a);
  EXPECT_EQ(rig.queueCollection(ids[4]), a);
  EXPECT_EQ(rig.queueCollection(ids.back()), b);
}

TEST(FilesMoveRequest, LabelTextNamesTheOneItemOrCountsThem) {
  EXPECT_EQ(movedItemsText(1), "1 item");
  EXPECT_EQ(movedItemsText(0), "0 items");
  EXPECT_EQ(movedItemsText(1200), "1,200 items");
  FilesMoveRequest request;
  request.files = {{std::nullopt, "a"}, {std::nullopt, "b"}};
  EXPECT_EQ(request.labelText(), "2 items");
  // A label takes the place of the count, even with two files in the request.
  request.label = "a.pdf";
  EXPECT_EQ(request.labelText(), "a.pdf");
}

}  // namespace
}  // namespace ombrel::files
