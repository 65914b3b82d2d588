#include "features/search/engine/search_queries.h"

#include <algorithm>

#include "core_sync/src/db/text_queries.h"
#include "features/search/words/search_word_where.h"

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

}  // namespace

std::string searchResultSql(const SearchFilters& filters, bool withText, const PlaceBoxesFor& boxesFor,
                            std::vector<DbValue>& values) {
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
  return "SELECT f.id FROM files f INDEXED BY files_grid WHERE " + condition +
         " ORDER BY f.capture_ms DESC, f.id ASC";
}

std::vector<std::string> searchResultIds(DbContext& context, const SearchFilters& filters, bool withText,
                                         const PlaceBoxesFor& boxesFor) {
  std::vector<DbValue> values;
  const std::string sql = searchResultSql(filters, withText, boxesFor, values);
  std::vector<std::string> ids;
  context.eachRow(sql, values, [&](const RowView& row) { ids.emplace_back(row.text(0)); });
  return ids;
}

std::unordered_set<std::string> textHitIds(DbContext& context, const SearchFilters& filters) {
  std::unordered_set<std::string> hits;
  for (const auto& term : filters.terms()) {
    const auto query = sync::db::textSearchFileIds(term);
    if (!query) continue;
    std::vector<DbValue> values(query->args.begin(), query->args.end());
    context.eachRow(query->sql, values, [&](const RowView& row) { hits.emplace(row.text(0)); });
  }
  return hits;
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
