#pragma once

#include <functional>
#include <memory>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/search/engine/search_run.h"

namespace ombrel {

// The local index's statements on a worker that waits for the database thread; the places come from the
// given loader, whose failure means no place matching.
class IndexSearchSource final : public SearchSource {
 public:
  using PlacesLoader = std::function<QCoro::Task<PlaceBoxesFor>()>;

  IndexSearchSource(std::shared_ptr<sync::db::LibraryDb> db, PlacesLoader places)
      : db_(std::move(db)), places_(std::move(places)) {}

  QCoro::Task<PlaceBoxesFor> placeBoxes() override;
  QCoro::Task<SearchGrid> grid(SearchFilters filters, PlaceBoxesFor boxesFor,
                               SearchPageSink onFirstPage) override;
  QCoro::Task<std::vector<std::string>> filterContent(std::vector<std::string> ids,
                                                      SearchFilters filters) override;
  QCoro::Task<std::vector<FileTextRow>> textRows(std::vector<std::string> fileIds) override;

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
  PlacesLoader places_;
};

}  // namespace ombrel
