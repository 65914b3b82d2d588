// The people index's pipeline at 100,000 faces in 2,000 clusters on a SQLCipher index: the one-row face
// list query, its parse and the index build, against a raw SELECT of the same rows (same join and
// filters) into plain vectors, in the same run. Sizes: the first plain number argument (or
// OMBREL_BENCH_FILES) is the number of faces, 100,000 by default; clusters are one per 50 faces.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/library_db.h"
#include "features/people/index/people_index.h"
#include "features/people/providers/people_queries.h"

using namespace ombrel;
using sync::db::IndexKey;

namespace {

struct RawFace {
  std::string id, fileId;
  std::optional<int64_t> clusterId;
  double quality, x, y, w, h;
  std::optional<int64_t> capture;
  bool assigned;
  std::optional<std::string> person;
};

std::optional<std::string> textOrNone(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, column)));
}

std::optional<int64_t> integerOrNone(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(row, column);
}

}  // namespace

int main(int argc, char** argv) {
  const int faces = bench::benchFiles(argc, argv, 100'000);
  const int clusters = std::max(1, faces / 50);
  const int persons = std::max(1, clusters / 10);
  auto dir =
      std::filesystem::temp_directory_path() / ("ombrel-people-index-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto key = IndexKey::fromBytes(Bytes(32, 0x5b));
  const std::string path = (dir / "ombrel.enc.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  bench::exec(raw, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* face = nullptr;
  sqlite3_stmt* assign = nullptr;
  sqlite3_stmt* person = nullptr;
  sqlite3_prepare_v2(raw,
                     "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', "
                     "'image', ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(
      raw,
      "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) VALUES (?, "
      "?, 1, 0.1, 0.2, 0.3, 0.3, ?, zeroblob(512), ?)",
      -1, &face, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO face_assignments (face_id, person_id, hlc) VALUES (?, ?, 'h')", -1,
                     &assign, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO persons (id, name_sealed, hidden) VALUES (?, '', 0)", -1, &person,
                     nullptr);
  for (int p = 0; p < persons; ++p) {
    const std::string id = "person" + std::to_string(p);
    sqlite3_bind_text(person, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(person);
    sqlite3_reset(person);
  }
  for (int i = 0; i < faces; ++i) {
    const std::string fileId = "file" + std::to_string(i / 2);
    if (i % 2 == 0) {
      sqlite3_bind_text(file, 1, fileId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 2, 1'700'000'000'000LL + i);
      sqlite3_step(file);
      sqlite3_reset(file);
    }
    const std::string id = fileId + "/" + std::to_string(i % 2);
    const int cluster = i % clusters;
    sqlite3_bind_text(face, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(face, 2, fileId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(face, 3, 0.5 + (i % 7) * 0.05);
    sqlite3_bind_int64(face, 4, cluster + 1);
    sqlite3_step(face);
    sqlite3_reset(face);
    // The first tenth of the clusters belong to people through a few of their faces.
    if (cluster < persons && i % 5 == 0) {
      const std::string personId = "person" + std::to_string(cluster);
      sqlite3_bind_text(assign, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(assign, 2, personId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(assign);
      sqlite3_reset(assign);
    }
  }
  sqlite3_finalize(file);
  sqlite3_finalize(face);
  sqlite3_finalize(assign);
  sqlite3_finalize(person);
  bench::exec(raw, "COMMIT");

  // The same select on the connection that wrote the rows (its page cache holds them, decrypted) and on a
  // fresh one that reads and decrypts every page, as the pipeline's new index connection does.
  auto rawSelect = [&](sqlite3* connection, size_t& count) {
    return bench::measure(bench::CpuOf::process, [&] {
      std::vector<RawFace> rows;
      rows.reserve(static_cast<size_t>(faces));
      sqlite3_stmt* select = nullptr;
      sqlite3_prepare_v2(
          connection,
          "SELECT fa.id, fa.file_id, fa.cluster_id, fa.quality, fa.x, fa.y, fa.w, fa.h, f.capture_ms, "
          "s.face_id IS NOT NULL, s.person_id "
          "FROM faces fa JOIN files f ON f.id = fa.file_id LEFT JOIN face_assignments s ON s.face_id = fa.id "
          "WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL "
          "AND NOT (f.created_hlc = '') AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 "
          "AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))",
          -1, &select, nullptr);
      while (sqlite3_step(select) == SQLITE_ROW) {
        rows.push_back({*textOrNone(select, 0), *textOrNone(select, 1), integerOrNone(select, 2),
                        sqlite3_column_double(select, 3), sqlite3_column_double(select, 4),
                        sqlite3_column_double(select, 5), sqlite3_column_double(select, 6),
                        sqlite3_column_double(select, 7), integerOrNone(select, 8),
                        sqlite3_column_int(select, 9) != 0, textOrNone(select, 10)});
      }
      sqlite3_finalize(select);
      count = rows.size();
    });
  };
  const double stolenBefore = bench::stolenSeconds();
  size_t peerRows = 0, freshRows = 0;
  const bench::Cost peer = rawSelect(raw, peerRows);
  sqlite3_close(raw);
  sqlite3* fresh = bench::openRawIndex(path, key);
  const bench::Cost freshPeer = rawSelect(fresh, freshRows);
  sqlite3_close(fresh);

  std::vector<people::PersonInput> personInputs;
  for (int p = 0; p < persons; ++p) {
    people::PersonInput input;
    input.id = "person" + std::to_string(p);
    input.name = "Person " + std::to_string(p);
    personInputs.push_back(std::move(input));
  }
  size_t built = 0;
  size_t listed = 0;
  bench::Cost query, parse, build;
  people::PeopleInputs inputs;
  std::shared_ptr<const people::PeopleIndex> index;
  auto pipeline = [&](sync::db::LibraryDb& db) {
    return bench::measure(bench::CpuOf::process, [&] {
      bench::CostMeter queryMeter;
      inputs.faceList = db.call([](sync::db::DbContext& context) { return people::faceListJson(context); });
      inputs.persons = personInputs;
      query = queryMeter.stop();
      bench::CostMeter parseMeter;
      auto parsed = people::parseFaceList(inputs.faceList);
      parse = parseMeter.stop();
      listed = parsed.faces.size();
      bench::CostMeter buildMeter;
      index = std::make_shared<const people::PeopleIndex>(
          people::PeopleIndex::build(std::move(parsed.faces), parsed.assignments, inputs.persons));
      build = buildMeter.stop();
      built = index->people().size();
    });
  };
  auto openIndex = [&] {
    auto db = std::make_unique<sync::db::LibraryDb>(path, sync::db::indexOpenHook(key));
    db->call([](sync::db::DbContext&) {});
    return db;
  };

  // As this bench first measured: ours on a fresh index connection against the peer above on the
  // connection that wrote the rows, whose page cache held them. Printed beside the figures that replace it.
  bench::resetPeak();
  bench::Cost ours, oursAgain;
  {
    auto db = openIndex();
    ours = pipeline(*db);
    index.reset();
    oursAgain = pipeline(*db);
  }
  const double peakMb = bench::peakMb();

  // The headline: each side on a fresh connection of its own, so both read and decrypt every page, then
  // again on that connection; the sides take turns at going first. The database is larger than the page
  // cache, so the second run reads most pages again too.
  constexpr int kRounds = 6;
  std::vector<bench::Cost> peerCold, peerWarm, oursCold, oursWarm, queries, parses, builds;
  std::vector<double> coldRatios, warmRatios;
  for (int round = 0; round < kRounds; ++round) {
    auto peerSide = [&] {
      sqlite3* connection = bench::openRawIndex(path, key);
      size_t rows = 0;
      peerCold.push_back(rawSelect(connection, rows));
      peerWarm.push_back(rawSelect(connection, rows));
      sqlite3_close(connection);
      if (rows != peerRows) std::abort();
    };
    auto oursSide = [&] {
      auto db = openIndex();
      index.reset();
      oursCold.push_back(pipeline(*db));
      queries.push_back(query);
      parses.push_back(parse);
      builds.push_back(build);
      index.reset();
      oursWarm.push_back(pipeline(*db));
    };
    if (round % 2 == 0) {
      peerSide();
      oursSide();
    } else {
      oursSide();
      peerSide();
    }
    coldRatios.push_back(oursCold.back().cpu / peerCold.back().cpu);
    warmRatios.push_back(oursWarm.back().cpu / peerWarm.back().cpu);
  }
  query = bench::medianCost(queries);
  parse = bench::medianCost(parses);
  build = bench::medianCost(builds);
  // What the UI thread does of it: it hands the query's inputs on to the build (a copy). The index a new
  // one replaces is freed on a pool thread (sharePeopleIndex); that freeing is timed here too.
  bench::CostMeter handMeter;
  const people::PeopleInputs handed = inputs;
  const bench::Cost hand = handMeter.stop();
  bench::CostMeter dropMeter;
  index.reset();
  const bench::Cost drop = dropMeter.stop();
  const double uiBlockMs = hand.wall * 1000;
  if (handed.faceList.size() != inputs.faceList.size()) return 1;
  if (listed != peerRows) {
    std::fprintf(stderr, "the pipeline listed %zu faces, the raw select %zu\n", listed, peerRows);
    return 1;
  }
  auto seconds = [](const bench::Cost& cost) {
    char line[96];
    std::snprintf(line, sizeof line, "%.3f s wall, %.3f s CPU", cost.wall, cost.cpu);
    return std::string(line);
  };
  bench::RatioReport report;
  report.what = "the people index from " + bench::groupedCount(faces) + " faces in " +
                bench::groupedCount(clusters) + " clusters";
  report.ours = "faceListJson (one JSON row) + parseFaceList + PeopleIndex::build";
  report.peer = "raw SELECT of the same columns, join and filters, each row into a struct of a vector";
  report.goal = bench::atMost(2.0);
  report.ways = {
      {"each on a fresh connection of its own, medians of " + std::to_string(kRounds) + " turns",
       bench::medianCost(oursCold), bench::medianCost(peerCold)},
      {"each run again on its connection, medians", bench::medianCost(oursWarm), bench::medianCost(peerWarm)},
      {"as first measured: ours on a fresh connection, the peer on the writing one", ours, peer},
      {"as first measured: both on fresh connections, once", ours, freshPeer},
      {"as first measured: ours run again, the peer on the writing connection", oursAgain, peer}};
  report.stolenBefore = stolenBefore;
  report.peakMb = peakMb;
  report.peakOf = "the pipeline alone";
  char block[200];
  std::snprintf(
      block, sizeof block,
      "longest UI-thread block %.2f ms (target at most 8 ms), handing on the inputs; freeing the old "
      "index, off the UI thread, %.2f ms",
      uiBlockMs, drop.wall * 1000);
  auto range = [](std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", ratios.front(), ratios.back());
    return std::string(text);
  };
  report.notes = {
      "the turns' ratios by CPU: fresh " + range(coldRatios) + ", again " + range(warmRatios),
      "the headline once timed ours on a fresh connection against the peer on the connection that wrote "
      "the rows, whose page cache still held many of them: the two sides read through different caches",
      "medians of the fresh turns: query " + seconds(query) + " (on the database's thread)",
      "parse " + seconds(parse) + ", build " + seconds(build) + " (on a pool thread)",
      block,
      std::to_string(built) + " people built from " + std::to_string(inputs.faceList.size()) +
          " bytes of face list"};
  bench::printRatio(report);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
