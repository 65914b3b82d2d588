// A move run placing originals of 1 MiB from the home S3 stand-in into a second store their rule adds:
// MoveEngine::run over the app's move ledger (lease, items, three workers copying, reading each copy back
// and recording it), against a raw loop of three threads that GET each original from the home, PUT it to
// the target and read it back (GET, decryption and hash). 5,000 originals by default; a count as the first
// argument (OMBREL_BENCH_FILES too) sets how many. Both stand-ins hold every original in memory: twice the
// count in MiB. The sides take turns from an empty target; their sums are compared.

#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core/read_back/read_back.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/move/move_engine.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/stores/check/tests/originals_rig.h"
#include "features/stores/move/move_ledger.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::move_run_bench {

namespace bench = ombrel::bench;

constexpr int kTurns = 2;
constexpr size_t kPlainBytes = 1 << 20;

std::shared_ptr<storage::S3ObjectStore> bucketOf(testing::S3StandIn& server) {
  const auto& o = server.options();
  return std::make_shared<storage::S3ObjectStore>(storage::S3Config(*storage::parseUrl(server.endpoint()),
                                                                    o.region, o.bucket, o.accessKey,
                                                                    o.secretKey, std::nullopt, true, true));
}

stores::StoreEntry entryOf(const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool home) {
  stores::StoreEntry e;
  e.id = id;
  e.name = id;
  e.home = home;
  e.role = home ? storage::StoreRole::library : storage::StoreRole::photos;
  e.store = std::move(store);
  return e;
}

void emptyStore(testing::S3StandIn& server) {
  std::vector<std::string> keys;
  for (const auto& object : server.store().list("", storage::ListOptions{std::nullopt, 1'000'000}).objects)
    keys.push_back(object.key);
  server.store().deleteMany(keys);
}

}  // namespace ombrel::move_run_bench

int main(int argc, char** argv) {
  using namespace ombrel;
  using namespace ombrel::move_run_bench;
  if (sodium_init() < 0) return 1;
  const int count = bench::benchFiles(argc, argv, 5'000);
  testing::S3StandIn homeServer, targetServer;
  auto home = bucketOf(homeServer);
  auto target = bucketOf(targetServer);
  stores::rigs::OriginalsRig lib;
  std::vector<std::string> ids;
  std::vector<std::string> hashes;
  {
    Bytes plain(kPlainBytes);
    for (int n = 0; n < count; ++n) {
      randombytes_buf(plain.data(), plain.size());
      ids.push_back("f" + std::to_string(n));
      homeServer.store().put(storage::originalKeyOf(ids.back()), lib.addOriginalOf(ids.back(), plain));
      hashes.push_back(stores::rigs::blake2bHex(plain));
    }
  }
  // Every file's rule keeps it in both stores: each needs one copy into the target, read back.
  lib.index.exec(
      "INSERT INTO placement_rules (scope, target_id, stores, hlc) SELECT 'file', id, 'home,photos', 'h' "
      "FROM "
      "files");
  auto db = std::shared_ptr<sync::db::LibraryDb>(lib.index.db.get(), [](sync::db::LibraryDb*) {});
  const stores::LibraryStores libraryStores{
      "home", "home", std::nullopt, {entryOf("home", home, true), entryOf("photos", target, false)}};

  storage::MoveReport last;
  auto ours = [&] {
    storage::MoveEngineParts parts;
    parts.leaseStore = home;
    parts.stores = {{"home", home, std::nullopt}, {"photos", target, std::nullopt}};
    parts.ledger = std::make_shared<stores::AppMoveLedger>(
        stores::MoveLedgerParts{db, lib.crypto, libraryStores, [w = lib.writer] { return w; }, nullptr});
    parts.holder = "bench";
    last = storage::MoveEngine(std::move(parts)).run();
  };
  std::atomic<int> peerWhole{0};
  auto peer = [&] {
    std::atomic<size_t> next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&] {
        for (size_t i = next++; i < ids.size(); i = next++) {
          const std::string key = storage::originalKeyOf(ids[i]);
          target->put(key, home->get(key));
          auto fileKey = lib.crypto->fileKey(*lib.index, ids[i]);
          auto stream = target->openRead(key);
          if (readBack([&](std::span<uint8_t> out) { return stream->readInto(out); }, fileKey, 2)
                  .contentHash == hashes[i])
            ++peerWhole;
        }
      });
    for (auto& thread : threads)
      thread.join();
  };
  // Each turn starts from an empty target that the index says holds nothing.
  auto reset = [&] {
    emptyStore(targetServer);
    lib.index.exec("DELETE FROM file_stores WHERE store_id = 'photos'");
    lib.index.exec("DELETE FROM leaving_copies");
  };

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost;
  int64_t copied = 0;
  bool complete = true;
  for (int turn = 0; turn < kTurns; ++turn) {
    auto one = [&](bool mine) {
      reset();
      if (mine) {
        oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
        copied += last.copied;
        complete = complete && last.outcome == storage::MoveOutcome::complete;
      } else {
        peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
      }
    };
    one(turn % 2 == 0);
    one(turn % 2 != 0);
  }

  bench::RatioReport report;
  report.what = "a move run placing " + bench::groupedCount(count) +
                " originals of 1 MiB into a second S3 stand-in (copy and read-back)";
  report.ours = "MoveEngine::run over AppMoveLedger: lease, items, 3 workers copying, verify, FileStored ops";
  report.peer = "3 threads: get from the home, put to the target, fileKey, openRead and readBack of the copy";
  report.goal = bench::atMost(1.3);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("copied: ours " + std::to_string(copied) + ", peer read back whole " +
                         std::to_string(peerWhole.load()) + " (of " + std::to_string(kTurns * count) + ")" +
                         (complete ? "" : "; UNEXPECTED: a run did not complete"));
  report.notes.push_back("both stand-ins run in this process, so their work is in both sides");
  bench::printRatio(report);
  return complete && copied == int64_t(kTurns) * count ? 0 : 1;
}
