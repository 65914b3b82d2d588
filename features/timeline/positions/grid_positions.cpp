/*
 * Keeps places in a cache that answers at once and brings the kv table up to date behind it.
 * remember changes the cache and marks the key, a single timer gathers the marks, and flush turns
 * each into an upsert or a delete. load fills the cache from the table when a key is not there
 * yet. The members are used without a lock, so calls belong on the UI thread; database waits
 * happen on a worker.
 */
#include "features/timeline/positions/grid_positions.h"

#include <future>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_sync/src/db/queries.h"

namespace ombrel {

namespace {

const ScopedLog& positionsLog() {
  static const ScopedLog log("positions");
  return log;
}

constexpr std::chrono::milliseconds kWriteDelay{800};

}  // namespace

GridPositions::GridPositions(std::shared_ptr<sync::db::LibraryDb> db, UiTimers& timers)
    : db_(std::move(db)), timers_(timers) {}

void GridPositions::remember(const std::string& key, std::optional<GridPosition> position) {
  cache_[key] = std::move(position);
  changed_.insert(key);
  // A running timer is not restarted, so steady scrolling cannot put the write off. Changes at 0,
  // 300 and 700 ms give one write at 800 ms, holding the last place.
  if (!timer_) timer_ = timers_.start(kWriteDelay, [this] { flush(); });
}

void GridPositions::flush() {
  // With the timer gone, the next remember can start a new one.
  timer_.reset();
  auto keys = std::move(changed_);
  // A moved-from set has no guaranteed content, so it is emptied explicitly.
  changed_.clear();
  for (const auto& key : keys)
    write(key, cache_[key]);
}

QCoro::Task<> GridPositions::write(std::string key, std::optional<GridPosition> position) {
  // Holds the counter itself, because this object may be gone when the coroutine resumes; nothing
  // after the wait touches a member.
  auto writing = writing_;
  ++*writing;
  // Posted from the UI thread in order, so a later place of one key never lands before an earlier one.
  std::shared_future<void> done;
  try {
    const std::string kvKey = gridPositionKvKey(key);
    if (position) {
      done = db_->post([kvKey, text = position->toText()](sync::db::DbContext& context) {
                  context.execute(
                      "INSERT INTO \"kv\" (\"key\", \"value\") VALUES (?, ?) "
                      "ON CONFLICT(\"key\") DO UPDATE SET \"value\" = excluded.\"value\"",
                      {sync::db::DbValue(kvKey), sync::db::DbValue(text)});
                })
                 .share();
    } else {
      done = db_->post([kvKey](sync::db::DbContext& context) {
                  context.execute("DELETE FROM \"kv\" WHERE \"key\" = ?", {sync::db::DbValue(kvKey)});
                })
                 .share();
    }
    // get blocks until the database is done, so it runs on a worker; it also rethrows a failed
    // statement's error into the catch below.
    auto wait = onWorker([done] { done.get(); });
    co_await std::move(wait);
  } catch (...) {
    positionsLog().w("grid position not saved", std::current_exception());
  }
  --*writing;
}

QCoro::Task<std::optional<GridPosition>> GridPositions::load(std::string key) {
  // Copies first: GCC 12 may move from the expression of a co_return.
  if (auto cached = cache_.find(key); cached != cache_.end()) {
    // This may be a remembered none, which counts as an answer and is not looked up again.
    std::optional<GridPosition> known = cached->second;
    co_return known;
  }
  std::optional<GridPosition> read;
  std::weak_ptr<bool> alive = alive_;
  try {
    auto db = db_;
    auto kvKey = gridPositionKvKey(key);
    auto work = onWorker([db, kvKey] { return sync::db::getKv(*db, kvKey); });
    std::optional<std::string> text = co_await std::move(work);
    if (text) read = GridPosition::parse(*text);
  } catch (...) {
    positionsLog().w("grid position not read", std::current_exception());
  }
  // The cache went away with its owner during the read, so the value is returned without being
  // stored.
  if (alive.expired()) co_return read;
  // try_emplace leaves an existing entry alone, so a place remembered during the read beats the
  // older stored one. A missing row or a failed read is cached as none.
  std::optional<GridPosition> kept = cache_.try_emplace(key, read).first->second;
  co_return kept;
}

std::optional<GridPosition> GridPositions::positionOf(const std::string& key) const {
  auto found = cache_.find(key);
  return found == cache_.end() ? std::nullopt : found->second;
}

const Provider<UiTimers*> gridPositionTimersProvider("gridPositionTimersProvider",
                                                     [](Ref&) { return &UiTimers::system(); });

const Provider<std::shared_ptr<GridPositions>> gridPositionsProvider(
    "gridPositionsProvider",
    [](Ref& ref) {
      auto positions = std::make_shared<GridPositions>(ref.watch(databaseProvider),
                                                       *ref.watch(gridPositionTimersProvider));
      // The callback holds its own reference, so the object is still alive for this last flush.
      ref.onDispose([positions] { positions->flush(); });
      return positions;
    },
    Lifetime::keep);

}  // namespace ombrel
