/*
 * Merges albums in a real index and checks what is left: memberships, deletions, moved sub-albums,
 * outgoing ops and the dialog's texts. MergeLibrary builds the library; its writer sends ops
 * through CountingReplicator, which counts additions per batch and can throw, and then on to the
 * real replicator that changes the index. Photos are put in by plain SQL, so they have no ops of
 * their own. A merge test creates albums, fills them, calls mergeAlbums and reads the index or the
 * outbox; the dialog test needs no index.
 */
#include "features/albums/flows/album_merge.h"

#include <gtest/gtest.h>

#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/flows/album_merge_dialog.h"
#include "features/albums/writer/album_writer.h"

namespace ombrel {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::TestIndex;
using Ids = std::vector<std::string>;

// The real replicator; records the size of each batch of additions and can fail one of them.
class CountingReplicator : public sync::Replicator {
 public:
  explicit CountingReplicator(sync::Replicator& real) : real_(real) {}
  // Single ops take the same path as batches, so an addition applied alone would show up as a
  // batch of size 1.
  void applyOne(DbContext& context, const sync::OpPtr& op) override { applyAll(context, {op}); }
  void applyAll(DbContext& context, const std::vector<sync::OpPtr>& ops) override {
    size_t added = 0;
    for (const auto& op : ops)
      added += op->kind() == "fileAddedToCollection";
    if (added > 0) {
      // The counter rises before the comparison, so batches count from 1 and a failAddBatch of 0
      // fails nothing. The throw comes before real_ is called, so the real replicator sees none of
      // the failing batch, and its size is not recorded.
      if (++addBatches == failAddBatch) throw std::runtime_error("disk full");
      addedSizes.push_back(added);
    }
    real_.applyAll(context, ops);
  }
  std::vector<size_t> addedSizes;
  int addBatches = 0;
  int failAddBatch = 0;

 private:
  sync::Replicator& real_;
};

// Members are initialised in the order they are declared, and later ones are built on earlier
// ones: crypto on keys, real on index and crypto, replicator on real, writer on replicator and
// clock. Reordering them would pass on objects that do not exist yet. The clock's callback
// captures this, so an instance must stay where it was built.
struct MergeLibrary {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::SodiumSyncCrypto crypto{keys};
  TestIndex index;
  sync::IndexReplicator real{*index, crypto};
  CountingReplicator replicator{real};
  int64_t nowMs = 1'700'000'000'000;
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  sync::OpWriter writer{*index, replicator, clock, "dev"};
  AlbumWriter albums{*index, keys, writer};

  // Files with keys of their own, each wrapped under the album's key; `unopenable` ones under a wrong key.
  void fill(const std::string& album, const Ids& files, bool unopenable = false) {
    // A random key that is dropped after wrapping leaves a membership that cannot be opened.
    // Otherwise the album's key is recovered from its row with the master key, so the album must
    // exist.
    crypto::GuardedKey albumKey =
        unopenable ? crypto::GuardedKey::random()
                   : collectionKeyOf(sync::db::collectionById(*index, album), keys.masterKey());
    // A fresh key is made per file and call. A file put into two albums by two calls therefore has
    // two different keys, and a test can tell through which membership a merge read it.
    std::vector<std::string> wraps;
    for (size_t i = 0; i < files.size(); ++i)
      wraps.push_back(wrapKeyJson(crypto::GuardedKey::random(), albumKey).dump());
    index.db->call([&](DbContext& context) {
      context.transaction([&] {
        for (size_t i = 0; i < files.size(); ++i) {
          context.execute(
              "INSERT OR IGNORE INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h1', "
              "'{}', "
              "'image', 1000)",
              {DbValue(files[i])});
          context.execute(
              "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES (?, ?, ?)",
              {DbValue(files[i]), DbValue(album), DbValue(wraps[i])}, {"file_collections"});
        }
      });
    });
  }
  Ids members(const std::string& album) {
    Ids ids;
    for (const auto& link : liveLinks(*index, {album}))
      ids.push_back(link.fileId());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  bool deleted(const std::string& album) {
    return bool(sync::db::collectionById(*index, album)->deletedHlc());
  }
};

// Counting from 1000 keeps the numbers four digits long up to 9999, so text order equals number
// order and the list can be compared with the sorted members().
Ids numberedIds(const std::string& prefix, int count) {
  Ids ids;
  for (int i = 0; i < count; ++i)
    ids.push_back(prefix + std::to_string(1000 + i));
  return ids;
}

// The numbers: a has 700 memberships, b has 500 + 2 and nested has 1, which makes the progress
// total of 1203. p1000 is met twice and s1 is in the survivor already, so 1203 - 2 = 1201 are
// added, in batches of 500, 500 and 201, and the survivor ends with 1202. Progress counts the two
// skipped memberships as well.
TEST(MergeAlbums, AddsEachPhotoOnceInBatchesMovesSubAlbumsAndDeletesTheOthers) {
  MergeLibrary lib;
  const std::string survivor = lib.albums.create("Keep");
  const std::string a = lib.albums.create("A");
  const std::string b = lib.albums.create("B");
  const std::string gone = lib.albums.create("Gone");
  const std::string child = lib.albums.create("Child", "album", a);
  const std::string nested = lib.albums.create("Nested", "album", b);  // merged too: not moved
  writeCollectionDeleted(lib.writer, gone);
  lib.fill(survivor, {"s1"});
  lib.fill(a, numberedIds("p", 700));
  lib.fill(b, numberedIds("q", 500));
  lib.fill(b, {"p1000", "s1"});  // held by a and by the survivor already
  lib.fill(nested, {"n1"});
  // A stored folder mapping and a queued upload name albums that are about to go. Both must end up
  // naming the survivor, or later files would be sent to a deleted album.
  lib.index->putKv("sourceCollection:macos:f1", a);
  lib.index.exec(
      "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms) VALUES "
      "('macos_file', 'x', ?, 0, 0)",
      {DbValue(b)});

  std::vector<std::pair<int64_t, int64_t>> seen;
  // The list also holds the survivor itself, a deleted album and a second mention of a.
  // result.deleted below shows that these are passed over and that the others keep the order
  // given.
  const auto result =
      mergeAlbums(*lib.index, lib.crypto, lib.writer, {a, survivor, b, gone, a, nested}, survivor,
                  [&](int64_t done, int64_t total) { seen.emplace_back(done, total); });
  EXPECT_EQ(result.added, 1201);
  EXPECT_EQ(result.deleted, (Ids{a, b, nested}));
  EXPECT_TRUE(result.unopened.empty());
  EXPECT_EQ(lib.replicator.addedSizes, (std::vector<size_t>{500, 500, 201}));
  EXPECT_EQ(seen.front(), (std::pair<int64_t, int64_t>{0, 1203}));
  EXPECT_EQ(seen.back(), (std::pair<int64_t, int64_t>{1203, 1203}));
  EXPECT_EQ(lib.members(survivor).size(), 1202u);
  EXPECT_EQ(sync::db::collectionById(*lib.index, child)->parentId(), survivor);
  // nested is deleted along with b, so its parent stays as it was. child is not in the list and
  // has to move, or it would be left inside a deleted album.
  EXPECT_EQ(sync::db::collectionById(*lib.index, nested)->parentId(), b);
  EXPECT_TRUE(lib.deleted(a) && lib.deleted(b) && lib.deleted(nested));
  EXPECT_EQ(sync::db::getKv(*lib.index, "sourceCollection:macos:f1"), survivor);
  EXPECT_EQ(lib.index.db->call([](DbContext& context) {
    return std::get<std::string>(context.select("SELECT collection_id FROM upload_queue").at(0).at(0));
  }),
            survivor);
  // The mapping pinned the survivor where it stood, so a folder import does not place it again.
  EXPECT_FALSE(sync::db::collectionById(*lib.index, survivor)->parentHlc().empty());
}

// What other devices get: every photo not yet in the survivor once, in membership order, its own key
// wrapped under the survivor's key; then the sub-album's move and the deletions, stamps rising throughout.
TEST(MergeAlbums, SendsEachPhotosOwnKeyInMembershipOrderThenTheMoveAndTheDeletions) {
  MergeLibrary lib;
  const std::string survivor = lib.albums.create("Keep");
  const std::string a = lib.albums.create("A");
  const std::string b = lib.albums.create("B");
  const std::string child = lib.albums.create("Child", "album", a);
  lib.fill(survivor, {"s1"});
  lib.fill(a, numberedIds("p", 700));
  lib.fill(b, numberedIds("q", 400));
  lib.fill(b, {"p1003", "s1"});
  const crypto::GuardedKey survivorKey =
      collectionKeyOf(sync::db::collectionById(*lib.index, survivor), lib.keys.masterKey());
  auto plainKey = [](const crypto::GuardedKey& key) { return key.extractBytes(); };
  std::vector<std::string> want;
  std::map<std::string, Bytes> keyOf;
  for (const auto& link : liveLinks(*lib.index, {a, b})) {
    // The first membership wins: p1003 is in a and in b with two different keys, and the one met
    // first in liveLinks order is expected. Skipping s1 and the second p1003 leaves 700 + 400 =
    // 1100 additions. The list is built before the merge because the merge deletes a and b.
    if (link.fileId() == "s1" || keyOf.count(link.fileId())) continue;
    keyOf[link.fileId()] =
        plainKey(lib.crypto.fileKeyVia(link, *sync::db::collectionById(*lib.index, link.collectionId())));
    want.push_back("add " + link.fileId());
  }
  want.push_back("move " + child + " under " + survivor);
  want.push_back("delete " + a);
  want.push_back("delete " + b);
  const auto before = sync::db::unsentOutbox(*lib.index);

  mergeAlbums(*lib.index, lib.crypto, lib.writer, {a, b}, survivor);
  std::vector<std::string> sent;
  std::optional<sync::Hlc> last;
  for (const auto& row : sync::db::unsentOutbox(*lib.index)) {
    if (row.id() <= before.back().id()) continue;
    const auto op = sync::OpCodec::decode(*parseJson(row.opJson()));
    EXPECT_TRUE(!last || op->hlc > *last) << row.opJson();
    last = op->hlc;
    if (auto added = std::dynamic_pointer_cast<const sync::FileAddedToCollection>(op)) {
      EXPECT_EQ(added->collectionId, survivor);
      const auto wrapped = crypto::Wrapped::fromJson(added->fileKeyByCollectionKey);
      // The keys are compared unwrapped, since the survivor's wrap is made under another album key
      // than the source's. A file that was not expected gets an empty entry from operator[] and
      // fails here.
      EXPECT_EQ(plainKey(crypto::unwrapKey(wrapped, survivorKey)), keyOf[added->fileId]) << added->fileId;
      sent.push_back("add " + added->fileId);
    } else if (auto moved = std::dynamic_pointer_cast<const sync::CollectionMoved>(op)) {
      sent.push_back("move " + moved->collectionId + " under " + moved->parentId.value_or("-"));
    } else if (auto deleted = std::dynamic_pointer_cast<const sync::CollectionDeleted>(op)) {
      sent.push_back("delete " + deleted->collectionId);
    } else {
      sent.push_back(op->kind());
    }
  }
  EXPECT_EQ(sent, want);
  // The index holds what the ops say: each membership of the survivor opens to the photo's own key.
  const auto survivorRow = *sync::db::collectionById(*lib.index, survivor);
  size_t opened = 0;
  for (const auto& link : liveLinks(*lib.index, {survivor})) {
    if (link.fileId() == "s1") continue;
    EXPECT_EQ(plainKey(lib.crypto.fileKeyVia(link, survivorRow)), keyOf[link.fileId()]) << link.fileId();
    ++opened;
  }
  EXPECT_EQ(opened, keyOf.size());
}

// Five memberships, three of them wrapped under a discarded key. The two that open leave the
// album; the three that do not are counted per album and keep it from being deleted, so they stay
// listed somewhere.
TEST(MergeAlbums, KeepsPhotosThisDeviceCannotOpenInTheirAlbum) {
  MergeLibrary lib;
  const std::string survivor = lib.albums.create("Keep");
  const std::string other = lib.albums.create("Other");
  lib.fill(other, {"ok1", "ok2"});
  lib.fill(other, {"x1", "x2", "x3"}, true);
  const auto result = mergeAlbums(*lib.index, lib.crypto, lib.writer, {other}, survivor);
  EXPECT_EQ(result.added, 2);
  EXPECT_TRUE(result.deleted.empty());
  EXPECT_EQ(result.unopened, (std::map<std::string, int64_t>{{other, 3}}));
  EXPECT_EQ(lib.members(other), (Ids{"x1", "x2", "x3"}));
  EXPECT_EQ(lib.members(survivor), (Ids{"ok1", "ok2"}));
  EXPECT_FALSE(lib.deleted(other));
}

// A membership in the merged album that does not open: the photo's key comes through its other album.
TEST(MergeAlbums, APhotoWhoseMembershipHereDoesNotOpenComesThroughAnotherAlbum) {
  MergeLibrary lib;
  const std::string survivor = lib.albums.create("Keep");
  const std::string other = lib.albums.create("Other");
  const std::string elsewhere = lib.albums.create("Elsewhere");
  const crypto::GuardedKey fileKey = crypto::GuardedKey::random();
  const crypto::GuardedKey elsewhereKey =
      collectionKeyOf(sync::db::collectionById(*lib.index, elsewhere), lib.keys.masterKey());
  lib.index.exec(
      "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES ('p', 'h1', '{}', "
      "'image', 1000)");
  // The wrap in other uses a random key that is not kept, the one in elsewhere uses that album's
  // own key. elsewhere takes no part in the merge, so it is not among the deleted.
  for (const auto& [album, wrap] :
       {std::pair{other, wrapKeyJson(fileKey, crypto::GuardedKey::random()).dump()},
        std::pair{elsewhere, wrapKeyJson(fileKey, elsewhereKey).dump()}})
    lib.index.exec(
        "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES ('p', ?, ?)",
        {DbValue(album), DbValue(wrap)});
  const auto result = mergeAlbums(*lib.index, lib.crypto, lib.writer, {other}, survivor);
  EXPECT_EQ(result.added, 1);
  EXPECT_EQ(result.deleted, (Ids{other}));
  EXPECT_EQ(lib.members(survivor), (Ids{"p"}));
  // The survivor's membership opens to the photo's own key.
  const auto link = liveLinks(*lib.index, {survivor}).at(0);
  const crypto::GuardedKey opened =
      lib.crypto.fileKeyVia(link, *sync::db::collectionById(*lib.index, survivor));
  Bytes want, got;
  fileKey.withBytes([&](ByteView bytes) { want.assign(bytes.begin(), bytes.end()); });
  opened.withBytes([&](ByteView bytes) { got.assign(bytes.begin(), bytes.end()); });
  EXPECT_EQ(got, want);
}

TEST(MergeAlbums, AMergeStoppedMidwayAndRunAgainLosesNoPhoto) {
  MergeLibrary lib;
  const std::string survivor = lib.albums.create("Keep");
  const std::string other = lib.albums.create("Other");
  lib.fill(other, numberedIds("p", 1200));
  // 1200 photos make batches of 500, 500 and 200. The second one throws, so the survivor keeps the
  // first 500 and the exception comes out of mergeAlbums.
  lib.replicator.failAddBatch = 2;
  EXPECT_THROW(mergeAlbums(*lib.index, lib.crypto, lib.writer, {other}, survivor), std::runtime_error);
  EXPECT_EQ(lib.members(survivor).size(), 500u);
  EXPECT_EQ(lib.members(other).size(), 1200u);  // nothing left its album
  EXPECT_FALSE(lib.deleted(other));
  lib.replicator.failAddBatch = 0;
  // The second run reads the same 1200 memberships, skips the 500 the survivor has and adds 700.
  // This works because photos do not leave other batch by batch while additions are still going
  // on.
  const auto result = mergeAlbums(*lib.index, lib.crypto, lib.writer, {other}, survivor);
  EXPECT_EQ(result.added, 700);
  EXPECT_EQ(lib.members(survivor), numberedIds("p", 1200));
  EXPECT_TRUE(lib.deleted(other));
}

// Top into Inner is refused because albums inside a merged album move to the survivor, which would
// put Inner inside itself. The other survivors cannot take photos: one is deleted, one has no row,
// and one has a row without a key to wrap under.
TEST(MergeAlbums, RefusesBeforeWritingAnything) {
  MergeLibrary lib;
  const std::string top = lib.albums.create("Top");
  const std::string inner = lib.albums.create("Inner", "album", top);
  const std::string gone = lib.albums.create("Gone");
  writeCollectionDeleted(lib.writer, gone);
  lib.index.exec("INSERT INTO collections (id, kind, created_hlc) VALUES ('keyless', 'album', 'h')");
  const size_t before = sync::db::unsentOutbox(*lib.index).size();
  // Another kind of exception is not caught and fails the test; a merge that goes through returns
  // a text that matches none of the refusals.
  auto refusal = [&](const std::string& survivorId, const Ids& others) {
    try {
      mergeAlbums(*lib.index, lib.crypto, lib.writer, others, survivorId);
    } catch (const AlbumMergeRefused& refused) {
      return refused.message();
    }
    return std::string("merged");
  };
  EXPECT_EQ(refusal(inner, {top}), "An album cannot be merged into one inside itself.");
  EXPECT_EQ(refusal(gone, {top}), "That album is not available on this device yet.");
  EXPECT_EQ(refusal("missing", {top}), "That album is not available on this device yet.");
  EXPECT_EQ(refusal("keyless", {top}), "That album is not available on this device yet.");
  EXPECT_EQ(sync::db::unsentOutbox(*lib.index).size(), before);
}

sync::db::CollectionRow mergeAlbum(const std::string& id, const std::string& name,
                                   const std::string& kind = "album") {
  sync::db::CollectionRow::Fields fields;
  fields.id = id;
  fields.kind = kind;
  fields.name = name;
  fields.createdHlc = "h";
  return sync::db::CollectionRow(fields);
}

TEST(AlbumMergeDialogState, TextsThroughEveryPhase) {
  // mirror is missing from the counts, which reads as 0, and its empty device name shows up as
  // "Device folder" further down. Sorted by count the order is big 12, small 1, mirror 0, and the
  // indexes below refer to that order.
  AlbumMergeDialogState dialog(
      {mergeAlbum("small", "Small"), mergeAlbum("big", "Big"), mergeAlbum("mirror", "", "source")},
      {{"big", 12}, {"small", 1}}, {{"mirror", ""}});
  EXPECT_EQ(dialog.albums()[0].id(), "big");  // the largest is the first choice and the default survivor
  EXPECT_EQ(dialog.survivor().id(), "big");
  EXPECT_EQ(dialog.title(), "Merge 3 albums");
  EXPECT_EQ(itemCountText(dialog.countOf(dialog.albums()[1])), "1 item");
  EXPECT_EQ(itemCountText(dialog.countOf(dialog.albums()[2])), "0 items");
  EXPECT_EQ(
      dialog.explanation(),
      "Photos from the others join \"Big\", albums inside them move there, and the others are deleted. No "
      "photo leaves the library. There is no undo. New files from a folder on another device will start a "
      "new "
      "album there.");
  dialog.choose(2);
  EXPECT_EQ(dialog.explanation().find("New files"), std::string::npos);  // the mirror survives
  dialog.choose(0);
  EXPECT_EQ(dialog.start(), (Ids{"small", "mirror"}));
  dialog.choose(1);  // no longer choosing
  EXPECT_EQ(dialog.survivor().id(), "big");
  EXPECT_EQ(dialog.title(), "Merging");
  dialog.progress(3, 13);
  EXPECT_EQ(dialog.progressLine(), "3 of 13 items");

  AlbumMergeResult full{1, {"small", "mirror"}, {}};
  // A text from finish() is what the dialog closes with; nullopt, as in the next case, keeps it
  // open while message() tells which photos stayed behind.
  EXPECT_EQ(dialog.finish(full), "1 item joined \"Big\", 2 albums deleted.");
  AlbumMergeResult partial{0, {"small"}, {{"mirror", 3}}};
  EXPECT_EQ(dialog.finish(partial), std::nullopt);
  EXPECT_EQ(dialog.title(), "Merge finished in part");
  EXPECT_EQ(
      dialog.message(),
      "0 items joined \"Big\". This device could not open 3 items in \"Device folder\", so that album stays "
      "with only those photos in it.");
  AlbumMergeDialogState failing({mergeAlbum("a", "A"), mergeAlbum("b", "B")}, {}, {});
  failing.start();
  failing.fail();
  EXPECT_EQ(failing.message(), "Could not merge the albums.");
}

}  // namespace
}  // namespace ombrel
