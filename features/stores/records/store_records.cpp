/*
 * Turns store records into sealed text settings and back. On the way out a record's JSON is
 * dumped, sealed with a context built from its id, base64 encoded and handed to an op writer. On
 * the way in the readers fetch the text on the database thread and undo those steps in reverse. A
 * listing keeps an entry without a record for a value it cannot read, whereas the lookup of a
 * single store answers none both for that and for a missing row.
 */
#include "features/stores/records/store_records.h"

#include <stdexcept>
#include <utility>

#include "core_base/src/base64.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/table.h"

namespace ombrel::stores {

using storage::StoreRecord;

std::string storeSettingKey(const std::string& storeId) {
  return kStoreSettingPrefix + storeId;
}

// For "st_1" this gives "library_settings/store/st_1". Sealing and opening both take this text, so
// changing it would part the readers from values already stored.
std::string storeRecordContext(const std::string& storeId) {
  return "library_settings/" + storeSettingKey(storeId);
}

bool isUsableRecord(const StoreRecord& record) {
  return storage::isUsableStoreRecord(record);
}

std::string placeLabel(const StoreRecord& record) {
  auto kind = storage::storeKindByName(record.kind());
  if (!kind) return record.kind();
  try {
    switch (*kind) {
      case storage::StoreKind::s3: {
        auto config = record.s3Config();
        return config.bucket() + " on " + config.endpoint().host;
      }
      case storage::StoreKind::webdav: {
        auto config = record.webDavConfig();
        return config.baseUrl().host + config.baseUrl().path;
      }
      case storage::StoreKind::dropbox:
        // The parsed configuration is dropped: the call matters because a configuration that does
        // not read throws, and the label then falls back to the kind text.
        record.dropboxConfig();
        return "Dropbox app folder";
      case storage::StoreKind::onedrive:
        record.oneDriveConfig();
        return "OneDrive app folder";
    }
  } catch (const std::exception&) {
  }
  return record.kind();
}

AppStoreRecords::AppStoreRecords(std::shared_ptr<sync::db::LibraryDb> db,
                                 std::shared_ptr<const sync::SyncCrypto> crypto, WriterGetter writer)
    : db_(std::move(db)), crypto_(std::move(crypto)), writer_(std::move(writer)) {}

std::vector<StoreListEntry> AppStoreRecords::all() const {
  return db_->call([this](sync::db::DbContext& context) { return allIn(context); });
}

std::vector<StoreListEntry> AppStoreRecords::allIn(sync::db::DbContext& context) const {
  std::vector<SettingRow> rows;
  // The pattern is our own literal: "store/" holds no LIKE wildcard.
  for (auto& row :
       context.select("SELECT key, value FROM library_settings WHERE key LIKE 'store/%' ORDER BY key"))
    rows.push_back({sync::db::convertText(row.at(0)), sync::db::convertText(row.at(1))});
  return entriesFrom(rows);
}

std::vector<StoreListEntry> AppStoreRecords::entriesFrom(const std::vector<SettingRow>& rows) const {
  std::vector<StoreListEntry> entries;
  const std::string prefix = kStoreSettingPrefix;
  for (const auto& row : rows) {
    // A search that may only match at position 0 is a prefix test. An empty value drops the row
    // altogether, unlike an unreadable one, which stays listed.
    if (row.key.rfind(prefix, 0) != 0 || row.value.empty()) continue;
    std::string id = row.key.substr(prefix.size());
    entries.push_back({id, recordFrom(id, row.value)});
  }
  return entries;
}

std::optional<StoreRecord> AppStoreRecords::byId(const std::string& id) const {
  // Only the text is fetched inside the database call; decoding and opening it happen afterwards,
  // outside that work.
  auto value = db_->call([&id](sync::db::DbContext& context) -> std::optional<std::string> {
    auto rows = context.select("SELECT value FROM library_settings WHERE key = ?",
                               {sync::db::DbValue(storeSettingKey(id))});
    if (rows.empty()) return std::nullopt;
    return sync::db::convertText(rows.front().at(0));
  });
  if (!value || value->empty()) return std::nullopt;
  return recordFrom(id, *value);
}

std::optional<StoreRecord> AppStoreRecords::recordFrom(const std::string& id,
                                                       const std::string& value) const {
  auto sealed = base64Decode(value);
  if (!sealed) return std::nullopt;
  // Just the three failure types caught below become "no record"; any other exception passes to
  // the caller.
  try {
    Bytes plain = crypto_->openMessage(*sealed, storeRecordContext(id));
    Json json = Json::parse(plain.begin(), plain.end());
    if (!json.is_object()) return std::nullopt;
    auto record = StoreRecord::fromJson(json);
    // The id inside the sealed JSON must match the key it was stored under.
    if (record.id() != id) return std::nullopt;
    return record;
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  } catch (const storage::FormatError&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string AppStoreRecords::sealedValueOf(const StoreRecord& record) const {
  std::string text = record.toJson().dump();
  Bytes plain(text.begin(), text.end());
  return base64Encode(crypto_->sealMessage(plain, storeRecordContext(record.id())));
}

void AppStoreRecords::save(const StoreRecord& record) const {
  // An unset getter and one that returns null end alike, in the logic_error. Holding the shared
  // pointer here keeps the writer alive during the write.
  auto writer = writer_ ? writer_() : nullptr;
  if (!writer) throw std::logic_error("no op writer for the store records");
  save(record, *writer);
}

void AppStoreRecords::save(const StoreRecord& record, sync::OpWriter& writer) const {
  writer.setLibrarySetting(storeSettingKey(record.id()), sealedValueOf(record));
}

}  // namespace ombrel::stores
