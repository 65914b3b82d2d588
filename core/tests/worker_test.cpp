#include "core/async/worker.h"

#include "core/async/image_pool.h"
#include "core/async/ui_hop.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "core_base/src/cancel_token.h"
#include "core_base/src/loose_threads.h"
#include "testing/src/spin_until.h"
#include "testing/src/task_failure.h"
#include "testing/src/thread_ends.h"

namespace ombrel {
namespace {

// Counts the copies made of it; moves are free.
struct Counted {
  std::shared_ptr<int> copies = std::make_shared<int>(0);
  Counted() = default;
  Counted(const Counted& other) : copies(other.copies) { ++*copies; }
  Counted(Counted&&) = default;
  Counted& operator=(const Counted& other) {
    copies = other.copies;
    ++*copies;
    return *this;
  }
  Counted& operator=(Counted&&) = default;
};

TEST(Worker, APoolsOwnRunsResultIsMovedToTheAwaitingSideNeverCopied) {
  // A decoded frame comes back this way: a copy would hold its pixels twice.
  const Counted made = QCoro::waitFor(onWorker([] { return Counted(); }));
  EXPECT_EQ(*made.copies, 0);
  const auto owned = QCoro::waitFor(onImageWorker("test", [] { return std::make_unique<int>(7); }));
  EXPECT_EQ(*owned, 7);
}

// A run's future may be awaited by several callers (one download shared by two viewers): each gets the
// result, so none may take it out of the future for itself.
TEST(Worker, EveryAwaiterOfOneRunGetsItsResult) {
  auto work = [] { return std::string(1 << 20, 'x'); };
  auto future =
      QtConcurrent::run(&blockingPool(), [work]() mutable { return runCatching<std::string>(work); });
  auto first = awaitWorker<std::string>(future);
  auto second = awaitWorker<std::string>(future);
  EXPECT_EQ(QCoro::waitFor(std::move(first)).size(), size_t(1) << 20);
  EXPECT_EQ(QCoro::waitFor(std::move(second)).size(), size_t(1) << 20);
}

// Where a run's captures were freed: a capture holding a file or a database handle must not be closed on
// the UI thread, which would then wait for it.
struct FreedWhere {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<QThread*> thread = std::make_shared<QThread*>(nullptr);
};

struct NotesItsEnd {
  FreedWhere where;
  std::unique_ptr<int> held = std::make_unique<int>(1);
  explicit NotesItsEnd(FreedWhere w) : where(std::move(w)) {}
  NotesItsEnd(NotesItsEnd&&) = default;
  ~NotesItsEnd() {
    if (!held) return;  // moved from
    std::lock_guard lock(*where.mutex);
    *where.thread = QThread::currentThread();
  }
};

TEST(Worker, MoveOnlyWorkRunsOnThePoolAndItsCapturesAreFreedThere) {
  FreedWhere where;
  QThread* ranOn = nullptr;
  const int got = QCoro::waitFor(onWorker([note = NotesItsEnd(where), &ranOn] {
    ranOn = QThread::currentThread();
    return *note.held + 1;
  }));
  EXPECT_EQ(got, 2);
  EXPECT_NE(ranOn, QThread::currentThread());
  ASSERT_TRUE(blockingPool().waitForDone(10000));
  std::lock_guard lock(*where.mutex);
  EXPECT_EQ(*where.thread, ranOn);
}

// A UI-thread object with a running timer, let go of last by a pool's work after the UI side dropped it:
// destroyed on another thread it would stop its timer from there (a Qt warning, a race with the UI thread).
TEST(Worker, AnObjectHeldForTheUiThreadIsFreedThereWhenAPoolsWorkLetsGoOfItLast) {
  struct Timed {
    explicit Timed(std::atomic<QThread*>& freedOn) : freedOn(freedOn) { timer.start(100'000); }
    ~Timed() { freedOn = QThread::currentThread(); }
    std::atomic<QThread*>& freedOn;
    QTimer timer;
  };
  std::atomic<QThread*> freedOn{nullptr};
  std::shared_ptr<Timed> held = heldForUiThread(std::make_shared<Timed>(freedOn));
  QThread* ranOn = nullptr;
  QCoro::waitFor(onWorker([held = std::move(held), &ranOn]() mutable {
    ranOn = QThread::currentThread();
    held.reset();
  }));
  EXPECT_NE(ranOn, QThread::currentThread());
  EXPECT_TRUE(testing::spinUntil([&] { return freedOn.load() != nullptr; }));
  EXPECT_EQ(freedOn.load(), QThread::currentThread());
  // Let go of on the UI thread, it goes at once.
  freedOn = nullptr;
  heldForUiThread(std::make_shared<Timed>(freedOn)).reset();
  EXPECT_EQ(freedOn.load(), QThread::currentThread());
}

struct OwnFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class R>
void expectOwnFailure(QCoro::Task<R> task) {
  const std::exception_ptr error = testing::taskFailure(std::move(task));
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), OwnFailure);
}

// The awaiting side catches the work's own exception type, with or without a result, from every pool.
TEST(Worker, TheWorksExceptionReachesTheAwaitingSideAsItsOwnType) {
  expectOwnFailure(onWorker([]() -> std::string { throw OwnFailure("no result"); }));
  expectOwnFailure(onWorker([] { throw OwnFailure("void"); }));
  expectOwnFailure(onImageWorker("test", []() -> bool { throw OwnFailure("image"); }));
  InTurn inTurn;
  expectOwnFailure(inTurn.run("test", []() -> int { throw OwnFailure("in turn"); }));
  // The pools go on after a failure.
  EXPECT_TRUE(QCoro::waitFor(onWorker([] { return true; })));
}

TEST(Worker, WhileWorkAnswersAtOnceTheWorkRunsHereAndItsTaskIsReadyBeforeTheAwait) {
  const WorkAnswersAtOnce atOnce;
  QThread* ranOn = nullptr;
  auto task = onWorker([&ranOn] {
    ranOn = QThread::currentThread();
    return std::string("here");
  });
  EXPECT_EQ(ranOn, QThread::currentThread());
  EXPECT_TRUE(task.isReady());
  EXPECT_EQ(QCoro::waitFor(std::move(task)), "here");
  auto failing = onWorker([] { throw OwnFailure("at once"); });
  EXPECT_TRUE(failing.isReady());
  expectOwnFailure(std::move(failing));
}

// Counts the pool threads a task ran on and those that have finished since, as their pool's join sees it.
class PoolThreadEnds {
 public:
  void witness() {
    QThread* thread = QThread::currentThread();
    std::lock_guard lock(counts_->mutex);
    if (!counts_->seen.insert(thread).second) return;
    QObject::connect(
        thread, &QThread::finished, thread,
        [counts = counts_, thread] {
          std::lock_guard lock(counts->mutex);
          counts->ended.insert(thread);
        },
        Qt::DirectConnection);
  }
  size_t seen() const {
    std::lock_guard lock(counts_->mutex);
    return counts_->seen.size();
  }
  size_t ended() const {
    std::lock_guard lock(counts_->mutex);
    return counts_->ended.size();
  }

 private:
  struct Counts {
    mutable std::mutex mutex;
    std::set<QThread*> seen;
    std::set<QThread*> ended;
  };
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// Idle pool threads wait for work for half a minute before they end: left to that, they would still be
// there, with what the libraries keep for each thread, as the program's statics go.
TEST(Worker, TheProgramsEndJoinsThePoolsThreadsIdleOnesIncludedAndTheLooseOnes) {
  PoolThreadEnds poolThreads;
  QThreadPool& pool = newPoolJoinedAtEnd(2);
  for (int i = 0; i < 4; ++i)
    pool.start([&poolThreads] { poolThreads.witness(); });
  QCoro::waitFor(onWorker([&poolThreads] { poolThreads.witness(); }));
  testing::ThreadEnds looseThreads;
  CancelToken gate;
  startLoose("loose in test", [looseThreads, gate] {
    looseThreads.witness();
    EXPECT_TRUE(gate.waitFor(std::chrono::seconds(60)));
  });
  gate.cancel();
  EXPECT_TRUE(endBackgroundThreads());
  EXPECT_GE(poolThreads.seen(), 2u);
  EXPECT_EQ(poolThreads.ended(), poolThreads.seen());
  EXPECT_EQ(looseThreads.seen(), 1);
  EXPECT_EQ(looseThreads.ended(), 1);
  // The pools still take work afterwards.
  EXPECT_EQ(QCoro::waitFor(onWorker([] { return 3; })), 3);
}

}  // namespace
}  // namespace ombrel
