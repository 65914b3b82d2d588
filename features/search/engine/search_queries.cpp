#include "features/search/engine/search_queries.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core_base/src/pages_ahead.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/text_queries.h"
#include "features/search/words/search_word_where.h"
#include "features/timeline/model/first_page.h"

namespace ombrel {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::PlaceBox;
using sync::db::RowView;

const char* const kSearchVisibleFileWhere =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc != '' AND "
    "f.hidden = 0 AND f.archived = 0 AND f.pair_role IS NULL AND (f.kind IS NULL OR f.kind IN ('image', "
    "'video', 'raw'))";

namespace {

constexpr size_t kContentSlice = 500;

// What a grid cell shows of a file, in the order fillEntry reads them.
constexpr const char* kGridColumns =
    "f.id, f.capture_ms, f.tz_offset_min, f.width, f.height, f.kind, f.duration_ms, f.favorite, f.trashed_ms";

std::optional<int64_t> optionalInteger(const RowView& row, int column) {
  return row.isNull(column) ? std::nullopt : std::optional<int64_t>(row.integer(column));
}

// Written where the entry lies in the list: a whole entry built beside it and moved in costs a copy per row.
void fillEntry(TimelineEntry& entry, const RowView& row) {
  entry.id.assign(row.text(0));
  entry.captureMs = row.integer(1);
  entry.tzOffsetMin = optionalInteger(row, 2);
  entry.width = row.integer(3);
  entry.height = row.integer(4);
  entry.isVideo = row.text(5) == "video";
  entry.durationMs = optionalInteger(row, 6);
  entry.favorite = row.integer(7) == 1;
  entry.trashedMs = optionalInteger(row, 8);
}

std::string searchSql(const char* columns, const SearchFilters& filters, bool withText,
                      const PlaceBoxesFor& boxesFor, std::vector<DbValue>& values) {
  std::string condition = kSearchVisibleFileWhere;
  const auto terms = filters.terms();
  if (!terms.empty()) {
    std::string allTerms;
    for (const auto& term : terms) {
      const std::vector<PlaceBox> boxes = boxesFor ? boxesFor(term) : std::vector<PlaceBox>();
      if (!allTerms.empty()) allTerms += " AND ";
      allTerms += searchWordWhere(term, values, withText, boxes);
    }
    std::vector<PlaceBox> phraseBoxes;
    if (terms.size() >= 2 && boxesFor) {
      std::string phrase;
      for (const auto& term : terms)
        phrase += (phrase.empty() ? "" : " ") + term;
      phraseBoxes = boxesFor(phrase);
    }
    if (phraseBoxes.empty()) {
      condition += " AND " + allTerms;
    } else {
      condition += " AND ((" + allTerms + ") OR ";
      for (size_t i = 0; i < phraseBoxes.size(); ++i) {
        if (i > 0) condition += " OR ";
        condition += "(f.lat BETWEEN ? AND ? AND f.lon BETWEEN ? AND ?)";
        const auto& box = phraseBoxes[i];
        values.insert(values.end(),
                      {DbValue(box.south), DbValue(box.north), DbValue(box.west), DbValue(box.east)});
      }
      condition += ")";
    }
  }
  filters.appendWhere(condition, values);
  return std::string("SELECT ") + columns + " FROM files f INDEXED BY files_grid WHERE " + condition +
         " ORDER BY f.capture_ms DESC, f.id ASC";
}

}  // namespace

std::string searchResultSql(const SearchFilters& filters, bool withText, const PlaceBoxesFor& boxesFor,
                            std::vector<DbValue>& values) {
  return searchSql("f.id", filters, withText, boxesFor, values);
}

std::string searchGridRowsSql(const SearchFilters& filters, bool withText, const PlaceBoxesFor& boxesFor,
                              std::vector<DbValue>& values) {
  return searchSql(kGridColumns, filters, withText, boxesFor, values);
}

namespace {

// A result never holds more rows than the files table has row numbers; past this many the list grows as
// it goes.
constexpr int64_t kMostRowsReserved = 4'000'000;
// The length of a file id as this system makes them.
constexpr size_t kUuidChars = 36;

}  // namespace

SearchRows searchResultRows(DbContext& context, const SearchFilters& filters, bool withText,
                            const PlaceBoxesFor& boxesFor,
                            const std::function<void(SearchRows page)>& onFirstPage) {
  std::vector<DbValue> values;
  const std::string sql = searchGridRowsSql(filters, withText, boxesFor, values);
  const uint64_t commits = context.commitsSoFar();
  auto rows = std::make_shared<std::vector<TimelineEntry>>();
  // Room for every file at once: a long list grown as it goes is copied again at each step. The room a
  // short result leaves is never written, so it costs address space, not memory.
  const auto room = static_cast<size_t>(
      std::clamp<int64_t>(sync::db::countOf(context, "SELECT max(rowid) FROM files"), 0, kMostRowsReserved));
  rows->reserve(room);
  // The scope's own list of the ids, apart from the rows, which the stream lets go of once it has read the
  // list again; named as it is read, each id while it is at hand.
  auto ids = std::make_shared<FileIds>();
  ids->reserve(room, room * kUuidChars);
  FileIdDigest digest;
  // The rows' room is fresh pages (a list this long is mapped on its own): mapped a stretch at a time
  // ahead of the rows, not one fault per page as each is first written.
  PagesAhead ahead(rows->data(), rows->data() + rows->capacity());
  context.eachRow(sql, values, [&](const RowView& row) {
    const size_t count = rows->size();
    if (count < rows->capacity()) ahead.reach(rows->data() + count + 1);
    // The page goes out once a row beyond it shows that there is more.
    if (onFirstPage && count == kSearchFirstPageRows) {
      SearchRows first;
      const ListedRows::Rows page = firstPageOf(*rows);
      first.ids = firstPageOf(ids->head(count));
      first.rows = std::make_shared<ListedRows>(page, commits);
      onFirstPage(std::move(first));
    }
    TimelineEntry& entry = rows->emplace_back();
    fillEntry(entry, row);
    ids->push_back(entry.id);
    digest.add(entry.id);
  });
  // A list far shorter than its room gives the rest back.
  if (rows->size() < rows->capacity() / 4) rows->shrink_to_fit();
  ids->shrinkToFit();
  ids->setDigest(digest.finish());
  SearchRows result;
  result.ids = std::move(ids);
  result.rows = std::make_shared<ListedRows>(std::move(rows), commits);
  return result;
}

std::vector<std::string> searchResultIds(DbContext& context, const SearchFilters& filters, bool withText,
                                         const PlaceBoxesFor& boxesFor) {
  std::vector<DbValue> values;
  const std::string sql = searchResultSql(filters, withText, boxesFor, values);
  std::vector<std::string> ids;
  context.eachRow(sql, values, [&](const RowView& row) { ids.emplace_back(row.text(0)); });
  return ids;
}

TextHits textHitIds(DbContext& context, const SearchFilters& filters) {
  TextHits hits;
  for (const auto& term : filters.terms()) {
    const auto query = sync::db::textSearchRowids(term);
    if (!query) continue;
    std::vector<DbValue> values(query->args.begin(), query->args.end());
    context.eachRow(query->sql, values, [&](const RowView& row) { hits.add(row.integer(0)); });
  }
  hits.seal();
  return hits;
}

std::vector<FileTextRow> textRowsOf(DbContext& context, const std::vector<std::string>& fileIds) {
  std::vector<FileTextRow> rows;
  for (const auto& chunk : sync::db::chunksOf(fileIds)) {
    const std::vector<DbValue> values(chunk.begin(), chunk.end());
    // The key's index holds the row id: the texts themselves are not read.
    context.eachRow(
        "SELECT file_id, rowid FROM ml_text WHERE file_id IN (" + sync::db::placeholders(chunk.size()) + ")",
        values, [&](const RowView& row) {
          rows.push_back({std::string(row.text(0)), row.integer(1)});
        });
  }
  return rows;
}

std::vector<std::string> filterContentMatches(DbContext& context, const std::vector<std::string>& ids,
                                              const SearchFilters& filters) {
  std::unordered_set<std::string> kept;
  for (size_t start = 0; start < ids.size(); start += kContentSlice) {
    const size_t end = std::min(ids.size(), start + kContentSlice);
    std::vector<DbValue> values;
    std::string sql =
        std::string("SELECT f.id FROM files f WHERE ") + kSearchVisibleFileWhere + " AND f.id IN (";
    for (size_t i = start; i < end; ++i) {
      sql += i == start ? "?" : ", ?";
      values.emplace_back(ids[i]);
    }
    sql += ")";
    filters.appendWhere(sql, values);
    context.eachRow(sql, values, [&](const RowView& row) { kept.emplace(row.text(0)); });
  }
  std::vector<std::string> result;
  for (const auto& id : ids)
    if (kept.count(id)) result.push_back(id);
  return result;
}

}  // namespace ombrel
