// The upload review's one-time record of deleted content on a library with 100,000 deleted photos, whose
// fingerprints are recorded already (so the writer writes nothing and the figure is the reading, the check
// for live copies and the keyed hashing): against the raw distinct query on a plain connection to the same
// index file plus a raw keyed BLAKE2b of each hash. The sides take turns over several rounds; medians are
// compared by wall time and by the process's CPU-seconds.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "features/upload/pipeline/content_hash.h"
#include "features/upload/providers/upload_review_startup.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync::db;

// The report text in main spells this count out as words, so a change here needs a change there
// too. Both sides must also return exactly this many rows or their benchmark is marked as failed.
constexpr int kFiles = 100'000;
constexpr int kRounds = 5;
// The rows that fill writes all pass these conditions: each has a hash, a deleted file and the
// kind 'staged_file'. No two share a hash, so DISTINCT still returns all 100,000.
constexpr const char* kRawDistinct =
    "SELECT DISTINCT s.content_hash AS h FROM source_items s JOIN files f ON f.id = s.file_id WHERE "
    "s.content_hash IS NOT NULL AND f.deleted_hlc IS NOT NULL AND s.source_kind NOT IN ('plain_file', "
    "'folder_file')";

// Pads the number in hex to 64 digits, so 255 becomes 62 zeros and then ff. Each number gives a
// different hash, and the 65th byte of the buffer holds the terminator.
std::string hashOf(int i) {
  char text[65];
  std::snprintf(text, sizeof text, "%064x", i);
  return text;
}

// Holds two connections to one index file: the plain one that fills it and runs the peer's query,
// and the LibraryDb that the measured function works on. Both see the same rows, so the two sides
// can be compared.
struct Library {
  // The process id in the name keeps two runs at the same time out of each other's files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ombrel-review-bench-" + std::to_string(::getpid()));
  sqlite3* raw = nullptr;
  std::unique_ptr<LibraryDb> db;
  std::shared_ptr<crypto::LibraryKeys> keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  std::unique_ptr<sync::SodiumSyncCrypto> crypto;
  std::unique_ptr<sync::IndexReplicator> replicator;
  std::unique_ptr<sync::HlcClock> clock;
  std::unique_ptr<sync::OpWriter> writer;
  // A plain copy of the derived key, so that fingerprint can hash without opening the guarded one
  // for each row.
  Bytes fingerprintKey;

  Library() {
    std::filesystem::create_directories(dir);
    const auto key = IndexKey::fromBytes(Bytes(32, 0x5a));
    const std::string path = (dir / "ombrel.enc.sqlite").string();
    raw = bench::openRawIndex(path, key);
    {
      // This has to come before fill, which hashes with the copied key. The bytes are copied
      // inside the callback, and the guarded key itself goes at the end of this block.
      crypto::GuardedKey guarded = contentFingerprintKey(keys->masterKey());
      guarded.withBytes([&](ByteView bytes) {
        fingerprintKey.assign(bytes.data(), bytes.data() + bytes.size());
        return 0;
      });
    }
    // The rows go in and are committed before LibraryDb opens the file, so its connection starts
    // on the full library.
    fill();
    db = std::make_unique<LibraryDb>(path, indexOpenHook(key));
    crypto = std::make_unique<sync::SodiumSyncCrypto>(*keys);
    replicator = std::make_unique<sync::IndexReplicator>(*db, *crypto);
    // The clock's time source returns a constant, so no run depends on the hour it is started.
    clock = std::make_unique<sync::HlcClock>("dev", [] { return int64_t(1'700'000'000'000); });
    writer = std::make_unique<sync::OpWriter>(*db, *replicator, *clock, "dev");
  }
  ~Library() {
    // The objects go in the reverse of the order they were built in, since the writer was built
    // over the replicator and the database. Both connections are closed before the folder is
    // deleted.
    writer.reset();
    replicator.reset();
    db.reset();
    sqlite3_close(raw);
    // With an error code passed in, a folder that can't be removed doesn't throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Hashes the 64 hex characters as text, not the bytes they stand for, into 16 bytes written as
  // 32 hex digits. It serves both fill and runRaw, and fill's rows count as already recorded only
  // while this gives the same text as the library's own fingerprint.
  std::string fingerprint(const std::string& hash) const {
    uint8_t digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(hash.data()), hash.size(),
                       fingerprintKey.data(), fingerprintKey.size());
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
      // The high half of the byte comes first: 0x3c is written as "3c".
      text += hex[byte >> 4];
      text += hex[byte & 15];
    }
    return text;
  }

  void fill() {
    // One transaction holds all 300,000 inserts; without it SQLite would commit each one
    // separately.
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* source = nullptr;
    sqlite3_stmt* gone = nullptr;
    sqlite3_prepare_v2(
        raw,
        "INSERT INTO files (id, created_hlc, meta_json, kind, content_hash, deleted_hlc) VALUES "
        "(?, 'h', '{}', 'image', ?, 'd')",
        -1, &file, nullptr);
    sqlite3_prepare_v2(raw,
                       "INSERT INTO source_items (source_kind, source_id, content_hash, file_id) VALUES "
                       "('staged_file', ?, ?, ?)",
                       -1, &source, nullptr);
    sqlite3_prepare_v2(raw, "INSERT INTO deleted_contents (fingerprint, deleted, hlc) VALUES (?, 1, 'h')", -1,
                       &gone, nullptr);
    for (int i = 0; i < kFiles; ++i) {
      const std::string id = "file" + std::to_string(i);
      const std::string hash = hashOf(i);
      const std::string print = fingerprint(hash);
      sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(file, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(file);
      // A statement that has been stepped must be reset before new values can be bound to it in
      // the next turn.
      sqlite3_reset(file);
      // The path is a temporary that is gone after this call, so SQLite has to take its own copy,
      // which SQLITE_TRANSIENT asks for.
      sqlite3_bind_text(source, 1, ("/src/" + id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(source, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(source, 3, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(source);
      sqlite3_reset(source);
      sqlite3_bind_text(gone, 1, print.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(gone);
      sqlite3_reset(gone);
    }
    sqlite3_finalize(file);
    sqlite3_finalize(source);
    sqlite3_finalize(gone);
    bench::exec(raw, "COMMIT");
  }

  size_t runRaw() {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, kRawDistinct, -1, &statement, nullptr);
    size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // SQLite keeps this text only until the next step. That is long enough, as the call below
      // copies it into a string, and the query has already left out null hashes.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      benchmark::DoNotOptimize(fingerprint(text));
      ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
  }
};

// Built on the first call, which main makes before any round, so filling the tables is in no
// measurement. The folder is removed when the static is destroyed at exit.
Library& library() {
  static Library instance;
  return instance;
}

struct Sides {
  std::vector<bench::Cost> ours, peer;
} sides;

void BM_Backfill(benchmark::State& state) {
  for (auto _ : state) {
    library().db->call([](DbContext& context) {
      // Removes the key before each run and outside the meter, so that every round starts from the
      // same state.
      context.execute("DELETE FROM kv WHERE key = ?", {DbValue(kDeletedContentBackfilled)});
    });
    bench::CostMeter meter;
    const auto kept = backfillDeletedContent(*library().db, library().keys.get(), *library().writer);
    sides.ours.push_back(meter.stop());
    // The returned count covers contents that were recorded before as well, so it is the full
    // number in every round.
    if (kept != kFiles) state.SkipWithError("wrong count");
  }
}

void BM_RawDistinctAndKeyedHash(benchmark::State& state) {
  for (auto _ : state) {
    // Preparing and finalizing the statement are inside the measured time, along with the hashing.
    bench::CostMeter meter;
    const size_t rows = library().runRaw();
    sides.peer.push_back(meter.stop());
    if (rows != size_t(kFiles)) state.SkipWithError("wrong count");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  library();
  const double stolenAtStart = bench::stolenSeconds();
  for (int round = 0; round < kRounds; ++round) {
    auto add = [&](const char* name, void (*fn)(benchmark::State&)) {
      // One iteration a round gives each side one cost a round, five in all for the median. The
      // first round is named "/round:1".
      benchmark::RegisterBenchmark((std::string(name) + "/round:" + std::to_string(round + 1)).c_str(), fn)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    };
    // The side that goes first changes with each round, so that neither one always finds the
    // file's pages already warmed by the other.
    if (round % 2 == 0) {
      add("BM_Backfill", BM_Backfill);
      add("BM_RawDistinctAndKeyedHash", BM_RawDistinctAndKeyedHash);
    } else {
      add("BM_RawDistinctAndKeyedHash", BM_RawDistinctAndKeyedHash);
      add("BM_Backfill", BM_Backfill);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RatioReport out;
  out.what = "record of deleted content over 100,000 deleted photos, already recorded";
  out.ours = "backfillDeletedContent(db, keys, writer)";
  out.peer =
      std::string(kRawDistinct) + " on a plain connection, then crypto_generichash(16, hash, key) of each";
  out.goal = bench::atMost(1.5);
  out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", bench::medianCost(sides.ours),
                      bench::medianCost(sides.peer)});
  out.stolenBefore = stolenAtStart;
  bench::printRatio(out);
  return 0;
}
