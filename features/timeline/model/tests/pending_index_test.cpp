/*
 * Checks the pending index on small hand-made queues: lookup by file id, grouping by album, the
 * reading of status texts and the phase shown on a badge. Each index is built in one step from its
 * items and the set of landed ids, then only queried.
 */
#include "features/timeline/model/pending_index.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Items are waiting unless a phase is given, so the tests name a phase only where it matters.
PendingItem item(int64_t row, std::string id, std::string collection,
                 PendingPhase phase = PendingPhase::waiting) {
  PendingItem item;
  item.rowId = row;
  item.entry.id = std::move(id);
  item.entry.pending = true;
  item.collectionId = std::move(collection);
  item.phase = phase;
  return item;
}

TEST(PendingIndex, LooksUpAndGroupsByAlbum) {
  // File "a" is queued twice, as rows 1 and 3, to show that lookup merges duplicates while the
  // lists do not.
  PendingIndex index({item(1, "a", "al"), item(2, "b", "other"), item(3, "a", "al", PendingPhase::failed),
                      item(4, "c", "al")},
                     {"b"});
  EXPECT_EQ(index.lookup("a")->rowId, 3) << "the later item of a file wins";
  EXPECT_EQ(index.entries().size(), 4u);
  EXPECT_TRUE(index.landed().count("b"));
  auto album = index.entriesFor("al");
  // Rows 1, 3 and 4 are headed into "al"; the duplicate of "a" counts, and "c" comes last as in
  // the queue.
  ASSERT_EQ(album->size(), 3u);
  EXPECT_EQ((*album)[2].id, "c");
  // Compares the pointers, so an equal list built anew would fail here.
  EXPECT_EQ(index.entriesFor("al"), album) << "made once";
  EXPECT_TRUE(index.entriesFor("none")->empty());
  EXPECT_TRUE(PendingIndex::empty()->isEmpty());
  EXPECT_EQ(pendingPhaseOf("pending"), PendingPhase::waiting);
  EXPECT_EQ(pendingPhaseOf("failed"), PendingPhase::failed);
  EXPECT_EQ(pendingPhaseOf("uploading"), PendingPhase::uploading);
}

// The grid's upload badge: a file's phase while the index holds it, nothing once it left the queue or
// landed (it is in the library, though it was last read as waiting).
TEST(PendingIndex, ABadgeShowsOnlyForFilesStillOnTheirWay) {
  PendingIndex index({item(1, "waiting", "al"), item(2, "sending", "al", PendingPhase::uploading),
                      item(3, "broken", "al", PendingPhase::failed), item(4, "landed", "al")},
                     {"landed"});
  struct Case {
    const char* id;
    std::optional<PendingPhase> badge;
  };
  // "landed" is still among the items as waiting, so its missing badge comes from the landed set;
  // "gone" has no item at all.
  for (const Case c :
       {Case{"waiting", PendingPhase::waiting}, Case{"sending", PendingPhase::uploading},
        Case{"broken", PendingPhase::failed}, Case{"landed", std::nullopt}, Case{"gone", std::nullopt}}) {
    EXPECT_EQ(index.badgePhaseOf(c.id), c.badge) << c.id;
  }
}

}  // namespace
}  // namespace ombrel
