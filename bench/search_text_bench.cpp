// Recognised-text hits on a 1,000,000-file library, 300,000 of them with text: textHitIds for a
// three-character word in 1 % of the texts and one in 12 %, and a two-character word, each against the
// bare full-text statement stepped on a plain connection to the same index. Beside it, what the grid's
// first page of cells costs to learn which of its files are hits. CPU is the whole process's.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/machine_load.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/text_queries.h"
#include "features/search/engine/search_queries.h"

namespace {

using namespace ombrel;
using sync::db::DbContext;

constexpr int kFiles = 1'000'000;
constexpr int kRuns = 5;

// Texts of a few ordinary words; "qzv" stands in one text of 100, "kpw" in 12 of 100, "zq" in 1 of 50.
void fill(sqlite3* db) {
  static const char* kWords[] = {"menu", "street", "open", "daily", "coffee", "exit", "parking", "sale"};
  bench::exec(db, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO files (id, created_hlc, meta_json, capture_ms, kind, file_name) VALUES "
                     "(?, 'h', '{}', ?, 'image', ?)",
                     -1, &file, nullptr);
  sqlite3_stmt* text = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO ml_text (file_id, version, body) VALUES (?, 1, ?)", -1, &text, nullptr);
  char id[40];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    const std::string name = "IMG_" + std::to_string(i) + ".JPG";
    sqlite3_bind_text(file, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 2, 1'400'000'000'000 + int64_t{i} * 300'000);
    sqlite3_bind_text(file, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(file) != SQLITE_DONE) std::abort();
    sqlite3_reset(file);
    if (i % 10 >= 3) continue;  // three files of ten have text: 300,000
    const int t = i / 10 * 3 + i % 10;
    std::string body;
    for (int w = 0; w < 6; ++w)
      body += std::string(kWords[(t + w * 3) % 8]) + " ";
    if (t % 100 == 0) body += "qzv ";
    if (t % 100 < 12) body += "kpw ";
    if (t % 50 == 1) body += "zq ";
    body += std::to_string(t);
    sqlite3_bind_text(text, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(text, 2, body.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(text) != SQLITE_DONE) std::abort();
    sqlite3_reset(text);
  }
  sqlite3_finalize(file);
  sqlite3_finalize(text);
  bench::exec(db, "COMMIT");
  bench::exec(db, "ANALYZE");
}

size_t stepBare(sqlite3* db, const std::string& match) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT rowid FROM ml_text_fts WHERE ml_text_fts MATCH ?", -1, &statement,
                         nullptr) != SQLITE_OK)
    std::abort();
  sqlite3_bind_text(statement, 1, match.c_str(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
  size_t rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    (void)sqlite3_column_int64(statement, 0);
    ++rows;
  }
  sqlite3_finalize(statement);
  return rows;
}

template <class F>
bench::Cost bestOf(F&& run) {
  bench::Cost best{1e9, 1e9};
  for (int i = 0; i < kRuns; ++i) {
    bench::CostMeter meter;
    run();
    const auto cost = meter.stop();
    if (cost.wall < best.wall) best = cost;
  }
  return best;
}

void textHits(sync::db::LibraryDb& index, sqlite3* raw, const std::string& word, const std::string& share,
              bench::Goal goal, double stolenBefore) {
  const SearchFilters filters{.text = word};
  size_t ours = 0;
  size_t peer = 0;
  const auto oursCost = bestOf(
      [&] { ours = index.call([&](DbContext& context) { return textHitIds(context, filters).size(); }); });
  // The newest cells of the grid, as a first page shows them, each asking whether it is a hit.
  std::vector<std::string> page;
  TextHits hits;
  index.call([&](DbContext& context) {
    page = searchResultIds(context, filters, true, {});
    page.resize(std::min(page.size(), kSearchFirstPageRows));
    hits = textHitIds(context, filters);
  });
  // What the hop to the database thread and back costs by itself, which the peer does not make.
  const auto hopCost = bestOf([&] { index.call([](DbContext&) { return 0; }); });
  size_t pageHits = 0;
  const auto pillsCost = bestOf([&] {
    pageHits = 0;
    for (const auto& row : index.call([&](DbContext& context) { return textRowsOf(context, page); }))
      pageHits += hits.contains(row.rowid);
  });
  // The bare statement's MATCH text: the phrase, or for two characters the expression the term query uses.
  const auto phrase = sync::db::ftsQuote(word);
  const auto shortTerm = sync::db::ftsMatchQuery(word);
  const std::string match = phrase ? *phrase : shortTerm->front();
  const auto peerCost = bestOf([&] { peer = stepBare(raw, match); });
  bench::RatioReport report;
  report.what = "text hits for \"" + word + "\", in " + share + " of the texts (" + std::to_string(ours) +
                " texts, best of " + std::to_string(kRuns) + ")";
  report.ours =
      "textHitIds: the term's recognised-text statement, giving the texts' row ids (a cell looks up its "
      "file's texts when shown)";
  report.peer = "SELECT rowid FROM ml_text_fts WHERE ml_text_fts MATCH ? on a plain connection (" +
                std::to_string(peer) + " rows)";
  report.goal = goal;
  report.ways = {{"", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  char line[120];
  std::snprintf(line, sizeof line, "ours %.1f ms wall (the limit is 100 ms)", oursCost.wall * 1000);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "a call to the database thread doing nothing: %.3f ms wall, %.3f ms CPU",
                hopCost.wall * 1000, hopCost.cpu * 1000);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "pills of the first %zu cells (%zu hits): %.2f ms wall, %.2f ms CPU",
                page.size(), pageHits, pillsCost.wall * 1000, pillsCost.cpu * 1000);
  report.notes.push_back(line);
  bench::printRatio(report);
}

}  // namespace

int main() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ombrel-text-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "ombrel.enc.sqlite").string();
  const auto key = sync::db::IndexKey::fromBytes(Bytes(32, 0x5a));
  sqlite3* raw = bench::openRawIndex(path, key);
  fill(raw);
  sync::db::LibraryDb index(path, sync::db::indexOpenHook(key));
  const double stolenBefore = bench::stolenSeconds();
  textHits(index, raw, "qzv", "1 %", bench::atMost(1.3), stolenBefore);
  textHits(index, raw, "kpw", "12 %", bench::atMost(2.0), stolenBefore);
  textHits(index, raw, "zq", "2 %", bench::Goal{}, stolenBefore);
  index.close();
  sqlite3_close(raw);
  std::filesystem::remove_all(dir);
  return 0;
}
