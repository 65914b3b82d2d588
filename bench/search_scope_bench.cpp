// A filter-only search that matches 900,000 of 1,000,000 files, up to the grid's whole list: the search
// statement selecting the grid's columns, the files scope built from its ids and rows and keyed as the
// snapshot provider keys it, and the repository's files stream until its whole list, against the same
// statement stepped once on a plain connection. Each side is the best of OMBREL_BENCH_ITERATIONS turns (3);
// CPU is the whole process's. The allocator is set as the host sets it. Peak RSS is printed at the end.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/machine_load.h"
#include "bench/no_edits.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_base/src/large_buffers.h"
#include "core_sync/src/db/file_queries.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/search/engine/search_queries.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;
using sync::db::DbValue;

constexpr int kFiles = 1'000'000;
constexpr int64_t kFirstMs = 1'400'000'000'000;
constexpr int64_t kStepMs = 300'000;

int iterations() {
  const char* n = std::getenv("OMBREL_BENCH_ITERATIONS");
  return n ? std::max(1, std::atoi(n)) : 3;
}

// One file in ten is a video: "Photos" matches the other 900,000.
void fill(sqlite3* db) {
  bench::exec(db, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, width, height, "
      "kind, duration_ms, favorite, file_name) VALUES (?, '00000001700000-0000-dev', '{}', ?, "
      "60, 4000, 3000, ?, ?, ?, ?)",
      -1, &file, nullptr);
  char id[40];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    const bool video = i % 10 == 0;
    const std::string name = "IMG_" + std::to_string(i) + (video ? ".MOV" : ".JPG");
    sqlite3_bind_text(file, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 2, kFirstMs + int64_t{i} * kStepMs);
    sqlite3_bind_text(file, 3, video ? "video" : "image", -1, SQLITE_STATIC);
    if (video)
      sqlite3_bind_int64(file, 4, 12000);
    else
      sqlite3_bind_null(file, 4);
    sqlite3_bind_int64(file, 5, i % 17 == 0);
    sqlite3_bind_text(file, 6, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(file) != SQLITE_DONE) std::abort();
    sqlite3_reset(file);
  }
  sqlite3_finalize(file);
  bench::exec(db, "COMMIT");
  bench::exec(db, "ANALYZE");
}

// The repository's stream of a scope until a value holds `whole` entries: that value, held as the grid
// holds its list (whoever drops the last hold frees 900,000 entries, which is no part of showing them).
EntryList watchUntilWhole(DatabaseTimelineRepository& repository, const TimelineScope& scope, size_t whole) {
  QEventLoop loop;
  EntryList shown;
  auto handle = watchIn(scope, repository, StreamSink<EntryList>{[&](const EntryList& list) {
                          if (shown || !list || list->size() < whole) return;
                          shown = list;
                          loop.quit();
                        }});
  if (!shown) loop.exec();
  handle.reset();
  return shown;
}

struct Stages {
  bench::Cost ids{1e9, 1e9};
  bench::Cost key{1e9, 1e9};
  bench::Cost watch{1e9, 1e9};
};

}  // namespace

int main(int argc, char** argv) {
  // As the host starts.
  setSteadyAllocatorThresholds();
  QCoreApplication app(argc, argv);
  const auto dir =
      std::filesystem::temp_directory_path() / ("ombrel-search-scope-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "ombrel.enc.sqlite").string();
  const auto key = sync::db::IndexKey::fromBytes(Bytes(32, 0x5a));
  sqlite3* raw = bench::openRawIndex(path, key);
  fill(raw);
  auto db = std::make_shared<sync::db::LibraryDb>(path, sync::db::indexOpenHook(key));
  DatabaseTimelineRepository repository(
      DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<bench::NoEdits>()});
  const double stolenBefore = bench::stolenSeconds();

  const SearchFilters filters{.kind = SearchKind::photo};
  std::vector<DbValue> values;
  // The peer: the statement that gives the grid its rows, in the same order, with the same condition.
  const std::string peerSql = searchGridRowsSql(filters, true, {}, values);

  bench::resetPeak();
  Stages best;
  bench::Cost oursBest{1e9, 1e9};
  bench::Cost peerBest{1e9, 1e9};
  size_t found = 0;
  size_t listed = 0;
  size_t peerRows = 0;
  size_t keyBytes = 0;
  // The first turn apart: its lists come from fresh memory, later turns' partly from what the turn before
  // let go of.
  bench::Cost oursFirst{0, 0};
  bench::Cost peerFirst{0, 0};
  for (int run = 0; run < iterations(); ++run) {
    Stages stages;
    bench::CostMeter whole;
    SearchRows read;
    stages.ids = bench::measure(bench::CpuOf::process, [&] {
      read = db->call([&](DbContext& context) { return searchResultRows(context, filters, true, {}); });
    });
    found = read.ids->size();
    std::optional<TimelineScope> scope;
    stages.key = bench::measure(bench::CpuOf::process, [&] {
      scope = TimelineScope::files(std::move(read.ids), std::move(read.rows));
      keyBytes = scope->key().size();
    });
    EntryList shown;
    stages.watch =
        bench::measure(bench::CpuOf::process, [&] { shown = watchUntilWhole(repository, *scope, found); });
    const auto ours = whole.stop();
    listed = shown ? shown->size() : 0;
    scope.reset();
    // What the turn leaves goes before anything else is timed: the stream's last delivery from the
    // database thread, queued for this thread, still holds the whole list; the lists are let go of on the
    // pool.
    db->call([](DbContext&) {});
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->start([shown = std::move(shown)] {});
    QThreadPool::globalInstance()->waitForDone();
    bench::CostMeter peerMeter;
    peerRows = bench::stepRaw(raw, peerSql, values);
    const auto peer = peerMeter.stop();
    if (run == 0) {
      oursFirst = ours;
      peerFirst = peer;
    }
    if (ours.wall < oursBest.wall) {
      oursBest = ours;
      best = stages;
    }
    if (peer.wall < peerBest.wall) peerBest = peer;
  }

  // A search run again with nothing changed: the runner, on the UI thread, compares the new list with the
  // one shown before it keeps the old (no peer; printed only).
  const double peakMb = bench::peakMb();
  bench::Cost byIds{1e9, 1e9};
  bench::Cost byDigests{1e9, 1e9};
  {
    const auto readIds = [&] {
      return db->call([&](DbContext& context) { return searchResultRows(context, filters, true, {}).ids; });
    };
    const FileIdList shownIds = readIds();
    const FileIdList again = readIds();
    bool same = true;
    for (int turn = 0; turn < 3; ++turn) {
      const auto ids = bench::measure(bench::CpuOf::process, [&] { same = same && *again == *shownIds; });
      if (ids.wall < byIds.wall) byIds = ids;
      const auto digests =
          bench::measure(bench::CpuOf::process, [&] { same = same && again->sameIdsAs(*shownIds); });
      if (digests.wall < byDigests.wall) byDigests = digests;
    }
    if (!same) std::abort();
  }

  bench::RatioReport report;
  report.what = "a filter-only search of " + std::to_string(found) + " files up to the grid's whole list (" +
                std::to_string(listed) + " entries), best of " + std::to_string(iterations()) + " turns";
  report.ours =
      "searchResultRows, TimelineScope::files and its key, and the repository's files stream until its "
      "whole list";
  report.peer = "the search statement selecting the grid's columns, stepped on a plain connection (" +
                std::to_string(peerRows) + " rows)";
  report.goal = bench::atMost(1.3);
  report.ways = {{"", oursBest, peerBest}};
  report.stolenBefore = stolenBefore;
  char line[200];
  std::snprintf(line, sizeof line, "the search statement with the grid's rows %.3f s wall, %.3f CPU-s",
                best.ids.wall, best.ids.cpu);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "the scope and its key (%zu bytes) %.4f s wall, %.4f CPU-s", keyBytes,
                best.key.wall, best.key.cpu);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "the files stream until its whole list %.3f s wall, %.3f CPU-s",
                best.watch.wall, best.watch.cpu);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line,
                "the first turn: ours %.3f s wall, %.3f CPU-s; peer %.3f s wall, %.3f CPU-s", oursFirst.wall,
                oursFirst.cpu, peerFirst.wall, peerFirst.cpu);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line,
                "a rerun's %zu ids against the list shown: id by id %.4f s wall, %.4f CPU-s; by the digests "
                "they were read with %.6f s wall",
                found, byIds.wall, byIds.cpu, byDigests.wall);
  report.notes.push_back(line);
  report.peakMb = peakMb;
  report.peakOf = "the turns, both sides, before the rerun's two lists";
  bench::printRatio(report);
  sqlite3_close(raw);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
