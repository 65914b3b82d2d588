#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/search/engine/text_hits.h"
#include "features/search/filters/search_filters.h"
#include "features/timeline/model/file_id_list.h"
#include "features/timeline/model/listed_rows.h"

// The statements of a search run: the grid's ids, the recognised-text hits that earn the "Text" pill and
// the content matches that survive the filters. Plain C++ on the database thread.
namespace ombrel {

// The boxes of the places a query text names; empty when it names none.
using PlaceBoxesFor = std::function<std::vector<sync::db::PlaceBox>(std::string_view)>;

// Deleted, trashed, hidden and archived files never show, nor the paired part of another file.
extern const char* const kSearchVisibleFileWhere;

// The grid statement and its bound values: every term must match (or, for two terms or more, the whole
// phrase names a place the file lies in), then the other filters; newest capture first, ties by id.
std::string searchResultSql(const SearchFilters& filters, bool withText, const PlaceBoxesFor& boxesFor,
                            std::vector<sync::db::DbValue>& values);

std::vector<std::string> searchResultIds(sync::db::DbContext& context, const SearchFilters& filters,
                                         bool withText, const PlaceBoxesFor& boxesFor);

// The same statement selecting the grid's columns beside the id.
std::string searchGridRowsSql(const SearchFilters& filters, bool withText, const PlaceBoxesFor& boxesFor,
                              std::vector<sync::db::DbValue>& values);

// The search's ids with the grid rows they were read with, in one pass, so that the grid shows the rows
// without reading them again.
struct SearchRows {
  FileIdList ids;
  std::shared_ptr<ListedRows> rows;
};
// A longer result's newest rows go to the grid ahead of the whole list.
inline constexpr size_t kSearchFirstPageRows = 300;
// `onFirstPage`, when given, hears on the database thread of the first kSearchFirstPageRows rows of a
// result that has more, marked as a first page, before the rest is read.
SearchRows searchResultRows(sync::db::DbContext& context, const SearchFilters& filters, bool withText,
                            const PlaceBoxesFor& boxesFor,
                            const std::function<void(SearchRows page)>& onFirstPage = {});

// The recognised texts that match any term of at least two characters.
TextHits textHitIds(sync::db::DbContext& context, const SearchFilters& filters);

// A recognised text of a file, by its row id.
struct FileTextRow {
  std::string fileId;
  int64_t rowid = 0;
  bool operator==(const FileTextRow&) const = default;
};
// The texts of the given files (any number of them), so that the files' cells can tell their text hits.
std::vector<FileTextRow> textRowsOf(sync::db::DbContext& context, const std::vector<std::string>& fileIds);

// The ids that are visible and pass the filters other than the text, in the given order.
std::vector<std::string> filterContentMatches(sync::db::DbContext& context,
                                              const std::vector<std::string>& ids,
                                              const SearchFilters& filters);

}  // namespace ombrel
