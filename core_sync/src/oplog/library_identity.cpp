/*
 * Ties an index to one library and one device through two entries of its kv table. record() reads
 * both, compares them and fills in what is absent, all in one transaction on the database.
 */
#include "core_sync/src/oplog/library_identity.h"

#include <optional>
#include <variant>

namespace ombrel::sync {
namespace {

// An entry whose value is not text reads as none, the same as a missing one.
std::optional<std::string> kvIn(db::DbContext& context, const char* key) {
  auto rows = context.select("SELECT value FROM kv WHERE key = ?", {db::DbValue(std::string(key))});
  if (rows.empty()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&rows.front()["value"]);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

void putKvIn(db::DbContext& context, const char* key, const std::string& value) {
  context.execute(
      "INSERT INTO kv (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {db::DbValue(std::string(key)), db::DbValue(value)});
}

}  // namespace

void LibraryIdentity::record(db::LibraryDb& db, const std::string& deviceId, const std::string& libraryId) {
  db.call([&](db::DbContext& context) {
    context.transaction([&] {
      auto storedLibrary = kvIn(context, "libraryId");
      auto storedDevice = kvIn(context, "deviceId");
      // Both comparisons come before the first write. An index that holds just one of the ids, and
      // the matching one, gets the other added.
      if (storedLibrary && *storedLibrary != libraryId) throw IdentityMismatch("libraryId");
      if (storedDevice && *storedDevice != deviceId) throw IdentityMismatch("deviceId");
      if (!storedLibrary) putKvIn(context, "libraryId", libraryId);
      if (!storedDevice) putKvIn(context, "deviceId", deviceId);
    });
  });
}

}  // namespace ombrel::sync
