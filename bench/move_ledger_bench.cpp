// The move ledger's list of files that move, on an index of 1,000,000 files, against the placement load
// it is built on (PlacedFile::load of the same index) alone: at most 1.2 times its cost. A tenth of the
// files are ruled to the second store, so they are work; the rest are settled.

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/placement.h"
#include "core_sync/src/replicator/replicator.h"
#include "features/stores/move/move_ledger.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;

constexpr int kTurns = 3;

// The home entry gets the library role and the other one the photos role. The memory store starts
// empty and main puts no objects in it, because the work here is in the index.
stores::StoreEntry entryOf(const std::string& id, bool home) {
  stores::StoreEntry entry;
  entry.id = id;
  entry.name = id;
  entry.home = home;
  entry.role = home ? storage::StoreRole::library : storage::StoreRole::photos;
  entry.store = std::make_shared<storage::MemoryObjectStore>();
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  // Declared before the database, so it is destroyed after it: the directory outlives the file
  // opened inside it.
  testing::TempDir dir;
  auto db = std::make_shared<sync::db::LibraryDb>(
      (dir / "index.sqlite").string(),
      sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 0x5a))));
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  auto crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*db, *crypto};
  // The time source returns one constant instant, so the written ops do not depend on the
  // machine's clock.
  sync::HlcClock hlc{"dev-1", [] { return int64_t{1'800'000'000'000}; }};
  auto writer = std::make_shared<sync::OpWriter>(*db, replicator, hlc, "dev-1");

  auto albumKey = crypto::GuardedKey::random();
  for (const char* id : {"kept"}) {
    auto album = std::make_shared<sync::CollectionCreated>();
    album->collectionId = id;
    album->collectionKind = "album";
    // The keys form a chain: the master key wraps the album key, the album key wraps the file key,
    // and the file key seals the file's meta.
    album->collectionKeyByMasterKey = crypto->wrapJson(albumKey, keys.masterKey());
    album->name =
        base64Encode(crypto::sealBlob(Bytes{'a'}, albumKey, std::string("collections/") + id + "/name"));
    writer->write(album);
  }
  auto fileKey = crypto::GuardedKey::random();
  auto op = std::make_shared<sync::FileAdded>();
  op->fileId = "template";
  op->collectionId = "kept";
  op->fileKeyByCollectionKey = crypto->wrapJson(fileKey, albumKey);
  op->meta = base64Encode(crypto::sealBlob(Bytes{'{', '}'}, fileKey, "files/template/meta"));
  op->fileEncVersion = 2;
  op->blobEncVersion = 1;
  op->originalBytes = 1'048'576;
  // The SQL below updates and copies the row with the id template, so this write has to come
  // first.
  writer->write(op);
  // The other files are copies of the first row: the load reads rows, not what made them.
  db->call([&](sync::db::DbContext& context) {
    // Set before the copying, so each copy inherits the hash and the size.
    context.execute("UPDATE files SET content_hash = 'h', size_bytes = 1000000 WHERE id = 'template'");
    std::string columns, values;
    // The column list is read from the table itself, so a column added to files is copied without
    // a change here. Each column selects itself except id, which becomes 'f' || n.
    for (auto& row : context.select("PRAGMA table_info(files)")) {
      const std::string name = sync::db::convertText(row["name"]);
      columns += (columns.empty() ? "" : ", ") + name;
      values += (values.empty() ? "" : ", ") + (name == "id" ? std::string("'f' || n") : name);
    }
    // One transaction holds the copies, the removal of the template and the rules, so they are
    // committed together.
    context.transaction([&] {
      // The counter runs from 1 to files and is joined with the single template row, giving the
      // ids f1, f2 and so on up to the count.
      context.execute("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                      std::to_string(files) + ") INSERT INTO files (" + columns + ") SELECT " + values +
                      " FROM c, files WHERE files.id = 'template'");
      // Without this the index would hold one file more than the count.
      context.execute("DELETE FROM files WHERE id = 'template'");
      // The rules name f10, f20, f30 and so on: 100,000 of them for 1,000,000 files. With 25 files
      // they are f10 and f20, which agrees with the whole-number files / 10 checked at the end.
      context.execute(
          "WITH RECURSIVE c(n) AS (SELECT 10 UNION ALL SELECT n + 10 FROM c WHERE n + 10 <= " +
          std::to_string(files) +
          ") INSERT INTO placement_rules (scope, target_id, stores, hlc) SELECT 'file', 'f' || n, "
          "'st', 'h' FROM c");
    });
  });

  // The home's id is the same "lib" that the peer passes to PlacedFile::load, so both sides read
  // the placement from the same home.
  const stores::LibraryStores library{
      "lib", "lib", std::nullopt, {entryOf("lib", true), entryOf("st", false)}};
  stores::AppMoveLedger ledger({db, crypto, library, [w = writer] { return w; }, nullptr});
  size_t work = 0;
  // The size is kept outside the lambda for the check after the turns.
  auto ours = [&] { work = ledger.items().size(); };
  auto peer = [&] {
    if (sync::PlacedFile::load(*db, "lib").empty()) std::abort();
  };
  // One untimed run of each side, so the first timed turn does not pay alone for a cold start.
  ours();
  peer();

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost;
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 0) {
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
    } else {
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
    }
  }
  bench::RatioReport report;
  report.what = "the move ledger's items on an index of " + bench::groupedCount(files) + " files";
  report.ours = "AppMoveLedger.items (PlacedFile::load, the plan of each file, the items that move)";
  report.peer = "PlacedFile::load(db, \"lib\") of the same index";
  // The load is part of our side too, so the goal leaves a fifth of its cost for planning the
  // files and building the items.
  report.goal = bench::atMost(1.2);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back(bench::groupedCount(static_cast<long long>(work)) + " files move");
  // A wrong count is only noted in the report; the exit status stays 0.
  if (work != static_cast<size_t>(files / 10)) report.notes.push_back("UNEXPECTED: a tenth should move");
  bench::printRatio(report);
  return 0;
}
