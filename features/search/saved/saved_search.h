#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/sync_crypto.h"
#include "features/search/filters/search_filters.h"

// Saved searches: named filter sets kept as sealed library settings, so every device of the library lists
// them. Plain C++; the writes block until their operation has committed.
namespace ombrel {

extern const char* const kSavedSearchPrefix;  // "savedSearch/"

struct SavedSearch {
  std::string id;
  std::string name;
  SearchFilters filters;
  // The object as stored, keys this program does not know included, so a rename keeps them.
  Json record;
  bool operator==(const SavedSearch&) const = default;
};

// The sealing context of one saved search: a value moved to another key does not open.
std::string savedSearchLabel(const std::string& id);

// "v", "name", then the nine filter keys, in that order.
Json savedSearchRecord(const std::string& name, const SearchFilters& filters);

// Base64 of the sealed UTF-8 JSON of the record.
std::string sealSavedSearch(const sync::SyncCrypto& crypto, const std::string& id, const Json& record);

// The record inside an opened value; none unless it is UTF-8 JSON of an object with a non-empty text name.
std::optional<SavedSearch> savedSearchFromPlain(const std::string& id, ByteView plain);

// None for a value that is not Base64, does not open under the id's label, or holds no usable record.
std::optional<SavedSearch> decodeSavedSearch(const sync::SyncCrypto& crypto, const std::string& id,
                                             std::string_view value);

struct SettingRow {
  std::string key;
  std::string value;
};

// Every usable saved search of the rows, by lower-cased name; empty values are deleted searches.
std::vector<SavedSearch> savedSearchesFrom(const sync::SyncCrypto& crypto,
                                           const std::vector<SettingRow>& rows);

// The rows of the saved searches in the library settings.
std::vector<SettingRow> savedSearchRows(sync::db::DbContext& context);

// The first saved search whose filters equal these, compared field by field.
const SavedSearch* savedSearchWithFilters(const std::vector<SavedSearch>& saved,
                                          const SearchFilters& filters);

class SavedSearchActions {
 public:
  using WriterGetter = std::function<std::shared_ptr<sync::OpWriter>()>;

  SavedSearchActions(std::shared_ptr<const sync::SyncCrypto> crypto, WriterGetter writer)
      : crypto_(std::move(crypto)), writer_(std::move(writer)) {}

  // A new id each time: a name already in use makes a second saved search. Answers the id.
  std::string save(const std::string& name, const SearchFilters& filters) const;
  void store(const std::string& id, const Json& record) const;
  // Every other key of the record, "v" included, stays as stored.
  void rename(const SavedSearch& saved, const std::string& name) const;
  void remove(const SavedSearch& saved) const;

 private:
  sync::OpWriter& writer() const;

  std::shared_ptr<const sync::SyncCrypto> crypto_;
  WriterGetter writer_;
};

}  // namespace ombrel
