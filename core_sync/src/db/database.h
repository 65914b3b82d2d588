#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core_sync/src/db/connection.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/db_value.h"
#include "core_sync/src/db/table.h"

namespace ombrel::sync::db {

// The SQL that opens an insert; the fragments are fixed, the mode only picks one.
enum class InsertMode { plain, orIgnore, orReplace, upsert };

struct DatabaseState;

// The database thread's view of its connection, handed to work that runs there. Every write is tracked by
// table so that query streams re-run after the commit that made it.
class DbContext {
 public:
  explicit DbContext(DatabaseState& state) : state_(state) {}
  DbContext(const DbContext&) = delete;
  DbContext& operator=(const DbContext&) = delete;

  // Raw statements: values are always bound; `writes` declares tables that the statement changes beyond
  // what SQLite reports row by row (a DELETE without WHERE, for example).
  std::vector<ResultRow> select(std::string_view sql, const std::vector<DbValue>& args = {});
  // A select whose rows are read in place, one at a time.
  void eachRow(std::string_view sql, const std::vector<DbValue>& args,
               const std::function<void(const RowView&)>& each);
  int64_t execute(std::string_view sql, const std::vector<DbValue>& args = {}, const TableSet& writes = {});
  void execScript(const char* sql, const TableSet& writes = {});

  // Statements built from a table object; the integrity check runs first and refuses bad companions.
  // insert returns the new row id.
  int64_t insert(const Table& table, const Insertable& values, InsertMode mode = InsertMode::plain);
  int64_t update(const Table& table, const Insertable& values, const Condition& where);
  int64_t remove(const Table& table, const Condition& where);

  template <class T>
  std::vector<typename T::Row> selectRows(const T& table, const Condition& where = {}) {
    std::vector<typename T::Row> rows;
    for (auto& row : selectAll(table, where))
      rows.push_back(table.map(std::move(row)));
    return rows;
  }

  // Runs body in a transaction; nested calls become savepoints (see flattenInnerLevels). Everything or
  // nothing is written.
  template <class F>
  auto transaction(F&& body) -> std::invoke_result_t<F&> {
    beginLevel();
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        body();
        commitLevel();
      } else {
        auto result = body();
        commitLevel();
        return result;
      }
    } catch (...) {
      rollbackLevel();
      throw;
    }
  }
  bool inTransaction() const;
  // The open transaction's commit waits until it is on disk, whatever the connection's sync setting.
  void requireDurableCommit();
  // Every commit so far reaches the disk before this returns, whatever the connection's sync setting: for
  // a read whose rows are about to leave the device, such as the outbox before a push. Outside a
  // transaction only.
  void flushCommitted();
  // Transactions opened inside the open one, at any depth, get no savepoint: SQLite would copy each page a
  // savepoint first changes into its statement journal. For a body that lets any failure end it whole: a
  // failed inner transaction keeps its writes until then, and the open one's commit fails.
  void flattenInnerLevels();

  int64_t pragmaInt(const std::string& name);
  Connection& connection();
  // How many commits have changed a table so far: what was read under one count still holds while the
  // count stands, as no stream would have run again meanwhile.
  uint64_t commitsSoFar() const;
  // The number of the last commit that changed one of `tables`, 0 for none since the index opened; a
  // commit of another connection counts as one that changed them all. What was read of the tables under
  // one number still holds while the number stands. Outside a transaction only.
  uint64_t lastChangeOf(const TableSet& tables);

 private:
  std::vector<ResultRow> selectAll(const Table& table, const Condition& where);
  void beginLevel();
  void commitLevel();
  void rollbackLevel();
  void afterStatement();

  DatabaseState& state_;
};

// Cancels its query stream when destroyed or cancelled.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<DatabaseState> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  ~Subscription() { cancel(); }
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  void cancel();

 private:
  std::weak_ptr<DatabaseState> state_;
  uint64_t id_ = 0;
};

// One connection owned by one database thread that runs all work in order. Opening is lazy: the first
// work opens the file, runs the setup and the open hook. Without an open definition every call fails with
// LocalIndexClosed, as it does after close().
class Database {
 public:
  struct OpenOptions {
    std::string path;
    // Runs first on every new connection (key, busy timeout).
    std::function<void(Connection&)> setup;
    // Runs once after the setup (schema creation, upgrades, per-open pragmas); a failure closes the
    // connection again and fails the work that caused the opening.
    std::function<void(DbContext&)> onOpen;
  };

  Database();
  explicit Database(OpenOptions options);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Posts work to the database thread; the future carries its result or its error.
  template <class F>
  auto post(F&& work) -> std::future<std::invoke_result_t<F&, DbContext&>> {
    using R = std::invoke_result_t<F&, DbContext&>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(work));
    enqueue([promise, shared](DbContext* context, std::exception_ptr failure) {
      if (failure) {
        promise->set_exception(failure);
        return;
      }
      try {
        if constexpr (std::is_void_v<R>) {
          (*shared)(*context);
          promise->set_value();
        } else {
          promise->set_value((*shared)(*context));
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future;
  }

  // Blocks until the work has run on the database thread; rethrows its error.
  // Work already on the database thread uses its DbContext directly: waiting there would never end.
  // The caller waits, so the work and its result stay in the caller's frame: each call site makes only a
  // small function of its own, where a future, a promise and their shared states cost hundreds of
  // compiled functions in every unit with a few dozen calls.
  template <class F>
  auto call(F&& work) -> std::invoke_result_t<F&, DbContext&> {
    using R = std::invoke_result_t<F&, DbContext&>;
    static_assert(!std::is_reference_v<R>, "a call hands back a value");
    if constexpr (std::is_void_v<R>) {
      callWaiting(WorkRef(work));
    } else {
      std::optional<R> result;
      auto keep = [&](DbContext& context) { result.emplace(work(context)); };
      callWaiting(WorkRef(keep));
      return std::move(*result);
    }
  }
  bool onDatabaseThread() const;

  // A query stream: runs the query at once and again after every commit that changed one of `tables`.
  // Results and errors are delivered on the database thread, in order.
  template <class R>
  Subscription watch(TableSet tables, std::function<R(DbContext&)> query,
                     std::function<void(const R&)> onResult,
                     std::function<void(std::exception_ptr)> onError = {}) {
    return watchErased(std::move(tables),
                       deliverTo(std::move(query), std::move(onResult), std::move(onError)));
  }

  // One run of a stream: the query's result to onResult, or its failure (or the run's own) to onError.
  template <class R>
  static std::function<void(DbContext*, std::exception_ptr)> deliverTo(
      std::function<R(DbContext&)> query, std::function<void(const R&)> onResult,
      std::function<void(std::exception_ptr)> onError) {
    return [query = std::move(query), onResult = std::move(onResult), onError = std::move(onError)](
               DbContext* context, std::exception_ptr failure) {
      if (!failure) {
        try {
          R result = query(*context);
          onResult(result);
          return;
        } catch (...) {
          failure = std::current_exception();
        }
      }
      if (onError) onError(failure);
    };
  }

  // Queues work without a result to wait for, through a handle that stays safe to call after the database
  // is gone: it answers false and drops the work when the database is closed or destroyed.
  using DetachedPost = std::function<bool(std::function<void(DbContext&)>)>;
  DetachedPost detachedPoster() const;

  // Runs the work already posted, then closes the connection. Later calls fail with LocalIndexClosed.
  void close();
  bool isClosed() const;

 private:
  using Task = std::function<void(DbContext*, std::exception_ptr)>;
  // A borrowed piece of work: neither copied nor owned, for a caller that waits while it runs.
  class WorkRef {
   public:
    // Never taken for a WorkRef itself, which is copied: wrapping it would refer to the copy's source.
    template <class F>
    requires(!std::is_same_v<std::remove_cv_t<F>, WorkRef>) explicit WorkRef(F& work)
        : work_(const_cast<void*>(static_cast<const void*>(std::addressof(work)))),
          run_([](void* target, DbContext& context) { (*static_cast<F*>(target))(context); }) {}
    void operator()(DbContext& context) const { run_(work_, context); }

   private:
    void* work_;
    void (*run_)(void*, DbContext&);
  };
  // Runs the work on the database thread and sleeps until it has; rethrows its error. A caller with many
  // small pieces of work posts them as one call rather than one call each.
  void callWaiting(WorkRef work);
  void enqueue(Task task);
  Subscription watchErased(TableSet tables, std::function<void(DbContext*, std::exception_ptr)> run);

  std::shared_ptr<DatabaseState> state_;
};

}  // namespace ombrel::sync::db
