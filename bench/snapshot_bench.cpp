// Writing and loading a snapshot of a 100,000-file library (each file in one album; another size from the
// first argument or OMBREL_BENCH_FILES) through a memory store, against raw prepared inserts of the same
// rows into the same kind of keyed index. The load's peak memory is read from the moment it starts, so the
// store's sealed snapshot, already held, is told apart from what the load adds. The write prints its pace
// in each tenth of its chunks, so a pace that falls as the table goes on shows. When Apache is installed,
// the snapshot is then copied to a WebDAV folder on disk, the memory store let go, and loaded again from
// there into a blank index: that load's peak is the process's own, with no store in it.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/paged_listing.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_engine/snapshot_common.h"
#include "core_sync/src/sync_engine/snapshot_reader.h"
#include "core_sync/src/sync_engine/snapshot_writer.h"
#include "testing/src/webdav_servers.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync;
using namespace ombrel::sync::db;

int kFiles = 100000;
constexpr int64_t kNow = 1'700'000'000'000;

struct ScratchDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ombrel-snapshot-bench-" + std::to_string(::getpid()));
  ScratchDir() { std::filesystem::create_directories(path); }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::shared_ptr<const IndexKey> benchKey() {
  return IndexKey::fromBytes(Bytes(32, 0x5a));
}

struct BenchSigner : DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// The library's rows carry nothing but files and memberships, which the reader inserts itself.
struct NoApplier final : SnapshotApplier {
  bool applyStoreOp(DbContext&, const OpPtr&) override { return false; }
  void applyOne(DbContext&, const OpPtr&, const std::optional<std::string>&) override {}
  void applyLibrarySetting(DbContext&, const std::string&, const std::string&, const std::string&) override {}
  void applyPerson(DbContext&, const SnapshotPerson&) override {}
  void applyFaceAssignment(DbContext&, const std::string&, const std::optional<std::string>&,
                           const std::string&) override {}
  void openPending(const std::function<void(int64_t)>&) override {}
};

// Values of the sizes real rows have: a sealed metadata blob, stamps, a wrapped file key.
const char* kSeed =
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
    "INSERT INTO files (id, created_hlc, meta_sealed, meta_hlc, primary_collection_id, original_bytes, "
    "thumb_s_bytes, thumb_l_bytes, file_enc_version, blob_enc_version, favorite_hlc, archived_hlc, "
    "hidden_hlc, "
    "trash_hlc) SELECT printf('00000000-0000-4000-8000-%012d', i), printf('%014d-0000-device', 1700000000000 "
    "+ i), "
    "hex(zeroblob(200)), printf('%014d-0000-device', 1700000000000 + i), 'album', 3000000 + i, 20000, 90000, "
    "2, 1, "
    "'', '', '', '' FROM n";
const char* kSeedMembers =
    "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, removed) "
    "SELECT id, 'album', '{\"n\":\"' || hex(zeroblob(24)) || '\",\"c\":\"' || hex(zeroblob(48)) || '\"}', "
    "created_hlc, 0 FROM files";

// The same rows inserted with prepared statements in one transaction per 5000 rows.
bench::Cost rawInsert(const std::string& path) {
  // Without the placement counts' triggers: the load writes its rows with them off too, and adds each
  // chunk's counts at once (which this peer does not).
  sqlite3* raw = bench::openRawIndex(path, benchKey(), false);
  bench::CostMeter meter;
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* member = nullptr;
  sqlite3_prepare_v2(
      raw,
      "INSERT OR IGNORE INTO files (id, created_hlc, meta_sealed, meta_hlc, primary_collection_id, "
      "original_bytes, thumb_s_bytes, thumb_l_bytes, file_enc_version, blob_enc_version, favorite, "
      "favorite_hlc, archived, archived_hlc, hidden, hidden_hlc, trashed_ms, trash_hlc, deleted_hlc) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '', 0, '', 0, '', NULL, '', NULL)",
      -1, &file, nullptr);
  sqlite3_prepare_v2(
      raw,
      "INSERT OR IGNORE INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc, "
      "removed) VALUES (?, 'album', ?, ?, 0)",
      -1, &member, nullptr);
  std::string meta(400, 'A');
  std::string wrapped = "{\"n\":\"" + std::string(48, '0') + "\",\"c\":\"" + std::string(96, '0') + "\"}";
  char id[40];
  char stamp[40];
  for (int i = 0; i < kFiles; ++i) {
    if (i % 5000 == 0) bench::exec(raw, "BEGIN");
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    std::snprintf(stamp, sizeof stamp, "%014lld-0000-device", static_cast<long long>(kNow + i));
    sqlite3_bind_text(file, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 2, stamp, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 3, meta.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(file, 4, stamp, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 5, "album", -1, SQLITE_STATIC);
    sqlite3_bind_int64(file, 6, 3000000 + i);
    sqlite3_bind_int64(file, 7, 20000);
    sqlite3_bind_int64(file, 8, 90000);
    sqlite3_bind_int64(file, 9, 2);
    sqlite3_bind_int64(file, 10, 1);
    sqlite3_step(file);
    sqlite3_reset(file);
    sqlite3_bind_text(member, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(member, 2, wrapped.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(member, 3, stamp, -1, SQLITE_TRANSIENT);
    sqlite3_step(member);
    sqlite3_reset(member);
    if (i % 5000 == 4999) bench::exec(raw, "COMMIT");
  }
  sqlite3_finalize(file);
  sqlite3_finalize(member);
  const bench::Cost cost = meter.stop();
  sqlite3_close(raw);
  return cost;
}

// The snapshot copied to Apache's WebDAV folder on disk and the memory store emptied, then loaded from
// there into a blank index: the peak is then the load's own, with no copy of the snapshot in the process.
// True when it loaded every file, or when Apache is not installed.
bool loadFromDisk(storage::MemoryObjectStore& memory, crypto::SodiumSyncCrypto& crypto, const Bytes& pin,
                  const std::filesystem::path& dir) {
  if (!testing::ApacheWebDav::available()) {
    std::printf("snapshot load from disk: not measured, Apache is not installed\n");
    return true;
  }
  testing::ApacheWebDav apache;
  storage::WebDavObjectStore dav(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  for (const auto& object : storage::listAllObjects(memory, "snapshots/")) {
    dav.put(object.key, memory.get(object.key, std::nullopt, std::nullopt));
    memory.deleteObject(object.key);
  }
  ::malloc_trim(0);
  LibraryDb target((dir / "from-disk.sqlite").string(), indexOpenHook(benchKey()));
  target.call([](DbContext&) {});
  NoApplier applier;
  auto now = [] { return kNow; };
  HlcClock clock("reader", now);
  SnapshotTrust trust;
  trust.pinOf = [pin](const std::string& device) -> std::optional<SnapshotPin> {
    if (device != "device") return std::nullopt;
    return SnapshotPin{pin, 1, std::nullopt};
  };
  SnapshotReader reader(SnapshotContext{target, dav, crypto, "reader", now}, std::move(trust), applier,
                        clock);
  const double beforeMb = bench::residentMb();
  const double beforeHeap = bench::heapInUseMb();
  const bool peakReset = bench::resetPeak();
  bench::CostMeter meter;
  reader.bootstrapFromSnapshot();
  const bench::Cost load = meter.stop();
  const double peak = bench::peakMb();
  const int64_t loaded = target.call([](DbContext& context) {
    return std::get<int64_t>(context.select("SELECT COUNT(*) FROM files").front().at(0));
  });
  std::printf(
      "snapshot load of %lld of %d files from Apache's WebDAV folder on disk: %.0f ms wall, %.1f CPU-s; "
      "peak %.1f MB resident (goal < 400 MB), %.1f MB resident and %.1f MB heap in use when it began, "
      "%.1f MB heap after it%s\n",
      static_cast<long long>(loaded), kFiles, load.wall * 1000, load.cpu, peak, beforeMb, beforeHeap,
      bench::heapInUseMb(), peakReset ? "" : "; the peak could not be reset");
  return loaded == kFiles;
}

}  // namespace

int main(int argc, char** argv) {
  kFiles = bench::benchFiles(argc, argv, kFiles);
  ScratchDir dir;
  storage::MemoryObjectStore store;
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  crypto::SodiumSyncCrypto crypto{keys};
  auto signer = std::make_shared<BenchSigner>();
  auto now = [] { return kNow; };
  int64_t loaded = 0;
  // The two indexes and their page caches are closed before the load from disk.
  {
    LibraryDb source((dir.path / "source.sqlite").string(), indexOpenHook(benchKey()));
    source.call([](DbContext& context) {
      context.transaction([&] {
        context.execute(kSeed, {DbValue(int64_t{kFiles})});
        context.execute(kSeedMembers);
        context.execute(
            "INSERT INTO collections (id, kind, created_hlc) VALUES ('album', 'album', "
            "'01700000000000-0000-device')");
        context.execute(
            "INSERT INTO kv (key, value) VALUES ('newestAppliedHlc', '01700000100000-0000-device')");
      });
    });

    SnapshotWriter::Hooks hooks;
    hooks.prepareSigner = [signer] { return std::shared_ptr<const DeviceSigner>(signer); };
    SnapshotWriter writer(SnapshotContext{source, store, crypto, "device", now}, hooks);
    SnapshotWriteOptions options;
    options.prune = false;
    // The wall time at each chunk, to tell a steady pace from one that falls as the write goes on.
    std::vector<double> chunkAt;
    const auto writeStart = std::chrono::steady_clock::now();
    options.onChunk = [&](int64_t) {
      chunkAt.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart).count());
    };
    const double beforeWriteMb = bench::residentMb();
    bench::resetPeak();
    bench::CostMeter writeMeter;
    auto written = writer.write(options);
    const bench::Cost write = writeMeter.stop();
    const double writePeakMb = bench::peakMb();
    int64_t bytes = 0;
    for (const auto& object : store.list("snapshots/", {std::nullopt, 1000}).objects)
      bytes += object.size;

    LibraryDb target((dir.path / "target.sqlite").string(), indexOpenHook(benchKey()));
    target.call([](DbContext&) {});
    NoApplier applier;
    HlcClock clock("reader", now);
    // The reader has the writer's key pinned, as a paired device has: snapshots are signed, and an unpinned
    // writer's snapshot is refused.
    SnapshotTrust trust;
    trust.pinOf = [key = signer->publicKey()](const std::string& device) -> std::optional<SnapshotPin> {
      if (device != "device") return std::nullopt;
      return SnapshotPin{key, 1, std::nullopt};
    };
    SnapshotReader reader(SnapshotContext{target, store, crypto, "reader", now}, std::move(trust), applier,
                          clock);
    const double stolenBefore = bench::stolenSeconds();
    const double beforeLoadMb = bench::residentMb();
    const bool peakReset = bench::resetPeak();
    auto indexThreadCpu = [&] {
      return target.call([](DbContext&) { return bench::cpuSecondsOf(bench::CpuOf::thread); });
    };
    const double indexCpuBefore = indexThreadCpu();
    const double readerCpuBefore = bench::cpuSecondsOf(bench::CpuOf::thread);
    bench::CostMeter loadMeter;
    reader.bootstrapFromSnapshot();
    const bench::Cost load = loadMeter.stop();
    const double readerCpu = bench::cpuSecondsOf(bench::CpuOf::thread) - readerCpuBefore;
    const double indexCpu = indexThreadCpu() - indexCpuBefore;
    const double loadPeakMb = bench::peakMb();
    loaded = target.call([](DbContext& context) {
      return std::get<int64_t>(context.select("SELECT COUNT(*) FROM files").front().at(0));
    });

    // The libsodium calls no reader can leave out, on the same chunks: each one's opening and the check of
    // its writer's signature, the floor of the reading thread.
    double sodiumCpu = 0;
    for (int64_t chunk = 0; chunk < written->chunks; ++chunk) {
      const std::string key = snapshotChunkKey(written->key, chunk);
      const Bytes sealed = store.get(key);
      const bench::CostMeter open(bench::CpuOf::thread);
      const Bytes opened = crypto.openOpLog(sealed, key);
      sodiumCpu += open.stop().cpu;
      auto detached = detachSignature(opened);
      if (!detached) return 1;
      const Bytes message = signedMessage(key, detached->body);
      const bench::CostMeter check(bench::CpuOf::thread);
      const bool signedByWriter = verifyDetached(message, detached->signature, signer->publicKey());
      sodiumCpu += check.stop().cpu;
      if (!signedByWriter) return 1;
    }

    const bench::Cost raw = rawInsert((dir.path / "raw.sqlite").string());
    const double rows = 2.0 * kFiles + 1;
    std::printf(
        "snapshot write of %d files: %.0f ms wall, %.1f CPU-s, %lld chunks, %.1f MB sealed; resident %.1f MB "
        "before it, peak %.1f MB during it (the sealed chunks it puts stay in the memory store)\n",
        kFiles, write.wall * 1000, write.cpu, static_cast<long long>(written->chunks),
        static_cast<double>(bytes) / 1e6, beforeWriteMb, writePeakMb);
    if (chunkAt.size() >= 10) {
      std::string pace;
      double before = 0;
      for (size_t tenth = 1; tenth <= 10; ++tenth) {
        const size_t last = chunkAt.size() * tenth / 10 - 1;
        const size_t first = chunkAt.size() * (tenth - 1) / 10;
        char part[40];
        std::snprintf(part, sizeof part, "%s%.0f", tenth > 1 ? ", " : "",
                      1000 * (chunkAt[last] - before) / static_cast<double>(last + 1 - first));
        pace += part;
        before = chunkAt[last];
      }
      std::printf("snapshot write, ms a chunk in each tenth of its chunks: %s\n", pace.c_str());
    }
    std::printf("snapshot load of %lld of %d files: %.0f ms (target < 5000 ms), %.0f rows/s\n",
                static_cast<long long>(loaded), kFiles, load.wall * 1000, rows / load.wall);
    std::printf("snapshot write over load: %.2f x its wall time (goal at most 1.5), %.2f x its CPU-s\n",
                write.wall / load.wall, write.cpu / load.cpu);
    bench::RatioReport report;
    report.what =
        "snapshot load of " + bench::groupedCount(kFiles) + " files, speed as a share of raw inserts";
    report.ours = "SnapshotReader::bootstrapFromSnapshot from the memory store (fetch, verify, open, insert)";
    report.peer =
        "sqlite3 prepared INSERT OR IGNORE of the same files and memberships into the same keyed index, "
        "5,000 files a transaction";
    report.ratioOf = bench::RatioOf::peerOverOurs;
    report.goal = bench::atLeast(0.9);
    report.ways = {{"", load, raw}};
    report.stolenBefore = stolenBefore;
    char held[200];
    std::snprintf(
        held, sizeof held,
        "the load added %.1f MB at its peak to the %.1f MB held when it began (the memory store's sealed "
        "snapshot and the source index)%s",
        loadPeakMb - beforeLoadMb, beforeLoadMb, peakReset ? "" : "; the peak could not be reset");
    report.notes.push_back(held);
    // The peer is one thread doing the index's work: the load's index thread is set beside it alone, so a
    // miss shows whether the rows cost more to write or the reading and opening cost on top.
    char split[200];
    std::snprintf(
        split, sizeof split,
        "the load's index thread %.3f CPU-s (%.2f x the peer's), its reading thread (fetch, verify, "
        "open, parse) %.3f CPU-s (%.2f x)",
        indexCpu, indexCpu / raw.cpu, readerCpu, readerCpu / raw.cpu);
    report.notes.push_back(split);
    char floor[200];
    std::snprintf(floor, sizeof floor,
                  "of the reading thread, libsodium's opening and signature check of the chunks alone %.3f "
                  "CPU-s (%.2f x the peer's)",
                  sodiumCpu, sodiumCpu / raw.cpu);
    report.notes.push_back(floor);
    // No reader can do less than open and check every chunk: with an index thread at the peer's own cost,
    // that alone bounds how near the peer the load can come by CPU.
    char best[200];
    std::snprintf(best, sizeof best,
                  "an index thread at the peer's cost plus that opening and check alone: %.2f by CPU at best",
                  raw.cpu / (raw.cpu + sodiumCpu));
    report.notes.push_back(best);
    report.peakMb = loadPeakMb;
    report.peakOf = "the process during the load";
    bench::printRatio(report);
  }
  if (loaded != kFiles) return 1;
  return loadFromDisk(store, crypto, signer->publicKey(), dir.path) ? 0 : 1;
}
