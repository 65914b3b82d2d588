/*
 * Checks which ids get through the wrapper to a recording fake, and what the caller gets when none
 * do. The index, the files row lookup and the toast sink are all in memory, so each test compares
 * the recorded calls and toasts with exact text. Ids missing from the index, such as "a" and "b",
 * count as library files even though the lookup does not report them.
 */
#include "features/library/pending/pending_file_actions.h"

#include <gtest/gtest.h>

#include "features/timeline/contracts/tests/fake_contracts.h"
#include "features/upload/pending/pending_store.h"

namespace ombrel {
namespace {

PendingItem waitingItem(int64_t rowId, const std::string& fileId) {
  TimelineEntry entry;
  entry.id = fileId;
  entry.pending = true;
  return PendingItem{rowId, entry, "c", PendingPhase::waiting};
}

// The callbacks capture this, so a Wrapped must stay where it was built. The members they use are
// declared before actions and so outlive it.
struct Wrapped {
  // "w" waits to upload; "landed" waits too but has its files row already.
  PendingIndexPtr index = std::make_shared<const PendingIndex>(
      std::vector<PendingItem>{waitingItem(1, "w"), waitingItem(2, "landed")});
  std::shared_ptr<testing_timeline::FakeFileActions> inner =
      std::make_shared<testing_timeline::FakeFileActions>();
  std::vector<std::string> toasts;
  PendingFileActions actions{inner, [this] { return index; },
                             [](const std::vector<std::string>& ids) {
                               std::vector<std::string> found;
                               for (const auto& id : ids)
                                 if (id == "landed") found.push_back(id);
                               return found;
                             },
                             [this](const std::string& text) { toasts.push_back(text); }};
};

TEST(PendingFileActions, ActsOnlyOnFilesInTheLibrary) {
  Wrapped w;
  QCoro::waitFor(w.actions.setFavorite({"a", "w", "landed"}, true));
  // Nothing is left once "w" is taken out, so the inner trash is not called at all and leaves no
  // entry in the expected list.
  QCoro::waitFor(w.actions.trash({"w"}));
  QCoro::waitFor(w.actions.rotate({"w", "b"}, 3));
  QCoro::waitFor(w.actions.restore({"w", "a"}));
  QCoro::waitFor(w.actions.deletePermanently({"w"}));
  QCoro::waitFor(w.actions.removeFromAlbum({"w", "a"}, "al"));
  // The trailing 1 is the favorite flag. "w" shows up only under restore and deletePermanently,
  // which do not filter.
  EXPECT_EQ(w.inner->calls, (std::vector<std::string>{"setFavorite a,landed 1", "rotate b 3", "restore w,a",
                                                      "deletePermanently w", "removeFromAlbum a al"}));
  EXPECT_TRUE(w.toasts.empty());
}

TEST(PendingFileActions, AlbumAddsSaySkippedFilesAndSingleFileCallsAnswerForWaitingOnes) {
  Wrapped w;
  QCoro::waitFor(w.actions.addToCollection({"a", "w"}, "al"));
  QCoro::waitFor(w.actions.addToCollection({"w"}, "al"));
  // Both adds skip one file and say so, but the second has no file left to add and never reaches
  // the inner actions.
  EXPECT_EQ(w.toasts, (std::vector<std::string>{toastSkippedWaiting(1), toastSkippedWaiting(1)}));
  EXPECT_EQ(w.inner->calls, std::vector<std::string>{"addToCollection a al"});
  EXPECT_EQ(QCoro::waitFor(w.actions.writeMetadata("w", {})), MetadataWriteResult::unavailable);
  EXPECT_FALSE(QCoro::waitFor(w.actions.saveEdit("w", std::nullopt, "Edit", 0)));
  EXPECT_FALSE(QCoro::waitFor(w.actions.editDetails(nullptr, {"w"})));
  // "landed" is still in the pending index, yet its files row is enough to let the write through.
  EXPECT_EQ(QCoro::waitFor(w.actions.writeMetadata("landed", {})), MetadataWriteResult::written);
}

}  // namespace
}  // namespace ombrel
