#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/sync_engine/snapshot_reader.h"
#include "fuzz/fuzz_key.h"

namespace ombrel::fuzz {

// Applies nothing itself, so the reader's own inserts and reads are what the input reaches.
class InertApplier final : public sync::SnapshotApplier {
 public:
  bool applyStoreOp(sync::db::DbContext&, const sync::OpPtr&) override { return false; }
  void applyOne(sync::db::DbContext&, const sync::OpPtr&, const std::optional<std::string>&) override {}
  void applyLibrarySetting(sync::db::DbContext&, const std::string&, const std::string&,
                           const std::string&) override {}
  void applyPerson(sync::db::DbContext&, const sync::SnapshotPerson&) override {}
  void applyFaceAssignment(sync::db::DbContext&, const std::string&, const std::optional<std::string>&,
                           const std::string&) override {}
  void openPending(const std::function<void(int64_t)>&) override {}
};

// The store and keys live for the whole run; an index is opened per input that reaches one, since an
// index left open at exit keeps the database library's crypto state alive past the leak check. Each input's
// index is a copy of one made empty at the start: creating the schema anew was a fifth of every input.
struct SnapshotFuzzRig {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ombrel-snapshot-fuzz-" + std::to_string(::getpid()));
  storage::MemoryObjectStore store;
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), fuzzKey().copy(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  crypto::SodiumSyncCrypto crypto{keys};
  InertApplier applier;
  sync::HlcClock clock{"fuzz", [] { return int64_t{1'700'000'000'000}; }};
  std::filesystem::path blank = folder / "blank.sqlite";

  SnapshotFuzzRig() {
    std::filesystem::create_directories(folder);
    sync::db::deleteIndexFiles(blank);
    sync::db::LibraryDb made(blank.string(), sync::db::indexOpenHook(nullptr));
    made.call([](sync::db::DbContext&) {});
  }
  ~SnapshotFuzzRig() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Runs `work` with a reader over a fresh index, removed afterwards.
  void withReader(const std::function<void(sync::db::LibraryDb&, sync::SnapshotReader&)>& work) {
    auto path = folder / "index.sqlite";
    sync::db::deleteIndexFiles(path);
    std::filesystem::copy_file(blank, path);
    {
      sync::db::LibraryDb db(path.string(), sync::db::indexOpenHook(nullptr));
      sync::SnapshotReader reader(
          sync::SnapshotContext{db, store, crypto, "fuzz", [] { return int64_t{1'700'000'000'000}; }},
          sync::SnapshotTrust{}, applier, clock);
      work(db, reader);
    }
    sync::db::deleteIndexFiles(path);
  }
};

inline SnapshotFuzzRig& snapshotFuzzRig() {
  static SnapshotFuzzRig rig;
  return rig;
}

struct RollBack {};

// Runs `work` in a transaction that is always rolled back; errors of the index are the input's answer.
template <class F>
void rolledBack(sync::db::DbContext& context, F&& work) {
  try {
    context.transaction([&] {
      work();
      throw RollBack{};
    });
  } catch (const RollBack&) {
  } catch (const sync::db::DbError&) {
  }
}

}  // namespace ombrel::fuzz
