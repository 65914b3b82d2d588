#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "core_base/src/clock.h"
#include "core_sync/src/db/database.h"

namespace ombrel::sync::db {

struct PacedWatchState;

// Cancels a paced query stream (and its waiting) when destroyed or cancelled.
class PacedSubscription {
 public:
  PacedSubscription() = default;
  PacedSubscription(std::shared_ptr<PacedWatchState> state, Subscription changes);
  ~PacedSubscription() { cancel(); }
  PacedSubscription(PacedSubscription&& other) noexcept = default;
  PacedSubscription& operator=(PacedSubscription&& other) noexcept;
  PacedSubscription(const PacedSubscription&) = delete;
  PacedSubscription& operator=(const PacedSubscription&) = delete;
  void cancel();

 private:
  std::shared_ptr<PacedWatchState> state_;
  Subscription changes_;
};

PacedSubscription watchPacedErased(Database& database, Clock& clock, TableSet tables,
                                   std::chrono::milliseconds minGap,
                                   std::function<void(DbContext*, std::exception_ptr)> run);

// A query stream for summaries that need not follow every write: it runs the query at once and again after
// commits that changed one of `tables`, but a run starts no earlier than `minGap` after the previous one
// ended. Changes within that gap give one run when it has passed, however many there were. Results and
// errors are delivered on the database thread; the waits go through `clock`.
template <class R>
PacedSubscription watchPaced(Database& database, Clock& clock, TableSet tables,
                             std::chrono::milliseconds minGap, std::function<R(DbContext&)> query,
                             std::function<void(const R&)> onResult,
                             std::function<void(std::exception_ptr)> onError = {}) {
  return watchPacedErased(database, clock, std::move(tables), minGap,
                          Database::deliverTo(std::move(query), std::move(onResult), std::move(onError)));
}

}  // namespace ombrel::sync::db
