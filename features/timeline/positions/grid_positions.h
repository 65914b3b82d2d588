#pragma once

#include <qcoro/qcorotask.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/ui_timers.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/timeline/model/grid_position.h"

#include "core/container/provider_container.h"

namespace ombrel {

// The grids' remembered places, by scope key: kept in memory and written to the index's kv table a
// little later, at most once per key every 800 ms however often the user scrolls. Reading and writing
// failures are logged; the grid then simply opens at the top.
class GridPositions {
 public:
  explicit GridPositions(std::shared_ptr<sync::db::LibraryDb> db, UiTimers& timers = UiTimers::system());
  GridPositions(const GridPositions&) = delete;
  GridPositions& operator=(const GridPositions&) = delete;

  // None is remembered too: it deletes the stored place.
  void remember(const std::string& key, std::optional<GridPosition> position);
  // Starts the writes of every changed key now.
  void flush();
  // The cached place, else the stored one (a place remembered while reading wins).
  QCoro::Task<std::optional<GridPosition>> load(std::string key);
  bool knows(const std::string& key) const { return cache_.count(key) > 0; }
  std::optional<GridPosition> positionOf(const std::string& key) const;
  // Writes started and not yet done.
  int writing() const { return *writing_; }

 private:
  QCoro::Task<> write(std::string key, std::optional<GridPosition> position);

  std::shared_ptr<sync::db::LibraryDb> db_;
  UiTimers& timers_;
  std::map<std::string, std::optional<GridPosition>> cache_;
  std::set<std::string> changed_;
  std::unique_ptr<OneShotTimer> timer_;
  std::shared_ptr<int> writing_ = std::make_shared<int>(0);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One per app; what is still unwritten is written when the container lets it go.
extern const Provider<std::shared_ptr<GridPositions>> gridPositionsProvider;
// The timers the positions run on; the system's, tests give a fake.
extern const Provider<UiTimers*> gridPositionTimersProvider;

}  // namespace ombrel
