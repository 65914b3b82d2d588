/*
 * Drives AlbumWriter against a real index, key set, crypto and op writer, then reads back both the
 * outbox ops and the collections rows. Each test builds its own Rig, acts through albums or the
 * free writeCollection functions, and compares what was queued with what the index now holds. A
 * wrapper around the replicator can refuse one kind of op, which shows that an op and its row are
 * stored together or not at all.
 */
#include "features/albums/writer/album_writer.h"

#include <gtest/gtest.h>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel {
namespace {

using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

// The real replicator, failing on one kind of op when asked.
class FailingReplicator : public sync::Replicator {
 public:
  explicit FailingReplicator(sync::Replicator& real) : real_(real) {}
  void applyOne(sync::db::DbContext& context, const sync::OpPtr& op) override { applyAll(context, {op}); }
  // The whole batch is checked before any of it is passed on, so one refused op keeps its
  // neighbours out of the real replicator too.
  void applyAll(sync::db::DbContext& context, const std::vector<sync::OpPtr>& ops) override {
    for (const auto& op : ops)
      if (op->kind() == failOn) throw std::runtime_error("disk full");
    real_.applyAll(context, ops);
  }
  std::string failOn;

 private:
  sync::Replicator& real_;
};

// Members are built in declaration order and later ones take earlier ones by reference: real needs
// index and crypto, writer needs replicator and clock. Reordering them would hand out references
// to objects not yet built.
struct Rig {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::SodiumSyncCrypto crypto{keys};
  TestIndex index;
  sync::IndexReplicator real{*index, crypto};
  FailingReplicator replicator{real};
  int64_t nowMs = 1'700'000'000'000;
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  sync::OpWriter writer{*index, replicator, clock, "dev"};
  AlbumWriter albums{*index, keys, writer};

  std::vector<Json> outbox() {
    std::vector<Json> ops;
    for (const auto& row : sync::db::unsentOutbox(*index))
      ops.push_back(*parseJson(row.opJson()));
    return ops;
  }
  sync::db::CollectionRow row(const std::string& id) { return *sync::db::collectionById(*index, id); }
};

TEST(AlbumWriter, CreatesUnderAParentAsTwoOpsAndTheNameOpensHere) {
  Rig rig;
  const std::string parent = rig.albums.create("Travel");
  const std::string child = rig.albums.create("Rome", "album", parent);
  const auto ops = rig.outbox();
  // One op for the parent at index 0, then two for the child: its creation and its move under the
  // parent.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[1]["t"], "collectionCreated");
  EXPECT_EQ(ops[1]["kind"], "album");
  EXPECT_EQ(ops[1]["collectionId"], child);
  EXPECT_FALSE(ops[1].contains("sourceDeviceId"));
  EXPECT_EQ(ops[2]["t"], "collectionMoved");
  EXPECT_EQ(ops[2]["parentId"], parent);
  EXPECT_EQ(rig.row(child).name(), "Rome");
  EXPECT_EQ(rig.row(child).parentId(), parent);
  // Padded base64 comes in groups of four characters. Rome has four as well, so only the next
  // check tells sealed from plain.
  EXPECT_EQ(ops[1]["name"].get<std::string>().size() % 4, 0u);
  EXPECT_EQ(ops[1].dump().find("Rome"), std::string::npos);  // never in plain text
}

TEST(AlbumWriter, ASealedNameOpensOnlyUnderItsOwnAlbumsContext) {
  Rig rig;
  const std::string id = rig.albums.create("Secret trip");
  crypto::GuardedKey key = collectionKeyOf(rig.row(id), rig.keys.masterKey());
  const Bytes sealed = *base64Decode(rig.row(id).nameSealed());
  // The album's id is part of the context the name was sealed with, so a sealed name copied into
  // another album's row would not open there.
  EXPECT_EQ(toString(crypto::openBlob(sealed, key, "collections/" + id + "/name")), "Secret trip");
  EXPECT_THROW(crypto::openBlob(sealed, key, "collections/other/name"), crypto::CryptoFailure);
}

TEST(AlbumWriter, RenamesOnlyLiveAlbumsWithAKeyThatParses) {
  Rig rig;
  const std::string id = rig.albums.create("Old");
  rig.albums.rename(id, "New");
  EXPECT_EQ(rig.row(id).name(), "New");
  EXPECT_EQ(rig.outbox().back()["t"], "collectionRenamed");

  // Inserted straight into the table so that no op is written for them. The first two hold no key
  // that can be read; the third is valid JSON and gets further.
  rig.index.exec(
      "INSERT INTO collections (id, kind, created_hlc, key_wrapped_json) VALUES "
      "('junk', 'album', 'h', 'not json'), ('bare', 'album', 'h', ''), "
      "('wrong', 'album', 'h', '{\"n\":\"AAAA\",\"c\":\"AAAA\"}')");
  const std::string gone = rig.albums.create("Gone");
  writeCollectionDeleted(rig.writer, gone);
  const size_t before = rig.outbox().size();
  for (const std::string& unavailable :
       {gone, std::string("missing"), std::string("junk"), std::string("bare")}) {
    try {
      rig.albums.rename(unavailable, "Any");
      ADD_FAILURE() << unavailable;
    } catch (const sync::db::StateError& error) {
      EXPECT_EQ(error.message(), "collection not available") << unavailable;
    }
  }
  // This key parses, so the rename passes the availability check and fails in the crypto, with a
  // different exception type.
  EXPECT_THROW(rig.albums.rename("wrong", "Any"), crypto::CryptoFailure);
  EXPECT_EQ(rig.outbox().size(), before);
}

TEST(AlbumWriter, ACreateWhoseWriteFailsStoresNothing) {
  Rig rig;
  rig.replicator.failOn = "collectionCreated";
  EXPECT_THROW(rig.albums.create("Lost"), std::runtime_error);
  EXPECT_TRUE(rig.outbox().empty());
  EXPECT_EQ(rig.index.db->call([](sync::db::DbContext& context) {
    return std::get<int64_t>(context.select("SELECT COUNT(*) FROM collections").at(0).at(0));
  }),
            0);
  // With the keys gone the create fails before anything is written.
  rig.replicator.failOn.clear();
  rig.keys.dispose();
  EXPECT_THROW(rig.albums.create("Later"), crypto::LibraryKeysDisposed);
  EXPECT_TRUE(rig.outbox().empty());
}

TEST(AlbumWriter, CoverMoveAndDeleteAreOneOpEach) {
  Rig rig;
  const std::string a = rig.albums.create("A");
  const std::string b = rig.albums.create("B");
  writeCollectionMoved(rig.writer, b, a);
  writeCollectionMoved(rig.writer, b, std::nullopt);
  writeCollectionCover(rig.writer, a, "file1");
  writeCollectionDeleted(rig.writer, a);
  const auto ops = rig.outbox();
  // Two creates, two moves, a cover and a delete: ops[3] is b's move back out and ops[4] is a's
  // cover.
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_FALSE(ops[3].contains("parentId"));  // the top level
  EXPECT_EQ(ops[4]["fileId"], "file1");
  EXPECT_EQ(ops[5]["t"], "collectionDeleted");
  EXPECT_FALSE(rig.row(b).parentId());
  // Deletion marks the row and leaves it in the table, which is why row(a) still finds it.
  EXPECT_TRUE(rig.row(a).deletedHlc());
}

}  // namespace
}  // namespace ombrel
