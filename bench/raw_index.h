#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel::bench {

inline void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// A fresh keyed index with the current schema at `path`, opened again as a plain SQLite connection with the
// settings of the index connection: the peer the packages' statements are measured against.
inline sqlite3* openRawIndex(const std::string& path, const std::shared_ptr<const sync::db::IndexKey>& key) {
  {
    sync::db::LibraryDb schema(path, sync::db::indexOpenHook(key));
    schema.call([](sync::db::DbContext&) {});
  }
  sqlite3* db = nullptr;
  // One thread uses the connection, as the index's: without the flag SQLite would lock its connection
  // mutex around every call and charge the peer for locking the index does not do.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_key_v2(db, "main", key->literal().data(), static_cast<int>(key->literal().size()));
  exec(db, "PRAGMA busy_timeout = 5000");
  exec(db, "PRAGMA journal_mode = WAL");
  // Commits reach the log without a flush, as on the index connection: SQLite's default would flush at
  // every commit and charge the peer for a wait the index does not have.
  exec(db, "PRAGMA synchronous = NORMAL");
  exec(db, "PRAGMA cache_size = -65536");  // the index connection's page cache
  return db;
}

}  // namespace ombrel::bench
