// A typed word on a 1,000,000-file library, 300,000 of them with recognised text: "harbour" in 5 % of the
// names and 2 % of the captions, and a word found nowhere. Ours is the run's grid phase as the search screen
// runs it: the search statement selecting the grid's columns with its first page handed on ahead of the
// rest, the recognised-text hits, and the repository's files stream of the first page (the first cells)
// and then of the whole list. The peer is the same statements stepped on a plain connection. Each side is
// the best of OMBREL_BENCH_ITERATIONS turns (3); CPU is the whole process's.
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/no_edits.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/text_queries.h"
#include "features/library/repository/database_timeline_repository.h"
#include "features/search/engine/index_search_source.h"
#include "features/timeline/model/first_page.h"

namespace {

using namespace ombrel;
using sync::db::DbValue;
using Steady = std::chrono::steady_clock;

constexpr int kFiles = 1'000'000;
constexpr int64_t kFirstMs = 1'400'000'000'000;
constexpr int64_t kStepMs = 300'000;

int iterations() {
  const char* n = std::getenv("OMBREL_BENCH_ITERATIONS");
  return n ? std::max(1, std::atoi(n)) : 3;
}

void fill(sqlite3* db) {
  static const char* kWords[] = {"menu", "street", "open", "daily", "coffee", "exit", "parking", "sale"};
  bench::exec(db, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO files (id, created_hlc, meta_json, capture_ms, tz_offset_min, width, height, "
      "kind, file_name) VALUES (?, 'h', ?, ?, 60, 4000, 3000, 'image', ?)",
      -1, &file, nullptr);
  sqlite3_stmt* text = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO ml_text (file_id, version, body) VALUES (?, 1, ?)", -1, &text, nullptr);
  char id[40];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    const std::string name =
        i % 20 == 3 ? "Harbour walk " + std::to_string(i) + ".jpg" : "IMG_" + std::to_string(i) + ".JPG";
    const std::string meta = i % 50 == 7 ? R"({"caption":"Boats in the harbour"})" : "{}";
    sqlite3_bind_text(file, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 2, meta.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 3, kFirstMs + int64_t{i} * kStepMs);
    sqlite3_bind_text(file, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(file) != SQLITE_DONE) std::abort();
    sqlite3_reset(file);
    if (i % 10 < 3) {
      const std::string body =
          std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " " + kWords[(i / 64) % 8];
      sqlite3_bind_text(text, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(text, 2, body.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(text) != SQLITE_DONE) std::abort();
      sqlite3_reset(text);
    }
  }
  sqlite3_finalize(file);
  sqlite3_finalize(text);
  bench::exec(db, "COMMIT");
  bench::exec(db, "ANALYZE");
}

// The repository's stream of a scope until a value holds at least `size` entries: what a grid waits for.
void watchUntil(DatabaseTimelineRepository& repository, const TimelineScope& scope, size_t size) {
  QEventLoop loop;
  bool arrived = false;
  auto handle = watchIn(scope, repository, StreamSink<EntryList>{[&](const EntryList& list) {
                          if (arrived || !list || list->size() < size) return;
                          arrived = true;
                          loop.quit();
                        }});
  if (!arrived) loop.exec();
}

struct Turn {
  bench::Cost whole{1e9, 1e9};
  double firstCells = 1e9;  // seconds from the run's start to the first page's entries
  bool paged = false;
  size_t found = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bench::RawLibrary library("ombrel-search-word-bench", 0x3c);
  fill(library.raw);
  auto db = std::make_shared<sync::db::LibraryDb>(library.path(), sync::db::indexOpenHook(library.key));
  DatabaseTimelineRepository repository(
      DatabaseTimelineRepository::Options{db, {}, {}, std::make_shared<bench::NoEdits>()});
  IndexSearchSource source(db, nullptr);
  const double stolenBefore = bench::stolenSeconds();

  struct Word {
    const char* text;
    const char* what;
  };
  for (const Word word : {Word{"harbour", "a word in 5 % of the names and 2 % of the captions"},
                          Word{"qzxv", "a word found nowhere"}}) {
    const SearchFilters filters{.text = word.text};
    std::vector<DbValue> values;
    const std::string gridSql = searchGridRowsSql(filters, true, {}, values);
    const auto textQuery = sync::db::textSearchRowids(word.text);
    Turn best;
    bench::Cost peerBest{1e9, 1e9};
    size_t peerRows = 0;
    for (int run = 0; run < iterations(); ++run) {
      Turn turn;
      const auto start = Steady::now();
      bench::CostMeter meter;
      SearchGrid grid = QCoro::waitFor(source.grid(filters, {}, [&](SearchRows page) {
        const TimelineScope scope = TimelineScope::files(page.ids, page.rows);
        watchUntil(repository, scope, kSearchFirstPageRows);
        turn.firstCells = std::chrono::duration<double>(Steady::now() - start).count();
        turn.paged = true;
      }));
      turn.found = grid.ids->size();
      const TimelineScope scope = TimelineScope::files(std::move(grid.ids), grid.rows);
      watchUntil(repository, scope, turn.found);
      turn.whole = meter.stop();
      if (turn.firstCells > 1e8) turn.firstCells = turn.whole.wall;  // no page: the whole list came first
      QThreadPool::globalInstance()->waitForDone();
      bench::CostMeter peerMeter;
      peerRows = bench::stepRaw(library.raw, gridSql, values);
      if (textQuery) {
        const std::vector<DbValue> args(textQuery->args.begin(), textQuery->args.end());
        bench::stepRaw(library.raw, textQuery->sql, args);
      }
      const auto peer = peerMeter.stop();
      if (turn.whole.wall < best.whole.wall) best = turn;
      if (peer.wall < peerBest.wall) peerBest = peer;
    }
    bench::RatioReport report;
    report.what = std::string("\"") + word.text + "\", " + word.what + ": " + std::to_string(best.found) +
                  " files, best of " + std::to_string(iterations()) + " turns";
    report.ours =
        "IndexSearchSource::grid with its first page, and the files streams of the page and the whole list";
    report.peer = "the search statement selecting the grid's columns (" + std::to_string(peerRows) +
                  " rows) and the recognised-text statement, stepped on a plain connection";
    report.goal = bench::atMost(1.15);
    report.ways = {{"", best.whole, peerBest}};
    report.stolenBefore = stolenBefore;
    char line[160];
    if (best.paged)
      std::snprintf(line, sizeof line, "first cells %.1f ms after the run began (goal < 100 ms)",
                    best.firstCells * 1000);
    else
      std::snprintf(line, sizeof line, "no first page (under %zu files): the whole list came after %.1f ms",
                    kSearchFirstPageRows, best.firstCells * 1000);
    report.notes.push_back(line);
    bench::printRatio(report);
  }
  return 0;
}
