#include <gtest/gtest.h>

#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/queries.h"
#include "features/library/actions/tests/actions_rig.h"
#include "features/sync/rules/trash_purge_guard.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::testing {
namespace {

using sync::db::DbValue;

// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr int64_t kDay = 86'400'000;

// The library's store on the strict S3 stand-in.
struct S3Library {
  // The server has to come first: s3 is built from its endpoint and options, and the rig in turn
  // takes the address of s3.
  S3StandIn server;
  storage::S3ObjectStore s3{storage::S3Config(*storage::parseUrl(server.endpoint()), server.options().region,
                                              server.options().bucket, server.options().accessKey,
                                              server.options().secretKey, std::nullopt, true, true)};
  ActionsRig rig{&s3};
  S3Library() { rig.addAlbum("al"); }
  // True as soon as one of the four objects is left. A false result therefore proves that all of
  // them are gone, while a true one does not prove that all are there.
  bool stored(const std::string& id) {
    for (const char* part : {"original", "thumb_s", "thumb_l", "meta"})
      if (server.store().head(fileObjectKey(id, part))) return true;
    return false;
  }
  // No value means nothing is waiting; an emptied list must be removed, not stored as "[]".
  std::optional<std::string> pending() { return sync::db::getKv(*rig.index, kPendingPurgesKey); }
};

TEST(LibraryPurge, DeletingForGoodWritesMarksDropsCopiesAndRemovesTheObjects) {
  S3Library lib;
  auto& rig = lib.rig;
  rig.addFile("a", "al", R"({"kind":"image","contentHash":"hash-a"})");
  rig.addFile("v", "al", R"({"kind":"video"})");
  rig.addFile("k", "al", R"({"kind":"image"})");
  rig.index.exec("UPDATE files SET pair_id = 'p' WHERE id = 'a'");
  // "a" and "v" are now two halves of one pair, so deleting "a" alone must take "v" with it.
  rig.index.exec("UPDATE files SET pair_id = 'p', pair_role = 'video' WHERE id = 'v'");
  rig.index.exec("UPDATE files SET content_hash = 'hash-a' WHERE id = 'a'");
  // Setting up the library may already have filled the outbox, so only the entries after this
  // point are compared.
  auto before = rig.outboxSize();

  rig.run(rig.actions->deletePermanently({"a"}));

  auto kinds = rig.outboxKinds();
  EXPECT_EQ(std::vector<std::string>(kinds.begin() + static_cast<long>(before), kinds.end()),
            (std::vector<std::string>{"deletedContentSet", "fileDeleted", "fileDeleted"}));
  EXPECT_TRUE(rig.row("a")->deletedHlc());
  EXPECT_TRUE(rig.row("v")->deletedHlc());
  EXPECT_EQ(rig.droppedLocal, (std::vector<std::string>{"a", "v"}));
  EXPECT_FALSE(lib.stored("a"));
  EXPECT_FALSE(lib.stored("v"));
  EXPECT_TRUE(lib.stored("k"));
  EXPECT_EQ(lib.pending(), std::nullopt);
}

TEST(LibraryPurge, AFilesLinkCopiesGoAtOnceFromTheBucketThatHoldsThem) {
  for (bool ownBucket : {false, true}) {
    SCOPED_TRACE(ownBucket ? "links in their own bucket" : "links in the library's bucket");
    S3Library lib;
    auto& rig = lib.rig;
    auto bucket = std::make_shared<storage::MemoryObjectStore>();
    // The same checks run against either bucket. linkStore is set only when the links have their
    // own; without it the copies are expected in the library's store.
    storage::ObjectStore& holder = ownBucket ? static_cast<storage::ObjectStore&>(*bucket) : lib.s3;
    if (ownBucket) rig.linkStore = bucket;
    rig.addFile("a", "al", R"({"kind":"image"})");
    rig.addFile("b", "al", R"({"kind":"image"})");
    auto copiesOf = [](const std::string& id) {
      return std::vector<std::string>{"links/L1/" + id + "-s", "links/L1/" + id + "-l",
                                      "links/L1/" + id + "-o"};
    };
    // The link copies lie outside the files' own four objects, so the purge learns their keys
    // through this function.
    rig.linkCopies = copiesOf;
    for (const auto& id : {"a", "b"})
      for (const auto& key : copiesOf(id))
        holder.put(key, Bytes{1, 2, 3});

    rig.run(rig.actions->deletePermanently({"a"}));

    for (const auto& key : copiesOf("a"))
      EXPECT_FALSE(holder.head(key)) << key;
    for (const auto& key : copiesOf("b"))
      EXPECT_TRUE(holder.head(key)) << key;
    EXPECT_FALSE(lib.stored("a"));
    EXPECT_EQ(lib.pending(), std::nullopt);
  }
}

TEST(LibraryPurge, AFailedRemovalStaysPendingUntilTheNextPurge) {
  S3Library lib;
  auto& rig = lib.rig;
  rig.addFile("a", "al", R"({"kind":"image"})");
  rig.addFile("b", "al", R"({"kind":"image"})");
  // Armed only after the files are added, because their objects are put through the same server
  // and would otherwise use up the one failure.
  lib.server.failNext(1, 403, "AccessDenied");
  rig.run(rig.actions->deletePermanently({"a", "b"}));
  EXPECT_TRUE(rig.row("a")->deletedHlc());
  // Both files share one request, so both stay pending. The deletion marks are set all the same:
  // the delete holds even though the objects are still there.
  EXPECT_EQ(lib.pending(), R"(["a","b"])");
  EXPECT_TRUE(lib.stored("a"));

  // Returns 0 because no trash has expired. The pending removals are carried out in the same call
  // but are not part of that count.
  EXPECT_EQ(rig.purge->purgeExpiredTrash(), 0);
  EXPECT_FALSE(lib.stored("a"));
  EXPECT_FALSE(lib.stored("b"));
  EXPECT_EQ(lib.pending(), std::nullopt);
}

TEST(LibraryPurge, AnUnreadablePendingListIsKeptAsideAndRebuiltFromTheDeletedFiles) {
  // Text that is no JSON at all, and JSON of the wrong shape: both must count as unreadable.
  for (const char* broken : {"not json", R"({"a":1})"}) {
    SCOPED_TRACE(broken);
    S3Library lib;
    auto& rig = lib.rig;
    rig.addFile("a", "al", R"({"kind":"image"})");
    rig.addFile("b", "al", R"({"kind":"image"})");
    rig.addFile("live", "al", R"({"kind":"image"})");
    lib.server.failNext(1, 403, "AccessDenied");
    rig.run(rig.actions->deletePermanently({"a"}));
    EXPECT_TRUE(lib.stored("a"));
    // This overwrites the only entry for "a". From here on just its deletion mark tells that its
    // objects still have to go, and "live", which has no such mark, must not be swept up in the
    // rebuild.
    rig.index->putKv(kPendingPurgesKey, broken);
    // A later delete for good meets the broken list first.
    rig.run(rig.actions->deletePermanently({"b"}));
    EXPECT_EQ(sync::db::getKv(*rig.index, kUnreadablePurgesKey), broken);
    EXPECT_EQ(rig.purge->retryPendingPurges(), 1);
    EXPECT_FALSE(lib.stored("a"));
    EXPECT_FALSE(lib.stored("b"));
    EXPECT_TRUE(lib.stored("live"));
    EXPECT_EQ(lib.pending(), std::nullopt);
  }
}

TEST(LibraryPurge, DeletingTheLastFileOfAFileFolderDeletesTheFolder) {
  ActionsRig rig;
  rig.addAlbum("files-root", "file_folder");
  rig.addAlbum("al");
  rig.addFile("doc", "files-root", R"({"kind":"file"})");
  rig.addFile("other", "al", R"({"kind":"image"})");
  rig.purge->deleteForGood({"doc"});
  // "doc" was the only file in its folder, so the folder goes too, and its deletion is the last
  // entry in the outbox. "al" still holds its own file and stays.
  EXPECT_TRUE(sync::db::collectionById(*rig.index, "files-root")->deletedHlc());
  EXPECT_FALSE(sync::db::collectionById(*rig.index, "al")->deletedHlc());
  EXPECT_EQ(rig.outboxKinds().back(), "collectionDeleted");
}

TEST(LibraryPurge, AFolderDeletedWithItsFilesStaysGoneOnceTheTrashIsEmptied) {
  ActionsRig rig;
  rig.addAlbum("docs", "file_folder");
  rig.addAlbum("made", "file_folder");  // empty, as the person made it
  rig.addFile("a", "docs", R"({"kind":"file"})");
  rig.addFile("b", "docs", R"({"kind":"file"})");
  // Deleting the folder trashes its files and leaves the folder hidden behind them.
  rig.index.exec("UPDATE files SET trashed_ms = 1 WHERE id IN ('a', 'b')");
  auto folderGone = [&](const char* id) {
    return sync::db::collectionById(*rig.index, id)->deletedHlc().has_value();
  };

  // While one of its files is still in the trash the folder stays, so that file can come back into it.
  rig.purge->deleteForGood({"a"});
  EXPECT_FALSE(folderGone("docs"));
  rig.purge->deleteForGood({"b"});
  EXPECT_TRUE(folderGone("docs"));
  // "made" is just as empty, but no file was deleted out of it, so being empty is not enough for a
  // folder to be removed.
  EXPECT_FALSE(folderGone("made"));
}

// Counts the keys of each deleteMany call.
struct CountingStore final : ForwardingStore {
  using ForwardingStore::ForwardingStore;
  std::vector<size_t> batches;
  void deleteMany(const std::vector<std::string>& keys) override {
    // Counted before the call is passed on, so a call that throws is in the list as well.
    batches.push_back(keys.size());
    ForwardingStore::deleteMany(keys);
  }
};

TEST(LibraryPurge, LargeDeletionsGoInSlicesOf250Files) {
  storage::MemoryObjectStore memory;
  CountingStore counting(memory);
  ActionsRig rig(&counting);
  rig.addAlbum("al");
  std::vector<std::string> ids;
  for (int i = 0; i < 600; ++i) {
    ids.push_back("f" + std::to_string(i));
    rig.addFile(ids.back(), "al", R"({"kind":"image"})");
  }
  rig.purge->deleteForGood(ids);
  // Each file has four objects: 250 files make 1000 keys, the most S3 takes in one delete request.
  // 600 files give 1000, 1000 and, for the last 100 files, 400.
  EXPECT_EQ(counting.batches, (std::vector<size_t>{1000, 1000, 400}));
  EXPECT_TRUE(memory.list("files/").objects.empty());
}

struct TrashPurgeTest : ::testing::Test {
  ActionsRig rig;
  void SetUp() override {
    rig.addAlbum("al");
    for (const char* id : {"old", "new", "pairpart"})
      rig.addFile(id, "al", R"({"kind":"image"})");
    const int64_t now = rig.clock.nowMs();
    // 31 and 29 days lie on either side of the default retention, so exactly one side is expired.
    rig.index.exec("UPDATE files SET trashed_ms = ? WHERE id IN ('old', 'pairpart')",
                   {DbValue(now - 31 * kDay)});
    // As the video half of a pair, this file must not be purged by itself, however old it is.
    rig.index.exec("UPDATE files SET pair_id = 'q', pair_role = 'video' WHERE id = 'pairpart'");
    rig.index.exec("UPDATE files SET trashed_ms = ? WHERE id = 'new'", {DbValue(now - 29 * kDay)});
  }
  bool deleted(const std::string& id) { return rig.row(id)->deletedHlc().has_value(); }
};

TEST_F(TrashPurgeTest, ExpiredTrashGoesWhenTheClocksAgree) {
  rig.serverOffset = 1000;
  EXPECT_EQ(rig.purge->purgeExpiredTrash(), 1);
  EXPECT_TRUE(deleted("old"));
  EXPECT_FALSE(deleted("new"));
  EXPECT_FALSE(deleted("pairpart"));
  EXPECT_EQ(rig.purge->lastPurgeSkip(), std::nullopt);

  // With 7 days kept, the 29-day-old "new" has expired as well. The count is 1 again, so
  // "pairpart" is still left alone.
  rig.writer->setLibrarySetting("trash.retentionDays", "7");
  EXPECT_EQ(rig.purge->purgeExpiredTrash(), 1);
  EXPECT_TRUE(deleted("new"));
}

TEST_F(TrashPurgeTest, ADoubtfulClockDeletesNothing) {
  // "old" is past its time in every case, so only the clock check can keep it. Offsets are two
  // days: a newest remote time two days back means this device runs ahead, two days forward that
  // it runs behind.
  struct Case {
    const char* name;
    std::optional<int64_t> serverOffset;
    bool otherDevice;
    std::optional<int64_t> remoteWallOffset;  // from now
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"server far off", 2 * kDay, false, std::nullopt, kSkipFarOffServer},
      {"ahead of all", std::nullopt, true, -2 * kDay, kSkipAheadOfAll},
      {"behind another", std::nullopt, true, 2 * kDay, kSkipBehindOther},
      {"no remote time", std::nullopt, true, std::nullopt, kSkipNoRemoteTime},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    rig.serverOffset = one.serverOffset;
    if (one.otherDevice)
      rig.index.exec(
          "INSERT OR IGNORE INTO devices (id, name, platform, created_ms, last_seen_ms, is_self) VALUES "
          "('other', 'Other', 'linux', 0, 0, 0)");
    // Clears the time left by the case before, which would otherwise hide the last case, where
    // another device exists but has no known time.
    rig.index.exec("DELETE FROM kv WHERE key = 'newestRemoteHlc'");
    if (one.remoteWallOffset)
      rig.index->putKv("newestRemoteHlc",
                       sync::Hlc(rig.clock.nowMs() + *one.remoteWallOffset, 0, "other").toString());
    EXPECT_EQ(rig.purge->purgeExpiredTrash(), 0);
    EXPECT_EQ(rig.purge->lastPurgeSkip(), one.reason);
    EXPECT_FALSE(deleted("old"));
  }
}

}  // namespace
}  // namespace ombrel::testing
