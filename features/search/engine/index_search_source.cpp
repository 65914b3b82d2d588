#include "features/search/engine/index_search_source.h"

#include "core/async/worker.h"

namespace ombrel {

QCoro::Task<PlaceBoxesFor> IndexSearchSource::placeBoxes() {
  if (!places_) co_return PlaceBoxesFor();
  try {
    co_return co_await places_();
  } catch (...) {
    co_return PlaceBoxesFor();
  }
}

QCoro::Task<SearchGrid> IndexSearchSource::grid(SearchFilters filters, PlaceBoxesFor boxesFor) {
  co_return co_await onWorker([db = db_, filters = std::move(filters), boxesFor = std::move(boxesFor)] {
    return db->call([&](sync::db::DbContext& context) {
      SearchGrid grid;
      grid.ids = searchResultIds(context, filters, true, boxesFor);
      grid.textHits = textHitIds(context, filters);
      return grid;
    });
  });
}

QCoro::Task<std::vector<std::string>> IndexSearchSource::filterContent(std::vector<std::string> ids,
                                                                       SearchFilters filters) {
  co_return co_await onWorker([db = db_, ids = std::move(ids), filters = std::move(filters)] {
    return db->call(
        [&](sync::db::DbContext& context) { return filterContentMatches(context, ids, filters); });
  });
}

}  // namespace ombrel
