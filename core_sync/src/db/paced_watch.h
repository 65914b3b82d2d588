#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "core_base/src/clock.h"
#include "core_sync/src/db/database.h"

namespace ombrel::sync::db {

struct PacedWatchState;

// How a paced stream holds back. After a run ends the next one starts no earlier than the largest of
// `minGap`, the run's own duration times `costFactor` and the extra gap the run asked for. A change is
// answered no sooner than `lag` after it arrives. Right after an edit (`editMade`) the cool-down is
// dropped for `editWindow`, so the screen follows the person's own change at once.
struct PacedOptions {
  std::chrono::milliseconds minGap{0};
  int64_t costFactor = 0;
  std::chrono::milliseconds lag{0};
  std::chrono::milliseconds editWindow{1000};
};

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

  // While paused no run starts; changes meanwhile give one run after resume.
  void pause();
  void resume();
  // The person just changed something: for the edit window changes skip the cool-down.
  void editMade();
  // The outside pacing changed: the cool-down ends, and a run that waited for it starts at once.
  void paceChanged();

 private:
  std::shared_ptr<PacedWatchState> state_;
  Subscription changes_;
};

// One run: the query's result or the failure; gives the extra gap (milliseconds) the result asks for.
using PacedRun = std::function<int64_t(DbContext*, std::exception_ptr)>;

PacedSubscription watchPacedErased(Database& database, Clock& clock, TableSet tables, PacedOptions options,
                                   PacedRun run);

// The run of a typed stream: `extraGap` of the result (when given) is worked out before the result is
// delivered; when it fails, its error is delivered instead.
template <class R>
PacedRun pacedRunOf(std::function<R(DbContext&)> query,
                    std::function<std::chrono::milliseconds(const R&)> extraGap,
                    std::function<void(const R&)> onResult, std::function<void(std::exception_ptr)> onError) {
  return [query = std::move(query), extraGap = std::move(extraGap), onResult = std::move(onResult),
          onError = std::move(onError)](DbContext* context, std::exception_ptr failure) -> int64_t {
    if (!failure) {
      try {
        R result = query(*context);
        int64_t gap = extraGap ? extraGap(result).count() : 0;
        onResult(result);
        return gap;
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (onError) onError(failure);
    return 0;
  };
}

// A query stream for summaries that need not follow every write: it runs the query at once and again after
// commits that changed one of `tables`, held back as `options` say. Changes that come while a run is due
// give one run, however many there were. Results and errors are delivered on the database thread; the
// waits go through `clock`.
template <class R>
PacedSubscription watchPaced(Database& database, Clock& clock, TableSet tables, PacedOptions options,
                             std::function<R(DbContext&)> query, std::function<void(const R&)> onResult,
                             std::function<void(std::exception_ptr)> onError = {},
                             std::function<std::chrono::milliseconds(const R&)> extraGap = {}) {
  return watchPacedErased(
      database, clock, std::move(tables), options,
      pacedRunOf<R>(std::move(query), std::move(extraGap), std::move(onResult), std::move(onError)));
}

// The same with a fixed gap only: a run starts no earlier than `minGap` after the previous one ended.
template <class R>
PacedSubscription watchPaced(Database& database, Clock& clock, TableSet tables,
                             std::chrono::milliseconds minGap, std::function<R(DbContext&)> query,
                             std::function<void(const R&)> onResult,
                             std::function<void(std::exception_ptr)> onError = {}) {
  PacedOptions options;
  options.minGap = minGap;
  return watchPaced<R>(database, clock, std::move(tables), options, std::move(query), std::move(onResult),
                       std::move(onError));
}

}  // namespace ombrel::sync::db
