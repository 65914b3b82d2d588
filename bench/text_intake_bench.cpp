// Taking in 100 text shards of 1,000 texts each (opened, signature checked, parsed, stored with the key
// recorded) against a raw INSERT OR IGNORE of the same rows in one transaction, both into a real SQLCipher
// index with its full-text triggers. Prints our time over the raw insert's.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/text_queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/search/scan/scan_shard.h"
#include "features/search/text_scan/text_scan_queries.h"
#include "features/search/text_scan/text_shard.h"

namespace {

namespace fs = std::filesystem;
namespace bench = ombrel::bench;
using ombrel::Bytes;
using ombrel::sync::db::DbContext;
using ombrel::sync::db::DbValue;
using ombrel::sync::db::LibraryDb;
using ombrel::sync::db::ShardText;

// Compares taking in signed text shards with plainly inserting their rows. A writer index first
// produces the shards into an in-memory store, while the same rows are kept in a list for the
// peer. Our side then fetches, verifies and parses each shard and applies them in groups to one
// fresh index, and the peer inserts the list into another. Both indexes are created before the
// clock starts, and their row counts are read after it stops.
constexpr int kShards = 100;
constexpr int kTexts = 1000;

// Makes a new key pair for each object, so the shards of a run verify only against the public key
// of the signer that wrote them.
struct KeySigner : ombrel::sync::DeviceSigner {
  ombrel::crypto::DeviceSigningKey key = ombrel::crypto::DeviceSigningKey::generate();
  Bytes sign(ombrel::ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// Answers with the same pinned key for any device and treats none as revoked. The pin has to be
// set before the first shard is read.
struct OneWriter : ombrel::search::ShardTrust {
  Bytes pin;
  bool isRevoked(const std::string&) override { return false; }
  std::optional<Bytes> pinnedKey(const std::string&) override { return pin; }
};

std::unique_ptr<LibraryDb> freshIndex(const fs::path& dir, const char* name) {
  auto db = std::make_unique<LibraryDb>(
      (dir / name).string(),
      ombrel::sync::db::indexOpenHook(ombrel::sync::db::IndexKey::fromBytes(Bytes(32, 0x5a))));
  // An empty job, so that the index has been used once before it is handed out and first-use work
  // does not fall into the timed part.
  db->call([](DbContext&) {});
  return db;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("text_intake_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ombrel::crypto::LibraryKeys keys{"lib", ombrel::crypto::GuardedKey::random(),
                                   ombrel::crypto::GuardedKey::random(), Bytes(32, 1),
                                   ombrel::crypto::GuardedKey::random()};
  ombrel::sync::SodiumSyncCrypto crypto(keys);
  ombrel::storage::MemoryObjectStore store;
  KeySigner signer;
  OneWriter trust;
  trust.pin = signer.publicKey();

  // The shards another device wrote: texts as photos of signs and receipts give.
  std::vector<ShardText> all;
  std::vector<std::string> shardKeys;
  {
    // The writer has an index of its own, so what writing the shards records there does not end up
    // in the index being measured.
    auto writerIndex = freshIndex(dir, "writer.sqlite");
    const ombrel::search::ScanShardKeys names{ombrel::search::kTextShardPrefix, "devB"};
    for (int s = 0; s < kShards; ++s) {
      std::vector<ShardText> rows;
      for (int t = 0; t < kTexts; ++t) {
        // A number unique across the shards: shard 2, text 5 is 2005. File ids therefore never
        // collide, and INSERT OR IGNORE has no row to skip on either side.
        const int n = s * kTexts + t;
        // Row 2005 reads "Platform 16 departs 08:25", then "Harbour Street receipt no 2005" on a
        // second line.
        rows.push_back({"Platform " + std::to_string(n % 17) + " departs 08:" + std::to_string(n % 60) +
                            "\nHarbour Street receipt no " + std::to_string(n),
                        "file-" + std::to_string(n)});
      }
      // The peer inserts these same rows in the same order.
      all.insert(all.end(), rows.begin(), rows.end());
      shardKeys.push_back(ombrel::search::writeScanShard(*writerIndex, store, crypto, signer, names,
                                                         ombrel::search::textShardBytes(rows),
                                                         "textScan.shardSeq"));
    }
  }

  auto ourIndex = freshIndex(dir, "ours.sqlite");
  auto peerIndex = freshIndex(dir, "peer.sqlite");
  const double stolen = bench::stolenSeconds();
  bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    ombrel::search::TakenShards taken;
    for (const auto& key : shardKeys) {
      auto checked =
          ombrel::search::readScanShard(store, crypto, trust, ombrel::search::kTextShardPrefix, key);
      // Stops the run at once: a shard left out would make our side look faster than it is.
      if (checked.reading != ombrel::search::ShardReading::verified) std::abort();
      auto entries = ombrel::search::parseTextShard(checked.body);
      // add() tells when enough has gathered to be written. take() then hands the group over, and
      // the gathering goes on for the next shards.
      if (taken.add({key, std::move(*entries)})) ombrel::search::applyShardTexts(*ourIndex, taken.take());
    }
    // Writes the last group, which may not have reached the size that triggers a write in the
    // loop.
    if (!taken.empty()) ombrel::search::applyShardTexts(*ourIndex, taken.take());
  });
  // The peer has the rows ready in memory and does one large transaction, so the ratio shows what
  // fetching, checking, parsing and the smaller transactions add.
  bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    peerIndex->call([&](DbContext& context) {
      context.transaction([&] {
        for (const auto& row : all)
          context.execute(
              "INSERT OR IGNORE INTO ml_text (file_id, version, body, shipped) VALUES (?, 1, ?, 1)",
              {DbValue(row.fileId), DbValue(row.body)});
      });
    });
  });
  auto countOf = [](LibraryDb& db) {
    return db.call([](DbContext& context) {
      return ombrel::sync::db::convertInteger(
          context.select("SELECT count(*) AS n FROM ml_text").front()["n"], "n");
    });
  };
  // Counted after both clocks have stopped. With every row stored, both notes read 100,000.
  const int64_t stored = countOf(*ourIndex);
  const int64_t inserted = countOf(*peerIndex);
  bench::RatioReport report;
  report.what = "taking in 100 text shards of 1,000 texts";
  report.ours =
      "per shard: get, open, verify the signature, parse; INSERT OR IGNORE and the keys recorded in one "
      "transaction a write (ten shards, or 8 MiB of text)";
  report.peer =
      "INSERT OR IGNORE INTO ml_text of the 100,000 rows in one transaction (full-text triggers in both)";
  report.goal = bench::atMost(1.3);
  report.ways.push_back({"", ours, peer});
  // Read before either side ran, so the report can look at the whole stretch that covers both.
  report.stolenBefore = stolen;
  report.notes.push_back("rows stored: ours " + std::to_string(stored) + ", peer " +
                         std::to_string(inserted));
  bench::printRatio(report);
  // Both indexes are closed before their folder is deleted.
  ourIndex.reset();
  peerIndex.reset();
  fs::remove_all(dir);
  return 0;
}
