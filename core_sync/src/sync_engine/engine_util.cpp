#include "core_sync/src/sync_engine/engine_util.h"

#include "core_storage/src/store_errors.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/table.h"

namespace ombrel::sync::engine {

std::optional<std::string> kvGet(db::DbContext& context, const std::string& key) {
  auto rows = context.select("SELECT \"value\" FROM \"kv\" WHERE \"key\" = ?", {db::DbValue(key)});
  if (rows.empty()) return std::nullopt;
  return db::convertText(rows.front()["value"]);
}

void kvPut(db::DbContext& context, const std::string& key, const std::string& value) {
  context.execute(
      "INSERT INTO \"kv\" (\"key\", \"value\") VALUES (?, ?) ON CONFLICT (\"key\") DO UPDATE SET \"value\" = "
      "excluded.\"value\"",
      {db::DbValue(key), db::DbValue(value)});
}

int64_t kvInt(db::DbContext& context, const std::string& key, int64_t fallback) {
  auto value = kvGet(context, key);
  if (!value) return fallback;
  return db::parseDecimalInt(*value).value_or(fallback);
}

void rethrowIfFatal(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException&) {
  } catch (const db::LocalIndexClosed&) {
    throw;
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception&) {
  }
}

bool isStoreFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string problemLine(const std::string& area, const std::exception_ptr& error,
                        const std::string& formatWord, const std::string& otherWord) {
  rethrowIfFatal(error);
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException& failure) {
    return area + ": " + failure.brief();
  } catch (const storage::FormatError&) {
    return area + ": " + formatWord;
  } catch (const Unverified&) {
    return area + ": unverified batch";
  } catch (...) {
    return area + ": " + otherWord;
  }
}

}  // namespace ombrel::sync::engine
