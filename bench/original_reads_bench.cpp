// Ranged reads of an original through the store that routes originals to their holders, against the same
// ranged GETs sent straight to the holding store: what the routing (the holders' lookup, kept until the
// index's rows change, and the fallback wrapper) costs on top of the transfer.

#include <cstdio>
#include <memory>
#include <string>

#include "bench/ratio_report.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "features/stores/reads/original_reads.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;

// Split into kTurns equal turns, so it should stay a multiple of kTurns: 1,000 / 10 gives 100
// reads a turn, and a remainder would be dropped by the integer division. The report's texts spell
// these numbers out and don't follow the constants.
constexpr int kReads = 1'000;
constexpr int kTurns = 10;
constexpr int64_t kRange = 262'144;
// Sixteen ranges, 4 MiB in all, matching the `i % 16` in the read loop. A smaller object would
// leave later ranges short and trip the total check there.
constexpr int64_t kObject = 16 * kRange;
const std::string kKey = "files/f1/original";

stores::StoreEntry entryOf(const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool home) {
  stores::StoreEntry entry;
  entry.id = id;
  entry.name = id;
  entry.home = home;
  entry.role = storage::StoreRole::library;
  entry.store = std::move(store);
  return entry;
}

}  // namespace

int main() {
  testing::TempDir dir;
  auto db = std::make_shared<sync::db::LibraryDb>((dir / "index.sqlite").string(),
                                                  sync::db::indexOpenHook(nullptr));
  // f1, the file id in kKey, is marked absent from the home store and present in `b`, so the
  // routed side has to pass over home.
  db->call([](sync::db::DbContext& context) {
    context.execute(
        "INSERT INTO file_stores (file_id, store_id, present) VALUES ('f1', 'lib', 0), ('f1', 'b', 1)");
  });
  testing::S3StandIn server;
  const auto& o = server.options();
  auto holder = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  server.store().put(kKey, Bytes(static_cast<size_t>(kObject), 7));
  // Nothing is ever put here, so the routed bytes can only come from the holder.
  auto home = std::make_shared<storage::MemoryObjectStore>();
  stores::LibraryStores library{
      "lib", "lib", std::nullopt, {entryOf("lib", home, true), entryOf("b", holder, false)}};
  stores::OriginalReadStore routed(db, library, home, {});

  auto reads = [&](storage::ObjectStore& store, int count) {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
      // Both ends are inclusive: i = 17 wraps to range 1 and reads bytes 262,144 to 524,287.
      const int64_t start = (i % 16) * kRange;
      total += static_cast<int64_t>(store.get(kKey, start, start + kRange - 1).size());
    }
    if (total != count * kRange) std::abort();
  };
  // One untimed pass over all sixteen ranges on each side, so first-use work such as the holders'
  // lookup stays out of the figures.
  reads(routed, 16);
  reads(*holder, 16);
  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours, peer;
  for (int turn = 0; turn < kTurns; ++turn) {
    ours = ours + bench::measure(bench::CpuOf::process, [&] { reads(routed, kReads / kTurns); });
    peer = peer + bench::measure(bench::CpuOf::process, [&] { reads(*holder, kReads / kTurns); });
  }
  bench::RatioReport report;
  report.what = "1,000 ranged reads of 256 KiB of one original held by another store";
  report.ours = "OriginalReadStore.get (file_stores lookup, then the holder first)";
  report.peer = "S3ObjectStore.get of the same ranges on the holding store";
  report.goal = bench::atMost(1.1);
  report.ways = {{"", ours, peer}};
  report.notes.push_back(
      "sides in ten alternating turns of 100 reads; the stand-in serves both in this process");
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  return 0;
}
