/*
 * Keeps the burst runs of the Photos timeline current and turns them into a stacked snapshot. The
 * runs notifier feeds snapshots, print changes and ratings into one `BurstRunsUpkeep`, which
 * computes through `runOnPool` and emits runs. The stacking notifier joins the latest runs with
 * the open bursts and publishes the result, one job at a time. In both, the returned handle owns
 * the state and the callbacks hold it weakly, so results that come after the stream closes are
 * dropped.
 */
#include "features/timeline/bursts/burst_providers.h"

#include <QtConcurrent/QtConcurrentRun>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/settings/app_settings.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/db_errors.h"
#include "features/timeline/snapshots/timeline_snapshot_provider.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel::bursts {
namespace {

const ScopedLog& burstsLog() {
  static const ScopedLog log("bursts");
  return log;
}

constexpr std::chrono::seconds kRatingGap{2};

// Calls `done` once, with either a value or an error. The parameters are taken by value because
// the caller drops the task, which goes on after the caller's frame is gone.
template <class R>
QCoro::Task<> runAndDeliver(std::function<R()> work,
                            std::function<void(std::optional<R>, std::exception_ptr)> done) {
  std::optional<R> value;
  std::exception_ptr error;
  try {
    value = co_await onWorker(std::move(work));
  } catch (...) {
    error = std::current_exception();
  }
  done(std::move(value), error);
}

// What one provider instance holds while it lives.
struct RunsState {
  // Declared first so it is destroyed last: the upkeep and the ratings query are built on a
  // reference to it.
  std::shared_ptr<sync::db::LibraryDb> db;
  std::unique_ptr<BurstRunsUpkeep> upkeep;
  sync::db::Subscription prints;
  std::unique_ptr<ThrottledQuery> ratings;
};

}  // namespace

void runOnPool(std::function<BurstRuns()> work,
               std::function<void(std::optional<BurstRuns>, std::exception_ptr)> done) {
  (void)runAndDeliver<BurstRuns>(std::move(work), std::move(done));
}

StreamHandle BurstRunsNotifier::open(Ref& ref, StreamSink<BurstRuns> sink) {
  auto state = std::make_shared<RunsState>();
  state->db = ref.watch(databaseProvider);
  QPointer<QueryPace> pace = ref.watch(drainPaceProvider).get();
  std::shared_ptr<UserEdits> edits = ref.read(userEditsProvider);
  auto onValue = sink.onValue;
  state->upkeep = std::make_unique<BurstRunsUpkeep>(
      *state->db, UiTimers::system(), runOnPool, [onValue](const BurstRuns& runs) { onValue(runs); },
      [](const std::string& message, std::exception_ptr error) { burstsLog().w(message, error); });
  auto frameIds = state->upkeep->frameIds();
  // A strong pointer in the callbacks the state owns would make it keep itself alive for good.
  std::weak_ptr<RunsState> weak = state;

  ref.listen(
      timelineSnapshotProvider(TimelineScope::timeline()),
      [weak](const AsyncValue<TimelineSnapshot::Ptr>& value) {
        auto live = weak.lock();
        if (live && value.value() && *value.value()) live->upkeep->snapshotChanged(*value.value());
      },
      true);

  // The first delivery is the watch's own first run, not a write.
  auto first = std::make_shared<bool>(true);
  // The query's 0 carries nothing; the delivery itself tells that prints were written.
  state->prints = state->db->database().watch<int>(
      {"near_hashes"}, [](sync::db::DbContext&) { return 0; },
      [weak, first](const int&) {
        if (std::exchange(*first, false)) return;
        throttled_detail::onUiThread([weak] {
          // Locked only after the hop, so a queued call does not keep a closed stream's state
          // alive.
          if (auto live = weak.lock()) live->upkeep->printsChanged();
        });
      });

  ThrottleOptions<std::unordered_map<std::string, int64_t>> options;
  options.minGap = [](const auto&) { return std::chrono::milliseconds(kRatingGap); };
  options.pace = pace;
  options.edits = edits.get();
  state->ratings = std::make_unique<ThrottledQuery>(throttledQuery<std::unordered_map<std::string, int64_t>>(
      *state->db, {"files"},
      [frameIds](sync::db::DbContext& context) { return readRatingsIn(context, frameIds->get()); },
      [weak](const std::unordered_map<std::string, int64_t>& ratings) {
        if (auto live = weak.lock()) live->upkeep->ratingsRead(ratings);
      },
      [](std::exception_ptr error) {
        if (!sync::db::isIndexClosed(error)) burstsLog().w("ratings not read", error);
      },
      options));

  state->upkeep->setListening(true);
  return state;
}

const NotifierProvider<BurstRunsNotifier> burstRunsProvider("burstRunsProvider");
const NotifierProvider<OpenBurstsNotifier> openBurstsProvider("openBurstsProvider");

const Provider<bool> stackBurstsProvider("stackBurstsProvider", [](Ref& ref) {
  const auto& settings = ref.watch(appSettingsProvider);
  // Stacking counts as on until the settings have a value.
  return settings.value() ? settings.value()->stackBursts : true;
});

namespace {

// One stacking at a time; a pair that arrives meanwhile replaces any still waiting.
struct StackState {
  StackedTimeline stacks;
  std::optional<BurstRuns> runs;
  OpenBursts open;
  bool busy = false;
  bool waiting = false;
  std::function<void(const TimelineSnapshot::Ptr&)> publish;
};

void stackNext(const std::shared_ptr<StackState>& state);

// Works on its own copies of the pair, since `state->runs` and `state->open` may be replaced while
// it awaits.
QCoro::Task<> stackOnce(std::shared_ptr<StackState> state, BurstRuns runs, OpenBursts open) {
  std::weak_ptr<StackState> weak = state;
  TimelineSnapshot::Ptr result;
  try {
    if (runs.snapshot->size() < kStackInWorkerFrom) {
      result = state->stacks.compute(runs, open);
    } else {
      // Folding and cover swaps are cheap; a full build crosses to a worker over packed entries.
      auto [folded, ranges] = foldOpenRuns(runs, open);
      auto job =
          std::make_shared<StackJob>(packStackJob(folded, ranges ? *ranges : std::vector<OpenRange>{}));
      auto base = folded.snapshot;
      // Let go during the build, so closing the stream can free the state without waiting for the
      // worker.
      state.reset();
      auto built = co_await onWorker([job, base] { return runStackJob(*job, base); });
      state = weak.lock();
      if (!state) co_return;
      // The builder set here just returns the worker's result, so `compute` does no full build on
      // this thread.
      state->stacks.setBuild([built](const BurstRuns&, const std::vector<OpenRange>&) { return built; });
      result = state->stacks.compute(runs, open);
      // Cleared so the next `compute` is not given this pair's build.
      state->stacks.setBuild({});
    }
  } catch (...) {
    burstsLog().w("bursts not stacked", std::current_exception());
  }
  // A worker failure arrives here with the state still released; without this second lock `busy`
  // would stay set and stacking would stop.
  if (!state) state = weak.lock();
  if (!state) co_return;
  state->busy = false;
  // A failure publishes nothing, but a waiting pair still gets its turn.
  if (result) state->publish(result);
  stackNext(state);
}

void stackNext(const std::shared_ptr<StackState>& state) {
  if (state->busy || !state->waiting || !state->runs) return;
  // Cleared before the start, so a change during the job sets it again. Three changes during one
  // job overwrite each other and lead to a single further job with the last values. Until the
  // first runs arrive the flag stays set.
  state->waiting = false;
  state->busy = true;
  (void)stackOnce(state, *state->runs, state->open);
}

}  // namespace

StreamHandle StackedTimelineNotifier::open(Ref& ref, StreamSink<TimelineSnapshot::Ptr> sink) {
  auto state = std::make_shared<StackState>();
  auto onValue = sink.onValue;
  state->publish = [onValue](const TimelineSnapshot::Ptr& snapshot) { onValue(snapshot); };
  std::weak_ptr<StackState> weak = state;
  ref.listen(
      openBurstsProvider,
      [weak](const OpenBursts& open) {
        auto live = weak.lock();
        if (!live) return;
        live->open = open;
        live->waiting = true;
        stackNext(live);
      },
      true);
  ref.listen(
      burstRunsProvider,
      [weak](const AsyncValue<BurstRuns>& value) {
        auto live = weak.lock();
        if (!live) return;
        // An error does not end the step: a value still held beside it is stacked.
        if (value.hasError()) burstsLog().w("bursts failed", value.error());
        if (!value.value()) return;
        live->runs = *value.value();
        live->waiting = true;
        stackNext(live);
      },
      true);
  return state;
}

const NotifierProvider<StackedTimelineNotifier> stackedTimelineProvider("stackedTimelineProvider");

}  // namespace ombrel::bursts
