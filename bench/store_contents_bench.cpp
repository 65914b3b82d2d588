// What each store holds on a large library (1,000,000 files by default, 3 stores, 5,000 albums nested
// under 100 roots, each file in one album): the store-contents counts and the albums' counts in one store,
// each run as their watched values run it, against one plain count and byte sum of the files table on the
// same index connection. The sides take turns over several rounds, each leading in turn; medians are
// compared, by wall time and by the process's CPU-seconds.
//
// The counts are kept up to date as placement rows are written, so the bench also shows what that costs a
// writer: copies of 20,000 files recorded in one transaction, against the same writes with the counts'
// triggers dropped inside that transaction (both rolled back, so every round writes the same rows).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "features/stores/placement/placement_census.h"
#include "features/stores/placement/store_queries.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync::db;

constexpr int kAlbums = 5000;
constexpr int kRoots = 100;
constexpr int kRounds = 5;
constexpr int kWrites = 20000;
constexpr const char* kLibrary = "lib";
constexpr const char* kPeerSql = "SELECT count(*), sum(original_bytes) FROM files";

struct Library {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ombrel-store-contents-bench-" + std::to_string(::getpid()));
  int files;
  std::unique_ptr<LibraryDb> db;

  explicit Library(int count) : files(count) {
    std::filesystem::create_directories(dir);
    const auto key = IndexKey::fromBytes(Bytes(32, 0x5a));
    const std::string path = (dir / "ombrel.enc.sqlite").string();
    sqlite3* raw = bench::openRawIndex(path, key);
    fill(raw);
    sqlite3_close(raw);
    db = std::make_unique<LibraryDb>(path, indexOpenHook(key));
  }
  ~Library() {
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void fill(sqlite3* raw) {
    bench::exec(raw, "BEGIN");
    auto prepare = [raw](const char* sql) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
      return statement;
    };
    auto done = [](sqlite3_stmt* statement) {
      if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
      sqlite3_reset(statement);
    };
    sqlite3_stmt* album =
        prepare("INSERT INTO collections (id, kind, created_hlc, parent_id) VALUES (?, 'album', 'h', ?)");
    for (int i = 0; i < kAlbums; ++i) {
      const std::string id = "album" + std::to_string(i);
      const std::string parent = "album" + std::to_string(i % kRoots);
      sqlite3_bind_text(album, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      if (i < kRoots)
        sqlite3_bind_null(album, 2);
      else
        sqlite3_bind_text(album, 2, parent.c_str(), -1, SQLITE_TRANSIENT);
      done(album);
    }
    sqlite3_finalize(album);
    // A few albums keep their own stores; the rest follow their roots.
    bench::exec(
        raw,
        "INSERT INTO placement_rules (scope, target_id, stores) VALUES ('collection', 'album0', 'st_a'), "
        "('collection', 'album1', 'st_a,st_b'), ('collection', 'album2', 'st_b'), "
        "('collection', 'album150', 'lib')");

    sqlite3_stmt* file =
        prepare("INSERT INTO files (id, created_hlc, original_bytes, kind, mime) VALUES (?, 'h', ?, ?, ?)");
    sqlite3_stmt* member = prepare("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)");
    sqlite3_stmt* stored = prepare("INSERT INTO file_stores (file_id, store_id, present) VALUES (?, ?, ?)");
    for (int i = 0; i < files; ++i) {
      const std::string id = "file" + std::to_string(i);
      const bool video = i % 10 == 0;
      sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, 1'000'000 + int64_t(i % 97) * 10'000);
      sqlite3_bind_text(file, 3, video ? "video" : "image", -1, SQLITE_STATIC);
      sqlite3_bind_text(file, 4, video ? "video/mp4" : "image/jpeg", -1, SQLITE_STATIC);
      done(file);
      const std::string albumId = "album" + std::to_string(i % kAlbums);
      sqlite3_bind_text(member, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(member, 2, albumId.c_str(), -1, SQLITE_TRANSIENT);
      done(member);
      auto place = [&](const char* store, int present) {
        sqlite3_bind_text(stored, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stored, 2, store, -1, SQLITE_STATIC);
        sqlite3_bind_int(stored, 3, present);
        done(stored);
      };
      if (i % 2 == 0) place("st_a", 1);
      if (i % 3 == 0) place("st_b", 1);
      if (i % 100 == 0) place(kLibrary, 0);  // gone from the origin, waiting to be copied back
    }
    sqlite3_finalize(file);
    sqlite3_finalize(member);
    sqlite3_finalize(stored);
    bench::exec(raw, "COMMIT");
    bench::exec(raw, "ANALYZE");
  }
};

struct Sides {
  std::vector<bench::Cost> ours, peer;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  std::printf("building an index of %s files, 3 stores, %d albums\n", bench::groupedCount(files).c_str(),
              kAlbums);
  Library library(files);
  const storage::StorePlan plan(kLibrary, {kLibrary, "st_a", "st_b"}, kLibrary, {});

  // Each side checks what it read, so that neither is measured doing less than it should.
  auto peer = [&] {
    bench::CostMeter meter;
    auto rows = library.db->call([](DbContext& context) { return context.select(kPeerSql); });
    auto cost = meter.stop();
    if (rows.size() != 1 || convertInteger(rows[0]["count(*)"], "count") != files) std::abort();
    return cost;
  };
  auto contents = [&] {
    bench::CostMeter meter;
    auto counts = library.db->call(
        [](DbContext& context) { return stores::placementCensusIn(context, kLibrary).stores; });
    auto cost = meter.stop();
    if (counts.size() != 3) std::abort();
    return cost;
  };
  auto inStore = [&] {
    bench::CostMeter meter;
    auto counts = library.db->call([&](DbContext& context) {
      auto tree = stores::ruleTreeIn(*library.db, context);
      return stores::collectionsInStoreFrom(stores::placementCensusIn(context, kLibrary), "st_a", tree, plan);
    });
    auto cost = meter.stop();
    if (counts.size() != size_t(kAlbums)) std::abort();
    return cost;
  };

  // Copies of kWrites files recorded in store st_a, as a move records them, then taken back.
  auto writes = [&](bool counted) {
    return library.db->call([&](DbContext& context) {
      bench::Cost cost;
      try {
        context.transaction([&] {
          if (!counted)
            for (const char* change : {"insert", "update", "delete"})
              context.execute(std::string("DROP TRIGGER file_stores_counts_") + change);
          bench::CostMeter meter;
          for (int i = 1; i < kWrites * 2; i += 2)
            context.execute(
                "INSERT INTO file_stores (file_id, store_id, present, hlc) VALUES (?, 'st_a', 1, 'h') ON "
                "CONFLICT (file_id, store_id) DO UPDATE SET present = excluded.present, hlc = excluded.hlc",
                {DbValue("file" + std::to_string(i))});
          cost = meter.stop();
          throw std::runtime_error("taken back");
        });
      } catch (const std::runtime_error&) {
      }
      return cost;
    });
  };

  // One unmeasured pass of each warms the page cache alike.
  peer();
  contents();
  inStore();
  writes(true);
  writes(false);

  const double stolenAtStart = bench::stolenSeconds();
  Sides contentsSides, inStoreSides, writeSides;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      writeSides.ours.push_back(writes(true));
      writeSides.peer.push_back(writes(false));
    } else {
      writeSides.peer.push_back(writes(false));
      writeSides.ours.push_back(writes(true));
    }
    if (round % 2 == 0) {
      contentsSides.ours.push_back(contents());
      contentsSides.peer.push_back(peer());
      inStoreSides.ours.push_back(inStore());
      inStoreSides.peer.push_back(peer());
    } else {
      contentsSides.peer.push_back(peer());
      contentsSides.ours.push_back(contents());
      inStoreSides.peer.push_back(peer());
      inStoreSides.ours.push_back(inStore());
    }
  }

  auto report = [&](const std::string& what, const char* ours, const Sides& sides, double goal,
                    const std::string& peerText =
                        std::string(kPeerSql) + ", stepped through the same index connection") {
    bench::RatioReport out;
    out.what = what;
    out.ours = ours;
    out.peer = peerText;
    if (goal > 0) out.goal = bench::atMost(goal);
    out.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", bench::medianCost(sides.ours),
                        bench::medianCost(sides.peer)});
    out.stolenBefore = stolenAtStart;
    out.notes.push_back(
        "the watched values' 400 ms lag after a write is not counted: it is a wait, not work");
    bench::printRatio(out);
  };
  const std::string scale = bench::groupedCount(files) + " files, 3 stores, 5,000 albums";
  report("store contents of " + scale,
         "placementCensusIn, what the storeContentsProvider reads, on the index connection", contentsSides,
         3);
  report("albums in one store of " + scale,
         "ruleTreeIn, placementCensusIn and collectionsInStoreFrom (what the collectionsInStoreProvider "
         "reads) on "
         "the index connection",
         inStoreSides, 4);
  report("recording copies of " + bench::groupedCount(kWrites) + " files in one store of " + scale,
         "file_stores upserts in one transaction with the store and album counts kept", writeSides, 0,
         "the same upserts with the counts' triggers dropped in that transaction (no goal: what keeping the "
         "counts costs a writer)");
  return 0;
}
