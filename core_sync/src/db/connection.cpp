/*
 * Runs SQL on one SQLite handle through a cache of prepared statements keyed by their text. A run
 * fetches its statement from prepared, sets up a StatementUse guard, binds the values and steps to
 * the end; the guard then resets the statement on normal and throwing exits alike, so the cached
 * statement is ready again. Texts and blobs are bound by pointer, so the caller's values must
 * outlive the run. The guard and the bind overloads together decide when old bindings are cleared.
 * The remembered synchronous level becomes unknown again whenever a statement naming that setting
 * is fetched or a script naming it is run.
 */
#include "core_sync/src/db/connection.h"

#include <algorithm>
#include <cctype>

#include "core_sync/src/db/db_errors.h"

namespace ombrel::sync::db {

namespace {

// Resets the statement when its use ends and, unless the next use binds every parameter over again, sets
// them back to NULL: a parameter the next use leaves unbound must not keep a value, nor a pointer to text
// that is gone by then.
struct StatementUse {
  sqlite3_stmt* stmt;
  bool clear = true;
  ~StatementUse() {
    // The result is ignored on purpose: a reset repeats the error of the last step, which has been
    // thrown by then.
    sqlite3_reset(stmt);
    if (clear) sqlite3_clear_bindings(stmt);
  }
};

// A use that binds every parameter leaves nothing behind that its next use does not bind over or clear.
bool bindsEvery(sqlite3_stmt* stmt, const std::vector<DbValue>& args) {
  return static_cast<int>(args.size()) == sqlite3_bind_parameter_count(stmt);
}

bool namesSyncSetting(std::string_view sql) {
  constexpr std::string_view kName = "synchronous";
  auto found = std::search(sql.begin(), sql.end(), kName.begin(), kName.end(),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return found != sql.end();
}

}  // namespace

SqliteException::SqliteException(int extendedCode, std::string message)
    : DbError("SqliteException(" + std::to_string(extendedCode) + "): " + message, message),
      extendedCode_(extendedCode) {}

ConversionError::ConversionError(Kind kind, const std::string& column)
    : DbError(std::string(kind == Kind::type ? "TypeError" : "FormatException") +
                  ": the stored value of column " + column + " does not convert",
              column),
      kind_(kind) {}

const std::vector<std::string>& ResultRow::noNames() {
  static const std::vector<std::string> kNone;
  return kNone;
}

// Finds the column named prefix followed by name without building the joined string: "a." and "id"
// match "a.id", 4 = 2 + 2 characters. The hint is tried first, then the first match from the left
// wins. values_.size() means not found.
size_t ResultRow::indexOf(std::string_view prefix, std::string_view name, size_t hint) const {
  const auto& all = names();
  auto matches = [&](const std::string& candidate) {
    return candidate.size() == prefix.size() + name.size() &&
           candidate.compare(0, prefix.size(), prefix) == 0 &&
           candidate.compare(prefix.size(), name.size(), name) == 0;
  };
  size_t count = std::min(all.size(), values_.size());
  if (hint < count && matches(all[hint])) return hint;
  for (size_t i = 0; i < count; ++i)
    if (matches(all[i])) return i;
  return values_.size();
}

// A missing column gives the shared kNull instead of an error; has() tells whether the column is
// there at all.
const DbValue& ResultRow::operator[](std::string_view name) const {
  static const DbValue kNull;
  size_t index = indexOf({}, name);
  return index < values_.size() ? values_[index] : kNull;
}

bool ResultRow::has(std::string_view name) const {
  return indexOf({}, name) < values_.size();
}

void checkSqlite(sqlite3* handle, int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  int extended = handle ? sqlite3_extended_errcode(handle) : rc;
  // The handle keeps the code of its latest failure, which may belong to another call. It is used
  // only if its low byte agrees with rc: for rc 19 (constraint), 2067 (unique) is kept, as 2067 &
  // 0xff = 19.
  if ((extended & 0xff) != (rc & 0xff)) extended = rc;
  // The generic text only: SQLite's detailed message can quote values.
  throw SqliteException(extended, sqlite3_errstr(extended));
}

Connection::Connection(const std::string& path, Mode mode) {
  // Without SQLite's own mutex on the connection, two threads must not use this object at the same
  // time.
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::readWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Mode::readWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::readOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  int rc = sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still hands out a handle. Its code has to be read before the close,
    // and the close has to happen here because the destructor does not run when a constructor
    // throws.
    int extended = handle_ ? sqlite3_extended_errcode(handle_) : rc;
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw SqliteException(extended, sqlite3_errstr(extended));
  }
  sqlite3_extended_result_codes(handle_, 1);
}

Connection::~Connection() {
  // Statements go first: sqlite3_close_v2 keeps the handle alive while one is left open. The hooks
  // go next, as they hold a pointer to this object.
  clearCache();
  sqlite3_update_hook(handle_, nullptr, nullptr);
  sqlite3_rollback_hook(handle_, nullptr, nullptr);
  sqlite3_close_v2(handle_);
}

// Pointers handed out by prepared dangle after this, so whoever keeps them, as DatabaseState does
// in insertStatements, must drop them too.
void Connection::clearCache() {
  for (auto& [sql, cached] : cache_)
    sqlite3_finalize(cached.stmt);
  cache_.clear();
}

void Connection::execScript(const char* sql) {
  // Forgotten before the run, because a script that fails halfway may already have changed the
  // level.
  if (namesSyncSetting(sql)) syncLevel_ = -1;
  int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // Scripts are constants of the program: the compiler's message is safe to keep.
    int extended = sqlite3_extended_errcode(handle_);
    throw SqliteException(extended, sqlite3_errmsg(handle_));
  }
}

sqlite3_stmt* Connection::prepared(std::string_view sql) {
  auto found = cache_.find(sql);
  if (found != cache_.end()) {
    // A cached statement changes the level again each time it runs, so a hit has to forget it as
    // well.
    if (found->second.namesSync) syncLevel_ = -1;
    return found->second.stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  // No tail is asked for: of a text with several statements only the first is compiled, so such
  // texts belong in execScript.
  int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    // Statement texts are the program's own, values are bound: the compiler's message is safe.
    throw SqliteException(sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_));
  }
  // An empty text or a lone comment compiles without an error but yields no statement to step.
  if (stmt == nullptr) throw SqliteException(SQLITE_MISUSE, "empty statement");
  bool namesSync = namesSyncSetting(sql);
  if (namesSync) syncLevel_ = -1;
  cache_.emplace(std::string(sql), Cached{stmt, namesSync});
  return stmt;
}

int Connection::syncLevel() {
  if (syncLevel_ >= 0) return syncLevel_;
  // This text names the setting itself, so prepared sets syncLevel_ to -1 on the way; the level is
  // stored after the query has returned.
  const auto rows = query("PRAGMA synchronous");
  const int64_t* level =
      rows.empty() || rows.front().size() == 0 ? nullptr : std::get_if<int64_t>(&rows.front().at(0));
  // Unknown stays unknown (and is read again): a durable commit then flushes, which is never wrong.
  if (level) syncLevel_ = static_cast<int>(*level);
  return level ? static_cast<int>(*level) : 0;
}

// Too many values are an error, too few are not: with three parameters and two values, the third
// is NULL.
void Connection::bind(sqlite3_stmt* stmt, const std::vector<DbValue>& args) {
  int count = sqlite3_bind_parameter_count(stmt);
  if (static_cast<int>(args.size()) > count) {
    throw SqliteException(SQLITE_RANGE, sqlite3_errstr(SQLITE_RANGE));
  }
  // A use that bound every parameter left them bound: those given no value here are NULL.
  if (static_cast<int>(args.size()) < count) sqlite3_clear_bindings(stmt);
  for (size_t i = 0; i < args.size(); ++i)
    bindOne(stmt, static_cast<int>(i) + 1, args[i]);
}

// The map's order must be the order of the parameters. An upsert of 3 columns with times = 2 fills
// parameters 1 to 3 for the insert and 4 to 6 for the update.
void Connection::bind(sqlite3_stmt* stmt, const ColumnMap& values, int times) {
  int count = sqlite3_bind_parameter_count(stmt);
  if (static_cast<int>(values.size()) * times > count) {
    throw SqliteException(SQLITE_RANGE, sqlite3_errstr(SQLITE_RANGE));
  }
  if (static_cast<int>(values.size()) * times < count) sqlite3_clear_bindings(stmt);
  int index = 1;
  for (int round = 0; round < times; ++round)
    for (const auto& [name, value] : values)
      bindOne(stmt, index++, value);
}

void Connection::bindOne(sqlite3_stmt* stmt, int index, const DbValue& value) {
  int rc = SQLITE_OK;
  switch (storageClassOf(value)) {
    case StorageClass::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case StorageClass::integer:
      rc = sqlite3_bind_int64(stmt, index, std::get<int64_t>(value));
      break;
    case StorageClass::real:
      rc = sqlite3_bind_double(stmt, index, std::get<double>(value));
      break;
    case StorageClass::text: {
      const auto& text = std::get<std::string>(value);
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the text must stay
      // unchanged until the statement has been stepped to its end.
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      break;
    }
    case StorageClass::blob: {
      const auto& bytes = std::get<Bytes>(value);
      // A null pointer would bind NULL; the address of a real byte with size 0 keeps an empty blob
      // a blob.
      static const uint8_t kEmpty = 0;
      rc = sqlite3_bind_blob64(stmt, index, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(),
                               SQLITE_STATIC);
      break;
    }
  }
  if (rc != SQLITE_OK) throw SqliteException(rc, sqlite3_errstr(rc));
}

DbValue columnValue(sqlite3_stmt* stmt, int index) {
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, index);
    case SQLITE_TEXT: {
      // The blob accessor hands out the UTF-8 bytes as stored; the text accessor would first copy a long
      // value to terminate it.
      const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, index));
      auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, index));
      // SQLite gives a null pointer for a zero-length value, so an empty text comes back as an
      // empty string and not as NULL.
      return text ? std::string(text, size) : std::string();
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, index));
      int size = sqlite3_column_bytes(stmt, index);
      return data ? Bytes(data, data + size) : Bytes{};
    }
    default:
      return std::monostate{};
  }
}

std::vector<ResultRow> Connection::query(std::string_view sql, const std::vector<DbValue>& args) {
  sqlite3_stmt* stmt = prepared(sql);
  // Set up before bind, so that a bind that throws halfway is cleaned up too.
  StatementUse use{stmt, !bindsEvery(stmt, args)};
  bind(stmt, args);
  int columns = sqlite3_column_count(stmt);
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(columns);
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names->emplace_back(name ? name : "");
  }
  // The rows of one result share this single list of names.
  ResultNames shared = std::move(names);
  std::vector<ResultRow> rows;
  while (true) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) checkSqlite(handle_, rc);
    std::vector<DbValue> values;
    values.reserve(columns);
    for (int i = 0; i < columns; ++i)
      values.push_back(columnValue(stmt, i));
    rows.emplace_back(shared, std::move(values));
  }
  return rows;
}

// The callback must not run the same SQL text on this connection: it would get the same cached
// statement and rebind or reset it in the middle of the walk. If the callback throws, the walk
// ends and the guard still resets the statement.
void Connection::eachRow(std::string_view sql, const std::vector<DbValue>& args,
                         const std::function<void(const RowView&)>& each) {
  sqlite3_stmt* stmt = prepared(sql);
  StatementUse use{stmt, !bindsEvery(stmt, args)};
  bind(stmt, args);
  const RowView row(stmt);
  while (true) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) checkSqlite(handle_, rc);
    each(row);
  }
}

int64_t Connection::execute(std::string_view sql, const std::vector<DbValue>& args) {
  return executePrepared(prepared(sql), args);
}

int64_t Connection::executePrepared(sqlite3_stmt* stmt, const std::vector<DbValue>& args) {
  StatementUse use{stmt, !bindsEvery(stmt, args)};
  bind(stmt, args);
  return stepToEnd(stmt);
}

int64_t Connection::executePrepared(sqlite3_stmt* stmt, const ColumnMap& values, int times) {
  StatementUse use{stmt, static_cast<int>(values.size()) * times != sqlite3_bind_parameter_count(stmt)};
  bind(stmt, values, times);
  return stepToEnd(stmt);
}

int64_t Connection::executePrepared(sqlite3_stmt* stmt, const std::function<void(sqlite3_stmt*)>& bind) {
  // Nothing is cleared, so old pointers may stay bound after their data is gone. A binder that
  // skipped a parameter would run with such a pointer.
  StatementUse use{stmt, false};
  bind(stmt);
  return stepToEnd(stmt);
}

// Result rows are stepped past and dropped. The count is that of the latest INSERT, UPDATE or
// DELETE, so after a statement such as BEGIN it still belongs to an earlier one.
int64_t Connection::stepToEnd(sqlite3_stmt* stmt) {
  while (true) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) checkSqlite(handle_, rc);
  }
  return sqlite3_changes64(handle_);
}

void Connection::setTriggersEnabled(bool enabled) {
  checkSqlite(handle_, sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_TRIGGER, enabled ? 1 : 0, nullptr));
}

bool Connection::triggersEnabled() const {
  int enabled = 1;
  // -1 leaves the switch as it is and just reports it.
  checkSqlite(handle_, sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &enabled));
  return enabled != 0;
}

// The old state is read before the switch, so guards nest: an inner one finds the triggers off and
// leaves them off, and the outer one restores them.
TriggersOff::TriggersOff(Connection& connection)
    : connection_(connection), wereEnabled_(connection.triggersEnabled()) {
  connection_.setTriggersEnabled(false);
}

TriggersOff::~TriggersOff() {
  // Only a bad argument makes the switch fail, so there is nothing to report here.
  sqlite3_db_config(connection_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, wereEnabled_ ? 1 : 0, nullptr);
}

// SQLite gets the bare address of this object, and the lambda calls updateHook_ unchecked. An
// empty hook is therefore unregistered rather than left to be called.
void Connection::setUpdateHook(std::function<void(const char*)> hook) {
  updateHook_ = std::move(hook);
  if (!updateHook_) {
    sqlite3_update_hook(handle_, nullptr, nullptr);
    return;
  }
  sqlite3_update_hook(
      handle_,
      [](void* self, int, const char*, const char* table, sqlite3_int64) {
        static_cast<Connection*>(self)->updateHook_(table);
      },
      this);
}

// Works as setUpdateHook does, with an empty function taking the hook off.
void Connection::setRollbackHook(std::function<void()> hook) {
  rollbackHook_ = std::move(hook);
  if (!rollbackHook_) {
    sqlite3_rollback_hook(handle_, nullptr, nullptr);
    return;
  }
  sqlite3_rollback_hook(
      handle_, [](void* self) { static_cast<Connection*>(self)->rollbackHook_(); }, this);
}

}  // namespace ombrel::sync::db
