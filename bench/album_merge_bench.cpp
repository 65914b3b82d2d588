// Merging ten albums of 1,000 photos each (10,000 photos) into an eleventh, against the raw write of the same
// ops: one unwrap of each photo's key under its album's key and one wrap under the survivor's, inline, then
// one writeAll of the additions and the ten deletions, through the same op writer and replicator. Each side
// gets a fresh library of the same shape every round; the sides take turns and the best of each is compared.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/albums/flows/album_merge.h"
#include "features/albums/writer/album_writer.h"

namespace ombrel::album_merge_bench {

namespace bench = ombrel::bench;
using sync::db::DbContext;
using sync::db::DbValue;

constexpr int kAlbums = 10;
constexpr int kPhotosEach = 1000;
constexpr int kRounds = 3;

// A library holding the survivor and the albums to merge, every photo with a key of its own wrapped under
// its album's key.
struct MergeLibrary {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::SodiumSyncCrypto crypto{keys};
  sync::db::fixtures::TestIndex index;
  sync::IndexReplicator replicator{*index, crypto};
  int64_t nowMs = 1'700'000'000'000;
  sync::HlcClock clock{"dev", [this] { return nowMs; }};
  sync::OpWriter writer{*index, replicator, clock, "dev"};
  AlbumWriter albums{*index, keys, writer};
  std::string survivor;
  std::vector<std::string> others;

  MergeLibrary() {
    survivor = albums.create("Keep");
    for (int a = 0; a < kAlbums; ++a) {
      const std::string album = albums.create("Album " + std::to_string(a));
      others.push_back(album);
      const crypto::GuardedKey albumKey =
          collectionKeyOf(sync::db::collectionById(*index, album), keys.masterKey());
      std::vector<std::string> wraps;
      for (int i = 0; i < kPhotosEach; ++i)
        wraps.push_back(wrapKeyJson(crypto::GuardedKey::random(), albumKey).dump());
      index.db->call([&](DbContext& context) {
        context.transaction([&] {
          for (int i = 0; i < kPhotosEach; ++i) {
            const std::string file = "f" + std::to_string(a * kPhotosEach + i);
            context.execute(
                "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h1', '{}', "
                "'image', 1000)",
                {DbValue(file)});
            context.execute(
                "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES (?, ?, "
                "?)",
                {DbValue(file), DbValue(album), DbValue(wraps[size_t(i)])}, {"file_collections"});
          }
        });
      });
    }
  }

  int64_t survivorMembers() { return int64_t(liveLinks(*index, {survivor}).size()); }
};

// The same ops written raw: the memberships read before the clock starts, then per photo one unwrap and one
// wrap, and the additions and deletions in one writeAll.
int64_t rawMerge(MergeLibrary& lib, const std::vector<sync::db::FileCollectionRow>& links) {
  const crypto::GuardedKey survivorKey =
      collectionKeyOf(sync::db::collectionById(*lib.index, lib.survivor), lib.keys.masterKey());
  std::map<std::string, crypto::GuardedKey> albumKeys;
  for (const auto& id : lib.others)
    albumKeys.emplace(id, collectionKeyOf(sync::db::collectionById(*lib.index, id), lib.keys.masterKey()));
  std::vector<sync::OpPtr> ops;
  ops.reserve(links.size() + lib.others.size());
  for (const auto& link : links) {
    const auto wrapped = crypto::Wrapped::fromText(link.fileKeyWrappedJson().value_or(""));
    if (!wrapped) continue;
    const crypto::GuardedKey fileKey = crypto::unwrapKey(*wrapped, albumKeys.at(link.collectionId()));
    auto op = std::make_shared<sync::FileAddedToCollection>();
    op->fileId = link.fileId();
    op->collectionId = lib.survivor;
    op->fileKeyByCollectionKey = wrapKeyJson(fileKey, survivorKey);
    ops.push_back(std::move(op));
  }
  const int64_t added = int64_t(ops.size());
  for (const auto& id : lib.others) {
    auto op = std::make_shared<sync::CollectionDeleted>();
    op->collectionId = id;
    ops.push_back(std::move(op));
  }
  lib.writer.writeAll(std::move(ops));
  return added;
}

}  // namespace ombrel::album_merge_bench

int main() {
  using namespace ombrel::album_merge_bench;
  const double stolen = bench::stolenSeconds();
  bench::Way way{"", {1e9, 1e9}, {1e9, 1e9}};
  int64_t oursAdded = 0, peerAdded = 0, oursMembers = 0, peerMembers = 0;
  for (int round = 0; round < kRounds; ++round) {
    {
      MergeLibrary lib;
      lib.index.drain();
      const bench::Cost cost = bench::measure(bench::CpuOf::process, [&] {
        oursAdded = ombrel::mergeAlbums(*lib.index, lib.crypto, lib.writer, lib.others, lib.survivor).added;
      });
      oursMembers = lib.survivorMembers();
      if (cost.wall < way.ours.wall) way.ours = cost;
    }
    {
      MergeLibrary lib;
      const auto links = ombrel::liveLinks(*lib.index, lib.others);
      const bench::Cost cost =
          bench::measure(bench::CpuOf::process, [&] { peerAdded = rawMerge(lib, links); });
      peerMembers = lib.survivorMembers();
      if (cost.wall < way.peer.wall) way.peer = cost;
    }
  }
  bench::RatioReport report;
  report.what = "merging 10 albums of 1,000 photos into an 11th (best of 3, in turns, a fresh library each)";
  report.ours =
      "mergeAlbums: its reads, a key unwrapped and wrapped per photo, ops in batches of 500, deletions";
  report.peer =
      "memberships read first; per photo unwrapKey under its album's key and wrapKeyJson under the "
      "survivor's; one OpWriter::writeAll of the 10,000 additions and 10 deletions";
  report.goal = bench::atMost(1.3);
  report.ways = {way};
  report.stolenBefore = stolen;
  report.notes.push_back("photos added: ours " + std::to_string(oursAdded) + " (" +
                         std::to_string(oursMembers) + " in the survivor), peer " +
                         std::to_string(peerAdded) + " (" + std::to_string(peerMembers) + ")");
  bench::printRatio(report);
  return oursMembers == kAlbums * kPhotosEach && peerMembers == oursMembers ? 0 : 1;
}
