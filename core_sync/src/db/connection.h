#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_sync/src/db/db_value.h"

namespace ombrel::sync::db {

// Throws SqliteException for a result code other than OK, ROW or DONE.
void checkSqlite(sqlite3* handle, int rc);

// The row a statement stands on, read in place: for reads of many rows that keep a few fields of each.
class RowView {
 public:
  explicit RowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // What the row holds, whatever the column's declared type.
  StorageClass storageClass(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
      case SQLITE_INTEGER:
        return StorageClass::integer;
      case SQLITE_FLOAT:
        return StorageClass::real;
      case SQLITE_TEXT:
        return StorageClass::text;
      case SQLITE_BLOB:
        return StorageClass::blob;
      default:
        return StorageClass::null;
    }
  }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }
  // The stored bytes of a blob (empty for NULL), valid until the next row.
  ByteView blob(int column) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    return bytes ? ByteView(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : ByteView();
  }
  // The stored bytes of a text or blob (an empty text for NULL), valid until the next row.
  std::string_view text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string_view();
  }

 private:
  sqlite3_stmt* stmt_;
};

// One SQLite connection, owned by one thread at a time. Statements are prepared once and cached by their
// text; statement tracing is never switched on.
class Connection {
 public:
  enum class Mode { readWriteCreate, readWrite, readOnly };

  Connection(const std::string& path, Mode mode);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return handle_; }

  // Runs one or more statements without parameters or results (pragmas, DDL). Not cached.
  void execScript(const char* sql);

  // Runs one statement with bound values and returns its rows.
  std::vector<ResultRow> query(std::string_view sql, const std::vector<DbValue>& args = {});
  // The same, each row handed to `each` as it is stepped, without a row object for it.
  void eachRow(std::string_view sql, const std::vector<DbValue>& args,
               const std::function<void(const RowView&)>& each);
  // Runs one statement with bound values and returns the number of rows it changed.
  int64_t execute(std::string_view sql, const std::vector<DbValue>& args = {});
  // The cached statement for a text, and a run of it with bound values (number of rows changed).
  sqlite3_stmt* prepared(std::string_view sql);
  int64_t executePrepared(sqlite3_stmt* stmt, const std::vector<DbValue>& args);
  // The same with the values of a column map bound in order, `times` times over (an upsert binds them for
  // its insert and again for its update).
  int64_t executePrepared(sqlite3_stmt* stmt, const ColumnMap& values, int times = 1);
  // The same with the values bound by `bind`, which binds every parameter, from the first on; they stay
  // bound after the run until the next run binds over them.
  int64_t executePrepared(sqlite3_stmt* stmt, const std::function<void(sqlite3_stmt*)>& bind);
  int64_t lastInsertRowid() const { return sqlite3_last_insert_rowid(handle_); }

  // Called for every row changed by INSERT, UPDATE or DELETE, with the table's name.
  void setUpdateHook(std::function<void(const char* table)> hook);
  void setRollbackHook(std::function<void()> hook);
  bool autocommit() const { return sqlite3_get_autocommit(handle_) != 0; }
  // The connection's `synchronous` level (0 OFF, 1 NORMAL, 2 FULL, 3 EXTRA), read once and again only after
  // a statement of this object that names the setting; a change made through the bare handle is not seen.
  int syncLevel();

  // Every trigger of the connection off, or on again; the cached statements are compiled again when next
  // run, so each runs with the triggers as they are then.
  void setTriggersEnabled(bool enabled);
  bool triggersEnabled() const;

  // Drops every cached statement (before the connection closes or the schema changes a lot).
  void clearCache();

 private:
  static void bind(sqlite3_stmt* stmt, const std::vector<DbValue>& args);
  static void bind(sqlite3_stmt* stmt, const ColumnMap& values, int times);
  static void bindOne(sqlite3_stmt* stmt, int index, const DbValue& value);
  int64_t stepToEnd(sqlite3_stmt* stmt);

  sqlite3* handle_ = nullptr;
  // Looked up by the caller's text as it is, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  struct Cached {
    sqlite3_stmt* stmt;
    bool namesSync;  // may change the `synchronous` level
  };
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
  int syncLevel_ = -1;  // unknown
  std::function<void(const char*)> updateHook_;
  std::function<void()> rollbackHook_;
};

// The connection's triggers off while it lives, then as they were before.
class TriggersOff {
 public:
  explicit TriggersOff(Connection& connection);
  ~TriggersOff();
  TriggersOff(const TriggersOff&) = delete;
  TriggersOff& operator=(const TriggersOff&) = delete;

 private:
  Connection& connection_;
  bool wereEnabled_;
};

// Reads a stored value of one result column, keeping its storage class.
DbValue columnValue(sqlite3_stmt* stmt, int index);

}  // namespace ombrel::sync::db
