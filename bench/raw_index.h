#pragma once

#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/placement_counts.h"

namespace ombrel::bench {

inline void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// A fresh keyed index with the current schema at `path`, opened again as a plain SQLite connection with the
// settings of the index connection: the peer the packages' statements are measured against.
// `counted` false leaves out the placement counts' triggers, so rows go in as a snapshot load writes
// them; the index sums the counts when it next opens.
inline sqlite3* openRawIndex(const std::string& path, const std::shared_ptr<const sync::db::IndexKey>& key,
                             bool counted = true) {
  {
    sync::db::LibraryDb schema(path, sync::db::indexOpenHook(key));
    schema.call([counted](sync::db::DbContext& context) {
      if (!counted) sync::db::pausePlacementCounts(context);
    });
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

// A keyed index in a folder of its own for one run: the bench fills it raw through `raw`, then `open()`s it
// as the library's index. The folder goes with it.
struct RawLibrary {
  RawLibrary(const std::string& name, unsigned char keyByte)
      : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
        key(sync::db::IndexKey::fromBytes(Bytes(32, keyByte))) {
    std::filesystem::create_directories(dir);
    raw = openRawIndex(path(), key);
  }
  ~RawLibrary() {
    db.reset();
    sqlite3_close(raw);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  RawLibrary(const RawLibrary&) = delete;
  RawLibrary& operator=(const RawLibrary&) = delete;
  std::string path() const { return (dir / "ombrel.enc.sqlite").string(); }
  void open() { db = std::make_unique<sync::db::LibraryDb>(path(), sync::db::indexOpenHook(key)); }

  std::filesystem::path dir;
  std::shared_ptr<const sync::db::IndexKey> key;
  sqlite3* raw = nullptr;
  std::unique_ptr<sync::db::LibraryDb> db;
};

inline void bindAll(sqlite3_stmt* statement, const std::vector<sync::db::DbValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    const int at = static_cast<int>(i) + 1;
    if (const auto* number = std::get_if<int64_t>(&values[i]))
      sqlite3_bind_int64(statement, at, *number);
    else if (const auto* text = std::get_if<std::string>(&values[i]))
      sqlite3_bind_text(statement, at, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(statement, at);
  }
}

// The statement stepped to its end, every column read: the peer.
inline size_t stepRaw(sqlite3* db, const std::string& sql, const std::vector<sync::db::DbValue>& values) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
  bindAll(statement, values);
  size_t rows = 0;
  size_t bytes = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(statement); ++c)
      if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
        bytes += static_cast<size_t>(sqlite3_column_bytes(statement, c));
  }
  sqlite3_finalize(statement);
  // The texts' lengths are read so that the peer reads what the fold and the decoding read.
  if (bytes == static_cast<size_t>(-1)) std::abort();
  return rows;
}

}  // namespace ombrel::bench
