#pragma once

// One read-back check of one store: a few small originals are read back and compared with what was
// uploaded; a copy that does not read back while a good copy exists elsewhere is recorded as gone, so
// that the move engine copies it back. Nothing is ever deleted. Blocking: run it on a worker.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/stores/check/store_check_result.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

struct CheckCandidate {
  std::string id;
  int64_t originalBytes = 0;
  int64_t sizeBytes = 0;
  std::string contentHash;
  int fileEncVersion = 0;
};

// Up to 16 qualifying originals the store holds, in random order.
std::vector<CheckCandidate> checkCandidatesIn(sync::db::DbContext& context, const std::string& storeId,
                                              const std::string& libraryId);
// The budget's walk over the candidates.
std::vector<CheckCandidate> chooseOriginals(const std::vector<CheckCandidate>& candidates);

struct StoreCheckParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
  LibraryStores stores;
  std::string storeId;
  std::function<std::shared_ptr<sync::OpWriter>()> writer;
  Clock* clock = nullptr;  // the system clock when none
};

class StoreCheck {
 public:
  explicit StoreCheck(StoreCheckParts parts) : parts_(std::move(parts)) {}
  // (done, chosen) after the choice and after each file.
  StoreCheckResult run(const std::function<void(int64_t, int64_t)>& onProgress = nullptr);

 private:
  // True when it reads back as uploaded, false when not, none when its key cannot be unwrapped.
  std::optional<bool> readBackOne(storage::ObjectStore& store, const CheckCandidate& file);
  StoreCheckParts parts_;
};

}  // namespace ombrel::stores
