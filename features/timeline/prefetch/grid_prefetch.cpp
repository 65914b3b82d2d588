/*
 * Warms a grid's first screen from two inputs that may arrive in either order: the remembered
 * place and the timeline snapshot. Each arrival stores its part in a shared Prefetch and calls
 * warm(), which does its work once, when both are there. The returned stop function owns that
 * Prefetch; the snapshot listener and the pending read hold weak pointers, so neither keeps it
 * alive.
 */
#include "features/timeline/prefetch/grid_prefetch.h"

#include <algorithm>
#include <cmath>

#include "core/settings/app_settings.h"
#include "features/timeline/grid/grid_geometry.h"
#include "features/timeline/grid/grid_place.h"
#include "features/timeline/snapshots/timeline_snapshot_provider.h"

namespace ombrel {

namespace {

constexpr int kMostThumbs = 160;

class NoThumbWarmer : public SmallThumbWarmer {
 public:
  bool touch(const std::string&) override { return false; }
  std::shared_ptr<void> keep(const std::string&) override { return nullptr; }
};

struct Prefetch {
  // Not owned: the container must live as long as warm() can still be called.
  ProviderContainer* container = nullptr;
  TimelineScope scope;
  WindowSize window;
  std::vector<Subscription> subscriptions;
  std::vector<std::shared_ptr<void>> thumbs;
  bool stopped = false;
  bool warmed = false;
  std::optional<GridPosition> position;
  // Tells "no place remembered" from "not read yet", as position is empty in both cases.
  bool positionKnown = false;
  TimelineSnapshot::Ptr snapshot;

  void warm() {
    if (stopped || warmed || !positionKnown || !snapshot) return;
    // Set before the empty check, so an empty snapshot also uses up the single run.
    warmed = true;
    if (snapshot->isEmpty()) return;
    int64_t level = kDefaultGridLevel;
    try {
      level = container->read(gridLevelProvider);
    } catch (...) {
      // Settings not there yet: the default level.
    }
    const int columns = columnsFor(static_cast<int>(level), isWideWindow(window.width), window.width);
    const int remembered = position ? cellForPosition(*snapshot, *position) : 0;
    auto [first, end] = prefetchRange(snapshot->size(), remembered, columns, window.width, window.height);
    auto warmer = container->read(smallThumbWarmerProvider);
    const auto& entries = snapshot->entries();
    // Runs backwards so that the first cell is touched or requested last and ends up as the newest
    // use.
    for (int i = end - 1; i >= first; --i) {
      const auto& entry = entries[static_cast<size_t>(i)];
      if (entry.fileName) continue;  // plain files show no thumbnail
      if (warmer->touch(entry.id)) continue;
      // Once stopped, thumbs has been cleared, and no further handle should be loaded into it.
      if (stopped) return;
      if (auto kept = warmer->keep(entry.id)) thumbs.push_back(std::move(kept));
    }
  }
};

// Takes its arguments by value because it outlives the call that starts it. The shared pointer
// keeps the positions alive during the read; the weak one lets the prefetch go meanwhile.
QCoro::Task<> loadPosition(std::shared_ptr<GridPositions> positions, std::string key,
                           std::weak_ptr<Prefetch> weak) {
  auto loading = positions->load(key);
  std::optional<GridPosition> position = co_await std::move(loading);
  auto prefetch = weak.lock();
  // The prefetch may have been stopped or dropped during the await.
  if (!prefetch || prefetch->stopped) co_return;
  prefetch->position = position;
  prefetch->positionKnown = true;
  prefetch->warm();
}

}  // namespace

const Provider<std::shared_ptr<SmallThumbWarmer>> smallThumbWarmerProvider(
    "smallThumbWarmerProvider",
    [](Ref&) -> std::shared_ptr<SmallThumbWarmer> { return std::make_shared<NoThumbWarmer>(); },
    Lifetime::keep);

// With 300 cells, remembered cell 50, 6 columns and a 1000 by 600 window, rows is ceil(3.6) = 4,
// screen is 6 * 5 = 30 and the range is [44, 74).
std::pair<int, int> prefetchRange(int cellCount, int rememberedCell, int columns, double windowWidth,
                                  double windowHeight) {
  if (cellCount <= 0 || columns <= 0) return {0, 0};
  // Takes cells as square, a column's width on each side. A zero width gives no rows, which leaves
  // the one extra row.
  double rows = windowWidth > 0 ? std::ceil(windowHeight * columns / windowWidth) : 0;
  // Written as a negation so that NaN also becomes 0.
  if (!(rows >= 0)) rows = 0;
  // The cap on rows comes before the cast, since a huge or infinite double doesn't fit the
  // integer.
  const int64_t screen = static_cast<int64_t>(columns) * (static_cast<int64_t>(std::min(rows, 1e6)) + 1);
  const int first = std::clamp(std::max(rememberedCell, 0) - columns, 0, cellCount);
  const int64_t end = std::min<int64_t>(cellCount, first + std::min<int64_t>(screen, kMostThumbs));
  return {first, static_cast<int>(end)};
}

std::function<void()> prefetchGrid(ProviderContainer& container, const TimelineScope& scope,
                                   WindowSize window, std::vector<KeepAlive> also) {
  auto prefetch = std::make_shared<Prefetch>();
  prefetch->container = &container;
  prefetch->scope = scope;
  prefetch->window = window;
  for (auto& keep : also)
    prefetch->subscriptions.push_back(keep(container));

  if (auto key = scope.positionKey()) {
    std::shared_ptr<GridPositions> positions;
    try {
      positions = container.read(gridPositionsProvider);
    } catch (...) {
      // No index to read places from: the grid opens at the top.
    }
    if (positions && positions->knows(*key)) {
      prefetch->position = positions->positionOf(*key);
      prefetch->positionKnown = true;
    } else if (positions) {
      // The task is dropped on purpose: a QCoro task starts at once and runs on without its
      // handle.
      loadPosition(positions, *key, prefetch);
    } else {
      // With no store to ask, the place counts as known and empty; otherwise warm() would wait
      // forever.
      prefetch->positionKnown = true;
    }
  } else {
    prefetch->positionKnown = true;
  }

  std::weak_ptr<Prefetch> weak = prefetch;
  // Comes after the place is looked up, so a snapshot can warm at once unless a read is still out.
  // The empty error handler leaves the snapshot unset, and then nothing is warmed.
  prefetch->subscriptions.push_back(container.listen(
      timelineSnapshotProvider(scope),
      [weak](const AsyncValue<TimelineSnapshot::Ptr>& value) {
        auto live = weak.lock();
        if (!live || !value.value()) return;
        live->snapshot = *value.value();
        live->warm();
      },
      true, [](std::exception_ptr) {}));

  return [prefetch] {
    if (prefetch->stopped) return;
    // Set before anything is released, so a callback or read that still arrives finds the prefetch
    // stopped.
    prefetch->stopped = true;
    prefetch->subscriptions.clear();
    prefetch->thumbs.clear();
  };
}

}  // namespace ombrel
