/*
 * Maps a timeline scope to the rows its filters start from, or to nullopt where the scope offers
 * none.
 */
#include <cassert>

#include "features/search/filters/grid_base.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

std::optional<GridBase> GridBase::forScope(const TimelineScope& scope) {
  switch (scope.kind()) {
    case TimelineScopeKind::timeline:
      return GridBase{};
    case TimelineScopeKind::collection:
      assert(scope.collectionId());
      return GridBase{scope.collectionId(), std::nullopt, std::nullopt};
    case TimelineScopeKind::dateRange:
      // With NDEBUG this check is gone, so a range scope must bring both ends itself.
      assert(scope.fromMs() && scope.toMs());
      return GridBase{std::nullopt, scope.fromMs(), scope.toMs()};
    default:
      return std::nullopt;
  }
}

}  // namespace ombrel
