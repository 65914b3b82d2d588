#pragma once

// Store records as every device of a library shares them: each is the library setting "store/<id>",
// the record's JSON sealed under the library's keys with the setting's own context, written through the
// operation log. No object in any store carries a record.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/store_record.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel::stores {

inline constexpr const char* kStoreSettingPrefix = "store/";

// One stored record as read back: none when the value does not open, decode or parse, or names
// another id.
struct StoreListEntry {
  std::string id;
  std::optional<storage::StoreRecord> record;
};

// A library_settings row as the readers take it.
struct SettingRow {
  std::string key;
  std::string value;
};

// "store/<id>", and the context its value is sealed under.
std::string storeSettingKey(const std::string& storeId);
std::string storeRecordContext(const std::string& storeId);

// Version 1, a kind and a role this version knows, and a configuration that reads as its kind's.
bool isUsableRecord(const storage::StoreRecord& record);
// Where the store is, in the user's words; the kind text when the kind or its configuration is unknown.
std::string placeLabel(const storage::StoreRecord& record);

class AppStoreRecords {
 public:
  using WriterGetter = std::function<std::shared_ptr<sync::OpWriter>()>;
  AppStoreRecords(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<const sync::SyncCrypto> crypto,
                  WriterGetter writer);

  // Every "store/..." setting with a value, in key order. Blocks on the database thread's queue.
  std::vector<StoreListEntry> all() const;
  // The same inside work on the database thread.
  std::vector<StoreListEntry> allIn(sync::db::DbContext& context) const;
  std::vector<StoreListEntry> entriesFrom(const std::vector<SettingRow>& rows) const;
  // The local record of one store: none when there is no row, the value is empty or does not read.
  std::optional<storage::StoreRecord> byId(const std::string& id) const;
  // Opens one stored value; none for a value that does not open or parse, or that names another id.
  std::optional<storage::StoreRecord> recordFrom(const std::string& id, const std::string& value) const;
  // The sealed text that save writes for the record.
  std::string sealedValueOf(const storage::StoreRecord& record) const;
  // Writes the record as a librarySettingUpdated op; returns once it is written. Not from the database
  // thread.
  void save(const storage::StoreRecord& record) const;
  void save(const storage::StoreRecord& record, sync::OpWriter& writer) const;

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<const sync::SyncCrypto> crypto_;
  WriterGetter writer_;
};

}  // namespace ombrel::stores
