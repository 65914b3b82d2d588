/*
 * Runs each search statement as a coroutine that hands the work to a worker, which in turn calls
 * into the database and brings the answer back to the awaiting caller. Only the grid also reports
 * midway, through a sink called on the UI thread.
 */
#include "features/search/engine/index_search_source.h"

#include <QCoreApplication>

#include "core/async/worker.h"

namespace ombrel {

QCoro::Task<PlaceBoxesFor> IndexSearchSource::placeBoxes() {
  if (!places_) co_return PlaceBoxesFor();
  try {
    co_return co_await places_();
  } catch (...) {
    // An empty function makes the search match words without any place boxes.
    co_return PlaceBoxesFor();
  }
}

QCoro::Task<SearchGrid> IndexSearchSource::grid(SearchFilters filters, PlaceBoxesFor boxesFor,
                                                SearchPageSink onFirstPage) {
  // Posted to the UI thread before the statement goes on, so it is there ahead of the grid's answer.
  auto toUi = [onFirstPage = std::move(onFirstPage)](SearchRows page) {
    // The query always receives this wrapper, even when the caller gave no sink, so the empty case
    // is caught here.
    if (!onFirstPage) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [onFirstPage, page = std::move(page)]() mutable { onFirstPage(std::move(page)); },
        Qt::QueuedConnection);
  };
  co_return co_await onWorker(
      [db = db_, filters = std::move(filters), boxesFor = std::move(boxesFor), toUi = std::move(toUi)] {
        // Capturing by reference relies on call() returning only after the statement has run.
        return db->call([&](sync::db::DbContext& context) {
          SearchGrid grid;
          auto rows = searchResultRows(context, filters, true, boxesFor, toUi);
          grid.ids = std::move(rows.ids);
          grid.rows = std::move(rows.rows);
          // Read in the same database call as the rows.
          grid.textHits = textHitIds(context, filters);
          return grid;
        });
      });
}

QCoro::Task<std::vector<std::string>> IndexSearchSource::filterContent(std::vector<std::string> ids,
                                                                       SearchFilters filters) {
  // The lambda owns its ids and filters, so nothing refers back to the caller's arguments while
  // the worker runs.
  co_return co_await onWorker([db = db_, ids = std::move(ids), filters = std::move(filters)] {
    return db->call(
        [&](sync::db::DbContext& context) { return filterContentMatches(context, ids, filters); });
  });
}

QCoro::Task<std::vector<FileTextRow>> IndexSearchSource::textRows(std::vector<std::string> fileIds) {
  co_return co_await onWorker([db = db_, fileIds = std::move(fileIds)] {
    return db->call([&](sync::db::DbContext& context) { return textRowsOf(context, fileIds); });
  });
}

}  // namespace ombrel
