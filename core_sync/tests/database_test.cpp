/*
 * Tests a SQLite database that runs its work on one thread of its own. Work is a function taking a
 * DbContext: post() queues it and gives a future, call() waits for its result or error, and
 * watch() runs a query again after commits that touched its tables. Most tests open a new file
 * with the empty tables a and b, write rows and compare counts. Stream results arrive on the
 * database thread, so a test drains the queue before it reads what a Recorder collected.
 * Savepoints and log flushes are counted below the wrapper, at SQLite or by a flush counter.
 */
#include "core_sync/src/db/database.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core_sync/src/db/db_errors.h"
#include "core_sync/tests/log_flush_counter.h"
#include "testing/src/temp_dir.h"

namespace ombrel::sync::db {
namespace {

using testing_support::LogFlushCounter;

// The file lies inside dir, so dir must outlive the database; the tests declare it first. The
// tables are made with IF NOT EXISTS, so the hook can run again on a file that already has them.
Database::OpenOptions plainOptions(const testing::TempDir& dir) {
  Database::OpenOptions definition;
  definition.path = (dir / "work.sqlite").string();
  definition.onOpen = [](DbContext& context) {
    context.execScript("CREATE TABLE IF NOT EXISTS a (x INTEGER); CREATE TABLE IF NOT EXISTS b (y INTEGER)");
  };
  return definition;
}

// Collects the results a stream delivers on the database thread.
struct Recorder {
  // Guards values: add() runs on the database thread while the test's thread takes snapshots.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int64_t> values;
  void add(int64_t value) {
    std::lock_guard lock(mutex);
    values.push_back(value);
    changed.notify_all();
  }
  // Returns a copy, so the lock is not held while a test compares the values.
  std::vector<int64_t> snapshot() {
    std::lock_guard lock(mutex);
    return values;
  }
};

// The table name is pasted into the SQL, so it must be a fixed name from the test. An aggregate
// without GROUP BY gives exactly one row, which makes the [0] valid even for an empty table; a
// missing table throws.
int64_t countOf(DbContext& context, const char* table) {
  return convertInteger(context.select(std::string("SELECT count(*) FROM ") + table)[0].at(0), "n");
}

// The recorder is captured by reference and the name as a bare pointer, so both must outlive the
// deliveries. The tests declare the recorder before the subscription and pass string literals.
Subscription watchCount(Database& db, const char* table, Recorder& recorder) {
  return db.watch<int64_t>(
      {table}, [table](DbContext& context) { return countOf(context, table); },
      [&recorder](const int64_t& value) { recorder.add(value); });
}

// Work posted after everything before it has run: a barrier for stream deliveries.
void drain(Database& db) {
  db.call([](DbContext&) {});
}

TEST(Database, RunsWorkInOrderOnOneThread) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  std::vector<std::future<std::thread::id>> ids;
  std::vector<std::future<int>> order;
  std::atomic<int> next{0};
  for (int i = 0; i < 20; ++i) {
    // The task returns the number it drew when it ran, so result i equals i only if the tasks ran
    // in the order they were posted.
    order.push_back(db.post([&next](DbContext&) { return next++; }));
    ids.push_back(db.post([](DbContext&) { return std::this_thread::get_id(); }));
  }
  std::thread::id first = ids[0].get();
  EXPECT_NE(first, std::this_thread::get_id());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(order[i].get(), i);
    // The first id was already taken above, and a future gives its value only once.
    if (i > 0) {
      EXPECT_EQ(ids[i].get(), first);
    }
  }
}

TEST(Database, ErrorsReachTheCallerAndTheThreadGoesOn) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  try {
    db.call([](DbContext& context) { context.execute("INSERT INTO missing VALUES (1)"); });
    FAIL();
  } catch (const SqliteException& e) {
    EXPECT_EQ(e.primaryCode(), SQLITE_ERROR);
    EXPECT_EQ(e.message(), "no such table: missing");
  }
  // A failing step reports SQLite's generic text, never the values involved.
  db.call([](DbContext& context) { context.execute("CREATE TABLE IF NOT EXISTS u (x TEXT UNIQUE)"); });
  try {
    // The same value twice breaks the UNIQUE column. This error comes up while the statement runs,
    // whereas the missing table above already fails when the statement is prepared.
    db.call([](DbContext& context) {
      context.execute("INSERT INTO u VALUES (?)", {DbValue(std::string("private"))});
      context.execute("INSERT INTO u VALUES (?)", {DbValue(std::string("private"))});
    });
    FAIL();
  } catch (const SqliteException& e) {
    EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
    EXPECT_EQ(std::string(e.what()).find("private"), std::string::npos);
  }
  // After two failed calls the thread still answers, and table a is untouched.
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 0);
}

// Calls of very different lengths, some failing: each gets its own result or error, also when the caller
// and the database thread share one core.
TEST(Database, BlockingCallsOfAnyLengthGetTheirOwnResults) {
  // Pairs of sleep in microseconds and number of calls, 89 calls in all for each core setting.
  // Short and long ones alternate, so a wait tuned to the last call's length meets a very
  // different one next.
  const std::vector<std::pair<int, int>> runs = {{0, 30},  {400, 10}, {1500, 10}, {4000, 5}, {0, 5},
                                                 {900, 5}, {30, 10},  {2500, 3},  {600, 8},  {0, 3}};
  for (bool oneCore : {false, true}) {
    SCOPED_TRACE(oneCore ? "one core" : "every core");
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Keeps the thread's own mask, which is put back at the end of each round; otherwise the tests
    // that follow in this process would stay on one core.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (oneCore) {
      // The database thread takes the core of the thread that opens the database.
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      // The 0 names the calling thread. The mask has to be set before the database is opened,
      // because on Linux a new thread inherits the mask of the thread that creates it.
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    {
      // The inner scope destroys the database before the mask is put back, so a round runs under
      // one setting from start to end.
      testing::TempDir dir;
      Database db(plainOptions(dir));
      int next = 0;
      for (const auto& [micros, calls] : runs) {
        for (int i = 0; i < calls; ++i, ++next) {
          const int expected = next;
          // The binding micros is captured through a copy of its own, as C++17 does not let a
          // lambda capture a structured binding directly.
          auto work = [micros = micros, expected](DbContext&) {
            std::this_thread::sleep_for(std::chrono::microseconds(micros));
            return expected;
          };
          // Calls 3, 10, 17 and so on fail, which spreads errors over the lengths. They sleep
          // first and throw afterwards, so an error takes as long to arrive as a result would.
          if (next % 7 == 3) {
            EXPECT_THROW(db.call([work](DbContext& context) {
              work(context);
              throw StateError("failed");
            }),
                         StateError);
          } else {
            EXPECT_EQ(db.call(work), expected);
          }
        }
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  }
}

// Each caller waits on its own: callers on many threads at once each get their own result, values that can
// only be moved included, and what a call's work holds is let go by the time the call returns.
TEST(Database, CallersOnManyThreadsAtOnceEachGetTheirOwnResult) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  std::atomic<int> wrong = 0;
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&db, &wrong, t] {
      for (int i = 0; i < 200; ++i) {
        // The value names its caller and round: thread 3 in round 5 expects 3005. With i below
        // 200, no two of the 1600 calls share a value, so a swapped result is noticed.
        auto held = std::make_shared<int>(t * 1000 + i);
        // Watches without owning. The shared pointer is moved into the work, so this expires only
        // once the database has let go of that work too.
        std::weak_ptr<int> watched = held;
        auto value = db.call([held = std::move(held)](DbContext&) { return std::make_unique<int>(*held); });
        if (!value || *value != t * 1000 + i || !watched.expired()) ++wrong;
      }
    });
  }
  for (auto& caller : callers)
    caller.join();
  EXPECT_EQ(wrong, 0);
}

TEST(Database, BlockingCallsFromTheDatabaseThreadAreRefused) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  // A nested call would wait for the thread it is running on and could not end. It has to throw at
  // once; the error leaves the outer work and reaches the outer caller.
  EXPECT_THROW(db.call([&](DbContext&) { db.call([](DbContext&) {}); }), UsageError);
}

TEST(Database, ClosedDatabaseRaisesLocalIndexClosed) {
  // A database that was never given anything to open answers like one that was closed.
  Database closed;
  EXPECT_THROW(closed.call([](DbContext&) { return 1; }), LocalIndexClosed);
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) { context.execute("INSERT INTO a VALUES (1)"); });
  db.close();
  EXPECT_THROW(db.call([](DbContext&) { return 1; }), LocalIndexClosed);
}

// Work holding the last reference lets go of the database on the database thread: it closes there, still
// runs the work queued before, and its thread ends on its own.
TEST(Database, LetGoOfOnItsOwnThreadItClosesAndRunsWhatWasQueued) {
  testing::TempDir dir;
  auto db = std::make_shared<Database>(plainOptions(dir));
  struct LastHolder {
    std::shared_ptr<Database> db;
    std::promise<void> gone;
    // Lets go of the database first and signals second, so once gone is ready, the release and
    // whatever it set off are over.
    ~LastHolder() {
      db.reset();
      gone.set_value();
    }
  };
  auto holder = std::make_shared<LastHolder>();
  // Two references exist from here on, the test's and the holder's. The test drops its own below
  // while the first work is still held back, which leaves the holder's as the last.
  holder->db = db;
  auto gone = holder->gone.get_future();
  std::promise<void> release;
  auto released = release.get_future().share();
  // The holder is moved in, so the test keeps no reference to it. Waiting for the release keeps
  // this work running until the test has dropped its pointer; without that, the last reference
  // could go away on the test's thread.
  auto first = db->post([holder = std::move(holder), released](DbContext& context) {
    released.wait();
    context.execute("INSERT INTO a VALUES (1)");
  });
  // Queued behind the blocked work, so it is still waiting when the database is let go. The count
  // of 1 shows that it ran, and after the insert.
  auto second = db->post([](DbContext& context) { return countOf(context, "a"); });
  db.reset();
  release.set_value();
  first.get();
  EXPECT_EQ(second.get(), 1);
  // The two futures show only that the work ran. This waits for the release itself, which may come
  // later, before the test ends and its directory goes.
  gone.wait();
}

TEST(Database, FailedOpeningFailsTheWorkAndIsTriedAgain) {
  testing::TempDir dir;
  Database::OpenOptions definition = plainOptions(dir);
  // Shared, because the options are moved into the database while the hook goes on counting.
  // Attempt 0 throws and later ones run the plain hook.
  auto attempts = std::make_shared<int>(0);
  auto inner = definition.onOpen;
  definition.onOpen = [attempts, inner](DbContext& context) {
    if ((*attempts)++ == 0) throw StateError("first opening fails");
    inner(context);
  };
  Database db(std::move(definition));
  // The opening error goes to the work that was waiting for it. The next call opens the file
  // again, and its count works only if the inner hook has made table a.
  EXPECT_THROW(db.call([](DbContext&) {}), StateError);
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 0);
}

TEST(Database, TransactionsCommitOrRollBackWholeAndNestAsSavepoints) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) {
    context.transaction([&] {
      context.execute("INSERT INTO a VALUES (1)");
      EXPECT_THROW(context.transaction([&] {
        context.execute("INSERT INTO a VALUES (2)");
        throw StateError("inner fails");
      }),
                   StateError);
      context.execute("INSERT INTO a VALUES (3)");
    });
  });
  // Rows 1 and 3 remain. Row 2 went with its savepoint, and because the exception was caught
  // inside the outer body, the outer level still committed.
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 2);
  EXPECT_THROW(db.call([](DbContext& context) {
    context.transaction([&] {
      context.execute("INSERT INTO a VALUES (4)");
      throw StateError("outer fails");
    });
  }),
               StateError);
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 2);
  EXPECT_EQ(db.call([](DbContext& context) { return context.transaction([&] { return 7; }); }), 7);
}

// Counts the savepoints SQLite is asked to open on a connection.
int savepointsOpened(sqlite3* handle, bool start) {
  // Static because the trace callback is a plain function pointer and can capture nothing.
  static std::atomic<int> opened{0};
  if (start) {
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void*, void*, void* sql) {
          // For statement events SQLite passes the SQL text as the last argument. RELEASE and
          // ROLLBACK TO begin differently, so only openings are counted.
          if (std::string_view(static_cast<const char*>(sql)).substr(0, 9) == "SAVEPOINT") ++opened;
          return 0;
        },
        nullptr);
  }
  return opened.exchange(0);
}

TEST(Database, FlattenedTransactionsOpenNoSavepointsAndFailWhole) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  Recorder bCounts;
  auto stream = watchCount(db, "b", bCounts);
  db.call([](DbContext& context) { savepointsOpened(context.connection().handle(), true); });
  // Each case writes a into the outer level and b at depth two or three; `flatAt` is the level (1 the
  // outermost) that flattens those inside it, 0 for none.
  struct Case {
    const char* what;
    int flatAt;
    bool innerFails;
    bool outerGoesOn;  // the outer level catches the inner failure and goes on
    bool threeDeep;
    int64_t a, b;
    bool commits;
    int savepoints;
  };
  // In the fourth case level 2 opens one savepoint and level 3 joins it; the failure undoes b's
  // row, a's row commits, and one savepoint is counted. In the fifth, levels 2 and 3 open one
  // each, so two are counted. In the third no savepoint could undo b's row alone, so nothing may
  // commit.
  const Case cases[] = {
      {"inner levels write with the outer", 1, false, false, true, 1, 1, true, 0},
      {"a failing inner level fails the whole", 1, true, false, false, 0, 0, false, 0},
      {"a failure the outer level goes on after fails its commit", 1, true, true, true, 0, 0, false, 0},
      {"a savepoint that flattens rolls back alone", 2, true, true, true, 1, 0, true, 1},
      {"without flattening the failed savepoint alone rolls back", 0, true, true, true, 1, 0, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script names both tables as written, because a DELETE without WHERE reports no rows.
    // Without the names the stream over b would miss the clearing and still hold the last case's
    // count.
    db.call([](DbContext& context) { context.execScript("DELETE FROM a; DELETE FROM b", {"a", "b"}); });
    auto run = [&](DbContext& context) {
      context.transaction([&] {
        // Acts on the levels inside this one, so it has to come before they open. The level that
        // calls it keeps its own transaction or savepoint.
        if (c.flatAt == 1) context.flattenInnerLevels();
        context.execute("INSERT INTO a VALUES (1)");
        auto inner = [&] {
          context.transaction([&] {
            if (c.flatAt == 2) context.flattenInnerLevels();
            auto deepest = [&] {
              context.execute("INSERT INTO b VALUES (2)");
              if (c.innerFails) throw StateError("inner fails");
            };
            if (c.threeDeep)
              context.transaction(deepest);
            else
              deepest();
          });
        };
        // Without the catch the inner failure simply leaves the outer body. With it, the body ends
        // normally, and a flattened failure has to show up at the commit instead.
        if (!c.outerGoesOn) return inner();
        EXPECT_THROW(inner(), StateError);
      });
    };
    if (c.commits)
      db.call(run);
    else
      EXPECT_THROW(db.call(run), StateError);
    EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), c.a);
    EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "b"); }), c.b);
    EXPECT_EQ(db.call([](DbContext&) { return savepointsOpened(nullptr, false); }), c.savepoints);
    // Lets the deliveries of the clearing and of the case itself arrive. In a case that commits
    // nothing to b, the last value is the 0 from the clearing.
    drain(db);
    // The stream over b saw each commit that wrote it.
    EXPECT_EQ(bCounts.snapshot().back(), c.b);
  }
  // The next transaction's inner levels are savepoints again.
  db.call([](DbContext& context) {
    context.transaction([&] {
      EXPECT_THROW(context.transaction([&] {
        context.execute("INSERT INTO a VALUES (3)");
        throw StateError("inner fails");
      }),
                   StateError);
    });
  });
  // The last case left one row in a, and row 3 went with its savepoint.
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 1);
}

TEST(Database, ATransactionThatSqliteEndedWritesNothingMore) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) {
    context.execScript("CREATE TABLE u (k INTEGER PRIMARY KEY); INSERT INTO u VALUES (1)");
  });
  // OR ROLLBACK ends the whole transaction, from a savepoint as well as from the outer level; the body
  // catches that and goes on.
  for (bool inSavepoint : {true, false}) {
    SCOPED_TRACE(inSavepoint ? "in a savepoint" : "at the outer level");
    EXPECT_THROW(db.call([&](DbContext& context) {
      context.transaction([&] {
        context.execute("INSERT INTO a VALUES (1)");
        auto conflict = [&] { context.execute("INSERT OR ROLLBACK INTO u VALUES (1)"); };
        EXPECT_THROW(inSavepoint ? context.transaction(conflict) : conflict(), SqliteException);
        // SQLite is back in autocommit mode by now, so a statement let through would commit on its
        // own outside the transaction its author meant. Writes, inner transactions and reads are
        // therefore refused until the body ends.
        EXPECT_THROW(context.execute("INSERT INTO a VALUES (2)"), StateError);
        EXPECT_THROW(context.transaction([&] { context.execute("INSERT INTO b VALUES (3)"); }), StateError);
        EXPECT_THROW(context.select("SELECT count(*) FROM a"), StateError);
      });
    }),
                 StateError);
    // Row 1 was undone by SQLite and the later writes were refused. The call as a whole throws
    // even though the body caught each error.
    EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a") + countOf(context, "b"); }), 0);
  }
  // The refusal ends with the failed transaction; the next one commits as usual.
  db.call(
      [](DbContext& context) { context.transaction([&] { context.execute("INSERT INTO a VALUES (4)"); }); });
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 1);
}

TEST(Database, DurableCommitsCommitOnRelaxedAndFlushingConnections) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) { context.execScript("PRAGMA journal_mode = WAL"); });
  for (const char* mode : {"NORMAL", "FULL"}) {
    SCOPED_TRACE(mode);
    db.call([&](DbContext& context) {
      context.execScript((std::string("PRAGMA synchronous = ") + mode).c_str());
      context.execScript("DELETE FROM a");
    });
    db.call([](DbContext& context) {
      context.transaction([&] {
        // Asked for at the outer level, where the real commit happens; the inner level is only a
        // savepoint.
        context.requireDurableCommit();
        context.transaction([&] { context.execute("INSERT INTO a VALUES (1)"); });
      });
    });
    EXPECT_THROW(db.call([](DbContext& context) {
      context.transaction([&] {
        context.requireDurableCommit();
        context.execute("INSERT INTO a VALUES (2)");
        throw std::runtime_error("body failed");
      });
    }),
                 std::runtime_error);
    db.call([](DbContext& context) {
      context.transaction([&] { context.execute("INSERT INTO a VALUES (3)"); });
    });
    // Each round starts empty and keeps rows 1 and 3; row 2 went with the failed body.
    EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 2);
    // SQLite reports FULL as 2 and NORMAL as 1. The setting must read as the test left it, after a
    // durable commit and also after one that failed halfway.
    EXPECT_EQ(db.call([](DbContext& context) { return context.pragmaInt("synchronous"); }),
              std::string(mode) == "FULL" ? 2 : 1);
  }
}

// Commits that skipped their flush reach the disk in one flush when asked: on a relaxed connection, not
// again on one that flushes every commit, and never from inside a transaction, whose commit is to come.
TEST(Database, FlushCommittedFlushesTheCommitsSoFarOutsideATransactionOnly) {
  LogFlushCounter counter;
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) { context.execScript("PRAGMA journal_mode = WAL"); });
  // Each mode is paired with the flushes expected from one flushCommitted(). In WAL mode NORMAL
  // commits without syncing the log, so one is due; FULL has synced with each commit and none is
  // left.
  for (const auto& setting : {std::pair{"NORMAL", 1}, std::pair{"FULL", 0}}) {
    const std::string mode = setting.first;
    const int flushes = setting.second;
    SCOPED_TRACE(mode);
    db.call([&](DbContext& context) {
      context.execScript(("PRAGMA synchronous = " + mode).c_str());
      context.execute("INSERT INTO a VALUES (1)");
      context.transaction([&] { context.execute("INSERT INTO a VALUES (2)"); });
    });
    // Drops the flushes of the setup, as take() starts the count anew.
    counter.take();
    db.call([](DbContext& context) { context.flushCommitted(); });
    EXPECT_EQ(counter.take(), flushes);
    EXPECT_THROW(db.call([](DbContext& context) {
      context.transaction([&] {
        context.execute("INSERT INTO a VALUES (3)");
        context.flushCommitted();
      });
    }),
                 UsageError);
    EXPECT_EQ(counter.take(), 0);
  }
  // Each of the two modes keeps rows 1 and 2; row 3 is rolled back when the refused flush throws
  // out of its transaction.
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 4);
}

TEST(Database, DurableCommitsFlushTheLogWhateverTheSyncSettingWasLastSetTo) {
  LogFlushCounter counter;
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) { context.execScript("PRAGMA journal_mode = WAL"); });
  // Each setting through a script or a cached statement, so that a switch back to a setting already
  // seen runs the statement of the first time again.
  struct Step {
    const char* sql;
    bool script;
    // Log flushes expected from one transaction that asks for durability and from one that does
    // not. The first is 1 in each setting: FULL must not flush twice, and OFF must still flush
    // once.
    int durableFlushes;
    int plainFlushes;
  };
  const Step steps[] = {
      {"PRAGMA synchronous = NORMAL", true, 1, 0},  {"PRAGMA synchronous = FULL", true, 1, 1},
      {"PRAGMA synchronous = NORMAL", false, 1, 0}, {"pragma Synchronous = full", false, 1, 1},
      {"PRAGMA synchronous = NORMAL", false, 1, 0}, {"pragma Synchronous = full", false, 1, 1},
      {"PRAGMA synchronous = OFF", true, 1, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.sql);
    db.call([&](DbContext& context) {
      if (step.script)
        context.execScript(step.sql);
      else
        context.execute(step.sql);
      // Its flushes, if there are any, are dropped by the take() below.
      context.execute("INSERT INTO a VALUES (0)");
    });
    counter.take();
    db.call([](DbContext& context) {
      context.transaction([&] {
        context.requireDurableCommit();
        context.execute("INSERT INTO a VALUES (1)");
      });
    });
    EXPECT_EQ(counter.take(), step.durableFlushes);
    db.call([](DbContext& context) {
      context.transaction([&] { context.execute("INSERT INTO a VALUES (2)"); });
    });
    EXPECT_EQ(counter.take(), step.plainFlushes);
  }
  // Seven steps leave three rows each: one plain insert, one durable and one not.
  EXPECT_EQ(db.call([](DbContext& context) { return countOf(context, "a"); }), 21);
}

TEST(Database, StreamsRunAtOnceAndAgainOnlyAfterCommitsTouchingTheirTables) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  Recorder a;
  Recorder b;
  auto streamA = watchCount(db, "a", a);
  auto streamB = watchCount(db, "b", b);
  drain(db);
  EXPECT_EQ(a.snapshot(), (std::vector<int64_t>{0}));
  EXPECT_EQ(b.snapshot(), (std::vector<int64_t>{0}));

  db.call([](DbContext& context) { context.execute("INSERT INTO a VALUES (1)"); });
  drain(db);
  EXPECT_EQ(a.snapshot(), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(b.snapshot(), (std::vector<int64_t>{0}));

  // Inside a transaction nothing re-runs until the commit, and then once.
  db.call([&](DbContext& context) {
    context.transaction([&] {
      context.execute("INSERT INTO a VALUES (2)");
      context.execute("INSERT INTO a VALUES (3)");
    });
  });
  drain(db);
  // Going from 1 straight to 3 shows a single run after the commit; a run between the two inserts
  // would have delivered 2.
  EXPECT_EQ(a.snapshot(), (std::vector<int64_t>{0, 1, 3}));

  // A rolled-back transaction changed nothing, and neither did a rolled-back savepoint.
  EXPECT_THROW(db.call([](DbContext& context) {
    context.transaction([&] {
      context.execute("INSERT INTO a VALUES (4)");
      throw StateError("no");
    });
  }),
               StateError);
  db.call([](DbContext& context) {
    // This transaction commits, but with b alone changed. The stream over a would deliver an
    // unchanged 1 if it ran, so the comparison of whole lists below is what catches a needless
    // run.
    context.transaction([&] {
      context.execute("INSERT INTO b VALUES (1)");
      try {
        context.transaction([&] {
          context.execute("INSERT INTO a VALUES (5)");
          throw StateError("no");
        });
      } catch (const StateError&) {
      }
    });
  });
  drain(db);
  EXPECT_EQ(a.snapshot(), (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ(b.snapshot(), (std::vector<int64_t>{0, 1}));

  // Reads touch nothing.
  db.call([](DbContext& context) { countOf(context, "a"); });
  drain(db);
  EXPECT_EQ(a.snapshot().size(), 3u);
}

// A table is noted as written again after the set of written tables lost it: after a commit, a rolled-back
// transaction or savepoint, and when a dropped table's place goes to a new one in the same transaction.
TEST(Database, TablesWrittenAgainAfterTheirWritesEndedReachTheirStreams) {
  using Body = std::function<void(DbContext&)>;
  struct Case {
    const char* name;
    const char* watched;
    std::vector<Body> calls;
    std::vector<int64_t> counts;  // every result the stream delivers, its first run's included
    uint64_t commits;             // the commits that changed a table, which reads never count
  };
  const Body insertA = [](DbContext& context) { context.execute("INSERT INTO a VALUES (1)"); };
  const Case cases[] = {
      {"after a commit", "a", {insertA, insertA, insertA}, {0, 1, 2, 3}, 3},
      {"after a rolled-back savepoint",
       "a",
       {[](DbContext& context) {
         context.transaction([&] {
           context.execute("INSERT INTO b VALUES (1)");
           try {
             context.transaction([&] {
               context.execute("INSERT INTO a VALUES (1)");
               throw StateError("no");
             });
           } catch (const StateError&) {
           }
           // Writes a again within the same transaction. The note of the first write went with the
           // savepoint, so this one has to be noted anew or the stream misses the commit.
           context.execute("INSERT INTO a VALUES (2)");
         });
       }},
       {0, 1},
       1},
      {"after a rolled-back transaction",
       "a",
       {[](DbContext& context) {
         try {
           context.transaction([&] {
             context.execute("INSERT INTO a VALUES (1)");
             throw StateError("no");
           });
         } catch (const StateError&) {
         }
         context.transaction([&] { context.execute("INSERT INTO a VALUES (2)"); });
       }},
       {0, 1},
       1},
      // The stream's first run fails: the table is made later.
      {"in a table made where another was dropped",
       "c",
       {[](DbContext& context) {
         // The stream over c starts before c exists, so its first run delivers nothing. Three
         // tables are made, written and dropped before c is made, and c's write must still be
         // noted as its own: one delivery, with the count 1.
         context.transaction([&] {
           for (const char* name : {"x", "y", "z"}) {
             context.execScript((std::string("CREATE TABLE ") + name + " (v INTEGER)").c_str());
             context.execute(std::string("INSERT INTO ") + name + " VALUES (1)");
             context.execScript((std::string("DROP TABLE ") + name).c_str());
           }
           context.execScript("CREATE TABLE c (v INTEGER)");
           context.execute("INSERT INTO c VALUES (1)");
         });
       }},
       {1},
       1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TempDir dir;
    Database db(plainOptions(dir));
    Recorder recorder;
    auto stream = watchCount(db, test.watched, recorder);
    drain(db);
    // Draining after each call gives a commit its delivery before the next one is made, so three
    // inserts yield 0, 1, 2, 3.
    for (const auto& call : test.calls) {
      db.call(call);
      drain(db);
    }
    EXPECT_EQ(recorder.snapshot(), test.counts);
    // The read of b just before must not raise the number. The tables made on opening do not count
    // either, as three inserts give exactly 3.
    EXPECT_EQ(db.call([](DbContext& context) {
      countOf(context, "b");
      return context.commitsSoFar();
    }),
              test.commits);
  }
}

// A change number of table "a" moves with every commit that changed it, another connection's included,
// and with nothing else.
TEST(Database, TheLastChangeOfTablesMovesOnlyWithCommitsThatChangedThem) {
  using Body = std::function<void(DbContext&)>;
  testing::TempDir dir;
  const std::string path = (dir / "work.sqlite").string();
  Database db(plainOptions(dir));
  // Runs as a call of its own, since the question is refused inside a transaction, as the end of
  // the test shows.
  auto changeOfA = [&] { return db.call([](DbContext& context) { return context.lastChangeOf({"a"}); }); };
  struct Step {
    const char* name;
    Body body;
    bool moves;
  };
  const Step steps[] = {
      {"a read", [](DbContext& context) { countOf(context, "a"); }, false},
      {"another table", [](DbContext& context) { context.execute("INSERT INTO b VALUES (1)"); }, false},
      {"a rolled-back write",
       [](DbContext& context) {
         try {
           context.transaction([&] {
             context.execute("INSERT INTO a VALUES (1)");
             throw StateError("no");
           });
         } catch (const StateError&) {
         }
       },
       false},
      {"a write", [](DbContext& context) { context.execute("INSERT INTO a VALUES (1)"); }, true},
      {"an update that matched no row",
       [](DbContext& context) { context.execute("UPDATE a SET x = 2 WHERE x = 5"); }, false},
      {"a declared delete", [](DbContext& context) { context.execute("DELETE FROM a", {}, {"a"}); }, true},
      {"a write in a transaction with another table",
       [](DbContext& context) {
         context.transaction([&] {
           context.execute("INSERT INTO b VALUES (2)");
           context.execute("INSERT INTO a VALUES (2)");
         });
       },
       true},
      {"another connection's write to another table",
       [&](DbContext&) {
         // A second, plain SQLite connection writes b, and the number of a still moves: which
         // table another connection changed is not told apart, so the answer errs towards a
         // change.
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(other, "INSERT INTO b VALUES (3)", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(other);
       },
       true},
  };
  uint64_t before = changeOfA();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    db.call(step.body);
    uint64_t after = changeOfA();
    if (step.moves)
      EXPECT_GT(after, before);
    else
      EXPECT_EQ(after, before);
    // Each step is measured against the one before it, so a number that moved too late would fail
    // the following step.
    before = after;
  }
  EXPECT_THROW(db.call([](DbContext& context) { context.transaction([&] { context.lastChangeOf({"a"}); }); }),
               UsageError);
}

TEST(Database, RawStatementsDeclareTheTablesTheyWrite) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  // A row has to be there before the stream starts, so that emptying the table shows as a change
  // from 1 to 0.
  db.call([](DbContext& context) { context.execute("INSERT INTO a VALUES (1)"); });
  Recorder a;
  auto stream = watchCount(db, "a", a);
  drain(db);
  // DELETE without WHERE empties the table without reporting rows.
  db.call([](DbContext& context) { context.execute("DELETE FROM a", {}, {"a"}); });
  drain(db);
  EXPECT_EQ(a.snapshot(), (std::vector<int64_t>{1, 0}));
}

TEST(Database, TableSetsFindNamesOfEveryLengthByTextAndView) {
  const TableSet tables{"files", "faces", "kv", "file_collections"};
  EXPECT_EQ(tables.size(), 4u);
  for (const char* name : {"files", "faces", "kv", "file_collections"}) {
    EXPECT_EQ(tables.count(name), 1u) << name;
    EXPECT_EQ(tables.count(std::string_view(name)), 1u) << name;
  }
  // Near misses: an empty name, a prefix, a last letter changed at equal length ("filet", "kw"),
  // and a long name short of its final letter.
  for (const char* name : {"", "file", "filet", "kw", "file_collection"})
    EXPECT_EQ(tables.count(name), 0u) << name;
}

TEST(Database, AUseThatBindsEveryParameterLeavesNoValueToALaterShorterOne) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  // One text throughout, so the uses share one cached statement. SQLite keeps bound values when a
  // statement is reset, so a later use that binds only n would store the earlier s unless it is
  // cleared.
  static const char* const kInsert = "INSERT INTO t (n, s) VALUES (?, ?)";
  // The ways a use binds every parameter and leaves them bound; a use with fewer values follows each.
  const std::vector<std::function<void(Connection&, sqlite3_stmt*)>> fullUses = {
      [](Connection& connection, sqlite3_stmt*) {
        connection.execute(kInsert, {DbValue(int64_t{1}), DbValue("from a list")});
      },
      [](Connection& connection, sqlite3_stmt*) {
        connection.query(kInsert, {DbValue(int64_t{1}), DbValue("from a query")});
      },
      [](Connection& connection, sqlite3_stmt*) {
        connection.eachRow(kInsert, {DbValue(int64_t{1}), DbValue("row by row")}, [](const RowView&) {});
      },
      [](Connection& connection, sqlite3_stmt* stmt) {
        // Here the callback binds on the raw statement itself. The text is bound with
        // SQLITE_STATIC, which makes SQLite keep the pointer without copying, so the string is
        // static.
        connection.executePrepared(stmt, [](sqlite3_stmt* statement) {
          static const std::string kText = "bound in place";
          sqlite3_bind_int64(statement, 1, 1);
          sqlite3_bind_text(statement, 2, kText.c_str(), -1, SQLITE_STATIC);
        });
      },
      [](Connection& connection, sqlite3_stmt* stmt) {
        connection.executePrepared(stmt, ColumnMap{{"n", DbValue(int64_t{1})}, {"s", DbValue("from a map")}});
      },
  };
  const std::vector<std::function<void(Connection&, sqlite3_stmt*)>> shorterUses = {
      [](Connection& connection, sqlite3_stmt*) { connection.execute(kInsert, {DbValue(int64_t{2})}); },
      [](Connection& connection, sqlite3_stmt*) { connection.query(kInsert, {DbValue(int64_t{2})}); },
      [](Connection& connection, sqlite3_stmt* stmt) {
        connection.executePrepared(stmt, ColumnMap{{"n", DbValue(int64_t{2})}});
      },
  };
  for (size_t i = 0; i < fullUses.size(); ++i) {
    for (size_t j = 0; j < shorterUses.size(); ++j) {
      SCOPED_TRACE(::testing::Message() << i << "," << j);
      auto rows = db.call([&](DbContext& context) {
        // Starts each of the 15 pairs with an empty table, so the rows read back are those of this
        // pair.
        context.execScript("DROP TABLE IF EXISTS t; CREATE TABLE t (n INTEGER, s TEXT)");
        Connection& connection = context.connection();
        fullUses[i](connection, connection.prepared(kInsert));
        shorterUses[j](connection, connection.prepared(kInsert));
        return context.select("SELECT n, s FROM t ORDER BY n");
      });
      ASSERT_EQ(rows.size(), 2u);
      // Shows that the full use really stored a text; without that, the NULL expected in the
      // second row would prove nothing.
      EXPECT_FALSE(isNull(rows[0].at(1)));
      EXPECT_EQ(rows[1].at(0), DbValue(int64_t{2}));
      EXPECT_TRUE(isNull(rows[1].at(1)));
    }
  }
}

TEST(Database, RowsReadInPlaceGiveTheStoredValuesAndLeaveTheStatementReusable) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) {
    context.execScript("CREATE TABLE t (n INTEGER, s TEXT, b BLOB)");
    context.execute("INSERT INTO t VALUES (1, 'one', NULL), (2, NULL, x'00ff'), (3, '', x'')");
  });
  // Holds copies, because the text SQLite gives for a column is valid only until the next row is
  // read. The null flags stand beside the text since an empty string alone does not tell '' from
  // NULL.
  struct Seen {
    int64_t n;
    std::string s;
    bool sNull;
    std::string b;
    bool bNull;
  };
  auto read = [&](int64_t from) {
    return db.call([&](DbContext& context) {
      std::vector<Seen> seen;
      context.eachRow("SELECT n, s, b FROM t WHERE n >= ? ORDER BY n", {DbValue(from)},
                      [&](const RowView& row) {
                        seen.push_back({row.integer(0), std::string(row.text(1)), row.isNull(1),
                                        std::string(row.text(2)), row.isNull(2)});
                      });
      return seen;
    });
  };
  auto all = read(1);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].s, "one");
  EXPECT_TRUE(all[0].bNull);
  EXPECT_TRUE(all[1].sNull);
  // The length is given because the value starts with a zero byte; as a plain C string it would be
  // empty.
  EXPECT_EQ(all[1].b, std::string("\x00\xff", 2));
  EXPECT_FALSE(all[2].sNull);
  EXPECT_FALSE(all[2].bNull);
  EXPECT_EQ(all[2].b, "");
  // The cached statement runs again with other values.
  auto later = read(3);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].n, 3);
  EXPECT_THROW(db.call([](DbContext& context) {
    context.eachRow("SELECT nothing FROM t", {}, [](const RowView&) {});
  }),
               SqliteException);
}

TEST(Database, TriggersHeldOffStayOffUntilTheOutermostHoldEndsHoweverItEnds) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  db.call([](DbContext& context) {
    context.execScript("CREATE TRIGGER a_to_b AFTER INSERT ON a BEGIN INSERT INTO b VALUES (new.x); END");
    Connection& connection = context.connection();
    // One cached statement throughout: it must follow the switch, not keep the program it was first given.
    sqlite3_stmt* insert = connection.prepared("INSERT INTO a VALUES (?)");
    // Inserts x into a and looks for the same x in b, where only the trigger puts it. Each use
    // needs a new x, as a row from an earlier use would answer for it.
    auto triggered = [&](int64_t x) {
      connection.executePrepared(insert, {DbValue(x)});
      return !context.select("SELECT 1 FROM b WHERE y = ?", {DbValue(x)}).empty();
    };
    EXPECT_TRUE(triggered(1));
    {
      TriggersOff outer(connection);
      EXPECT_FALSE(triggered(2));
      { TriggersOff inner(connection); }
      // The inner hold has ended by now, but the outer one still stands, so the triggers must stay
      // off.
      EXPECT_FALSE(triggered(3));
    }
    EXPECT_TRUE(triggered(4));
    // The exception unwinds through the hold, which must switch the triggers back on as a normal
    // end does.
    EXPECT_THROW(
        {
          TriggersOff held(connection);
          throw std::runtime_error("cut");
        },
        std::runtime_error);
    EXPECT_TRUE(connection.triggersEnabled());
    EXPECT_TRUE(triggered(5));
  });
}

TEST(Database, CancelledStreamsStopAndErrorsReachTheirHandler) {
  testing::TempDir dir;
  Database db(plainOptions(dir));
  Recorder a;
  auto stream = watchCount(db, "a", a);
  drain(db);
  stream.cancel();
  db.call([](DbContext& context) { context.execute("INSERT INTO a VALUES (1)"); });
  drain(db);
  EXPECT_EQ(a.snapshot(), (std::vector<int64_t>{0}));

  // Atomic because the handler counts on the database thread while the test reads here.
  std::atomic<int> errors{0};
  auto failing = db.watch<int64_t>(
      {"a"}, [](DbContext& context) { return countOf(context, "missing"); }, [](const int64_t&) {},
      [&errors](std::exception_ptr) { ++errors; });
  drain(db);
  db.call([](DbContext& context) { context.execute("INSERT INTO a VALUES (2)"); });
  drain(db);
  // One error from the first run and one from the run after the commit to a: a failed run is
  // reported but does not end the stream.
  EXPECT_EQ(errors.load(), 2);
}

}  // namespace
}  // namespace ombrel::sync::db
