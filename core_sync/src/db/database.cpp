#include "core_sync/src/db/database.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core_base/src/loose_threads.h"
#include "core_sync/src/db/db_errors.h"

namespace ombrel::sync::db {

struct DatabaseState : std::enable_shared_from_this<DatabaseState> {
  struct Stream {
    TableSet tables;
    std::function<void(DbContext*, std::exception_ptr)> run;
    bool queued = false;
  };

  std::optional<Database::OpenOptions> options;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void(DbContext*, std::exception_ptr)>> tasks;
  bool closing = false;
  // The worker holds the state until it ends, so the last owner may let go on the database thread itself
  // (work that held the last reference): the worker then ends on its own and is handed over, joined once
  // it has ended.
  std::thread worker;
  std::thread::id workerId;
  std::mutex joining;  // two closing threads never join the worker at once

  ~DatabaseState() {
    if (!worker.joinable()) return;
    if (std::this_thread::get_id() == workerId)
      adoptEnding(std::move(worker));
    else
      worker.join();
  }

  // Streams, guarded by mutex.
  std::map<uint64_t, Stream> streams;
  uint64_t nextStreamId = 1;

  // Database thread only.
  std::unique_ptr<Connection> connection;
  TableSet pending;      // tables written since the last commit
  uint64_t commits = 0;  // commits that changed a table
  // The last commit that changed each table. Commits of other connections, seen through the file's data
  // version, count as ones that changed every table.
  std::map<std::string, uint64_t, TableNameOrder> changedAt;
  std::optional<int64_t> dataVersion;
  uint64_t foreignAt = 0;
  struct Level {
    TableSet pending;           // as it was when the level began; a flat level keeps none
    bool flat = false;          // no savepoint of its own: a failure must end the level around it
    bool failedInside = false;  // a flat level inside failed, so this one may not commit
  };
  std::vector<Level> levels;  // the open ones, outermost first
  int depth = 0;
  int flatFrom = 0;            // levels opened at this depth or deeper are flat; 0 for none
  bool durableCommit = false;  // the open transaction's commit must reach the disk before it returns
  // Insert statements by table, mode and the set of columns given.
  struct InsertShape {
    const TableDefinition* table;
    InsertMode mode;
    uint64_t mask;
    bool operator==(const InsertShape&) const = default;
  };
  struct InsertShapeHash {
    size_t operator()(const InsertShape& shape) const {
      return std::hash<const void*>()(shape.table) ^ std::hash<uint64_t>()(shape.mask * 31 + int(shape.mode));
    }
  };
  std::unordered_map<InsertShape, sqlite3_stmt*, InsertShapeHash> insertStatements;

  void notePending(std::string_view name) {
    if (pending.find(name) == pending.end()) pending.emplace(name);
  }

  void runWorker();
  void openIfNeeded(DbContext& context);
  void commitTouched(const TableSet& touched);
  void enqueueStream(uint64_t id);
};

void DatabaseState::openIfNeeded(DbContext& context) {
  if (connection) return;
  auto opened = std::make_unique<Connection>(options->path, Connection::Mode::readWriteCreate);
  if (options->setup) options->setup(*opened);
  connection = std::move(opened);
  try {
    if (options->onOpen) options->onOpen(context);
  } catch (...) {
    insertStatements.clear();
    connection.reset();
    pending.clear();
    levels.clear();
    depth = 0;
    flatFrom = 0;
    throw;
  }
  pending.clear();
  insertStatements.reserve(64);
  connection->setUpdateHook([this](const char* table) { notePending(table); });
  connection->setRollbackHook([this] { pending.clear(); });
}

void DatabaseState::commitTouched(const TableSet& touched) {
  std::lock_guard lock(mutex);
  for (auto& [id, stream] : streams) {
    if (stream.queued) continue;
    bool hit = false;
    for (const auto& table : stream.tables) {
      if (touched.count(table)) {
        hit = true;
        break;
      }
    }
    if (!hit) continue;
    stream.queued = true;
    uint64_t streamId = id;
    tasks.push_back([this, streamId](DbContext* context, std::exception_ptr failure) {
      std::function<void(DbContext*, std::exception_ptr)> run;
      {
        std::lock_guard inner(mutex);
        auto found = streams.find(streamId);
        if (found == streams.end()) return;
        found->second.queued = false;
        run = found->second.run;
      }
      run(context, failure);
    });
  }
}

void DatabaseState::runWorker() {
  DbContext context(*this);
  while (true) {
    std::function<void(DbContext*, std::exception_ptr)> task;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return closing || !tasks.empty(); });
      if (tasks.empty()) break;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    std::exception_ptr failure;
    try {
      openIfNeeded(context);
    } catch (...) {
      failure = std::current_exception();
    }
    task(failure ? nullptr : &context, failure);
  }
  insertStatements.clear();
  connection.reset();
  // The cipher's library keeps state for each thread that used it, freed by the thread's exit handlers; a
  // worker still ending as the process exits would leave it behind: it goes now, while the thread is still
  // this function's.
  freeThreadCryptoState();
}

std::vector<ResultRow> DbContext::select(std::string_view sql, const std::vector<DbValue>& args) {
  auto rows = connection().query(sql, args);
  afterStatement();
  return rows;
}

void DbContext::eachRow(std::string_view sql, const std::vector<DbValue>& args,
                        const std::function<void(const RowView&)>& each) {
  connection().eachRow(sql, args, each);
  afterStatement();
}

int64_t DbContext::execute(std::string_view sql, const std::vector<DbValue>& args, const TableSet& writes) {
  int64_t changed = 0;
  try {
    changed = connection().execute(sql, args);
  } catch (...) {
    afterStatement();
    throw;
  }
  state_.pending.insert(writes.begin(), writes.end());
  afterStatement();
  return changed;
}

void DbContext::execScript(const char* sql, const TableSet& writes) {
  try {
    connection().execScript(sql);
  } catch (...) {
    afterStatement();
    throw;
  }
  state_.pending.insert(writes.begin(), writes.end());
  afterStatement();
}

namespace {

const char* insertFragment(InsertMode mode) {
  switch (mode) {
    case InsertMode::plain:
    case InsertMode::upsert:
      return "INSERT INTO ";
    case InsertMode::orIgnore:
      return "INSERT OR IGNORE INTO ";
    case InsertMode::orReplace:
      return "INSERT OR REPLACE INTO ";
  }
  return "INSERT INTO ";
}

// The index commits without a flush of its own (but for a connection that flushes every commit): every
// commit so far is flushed now. The commits stand either way; a disk that cannot flush fails the next
// checkpoint loudly.
void flushLog(Connection& conn) {
  sqlite3_file* log = nullptr;
  if (conn.syncLevel() < 2 &&
      sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log &&
      log->pMethods)
    (void)log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
}

std::string quotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace

namespace {

// The columns an insertable gives, each with its value, in one walk: which are given and which are NULL
// decide the statement, and the values are bound to it afterwards, texts and blobs without a copy. placed
// stays true while the positions rise and fit the masks.
struct CaptureSink final : ColumnSink {
  enum class Kind : uint8_t { null, integer, real, text, blob };
  struct Value {
    Kind kind;
    size_t size;  // of a text
    union {
      int64_t integer;
      double real;
      const char* text;
      const Bytes* blob;
    };
  };
  uint64_t mask = 0;
  uint64_t nulls = 0;
  bool placed = true;
  int last = -1;
  int count = 0;
  Value values[64];  // the first count are set

  Value* mark(int column, Kind kind) {
    if (column <= last || column >= 64) {
      placed = false;
      return nullptr;
    }
    last = column;
    mask |= uint64_t{1} << column;
    if (kind == Kind::null) nulls |= uint64_t{1} << column;
    Value* value = &values[count++];
    value->kind = kind;
    return value;
  }
  void null(int column) override { mark(column, Kind::null); }
  void integer(int column, int64_t value) override {
    if (Value* slot = mark(column, Kind::integer)) slot->integer = value;
  }
  void real(int column, double value) override {
    if (Value* slot = mark(column, Kind::real)) slot->real = value;
  }
  void text(int column, std::string_view value) override {
    if (Value* slot = mark(column, Kind::text)) {
      slot->text = value.data();
      slot->size = value.size();
    }
  }
  void blob(int column, const Bytes& value) override {
    if (Value* slot = mark(column, Kind::blob)) slot->blob = &value;
  }

  // Binds the values to the statement's parameters in turn, `times` times over.
  void bind(sqlite3_stmt* stmt, int times) const {
    static const uint8_t kEmpty = 0;
    int index = 1;
    for (int round = 0; round < times; ++round) {
      for (int i = 0; i < count; ++i, ++index) {
        const Value& value = values[i];
        int rc = SQLITE_OK;
        switch (value.kind) {
          case Kind::null:
            rc = sqlite3_bind_null(stmt, index);
            break;
          case Kind::integer:
            rc = sqlite3_bind_int64(stmt, index, value.integer);
            break;
          case Kind::real:
            rc = sqlite3_bind_double(stmt, index, value.real);
            break;
          case Kind::text:
            rc = sqlite3_bind_text64(stmt, index, value.text, value.size, SQLITE_STATIC, SQLITE_UTF8);
            break;
          case Kind::blob:
            rc = sqlite3_bind_blob64(stmt, index, value.blob->empty() ? &kEmpty : value.blob->data(),
                                     value.blob->size(), SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK) throw SqliteException(rc, sqlite3_errstr(rc));
      }
    }
  }
};

}  // namespace

int64_t DbContext::insert(const Table& table, const Insertable& values, InsertMode mode) {
  uint64_t mask = 0;
  uint64_t nulls = 0;
  bool maskable = table.columns().size() <= 64;
  // Generated insertables hand over their columns by position, bound later straight from their fields;
  // others go by their column map, whose names are matched to the table's.
  CaptureSink capture;
  const bool inPlace = maskable && values.eachColumn(capture) && capture.placed;
  ColumnMap map;
  if (inPlace) {
    mask = capture.mask;
    nulls = capture.nulls;
  } else {
    map = values.columnMap();
    // Both lists are in column order: one pass finds which columns are given and which of them are NULL.
    size_t next = 0;
    for (size_t i = 0; i < table.columns().size() && next < map.size(); ++i) {
      if (map[next].first == table.columns()[i].sqlName()) {
        mask |= uint64_t{1} << (i & 63);
        if (isNull(map[next].second)) nulls |= uint64_t{1} << (i & 63);
        ++next;
      }
    }
    maskable = maskable && next == map.size();
  }
  // With every given column placed, the integrity check is two mask tests; the full check runs when they
  // fail (for its report) or when the columns could not be placed.
  bool sound =
      maskable && (table.requiredOnInsertMask() & ~mask) == 0 && (table.notNullableMask() & nulls) == 0;
  if (!sound) {
    IntegrityReport report = table.checkIntegrity(inPlace ? values.columnMap() : map, true);
    if (!report.empty()) throw InvalidDataException(values, std::move(report));
  }
  Connection& conn = connection();
  sqlite3_stmt* stmt = nullptr;
  const TableDefinition* definition = &table.definition();
  const DatabaseState::InsertShape shape{definition, mode, mask};
  if (maskable) {
    auto found = state_.insertStatements.find(shape);
    if (found != state_.insertStatements.end()) stmt = found->second;
  }
  if (stmt == nullptr) {
    std::vector<std::string_view> given;
    if (inPlace) {
      for (size_t i = 0; i < table.columns().size(); ++i)
        if (mask & (uint64_t{1} << i)) given.emplace_back(table.columns()[i].sqlName());
    } else {
      for (const auto& [name, value] : map)
        given.push_back(name);
    }
    std::string sql = insertFragment(mode) + quotedName(table.sqlName());
    if (given.empty()) {
      sql += " DEFAULT VALUES";
    } else {
      std::string names, marks;
      for (std::string_view name : given) {
        if (!names.empty()) {
          names += ", ";
          marks += ", ";
        }
        names += quotedName(name);
        marks += "?";
      }
      sql += " (" + names + ") VALUES (" + marks + ")";
    }
    if (mode == InsertMode::upsert) {
      // The conflict target is the key; the update takes its values from the same companion.
      sql += " ON CONFLICT(";
      bool first = true;
      for (const auto* column : table.primaryKey()) {
        if (!first) sql += ", ";
        first = false;
        sql += quotedName(column->sqlName());
      }
      sql += ")";
      if (given.empty()) {
        sql += " DO NOTHING";
      } else {
        sql += " DO UPDATE SET ";
        first = true;
        for (std::string_view name : given) {
          if (!first) sql += ", ";
          first = false;
          sql += quotedName(name) + " = ?";
        }
      }
    }
    stmt = conn.prepared(sql);
    if (maskable) state_.insertStatements.emplace(shape, stmt);
  }
  try {
    // An upsert takes the same values again for its update.
    int times = mode == InsertMode::upsert ? 2 : 1;
    if (inPlace) {
      conn.executePrepared(stmt, [&](sqlite3_stmt* statement) { capture.bind(statement, times); });
    } else {
      conn.executePrepared(stmt, map, times);
    }
  } catch (...) {
    afterStatement();
    throw;
  }
  state_.notePending(definition->sqlName);
  afterStatement();
  return conn.lastInsertRowid();
}

int64_t DbContext::update(const Table& table, const Insertable& values, const Condition& where) {
  ColumnMap map = values.columnMap();
  IntegrityReport report = table.checkIntegrity(map, false);
  if (!report.empty()) throw InvalidDataException(values, std::move(report));
  if (map.empty()) return 0;
  std::string sql = "UPDATE " + quotedName(table.sqlName()) + " SET ";
  std::vector<DbValue> args;
  bool first = true;
  for (auto& [name, value] : map) {
    if (!first) sql += ", ";
    first = false;
    sql += quotedName(name) + " = ?";
    args.push_back(std::move(value));
  }
  if (!where.empty()) {
    sql += " WHERE " + where.sql;
    args.insert(args.end(), where.args.begin(), where.args.end());
  }
  return execute(sql, args, {table.sqlName()});
}

int64_t DbContext::remove(const Table& table, const Condition& where) {
  std::string sql = "DELETE FROM " + quotedName(table.sqlName());
  if (!where.empty()) sql += " WHERE " + where.sql;
  return execute(sql, where.args, {table.sqlName()});
}

std::vector<ResultRow> DbContext::selectAll(const Table& table, const Condition& where) {
  std::string sql = "SELECT * FROM " + quotedName(table.sqlName());
  if (table.alias()) sql += " AS " + quotedName(table.queryName());
  if (!where.empty()) sql += " WHERE " + where.sql;
  return select(sql, where.args);
}

bool DbContext::inTransaction() const {
  return state_.depth > 0;
}

void DbContext::requireDurableCommit() {
  if (state_.depth > 0) state_.durableCommit = true;
}

void DbContext::flushCommitted() {
  if (state_.depth > 0) throw UsageError("a flush inside a transaction");
  flushLog(connection());
}

void DbContext::flattenInnerLevels() {
  if (state_.depth > 0 && state_.flatFrom == 0) state_.flatFrom = state_.depth;
}

void DbContext::beginLevel() {
  Connection& conn = connection();
  if (state_.flatFrom > 0 && state_.depth >= state_.flatFrom) {
    state_.levels.push_back({{}, true});
    ++state_.depth;
    return;
  }
  // Cached statements: parsing these texts again cost more than running them.
  if (state_.depth == 0) {
    conn.execute("BEGIN IMMEDIATE");
  } else {
    conn.execute("SAVEPOINT level" + std::to_string(state_.depth));
  }
  state_.levels.push_back({state_.pending});
  ++state_.depth;
}

void DbContext::commitLevel() {
  Connection& conn = connection();
  // Left to the caller's rollback: the level is still open.
  if (state_.levels.back().failedInside) throw StateError("a transaction inside failed");
  if (state_.levels.back().flat) {
    state_.levels.pop_back();
    --state_.depth;
    return;
  }
  int level = state_.depth - 1;
  if (level == 0 && state_.durableCommit) {
    state_.durableCommit = false;
    conn.execute("COMMIT");
    flushLog(conn);
  } else if (level == 0) {
    conn.execute("COMMIT");
  } else {
    conn.execute("RELEASE level" + std::to_string(level));
  }
  --state_.depth;
  state_.levels.pop_back();
  if (state_.depth < state_.flatFrom) state_.flatFrom = 0;
  afterStatement();
}

void DbContext::rollbackLevel() {
  Connection* conn = state_.connection.get();
  int level = state_.depth - 1;
  const bool flat = state_.levels.back().flat;
  TableSet before = std::move(state_.levels.back().pending);
  state_.levels.pop_back();
  --state_.depth;
  if (flat) {
    // Its writes stay until the level around it rolls back, as that one now must.
    state_.levels.back().failedInside = true;
    return;
  }
  if (state_.depth < state_.flatFrom) state_.flatFrom = 0;
  if (level == 0) state_.durableCommit = false;
  // SQLite may have rolled back the whole transaction by itself already (disk full, interrupt, an
  // OR ROLLBACK conflict); the outer levels then fail from their next statement on.
  bool ended = conn == nullptr || conn->autocommit();
  try {
    if (!ended && level == 0) {
      conn->execScript("ROLLBACK");
    } else if (!ended) {
      std::string name = "level" + std::to_string(level);
      conn->execScript(("ROLLBACK TO " + name).c_str());
      conn->execScript(("RELEASE " + name).c_str());
    }
  } catch (...) {
    // The body's error is the one to report.
  }
  // Writes of a rolled-back level changed nothing.
  state_.pending = level == 0 || ended ? TableSet{} : before;
}

void DbContext::afterStatement() {
  if (state_.depth > 0 || !state_.connection || !state_.connection->autocommit()) return;
  if (state_.pending.empty()) return;
  TableSet touched;
  touched.swap(state_.pending);
  ++state_.commits;
  for (const auto& table : touched)
    state_.changedAt.insert_or_assign(table, state_.commits);
  state_.commitTouched(touched);
}

uint64_t DbContext::commitsSoFar() const {
  return state_.commits;
}

uint64_t DbContext::lastChangeOf(const TableSet& tables) {
  if (state_.depth > 0) throw UsageError("a change count inside a transaction");
  int64_t version = pragmaInt("data_version");
  if (state_.dataVersion && *state_.dataVersion != version) state_.foreignAt = ++state_.commits;
  state_.dataVersion = version;
  uint64_t last = state_.foreignAt;
  for (const auto& table : tables)
    if (auto found = state_.changedAt.find(table); found != state_.changedAt.end())
      last = std::max(last, found->second);
  return last;
}

int64_t DbContext::pragmaInt(const std::string& name) {
  auto rows = connection().query("PRAGMA " + name);
  if (rows.empty() || rows[0].size() == 0) throw StateError("pragma gave no value");
  return convertInteger(rows[0].at(0), "pragma");
}

Connection& DbContext::connection() {
  if (!state_.connection) throw LocalIndexClosed();
  // Inside a transaction that SQLite has already ended, a statement would run and commit on its own.
  if (state_.depth > 0 && state_.connection->autocommit()) throw StateError("transaction was rolled back");
  return *state_.connection;
}

Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Subscription::cancel() {
  if (id_ == 0) return;
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mutex);
    state->streams.erase(id_);
  }
  id_ = 0;
}

Database::Database() : state_(std::make_shared<DatabaseState>()) {
  state_->closing = true;
}

Database::Database(OpenOptions options) : state_(std::make_shared<DatabaseState>()) {
  state_->options = std::move(options);
  std::lock_guard lock(state_->mutex);
  state_->worker = std::thread([state = state_] { state->runWorker(); });
  state_->workerId = state_->worker.get_id();
}

Database::~Database() {
  close();
}

void Database::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_all();
  // On the database thread (the last task let go of the database) the worker ends after that task.
  if (onDatabaseThread()) return;
  std::lock_guard joining(state_->joining);
  if (state_->worker.joinable()) state_->worker.join();
}

bool Database::onDatabaseThread() const {
  // Not joinable once joined: a later thread may be given the ended worker's id.
  return state_->worker.joinable() && std::this_thread::get_id() == state_->workerId;
}

bool Database::isClosed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closing;
}

void Database::callWaiting(WorkRef work) {
  if (onDatabaseThread()) throw UsageError("a blocking call from the database thread");
  // Lives on the caller's stack: the caller leaves only once the database thread is done with it, and the
  // task that refers to it keeps nothing of it when it is let go.
  struct Waiting {
    explicit Waiting(WorkRef given) : work(given) {}
    WorkRef work;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
  } waiting(work);
  enqueue([&waiting](DbContext* context, std::exception_ptr failure) {
    if (!failure) {
      try {
        waiting.work(*context);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    std::lock_guard lock(waiting.mutex);
    waiting.failure = failure;
    waiting.finished = true;
    waiting.done.notify_one();
  });
  std::unique_lock lock(waiting.mutex);
  waiting.done.wait(lock, [&] { return waiting.finished; });
  if (waiting.failure) std::rethrow_exception(waiting.failure);
}

void Database::enqueue(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closing) {
      state_->tasks.push_back(std::move(task));
      state_->wake.notify_one();
      return;
    }
  }
  task(nullptr, std::make_exception_ptr(LocalIndexClosed()));
}

Database::DetachedPost Database::detachedPoster() const {
  std::weak_ptr<DatabaseState> weak = state_;
  return [weak](std::function<void(DbContext&)> work) {
    auto state = weak.lock();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    if (state->closing) return false;
    state->tasks.push_back([work = std::move(work)](DbContext* context, std::exception_ptr failure) {
      if (!context || failure) return;
      try {
        work(*context);
      } catch (...) {
        // Detached work reports its own errors; nothing may escape onto the database thread.
      }
    });
    state->wake.notify_one();
    return true;
  };
}

Subscription Database::watchErased(TableSet tables, std::function<void(DbContext*, std::exception_ptr)> run) {
  uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closing) throw LocalIndexClosed();
    id = state_->nextStreamId++;
    state_->streams[id] = DatabaseState::Stream{std::move(tables), std::move(run), true};
  }
  Subscription subscription(state_, id);
  DatabaseState* state = state_.get();
  enqueue([state, id](DbContext* context, std::exception_ptr failure) {
    std::function<void(DbContext*, std::exception_ptr)> run;
    {
      std::lock_guard lock(state->mutex);
      auto found = state->streams.find(id);
      if (found == state->streams.end()) return;
      found->second.queued = false;
      run = found->second.run;
    }
    run(context, failure);
  });
  return subscription;
}

}  // namespace ombrel::sync::db
