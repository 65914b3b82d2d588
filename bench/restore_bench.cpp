// The restore plan's read of a large library against the three raw selects and one sort of the names it
// needs, and the only-in-library check for 50,000 ids against its statement run raw. Peak memory beside.
// Files default to 1,000,000 in 10,000 albums (a plain number argument or OMBREL_BENCH_FILES sets fewer).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"
#include "features/restore/engine/restore_plan_reader.h"
#include "features/trash/only/only_in_library.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync::db;

// An odd count, so that the median is a round that really ran.
constexpr int kRounds = 3;
// Bounds both the freed-file records the library is built with and the ids asked about, so the two
// sets match.
constexpr int kCheckIds = 50'000;

struct Library {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ombrel-restore-bench-" + std::to_string(::getpid()));
  std::unique_ptr<LibraryDb> db;
  explicit Library(int files) {
    std::filesystem::create_directories(dir);
    db = std::make_unique<LibraryDb>((dir / "index.sqlite").string(),
                                     indexOpenHook(IndexKey::fromBytes(Bytes(32, 0x5a))));
    // One album per 100 files and never zero, since the file loop takes i % albums: 1,000,000
    // files give 10,000 albums, 50 give 1.
    const int albums = std::max(1, files / 100);
    db->call([&](DbContext& c) {
      // One transaction around the whole build spares a commit for each row.
      c.transaction([&] {
        // Album names repeat every 997, so albums 0 and 997 are both "Album 0".
        for (int a = 0; a < albums; ++a)
          c.execute("INSERT INTO collections (id, kind, name, created_hlc) VALUES (?, 'album', ?, ?)",
                    {DbValue("c" + std::to_string(a)), DbValue("Album " + std::to_string(a % 997)),
                     DbValue("h" + std::to_string(a))});
        // File names repeat every 9,000 and albums every `albums` files. At full size files 0 and
        // 90,000 are both IMG_0.JPG in album c0, so the plan meets equal names inside one album.
        for (int i = 0; i < files; ++i) {
          const std::string id = "f" + std::to_string(i);
          c.execute(
              "INSERT INTO files (id, created_hlc, meta_json, file_name, size_bytes, kind, content_hash) "
              "VALUES (?, ?, '{}', ?, 2000000, 'image', ?)",
              {DbValue(id), DbValue("h" + std::to_string(i)),
               DbValue("IMG_" + std::to_string(i % 9000) + ".JPG"), DbValue("hash" + id)});
          c.execute("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
                    {DbValue(id), DbValue("c" + std::to_string(i % albums))});
          // These records are what the only-in-library check looks up: key freedFile:s7 holds
          // {"file":"f7"}. No source_items rows are added, so nothing here shows a file as still
          // present at its source.
          if (i < kCheckIds)
            c.execute("INSERT INTO kv (key, value) VALUES (?, ?)",
                      {DbValue("freedFile:s" + std::to_string(i)), DbValue("{\"file\":\"" + id + "\"}")});
        }
      });
    });
  }
  ~Library() {
    // The index is let go before its directory is removed; the error code keeps a failed removal
    // from throwing.
    db.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// The peer: the three selects the plan needs, rows only, and one sort of the names.
size_t rawPlanReads(LibraryDb& db) {
  return db.call([](DbContext& c) {
    auto collections = c.select("SELECT * FROM collections");
    // The loop below reads file_name as column 2, so the order of this list matters.
    auto files = c.select(
        "SELECT id, created_hlc, file_name, size_bytes, kind, pair_id, pair_role, hidden, trashed_ms, "
        "meta_json IS NOT NULL AS readable FROM files WHERE deleted_hlc IS NULL AND created_hlc != ''");
    auto members = c.select("SELECT file_id, collection_id FROM file_collections WHERE removed = 0");
    std::vector<std::string> names;
    names.reserve(files.size());
    // A null name becomes an empty string and still takes part in the sort, so there is one name
    // per file row.
    for (const auto& row : files)
      names.push_back(isNull(row.at(2)) ? std::string() : convertText(row.at(2)));
    std::sort(names.begin(), names.end());
    return collections.size() + names.size() + members.size();
  });
}

bench::Cost median(std::vector<bench::Cost> costs) {
  // Sorted by wall time alone, and the CPU figure comes along from the same round: walls of 2.1,
  // 1.9 and 2.4 s return the 2.1 s round whole. The list must not be empty.
  std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
  return costs[costs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  std::printf("building %s files in %s albums\n", bench::groupedCount(files).c_str(),
              bench::groupedCount(std::max(1, files / 100)).c_str());
  Library library(files);
  // Read after the build, so time stolen while the library was filled is not held against the
  // rounds.
  const double stolen = bench::stolenSeconds();

  std::vector<bench::Cost> ours, peer;
  double planPeak = 0;
  // The sides take turns within each round, so a slow drift of the machine falls on both.
  for (int r = 0; r < kRounds; ++r) {
    peer.push_back(bench::measure(bench::CpuOf::process, [&] { (void)rawPlanReads(*library.db); }));
    // Reset after the peer's read, so its rows don't set the peak reported for planning.
    bench::resetPeak();
    ours.push_back(bench::measure(bench::CpuOf::process, [&] {
      // The plan is freed inside the measured lambda, as the peer's rows are, so both sides pay
      // for the release.
      auto plan = restore::loadRestorePlan(*library.db, sync::RestoreOptions{});
      // An empty plan would look very fast; the message gives it away, though the run goes on.
      if (plan.items.empty()) std::printf("empty plan\n");
    }));
    planPeak = std::max(planPeak, bench::peakMb());
  }
  bench::RatioReport plan;
  plan.what = "restore plan of " + bench::groupedCount(files) + " files";
  plan.ours = "loadRestorePlan(db, whole library)";
  plan.peer = "the three selects of the plan, rows only, and one sort of the file names";
  plan.goal = bench::atMost(2.0);
  // Each side's median is picked on its own, so the two may come from different rounds.
  plan.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", median(ours), median(peer)});
  plan.stolenBefore = stolen;
  plan.peakMb = planPeak;
  plan.peakOf = "peak resident memory while planning";
  bench::printRatio(plan);

  std::vector<std::string> ids;
  // The same bound as the freed-file records, so each id asked about has one: 10,000 files ask for
  // 10,000 ids.
  for (int i = 0; i < std::min(files, kCheckIds); ++i)
    ids.push_back("f" + std::to_string(i));
  std::vector<bench::Cost> check, raw;
  for (int r = 0; r < kRounds; ++r) {
    check.push_back(bench::measure(bench::CpuOf::process, [&] {
      auto found = trash::onlyInLibraryIds(*library.db, ids, "dev-me");
      // Every id is expected back. Each file has a freed record, no source item, and metadata {}
      // that yields an empty device id, which the statement accepts.
      if (found.size() != ids.size()) std::printf("check found %zu\n", found.size());
    }));
    raw.push_back(bench::measure(bench::CpuOf::process, [&] {
      // The same statement with the same values, its rows only.
      Json list = Json::array();
      // The list is built inside the measured lambda, so the raw side's time includes turning the
      // ids into JSON.
      for (const auto& id : ids)
        list.push_back(id);
      // The key ranges are prefix matches: ';' directly follows ':' in ASCII, so from "freedFile:"
      // up to but not including "freedFile;" lies exactly each key that starts with "freedFile:".
      // Unlike a test on part of the key, a range can use an index on it.
      library.db->call([&](DbContext& c) {
        // The 13 values bind by position, so they must keep the order of the question marks. The
        // nested CASEs test json_valid first because json_type raises an error on malformed text.
        return c
            .select(
                "SELECT f.id FROM files f WHERE f.id IN (SELECT value FROM json_each(?)) AND f.id IN (SELECT "
                "CASE WHEN json_valid(k.value) THEN CASE WHEN json_type(k.value) = 'object' AND "
                "json_type(k.value, '$.moving') IS NULL THEN json_extract(k.value, '$.file') END END FROM kv "
                "k WHERE (k.key >= ? AND k.key < ?) OR (k.key >= ? AND k.key < ?)) AND NOT EXISTS (SELECT 1 "
                "FROM source_items s WHERE s.file_id = f.id AND s.content_hash = f.content_hash AND "
                "s.source_kind IN (?, ?, ?, ?) AND NOT EXISTS (SELECT 1 FROM kv k2 WHERE k2.key IN (? || "
                "s.source_id, ? || s.source_id))) AND NOT EXISTS (SELECT 1 FROM file_collections fc JOIN "
                "collections c ON c.id = fc.collection_id WHERE fc.file_id = f.id AND "
                "COALESCE(c.source_device_id, '') != '' AND c.source_device_id != ?) AND (CASE WHEN "
                "json_valid(f.meta_json) THEN CASE WHEN json_type(f.meta_json) = 'object' THEN "
                "COALESCE(json_extract(f.meta_json, '$.sourceDeviceId'), '') ELSE '' END ELSE '' END) IN "
                "('', ?)",
                {DbValue(compactJson(list)), DbValue("freedFile:"), DbValue("freedFile;"),
                 DbValue("freedAsset:"), DbValue("freedAsset;"), DbValue("macos_file"),
                 DbValue("folder_file"), DbValue("apple_photo"), DbValue("android_asset"),
                 DbValue("freedFile:"), DbValue("freedAsset:"), DbValue("dev-me"), DbValue("dev-me")})
            .size();
      });
    }));
  }
  bench::RatioReport only;
  only.what = "only-in-library check of " + bench::groupedCount(static_cast<long long>(ids.size())) + " ids";
  only.ours = "onlyInLibraryIds(db, ids, device)";
  only.peer = "its statement run raw with the same values";
  // With a raw median of 100 ms, the function may take 110 ms, its own work around the statement
  // included.
  only.goal = bench::atMost(1.1);
  only.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", median(check), median(raw)});
  bench::printRatio(only);
  return 0;
}
