/*
 * Builds simulated devices: each Side opens its own keyed index file in a folder and wires a
 * SyncEngine to its own clock, applier and signing. Sides given the same store, keys and secrets
 * exchange batches through that store, so one can push what queueFileOps left in its outbox and
 * another can pull it. A Scratch used as the folder has to outlive its Sides, whose index files
 * lie inside it.
 */
#pragma once

// What the sync benchmarks share: a device's index, crypto, clock and engine over one store, with an
// applier that only moves the cursor, and a writer's outbox filled with file ops.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/sync_engine/sync_engine.h"

namespace ombrel::bench {

using namespace ombrel::sync;

inline constexpr int64_t kSyncBenchNow = 1'700'000'000'000;

inline std::string fileId(int i) {
  // The 36 characters and the terminator fit in 40; 42 gives an id ending in 000000000042.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
  return text;
}

struct MemorySecrets final : DeviceSecrets {
  std::map<std::string, Bytes> seeds;
  std::optional<Bytes> readSigningSeed(const std::string& id) override {
    auto found = seeds.find(id);
    return found == seeds.end() ? std::nullopt : std::optional<Bytes>(found->second);
  }
  void writeSigningSeed(const std::string& id, ByteView bytes) override {
    seeds[id] = Bytes(bytes.begin(), bytes.end());
  }
};

// Moves the cursor in the batch's transaction and applies nothing else.
class CursorOnly final : public BatchReplicator {
 public:
  explicit CursorOnly(db::LibraryDb& db) : db_(db) {}
  int64_t applyBatch(const OpBatch& batch, const std::string& objectKey) override {
    db_.call([&](db::DbContext& context) {
      context.transaction([&] {
        context.execute(
            "INSERT INTO sync_cursors (device_id, last_key) VALUES (?, ?) ON CONFLICT (device_id) DO UPDATE "
            "SET "
            "last_key = excluded.last_key",
            {db::DbValue(batch.deviceId), db::DbValue(objectKey)});
      });
    });
    // Reports the whole batch as applied although no file row is written, so a pull's total can be
    // checked against the ops pushed.
    return static_cast<int64_t>(batch.ops.size());
  }
  int64_t openPending() override { return 0; }

 private:
  db::LibraryDb& db_;
};

struct Scratch {
  std::filesystem::path path =
      std::filesystem::path("/dev/shm") / ("ombrel-sync-bench-" + std::to_string(::getpid()));
  Scratch() { std::filesystem::create_directories(path); }
  ~Scratch() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct Side {
  Side(const std::filesystem::path& folder, const std::string& id, crypto::LibraryKeys& keys,
       storage::ObjectStore& store, MemorySecrets& secrets)
      : db((folder / (id + ".sqlite")).string(), db::indexOpenHook(db::IndexKey::fromBytes(Bytes(32, 0x5a)))),
        crypto(keys),
        clock(id, [] { return kSyncBenchNow; }),
        applier(db),
        signing(id, secrets, true) {
    SyncEngineParts parts;
    parts.db = &db;
    parts.store = &store;
    parts.crypto = &crypto;
    parts.deviceId = id;
    parts.clock = &clock;
    parts.replicator = &applier;
    parts.signing = &signing;
    parts.nowMs = [] { return kSyncBenchNow; };
    engine = std::make_unique<SyncEngine>(std::move(parts));
  }
  // The order matters: the engine holds pointers to the members above it, so it is declared last
  // and destroyed first. Those pointers also tie a Side to the address it was built at.
  db::LibraryDb db;
  SodiumSyncCrypto crypto;
  HlcClock clock;
  CursorOnly applier;
  SodiumSyncSigning signing;
  std::unique_ptr<SyncEngine> engine;
};

// Queues `count` fileAdded ops in the device's outbox.
inline void queueFileOps(db::LibraryDb& db, int count, const std::string& deviceId) {
  db.call([&](db::DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < count; ++i) {
        FileAdded op;
        op.fileId = fileId(i);
        op.collectionId = "c1";
        op.originalBytes = 10;
        // The counter runs from 0 to 65,534 and op 65,535 starts again at 0, so in a longer queue
        // the file id tells ops apart, not the stamp.
        op.hlc = Hlc(kSyncBenchNow, i % 0xFFFF, deviceId);
        context.execute("INSERT INTO outbox (op_json, hlc, created_ms) VALUES (?, ?, 0)",
                        {db::DbValue(opJsonText(op)), db::DbValue(op.hlc.toString())});
      }
    });
  });
}

}  // namespace ombrel::bench
