// The sidebar's albums on a real index with the real album writer: the tree it hands the sidebar, which
// album drops it accepts and what a drop writes, and the stored expanded set.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/undo/undo_stack.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/sidebar/albums_sidebar_source.h"
#include "features/albums/writer/album_writer.h"
#include "features/upload/providers/upload_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace albums_sidebar_test {

// A library on a real index whose op writer is shared by `albums` and the container, so what a
// test creates directly is seen by the source under test. The member order matters: later members
// refer to earlier ones, and the container, declared last, is destroyed first.
struct SidebarRig {
  std::shared_ptr<crypto::LibraryKeys> keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  sync::SodiumSyncCrypto crypto{*keys};
  sync::db::fixtures::TestIndex index;
  // The index owns the database, so this pointer's deleter does nothing.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  sync::IndexReplicator replicator{*index, crypto};
  int64_t nowMs = 1'700'000'000'000;
  // The clock reads nowMs through `this`, which ties it to this rig's address.
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, clock, "dev");
  AlbumWriter albums{*index, *keys, *writer};
  ProviderContainer container{{libraryKeysProvider.overrideWithValue(keys),
                               databaseProvider.overrideWithValue(db),
                               opWriterProvider.overrideWithValue(writer),
                               drainPaceProvider.overrideWithValue(std::shared_ptr<QueryPace>())}};

  // The undo stack is shared by the whole process; clearing it on both ends keeps one test's moves
  // out of the next.
  SidebarRig() {
    Log::setConsole(false);
    UndoStack::instance().clear();
  }
  ~SidebarRig() {
    UndoStack::instance().clear();
    Log::setConsole(true);
  }
  // Reads the stored row, not the source's tree, so it shows what was really written. The album
  // must exist, as the result is dereferenced unchecked.
  std::optional<std::string> parentOf(const std::string& id) {
    return sync::db::collectionById(*index, id)->parentId();
  }
};

TEST(AlbumsSidebarSource, DropsFollowTheTreeAndWriteThroughTheAlbumWriter) {
  SidebarRig rig;
  const std::string a = rig.albums.create("A");
  const std::string b = rig.albums.create("B", "album", a);
  const std::string c = rig.albums.create("C");
  AlbumsSidebarSource source(rig.container, {});
  // The rows and the tree load asynchronously, so albums() gives nothing at first.
  ASSERT_TRUE(testing::spinUntil([&] { return source.albums() && source.albums()->size() == 3; }));
  const auto albums = *source.albums();
  for (const auto& album : albums)
    if (album.id == b)
      EXPECT_EQ(album.parentId, a);
    else
      EXPECT_EQ(album.parentId, std::nullopt);
  EXPECT_EQ(source.pathTo(b), std::vector<std::string>{a});

  // A case without a target is a drop on the header, which means the top level. The tree is A with
  // B inside it, and C beside A.
  const struct {
    const char* name;
    std::optional<std::string> target;
    std::vector<std::string> dragged;
    bool accepted;
  } cases[] = {
      {"onto its own child", b, {a}, false},
      {"onto itself", a, {a}, false},
      {"nested onto a sibling of its parent", c, {b}, true},
      {"top level onto the header", std::nullopt, {c}, false},
      {"nested onto the header", std::nullopt, {b}, true},
      {"nothing dragged", c, {}, false},
      {"an unknown album", c, {"nope"}, false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(source.acceptsAlbumDrop(k.target, k.dragged), k.accepted) << k.name;

  // A refused drop writes nothing; an accepted one moves the album.
  source.moveAlbums({a}, b);
  source.moveAlbums({b}, std::nullopt);
  // Waits on the index first, since the write is done before the source's tree has to know of it.
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.parentOf(b).has_value(); }));
  // A is still at the top level, so the refused drop onto B left no trace.
  EXPECT_EQ(rig.parentOf(a), std::nullopt);
  // The tree reaches the source through its own subscription and may lag behind the index, hence a
  // second wait.
  ASSERT_TRUE(testing::spinUntil([&] { return source.pathTo(b).empty(); }));
  // The same drop was accepted above; B is now at the top level, so the header has nothing to do
  // for it.
  EXPECT_FALSE(source.acceptsAlbumDrop(std::nullopt, {b}));
}

// A row's number is watched: adding a photo to an album tells the sidebar, which shows the new number.
TEST(AlbumsSidebarSource, AnAlbumsNumberFollowsItsPhotos) {
  SidebarRig rig;
  const std::string a = rig.albums.create("A");
  const std::string b = rig.albums.create("B", "album", a);
  AlbumsSidebarSource source(rig.container, {});
  ASSERT_TRUE(testing::spinUntil([&] { return source.albums() && source.albums()->size() == 2; }));
  sync::db::fixtures::addFile(rig.index, "p");
  sync::db::fixtures::addFile(rig.index, "q");
  // What the sidebar reads each time it is told of a change.
  std::pair<int64_t, int64_t> told{-1, -1};
  // The counts are read inside the handler, so the test passes only if they are already fresh when
  // changed() is emitted.
  QObject::connect(&source, &SidebarAlbumSource::changed, [&] {
    told = {source.totalCount(a), source.totalCount(b)};
  });
  // Puts p in A and q in B by plain SQL, touching no album row. A then counts 1 of its own plus 1
  // from B, which makes 2, and B counts 1.
  rig.index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES ('p', ?), ('q', ?)",
                 {sync::db::DbValue(a), sync::db::DbValue(b)});
  EXPECT_TRUE(testing::spinUntil([&] {
    return told == std::pair<int64_t, int64_t>{2, 1};
  })) << "told with "
      << told.first << " and " << told.second << " (A counts its sub-album's photo)";
}

TEST(AlbumsSidebarSource, TheExpandedSetIsKeptInTheIndexAndAClosedIndexReadsAsNothing) {
  SidebarRig rig;
  AlbumsSidebarSource source(rig.container, {});
  source.writeExpanded(R"(["x","y"])");
  // writeExpanded() returns before the text is stored, so reading straight away could come too
  // early.
  ASSERT_TRUE(
      testing::spinUntil([&] { return sync::db::getKv(*rig.index, kSidebarExpandedKey).has_value(); }));
  std::optional<std::string> read;
  bool answered = false;
  source.readExpanded([&](std::optional<std::string> value) {
    read = std::move(value);
    answered = true;
  });
  ASSERT_TRUE(testing::spinUntil([&] { return answered; }));
  EXPECT_EQ(read, R"(["x","y"])");

  // From here both calls fail on the closed index, and the read must leave its callback uncalled.
  rig.index->close();
  bool closedAnswered = false;
  source.readExpanded([&](std::optional<std::string>) { closedAnswered = true; });
  source.writeExpanded("[]");
  // Lets the calls get going, then waits up to ten seconds for the pool, then runs the event loop
  // once more for results that come back through it. Without the waiting, the check below could
  // pass merely because nothing had finished.
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  blockingPool().waitForDone(10'000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(closedAnswered);
}

}  // namespace albums_sidebar_test
}  // namespace ombrel
