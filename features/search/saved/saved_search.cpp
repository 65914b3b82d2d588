/*
 * Turns named filter sets into sealed library settings and back. Saving builds a JSON record,
 * seals it under a label made from its id and writes it as Base64 through the op writer. Reading
 * takes the setting rows, undoes those steps and skips what does not decode, so one bad row does
 * not hide the others. Both directions must use the same label, and deletion is an empty value
 * that the reading side passes over.
 */
#include "features/search/saved/saved_search.h"

#include <algorithm>
#include <stdexcept>

#include "core_base/src/base64.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/library_setup.h"
#include "features/search/words/lower_case.h"

namespace ombrel {

const char* const kSavedSearchPrefix = "savedSearch/";

std::string savedSearchLabel(const std::string& id) {
  return std::string("library_settings/") + kSavedSearchPrefix + id;
}

Json savedSearchRecord(const std::string& name, const SearchFilters& filters) {
  Json record = Json::object();
  record["v"] = 1;
  record["name"] = name;
  const Json fields = filters.toJson();
  // Copied after "v" and "name", so a filter key with either of those names would overwrite it.
  for (const auto& [key, value] : fields.items())
    record[key] = value;
  return record;
}

std::string sealSavedSearch(const sync::SyncCrypto& crypto, const std::string& id, const Json& record) {
  const std::string text = compactJson(record);
  const Bytes plain(text.begin(), text.end());
  return base64Encode(crypto.sealMessage(plain, savedSearchLabel(id)));
}

std::optional<SavedSearch> savedSearchFromPlain(const std::string& id, ByteView plain) {
  const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  if (!isValidUtf8(text)) return std::nullopt;
  auto json = parseJson(text);
  if (!json || !json->is_object()) return std::nullopt;
  auto name = jsonText(*json, "name");
  if (!name || name->empty()) return std::nullopt;
  // Braced initialisers run left to right, so the filters are read from the JSON before it is
  // moved into the record.
  return SavedSearch{id, *name, SearchFilters::fromJson(*json), std::move(*json)};
}

std::optional<SavedSearch> decodeSavedSearch(const sync::SyncCrypto& crypto, const std::string& id,
                                             std::string_view value) {
  auto sealed = base64Decode(value);
  if (!sealed) return std::nullopt;
  Bytes plain;
  try {
    plain = crypto.openMessage(*sealed, savedSearchLabel(id));
  } catch (const ombrel::crypto::CryptoFailure&) {
    return std::nullopt;
  }
  return savedSearchFromPlain(id, plain);
}

std::vector<SavedSearch> savedSearchesFrom(const sync::SyncCrypto& crypto,
                                           const std::vector<SettingRow>& rows) {
  const std::string prefix = kSavedSearchPrefix;
  std::vector<std::pair<std::string, SavedSearch>> keyed;
  for (const auto& row : rows) {
    // rfind with position 0 tests only the start of the key. This check respects case, while
    // SQLite's LIKE by default does not for ASCII letters.
    if (row.value.empty() || row.key.rfind(prefix, 0) != 0) continue;
    auto saved = decodeSavedSearch(crypto, row.key.substr(prefix.size()), row.value);
    // std::move is only a cast here, so the name is still intact when its lower-cased sort key is
    // made.
    if (saved) keyed.emplace_back(lowerCased(saved->name), std::move(*saved));
  }
  // Stable, so names equal in lower case, such as "Cats" and "cats", keep the order of the rows.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return compareUtf16(a.first, b.first) < 0; });
  std::vector<SavedSearch> list;
  list.reserve(keyed.size());
  for (auto& entry : keyed)
    list.push_back(std::move(entry.second));
  return list;
}

std::vector<SettingRow> savedSearchRows(sync::db::DbContext& context) {
  std::vector<SettingRow> rows;
  // Our own literal pattern: "savedSearch/" holds no LIKE wildcard.
  context.eachRow("SELECT key, value FROM library_settings WHERE key LIKE 'savedSearch/%'", {},
                  [&](const sync::db::RowView& row) {
                    rows.push_back({std::string(row.text(0)), std::string(row.text(1))});
                  });
  return rows;
}

const SavedSearch* savedSearchWithFilters(const std::vector<SavedSearch>& saved,
                                          const SearchFilters& filters) {
  // The answer points into the caller's vector, so it holds only while that vector is alive and
  // unchanged.
  for (const auto& entry : saved)
    if (entry.filters == filters) return &entry;
  return nullptr;
}

sync::OpWriter& SavedSearchActions::writer() const {
  auto writer = writer_ ? writer_() : nullptr;
  if (!writer) throw std::logic_error("no op writer for saved searches");
  return *writer;
}

std::string SavedSearchActions::save(const std::string& name, const SearchFilters& filters) const {
  std::string id = ombrel::crypto::newLibraryId();
  store(id, savedSearchRecord(name, filters));
  return id;
}

void SavedSearchActions::store(const std::string& id, const Json& record) const {
  // Fetched first, so a missing writer throws before anything is sealed.
  auto& opWriter = writer();
  opWriter.setLibrarySetting(kSavedSearchPrefix + id, sealSavedSearch(*crypto_, id, record));
}

void SavedSearchActions::rename(const SavedSearch& saved, const std::string& name) const {
  // Starts from the stored record rather than rebuilding it from the filters, which would lose
  // keys that SearchFilters does not read.
  Json record = saved.record;
  record["name"] = name;
  store(saved.id, record);
}

void SavedSearchActions::remove(const SavedSearch& saved) const {
  writer().setLibrarySetting(kSavedSearchPrefix + saved.id, "");
}

}  // namespace ombrel
