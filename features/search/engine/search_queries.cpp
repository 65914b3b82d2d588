#include "features/search/engine/search_queries.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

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

// What a grid cell shows of a file, in the order rowEntry reads them.
constexpr const char* kGridColumns =
    "f.id, f.capture_ms, f.tz_offset_min, f.width, f.height, f.kind, f.duration_ms, f.favorite, f.trashed_ms";

std::optional<int64_t> optionalInteger(const RowView& row, int column) {
  return row.isNull(column) ? std::nullopt : std::optional<int64_t>(row.integer(column));
}

TimelineEntry rowEntry(const RowView& row) {
  return TimelineEntry{std::string(row.text(0)),
                       row.integer(1),
                       optionalInteger(row, 2),
                       row.integer(3),
                       row.integer(4),
                       row.text(5) == "video",
                       optionalInteger(row, 6),
                       row.integer(7) == 1,
                       optionalInteger(row, 8),
                       false,
                       std::nullopt};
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

std::vector<std::string> idsOf(const std::vector<TimelineEntry>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& entry : rows)
    ids.push_back(entry.id);
  return ids;
}

// The rows after the first page as the database thread steps them, copied flat (an id's bytes into one
// text, the numbers beside), while a thread of its own makes them into entries and ids: making a long
// list's strings costs about half as much as stepping it, and the two go on side by side.
class RowPipe {
 public:
  RowPipe(std::vector<TimelineEntry>& entries, std::vector<std::string>& ids)
      : entries_(entries), ids_(ids) {}
  ~RowPipe() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }
  RowPipe(const RowPipe&) = delete;
  RowPipe& operator=(const RowPipe&) = delete;

  void add(const RowView& row) {
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    const std::string_view id = row.text(0);
    filling_.ids.append(id);
    const auto optional = [&](int column) { return row.isNull(column) ? kNone : row.integer(column); };
    filling_.rows.push_back(Flat{static_cast<uint32_t>(filling_.ids.size()), row.integer(1), optional(2),
                                 row.integer(3), row.integer(4), optional(6), optional(8),
                                 row.text(5) == "video", row.integer(7) == 1});
    if (filling_.rows.size() == kChunkRows) hand();
  }

  // Waits until every row is an entry; a failure of the worker's is thrown here.
  void finish() {
    if (!worker_.joinable()) return;
    hand();
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_one();
    worker_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Null stands apart from every stored number: the columns it stands for hold times and sizes.
  static constexpr int64_t kNone = INT64_MIN;
  static constexpr size_t kChunkRows = 4096;
  struct Flat {
    uint32_t idEnd;
    int64_t captureMs, tzOffsetMin, width, height, durationMs, trashedMs;
    bool video, favorite;
  };
  struct Chunk {
    std::string ids;
    std::vector<Flat> rows;
  };

  void hand() {
    if (filling_.rows.empty()) return;
    {
      std::lock_guard lock(mutex_);
      chunks_.push_back(std::move(filling_));
    }
    wake_.notify_one();
    filling_ = Chunk();
    filling_.rows.reserve(kChunkRows);
  }

  void work() {
    try {
      for (;;) {
        Chunk chunk;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return closed_ || !chunks_.empty(); });
          if (chunks_.empty()) return;
          chunk = std::move(chunks_.front());
          chunks_.pop_front();
        }
        const auto optional = [](int64_t value) {
          return value == kNone ? std::nullopt : std::optional<int64_t>(value);
        };
        uint32_t from = 0;
        for (const Flat& row : chunk.rows) {
          entries_.push_back(TimelineEntry{chunk.ids.substr(from, row.idEnd - from), row.captureMs,
                                           optional(row.tzOffsetMin), row.width, row.height, row.video,
                                           optional(row.durationMs), row.favorite, optional(row.trashedMs),
                                           false, std::nullopt});
          ids_.push_back(entries_.back().id);
          from = row.idEnd;
        }
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      chunks_.clear();
    }
  }

  std::vector<TimelineEntry>& entries_;
  std::vector<std::string>& ids_;
  Chunk filling_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Chunk> chunks_;
  bool closed_ = false;
  std::exception_ptr failure_;
  std::thread worker_;
};

}  // namespace

SearchRows searchResultRows(DbContext& context, const SearchFilters& filters, bool withText,
                            const PlaceBoxesFor& boxesFor,
                            const std::function<void(SearchRows page)>& onFirstPage) {
  std::vector<DbValue> values;
  const std::string sql = searchGridRowsSql(filters, withText, boxesFor, values);
  const uint64_t commits = context.commitsSoFar();
  auto rows = std::make_shared<std::vector<TimelineEntry>>();
  SearchRows result;
  {
    // The first page's rows are made here, so the page can go out; the pipe takes the rest.
    RowPipe pipe(*rows, result.ids);
    bool piped = false;
    context.eachRow(sql, values, [&](const RowView& row) {
      if (!piped && rows->size() < kSearchFirstPageRows) {
        rows->push_back(rowEntry(row));
        return;
      }
      if (!piped) {
        piped = true;
        result.ids = idsOf(*rows);
        if (onFirstPage) {
          SearchRows first;
          first.ids = result.ids;
          first.rows = std::make_shared<ListedRows>(firstPageOf(std::vector<TimelineEntry>(*rows)), commits);
          onFirstPage(std::move(first));
        }
      }
      pipe.add(row);
    });
    pipe.finish();
    if (!piped) result.ids = idsOf(*rows);
  }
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
