#pragma once

// The library's side of moving originals: which files have copies where they should not be, or lack
// them where they should; whether a store's copy is whole; and the ops that tell every device where
// copies are and which wait to leave. A fresh ledger for every run or count: it keeps nothing itself
// but what its last items said of each file's original, which its checks of copies read instead of
// asking the index once a copy.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_storage/src/move/move_ledger.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/stores/check/original_read_back.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

struct MoveLedgerParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
  LibraryStores stores;
  std::function<std::shared_ptr<sync::OpWriter>()> writer;
  std::function<void(int64_t)> onBytes;  // plain bytes read back, as increases
};

class AppMoveLedger final : public storage::MoveLedger {
 public:
  explicit AppMoveLedger(MoveLedgerParts parts) : parts_(std::move(parts)) {}

  std::vector<storage::MoveItem> items() override;
  bool verify(const std::string& fileId, storage::ObjectStore& store) override;
  void stored(const std::string& fileId, const std::string& storeId, bool present) override;
  void leaving(const std::string& fileId, const std::string& storeId, int64_t sinceMs) override;
  void flush() override;
  // Ends the waits of copies in stores that want them again; how many.
  int endWaits();

 private:
  std::shared_ptr<sync::OpWriter> writer() const;
  std::optional<StoredOriginal> originalOf(const std::string& fileId);
  void flushHeld();  // under writeMutex_
  MoveLedgerParts parts_;
  std::mutex mutex_;  // the workers call at once
  std::map<std::string, StoredOriginal> originals_;
  // New copies not yet recorded: one transaction for a few of them instead of one each. A crash loses
  // at most these records; the next run finds the copies by their size and takes them again (reading
  // them back first when a copy elsewhere is to leave).
  std::vector<std::pair<std::string, std::string>> newCopies_;
  std::mutex writeMutex_;  // records are written in the order they were made
};

inline constexpr size_t kNewCopiesAtOnce = 32;

}  // namespace ombrel::stores
