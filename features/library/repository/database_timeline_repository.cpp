#include "features/library/repository/database_timeline_repository.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "core/async/worker.h"
#include "core_base/src/pages_ahead.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/view_queries.h"
#include "features/library/repository/owned_rows.h"
#include "features/map/clusters/map_points.h"
#include "features/search/filters/capture_range.h"
#include "features/search/filters/grid_base.h"
#include "features/tags/data/tag_files.h"

namespace ombrel {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::GridFileRow;
using sync::db::LibraryDb;
using sync::db::ResultRow;
using sync::db::TableSet;
using namespace std::chrono_literals;

namespace {

// Every file the main grids show.
constexpr const char* kVisible =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND "
    "f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 AND (f.kind IS NULL OR f.kind IN ('image', "
    "'video', 'raw'))";
// The same without the archive and hidden tests, for the views of those.
constexpr const char* kTimelineVisible =
    "f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL AND f.created_hlc <> '' AND "
    "f.pair_role IS NULL AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))";
constexpr const char* kGridColumns =
    "f.id, f.capture_ms, f.tz_offset_min, f.width, f.height, f.kind, f.duration_ms, f.favorite, f.trashed_ms";
constexpr const char* kNewestFirst = " ORDER BY f.capture_ms DESC, f.id ASC";
constexpr const char* kNoAlbum =
    "NOT EXISTS (SELECT 1 FROM file_collections m JOIN collections c ON c.id = m.collection_id WHERE "
    "m.file_id = f.id AND m.removed = 0 AND (c.kind = 'album' OR (c.kind = 'source' AND EXISTS (SELECT 1 "
    "FROM "
    "devices d WHERE d.id = c.source_device_id AND d.platform IN ('macos', 'windows', 'linux')))) AND "
    "c.deleted_hlc IS NULL)";
constexpr size_t kIdsPerQuery = 500;
// The widest time-zone offsets: a day's rows are found by instant this far either side, then decided
// by their own clock.
constexpr int64_t kWidestOffsetMs = 14 * 3600 * 1000;

std::string entrySql(const std::string& where, const std::string& order = kNewestFirst) {
  return std::string("SELECT ") + kGridColumns + ", f.file_name FROM files f WHERE " + where + order;
}

TimelineEntry entryOf(GridFileRow&& row) {
  return TimelineEntry{.id = std::move(row.id),
                       .captureMs = row.captureMs,
                       .tzOffsetMin = row.tzOffsetMin,
                       .width = row.width,
                       .height = row.height,
                       .durationMs = row.durationMs,
                       .trashedMs = row.trashedMs,
                       .isVideo = row.isVideo,
                       .favorite = row.favorite};
}

EntryList entriesFromGridRows(std::vector<GridFileRow> rows) {
  auto entries = std::make_shared<std::vector<TimelineEntry>>();
  entries->reserve(rows.size());
  for (auto& row : rows)
    entries->push_back(entryOf(std::move(row)));
  return entries;
}

// A whole files row as a cell: plain files (a kind beside the media kinds) carry their name.
TimelineEntry entryFromRow(const ResultRow& row) {
  TimelineEntry entry = entryOf(GridFileRow::fromRow(row));
  auto kind = sync::db::optionalText(row["kind"]);
  if (kind && *kind != "image" && *kind != "video" && *kind != "raw")
    entry.fileName = sync::db::optionalText(row["file_name"]).value_or("");
  return entry;
}

EntryList entriesOf(const std::vector<ResultRow>& rows) {
  auto entries = std::make_shared<std::vector<TimelineEntry>>();
  entries->reserve(rows.size());
  for (const auto& row : rows)
    entries->push_back(entryFromRow(row));
  return entries;
}

// The packed rows read straight into entries: a whole library's list of rows between would be written once
// more and freed. A long text's last part is read on another thread meanwhile, and its entries moved after
// the first's. That thread also maps the pages they will be moved to (a fresh page costs a fault, a good
// part of a whole list's time), so its part is the smaller. The list keeps room for a few waiting files, so
// the pending merge can put them into it instead of copying it.
EntryList packedGridEntries(DbContext& context, const std::string& sql, const std::vector<DbValue>& args) {
  constexpr double kSecondShare = 0.43;
  auto entries = newOwnedRows<TimelineEntry>();
  std::vector<TimelineEntry> second;
  uintptr_t rowsEnd = 0;
  uintptr_t roomEnd = 0;
  sync::db::decodeGridRowsInTwo(
      sync::db::selectPackedGrid(context, sql, args),
      [&](size_t count) {
        entries->clear();
        entries->reserve(count + count / 32);
        const auto base = reinterpret_cast<uintptr_t>(entries->data());
        rowsEnd = base + count * sizeof(TimelineEntry);
        roomEnd = base + entries->capacity() * sizeof(TimelineEntry);
      },
      [&](GridFileRow&& row) { entries->push_back(entryOf(std::move(row))); },
      [&](size_t count) {
        second.clear();
        if (count > 0)
          mapPagesNow(reinterpret_cast<const void*>(rowsEnd - count * sizeof(TimelineEntry)),
                      reinterpret_cast<const void*>(roomEnd));
        second.reserve(count);
      },
      [&](GridFileRow&& row) { second.push_back(entryOf(std::move(row))); }, kSecondShare);
  entries->insert(entries->end(), std::make_move_iterator(second.begin()),
                  std::make_move_iterator(second.end()));
  return entries;
}

// Whether this thread, once lowered, may go back to `nice`: within the nice limit or allowed any.
bool mayRiseTo(int nice) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) == 0 &&
      (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= static_cast<rlim_t>(20 - nice)))
    return true;
  // The thread's effective capabilities, as the kernel shows them in hexadecimal.
  std::ifstream status("/proc/thread-self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0) {
      const uint64_t effective = std::strtoull(line.c_str() + 7, nullptr, 16);
      return ((effective >> CAP_SYS_NICE) & 1) != 0;
    }
  return false;
}

bool newestFirst(const GridFileRow& a, const GridFileRow& b) {
  if (a.captureMs != b.captureMs) return a.captureMs > b.captureMs;
  return a.id < b.id;
}

std::string placeholders(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i)
    text += i == 0 ? "?" : ", ?";
  return text;
}

// Finding a file by its id costs about as much as reading this many rows of the whole grid in order.
constexpr size_t kRowsPerIdLookup = 4;

// The visible files among `wanted` from one ordered pass over the whole grid. The rows are stepped, not
// packed: most of the library's rows are only looked at, and only the wanted ones are kept.
std::vector<GridFileRow> gridRowsAmong(DbContext& context,
                                       const std::unordered_set<std::string_view>& wanted) {
  std::vector<GridFileRow> rows;
  rows.reserve(wanted.size());
  const auto optional = [](const sync::db::RowView& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<int64_t>(row.integer(column));
  };
  context.eachRow(std::string("SELECT ") + kGridColumns + " FROM files f WHERE " + kVisible + kNewestFirst,
                  {}, [&](const sync::db::RowView& row) {
                    const std::string_view id = row.text(0);
                    if (!wanted.count(id)) return;
                    rows.push_back(GridFileRow{std::string(id), row.integer(1), optional(row, 2),
                                               row.integer(3), row.integer(4), row.text(5) == "video",
                                               optional(row, 6), row.integer(7) == 1, optional(row, 8)});
                  });
  return rows;
}

// The visible files among `ids`, newest first, each once: by their ids, a slice per query, or, for a list
// that holds a good part of the library (a broad search's results), from one pass over the grid.
template <class Ids>
std::vector<GridFileRow> gridRowsByIds(DbContext& context, const Ids& ids) {
  std::unordered_set<std::string_view> wanted;
  wanted.reserve(ids.size());
  wanted.insert(ids.begin(), ids.end());
  if (wanted.size() > kIdsPerQuery) {
    // The highest row number stands for the number of files: a few deleted rows do not matter here.
    const int64_t files = sync::db::countOf(context, "SELECT max(rowid) FROM files");
    if (wanted.size() * kRowsPerIdLookup >= static_cast<size_t>(files)) return gridRowsAmong(context, wanted);
  }
  const std::vector<std::string_view> unique(wanted.begin(), wanted.end());
  std::vector<GridFileRow> rows;
  for (size_t start = 0; start < unique.size(); start += kIdsPerQuery) {
    size_t end = std::min(unique.size(), start + kIdsPerQuery);
    std::vector<DbValue> args;
    args.reserve(end - start);
    for (size_t i = start; i < end; ++i)
      args.emplace_back(std::string(unique[i]));
    // "+" keeps the planner off the trash index, which matches nearly every row.
    std::string visible = kVisible;
    visible.replace(visible.find("f.trashed_ms"), 12, "+f.trashed_ms");
    auto sql = std::string("SELECT ") + kGridColumns + " FROM files f WHERE f.id IN (" +
               placeholders(end - start) + ") AND " + visible;
    for (const auto& row : context.select(sql, args))
      rows.push_back(GridFileRow::fromRow(row));
  }
  std::sort(rows.begin(), rows.end(), newestFirst);
  return rows;
}

std::string reviewCondition(ReviewFilter review) {
  switch (review) {
    case ReviewFilter::guessedDate:
      return "f.capture_source IN ('fileMtime', 'importTime', 'estimated')";
    case ReviewFilter::noLocation:
      return "f.lat IS NULL";
    case ReviewFilter::noAlbum:
      return kNoAlbum;
  }
  throw std::invalid_argument("unknown review filter");
}

// A file's details as they stand: its row, its live memberships, and the metadata text that decides
// whether the viewer needs a new value.
struct DetailsRead {
  std::optional<sync::db::FileRow> row;
  std::optional<std::string> metaJson;
  std::vector<std::string> collectionIds;
};

}  // namespace

namespace library_repository {

bool inDayRange(int64_t captureMs, std::optional<int64_t> tzOffsetMin, int64_t fromMs, int64_t toMs) {
  if (!tzOffsetMin) return fromMs <= captureMs && captureMs < toMs;
  int64_t wall = captureMs + *tzOffsetMin * 60000;
  return toLocalWallMs(fromMs) <= wall && wall < toLocalWallMs(toMs);
}

void belowUiThread(const std::function<void()>& work) {
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, self);
  if (errno != 0 || nice >= kBelowUiNice) {
    work();
    return;
  }
  if (mayRiseTo(nice)) {
    // In place: a fresh thread's first long read costs a few milliseconds more.
    (void)::setpriority(PRIO_PROCESS, self, kBelowUiNice);
    try {
      work();
    } catch (...) {
      (void)::setpriority(PRIO_PROCESS, self, nice);
      throw;
    }
    (void)::setpriority(PRIO_PROCESS, self, nice);
    return;
  }
  // A thread that lowered itself here could not rise again, so the work gets one of its own.
  std::exception_ptr failure;
  std::jthread reader([&] {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBelowUiNice);
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  reader.join();
  if (failure) std::rethrow_exception(failure);
}

std::vector<CaptureStamp> captureStampsIn(DbContext& context) {
  // Values of other types are passed over as malformed, as a reader of the JSON form did.
  static const std::string sql =
      std::string("SELECT f.id, f.capture_ms, f.tz_offset_min FROM files f WHERE ") + kVisible +
      " AND typeof(f.capture_ms) IN ('integer', 'null') AND typeof(f.tz_offset_min) IN "
      "('integer', 'null')";
  std::vector<CaptureStamp> stamps;
  context.eachRow(sql, {}, [&](const sync::db::RowView& row) {
    CaptureStamp& stamp = stamps.emplace_back();
    stamp.id = row.text(0);
    stamp.captureMs = row.isNull(1) ? 0 : row.integer(1);
    if (!row.isNull(2)) stamp.tzOffsetMin = row.integer(2);
  });
  std::sort(stamps.begin(), stamps.end(), [](const CaptureStamp& a, const CaptureStamp& b) {
    if (a.captureMs != b.captureMs) return a.captureMs > b.captureMs;
    return a.id < b.id;
  });
  return stamps;
}

namespace {

uint64_t mixed(uint64_t x) {
  // splitmix64's finaliser: every input bit reaches every output bit.
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

void LocatedPrint::add(int64_t rowid, double lat, double lon, bool noCapture, int64_t captureMs) {
  uint64_t h = mixed(static_cast<uint64_t>(rowid));
  h = mixed(h ^ std::bit_cast<uint64_t>(lat));
  h = mixed(h ^ std::bit_cast<uint64_t>(lon));
  // A missing time hashes apart from every time but one far outside any capture.
  h = mixed(h ^ (noCapture ? 0x9e3779b97f4a7c15ULL : static_cast<uint64_t>(captureMs)));
  ++rows_;
  sum_ += h;
}

}  // namespace library_repository

namespace {

// What the streams of every value type share, made once here rather than in each instantiation.
std::function<void(std::exception_ptr)> errorsToSink(std::function<void(std::exception_ptr)> onError) {
  return [onError = std::move(onError)](std::exception_ptr failure) {
    if (onError) onError(failure);
  };
}

// The index stays open while a stream made on it runs; the query goes first.
StreamHandle streamWithIndexOpen(std::shared_ptr<LibraryDb> db, ThrottledQuery query) {
  struct Running {
    std::shared_ptr<LibraryDb> db;
    ThrottledQuery query;
  };
  auto running = std::make_shared<Running>();
  running->db = std::move(db);
  running->query = std::move(query);
  return running;
}

}  // namespace

DatabaseTimelineRepository::DatabaseTimelineRepository(Options options) : options_(std::move(options)) {
  if (!options_.db) throw std::invalid_argument("DatabaseTimelineRepository needs an index");
  if (!options_.editCodec) throw std::invalid_argument("DatabaseTimelineRepository needs an edit codec");
}

template <class R>
StreamHandle DatabaseTimelineRepository::live(TableSet tables, Follow follow,
                                              std::function<R(DbContext&)> compute, StreamSink<R> sink,
                                              std::function<bool(const R&, const R&)> same) {
  ThrottleOptions<R> throttle;
  throttle.clock = options_.clock;
  switch (follow) {
    case Follow::edits:
      throttle.edits = options_.edits;
      break;
    case Follow::paced:
      throttle.pace = options_.pace;
      throttle.lag = 400ms;
      break;
    case Follow::lagged:
      throttle.lag = 400ms;
      break;
    case Follow::plain:
      throttle.costFactor = 0;
      break;
  }
  auto last = std::make_shared<std::optional<R>>();
  auto onValue = [onValue = sink.onValue, same = std::move(same), last](const R& value) {
    if (same && *last && same(**last, value)) return;
    // Kept only to compare with: a list held here could not be changed in place by the one who takes it.
    if (same) *last = value;
    onValue(value);
  };
  return streamWithIndexOpen(
      options_.db, throttledQuery<R>(*options_.db, std::move(tables), std::move(compute), std::move(onValue),
                                     errorsToSink(sink.onError), std::move(throttle)));
}

StreamHandle DatabaseTimelineRepository::gridStream(TableSet tables, std::string sql,
                                                    std::vector<DbValue> args, StreamSink<EntryList> sink) {
  // The first run reads the newest rows first and hands them over at once, so the first screen's cells
  // and thumbnails start while the whole list is read; a list no longer than the page is the whole one.
  // The page goes out before the run's own value, and only while the stream runs.
  auto open = std::make_shared<int>(0);
  auto firstRun = std::make_shared<std::atomic<bool>>(options_.firstPageRows > 0);
  std::function<EntryList(DbContext&)> compute =
      [sql = std::move(sql), args = std::move(args), pageRows = options_.firstPageRows, firstRun,
       weakOpen = std::weak_ptr<int>(open), onValue = sink.onValue](DbContext& context) {
        if (firstRun->exchange(false)) {
          auto rows = packedGridEntries(context, sql + " LIMIT " + std::to_string(pageRows), args);
          if (rows->size() < pageRows) return rows;
          EntryList page = firstPageOf(std::vector<TimelineEntry>(*rows));
          throttled_detail::onUiThread([weakOpen, onValue, page] {
            if (weakOpen.lock()) onValue(page);
          });
          // Read while the first screen's cells are made and their thumbnails decoded: those come first.
          EntryList whole;
          library_repository::belowUiThread([&] { whole = packedGridEntries(context, sql, args); });
          return whole;
        }
        return packedGridEntries(context, sql, args);
      };
  struct Running {
    StreamHandle query;
    std::shared_ptr<int> open;
  };
  auto running = std::make_shared<Running>();
  running->query = live<EntryList>(std::move(tables), Follow::edits, std::move(compute), std::move(sink));
  running->open = std::move(open);
  return running;
}

StreamHandle DatabaseTimelineRepository::watchTimeline(StreamSink<EntryList> sink) {
  return gridStream({"files"},
                    std::string("SELECT ") + kGridColumns + " FROM files f WHERE " + kVisible + kNewestFirst,
                    {}, std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchFavorites(StreamSink<EntryList> sink) {
  auto sql = entrySql(std::string("f.favorite = 1 AND ") + kVisible);
  return live<EntryList>(
      {"files"}, Follow::edits, [sql](DbContext& context) { return entriesOf(context.select(sql)); },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchCollection(const std::string& collectionId,
                                                         StreamSink<EntryList> sink) {
  return gridStream(
      {"files", "file_collections"},
      std::string("SELECT ") + kGridColumns +
          " FROM files f JOIN file_collections c ON c.file_id = f.id WHERE c.collection_id = ? AND "
          "c.removed = 0 AND " +
          kVisible + kNewestFirst,
      {DbValue(collectionId)}, std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchTrash(StreamSink<EntryList> sink) {
  // Every trashed file, whatever its kind and whether archived or hidden.
  auto sql = entrySql(
      "f.deleted_hlc IS NULL AND f.trashed_ms IS NOT NULL AND f.created_hlc <> '' AND f.pair_role IS NULL",
      " ORDER BY f.trashed_ms DESC, f.id ASC");
  return live<EntryList>(
      {"files"}, Follow::plain, [sql](DbContext& context) { return entriesOf(context.select(sql)); },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchDateRange(int64_t fromMs, int64_t toMs,
                                                        StreamSink<EntryList> sink) {
  auto sql = entrySql(std::string(kVisible) + " AND f.capture_ms >= ? AND f.capture_ms < ?");
  return live<EntryList>(
      {"files"}, Follow::plain,
      [sql, fromMs, toMs](DbContext& context) {
        auto entries = std::make_shared<std::vector<TimelineEntry>>();
        auto rows = context.select(sql, {DbValue(fromMs - kWidestOffsetMs), DbValue(toMs + kWidestOffsetMs)});
        for (const auto& row : rows) {
          auto entry = entryFromRow(row);
          if (library_repository::inDayRange(entry.captureMs, entry.tzOffsetMin, fromMs, toMs))
            entries->push_back(std::move(entry));
        }
        return EntryList(std::move(entries));
      },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchArchived(StreamSink<EntryList> sink) {
  auto sql = entrySql(std::string(kTimelineVisible) + " AND f.archived = 1 AND f.hidden = 0");
  return live<EntryList>(
      {"files"}, Follow::plain, [sql](DbContext& context) { return entriesOf(context.select(sql)); },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchHidden(StreamSink<EntryList> sink) {
  auto sql = entrySql(std::string(kTimelineVisible) + " AND f.hidden = 1");
  return live<EntryList>(
      {"files"}, Follow::plain, [sql](DbContext& context) { return entriesOf(context.select(sql)); },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchFiles(FileIdList ids, std::shared_ptr<ListedRows> listed,
                                                    StreamSink<EntryList> sink) {
  // The rows the list was read with go out at once, without waiting for the database thread (it may still
  // be reading the rest of a search). The first run then gives them again, which is passed over, unless
  // something was committed since they were read: it reads the list itself.
  EntryList given = listed ? listed->take() : nullptr;
  const uint64_t readAt = listed ? listed->readAtCommit() : 0;
  auto open = std::make_shared<int>(0);
  if (given)
    throttled_detail::onUiThread([weakOpen = std::weak_ptr<int>(open), onValue = sink.onValue, given] {
      if (weakOpen.lock()) onValue(given);
    });
  std::weak_ptr<const std::vector<TimelineEntry>> givenAgain = given;
  sink.onValue = [onValue = std::move(sink.onValue), givenAgain](const EntryList& entries) {
    if (!givenAgain.expired() && entries == givenAgain.lock()) return;
    onValue(entries);
  };
  struct Running {
    StreamHandle query;
    std::shared_ptr<int> open;
  };
  auto running = std::make_shared<Running>();
  running->query = live<EntryList>(
      {"files"}, Follow::edits,
      [ids = std::move(ids), given = std::move(given), readAt](DbContext& context) mutable -> EntryList {
        if (auto rows = std::exchange(given, nullptr); rows && context.commitsSoFar() == readAt) return rows;
        auto entries = entriesFromGridRows(gridRowsByIds(context, *ids));
        // The newest rows of a longer list stay a first page when read again.
        if (isFirstPage(ids)) return firstPageOf(std::vector<TimelineEntry>(*entries));
        return entries;
      },
      std::move(sink));
  running->open = std::move(open);
  return running;
}

StreamHandle DatabaseTimelineRepository::watchReview(ReviewFilter review, StreamSink<EntryList> sink) {
  auto sql = std::string("SELECT ") + kGridColumns + " FROM files f WHERE " + reviewCondition(review) +
             " AND " + kVisible + kNewestFirst;
  return live<EntryList>(
      sync::db::kReviewCountTables, Follow::edits,
      [sql](DbContext& context) {
        std::vector<GridFileRow> rows;
        for (const auto& row : context.select(sql))
          rows.push_back(GridFileRow::fromRow(row));
        return entriesFromGridRows(std::move(rows));
      },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchTag(const TagCount& tag, StreamSink<EntryList> sink) {
  return live<EntryList>(
      {"files"}, Follow::edits,
      [tag](DbContext& context) {
        return entriesFromGridRows(gridRowsByIds(context, fileIdsWithTagIn(context, tag, kVisible)));
      },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchFiltered(const TimelineScope& scope,
                                                       StreamSink<EntryList> sink) {
  const auto base = GridBase::forScope(scope);
  // Only the grids with a base offer filters; any other scope shows its own list.
  if (!base || !scope.filters()) return watchIn(scope.withoutFilters(), *this, std::move(sink));
  std::vector<DbValue> values;
  auto [from, where] = base->fromWhere(values);
  std::string sql = std::string("SELECT ") + kGridColumns + " FROM " + from + " WHERE " + where;
  scope.filters()->appendWhere(sql, values);
  sql += kNewestFirst;
  return gridStream({"files", "file_collections", "file_stores", "upload_queue", "upload_operations"},
                    std::move(sql), std::move(values), std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchEdits(StreamSink<PhotoEditMap> sink) {
  return live<PhotoEditMap>(
      {"files"}, Follow::edits,
      [codec = options_.editCodec](DbContext& context) {
        PhotoEditMap edits;
        auto rows = context.select(
            "SELECT id, edit_json FROM files WHERE edit_json IS NOT NULL AND deleted_hlc IS NULL");
        for (const auto& row : rows) {
          // One unreadable edit must not hide the others.
          auto parsed = parseJson(sync::db::convertText(row["edit_json"]));
          if (!parsed) continue;
          if (auto edit = codec->fromJson(*parsed)) edits.emplace(sync::db::convertText(row["id"]), *edit);
        }
        return edits;
      },
      std::move(sink), [](const PhotoEditMap& a, const PhotoEditMap& b) { return a == b; });
}

StreamHandle DatabaseTimelineRepository::watchQuarterTurns(StreamSink<QuarterTurnsMap> sink) {
  return live<QuarterTurnsMap>(
      {"files"}, Follow::edits,
      [](DbContext& context) {
        QuarterTurnsMap turns;
        for (const auto& row : context.select("SELECT id, quarter_turns FROM files WHERE quarter_turns > 0"))
          turns.emplace(sync::db::convertText(row["id"]),
                        sync::db::convertInteger(row["quarter_turns"], "turns"));
        return turns;
      },
      std::move(sink), [](const QuarterTurnsMap& a, const QuarterTurnsMap& b) { return a == b; });
}

StreamHandle DatabaseTimelineRepository::watchFileDetails(
    const std::string& id, StreamSink<std::optional<sync::db::FileDetails>> sink) {
  auto db = options_.db;
  auto codec = options_.editCodec;
  StreamSink<std::shared_ptr<const DetailsRead>> reads;
  reads.onValue = [db, codec, onValue = sink.onValue](const std::shared_ptr<const DetailsRead>& read) {
    onValue(sync::db::detailsOf(*db, read->row, read->collectionIds, *codec));
  };
  reads.onError = sink.onError;
  LibraryDb* index = db.get();
  return live<std::shared_ptr<const DetailsRead>>(
      {"files", "file_collections"}, Follow::plain,
      [index, id](DbContext& context) {
        auto read = std::make_shared<DetailsRead>();
        auto rows = context.select("SELECT * FROM files WHERE id = ?", {DbValue(id)});
        if (!rows.empty()) {
          read->metaJson = sync::db::optionalText(rows.front()["meta_json"]);
          read->row = index->files().map(std::move(rows.front()));
          for (const auto& row : context.select(
                   "SELECT collection_id FROM file_collections WHERE file_id = ? AND removed = 0 ORDER BY "
                   "collection_id",
                   {DbValue(id)}))
            read->collectionIds.push_back(sync::db::convertText(row["collection_id"]));
        }
        return std::shared_ptr<const DetailsRead>(std::move(read));
      },
      std::move(reads),
      // A change elsewhere in the row (a favourite, say) gives the viewer nothing new.
      [](const std::shared_ptr<const DetailsRead>& a, const std::shared_ptr<const DetailsRead>& b) {
        return a->row.has_value() == b->row.has_value() && a->metaJson == b->metaJson &&
               a->collectionIds == b->collectionIds;
      });
}

StreamHandle DatabaseTimelineRepository::watchCaptureStamps(StreamSink<CaptureStamps> sink) {
  // Stepped row by row: one JSON text of every stamp is some 60 MB at a million files, and building and
  // parsing it cost more than the rows themselves.
  return live<CaptureStamps>(
      {"files"}, Follow::paced,
      [](DbContext& context) {
        return std::make_shared<const std::vector<CaptureStamp>>(
            library_repository::captureStampsIn(context));
      },
      std::move(sink));
}

StreamHandle DatabaseTimelineRepository::watchMapPoints(StreamSink<std::shared_ptr<const MapPoints>> sink) {
  const std::string located = std::string("f.lat IS NOT NULL AND f.lon IS NOT NULL AND ") + kVisible;
  const std::string printSql = "SELECT f.rowid, f.lat, f.lon, f.capture_ms FROM files f WHERE " + located;
  const std::string rowsSql =
      "SELECT f.id, f.lat, f.lon, f.rowid, f.capture_ms FROM files f WHERE " + located + kNewestFirst;
  // The last result and the print of the rows it was read from: touched only by this stream's runs, which
  // never overlap. While the print holds, the run answers the same object and nothing is passed on. The
  // first run takes the print from the rows it reads: a second pass over them cost most of a read.
  struct LastPoints {
    library_repository::LocatedPrint print;
    std::shared_ptr<const MapPoints> points;
  };
  auto last = std::make_shared<LastPoints>();
  return live<std::shared_ptr<const MapPoints>>(
      {"files"}, Follow::paced,
      [printSql, rowsSql, last](DbContext& context) {
        using library_repository::LocatedPrint;
        if (last->points) {
          LocatedPrint print;
          context.eachRow(printSql, {}, [&](const sync::db::RowView& row) {
            print.add(row.integer(0), row.real(1), row.real(2), row.isNull(3), row.integer(3));
          });
          if (print == last->print) return last->points;
        }
        LocatedPrint print;
        auto points = std::make_shared<MapPoints>();
        context.eachRow(rowsSql, {}, [&](const sync::db::RowView& row) {
          const double lat = row.real(1), lon = row.real(2);
          print.add(row.integer(3), lat, lon, row.isNull(4), row.integer(4));
          points->add(row.text(0), lat, lon);
        });
        last->print = print;
        last->points = points;
        return last->points;
      },
      std::move(sink),
      [](const std::shared_ptr<const MapPoints>& a, const std::shared_ptr<const MapPoints>& b) {
        return a == b;
      });
}

StreamHandle DatabaseTimelineRepository::watchReviewCounts(StreamSink<sync::db::ReviewCounts> sink) {
  return live<sync::db::ReviewCounts>(
      sync::db::kReviewCountTables, Follow::lagged,
      [](DbContext& context) { return sync::db::reviewCountsIn(context); }, std::move(sink));
}

QCoro::Task<std::optional<sync::db::FileDetails>> DatabaseTimelineRepository::fileDetails(std::string id) {
  auto db = options_.db;
  auto codec = options_.editCodec;
  auto work = onWorker([db, codec, id] { return sync::db::detailsById(*db, id, *codec); });
  co_return co_await std::move(work);
}

}  // namespace ombrel
