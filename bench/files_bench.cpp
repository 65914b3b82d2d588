// The Files area on 100,000 plain files in 5,000 folders: building its index against the raw query of the
// plain-file list plus nlohmann's parse of its text, and a two-word search over the index against a
// 16.7 ms frame, alone and as the rows the screen lists. The build's sides take turns over several rounds;
// medians are compared, by wall time and by the process's CPU-seconds.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/machine_load.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "features/files/commands/files_screen_kernel.h"
#include "features/files/index/files_queries.h"

namespace {

using namespace ombrel;
using namespace ombrel::sync::db;

constexpr int kFiles = 100000;
constexpr int kFolders = 5000;
constexpr int kRounds = 5;
constexpr int kSearches = 20;
// A frame at 60 Hz, about 0.0167 s. The search goal of 0.3 frames is therefore 5 ms.
constexpr double kFrameSeconds = 1.0 / 60;

const char* const kWords[] = {"report", "invoice", "notes", "draft", "scan", "budget", "letter", "slides"};
const char* const kExtensions[] = {".pdf", ".docx", ".txt", ".zip", ".xlsx"};

// The base sets up the plain connection that fill() writes through. open() comes last, so the rows
// are already committed and analyzed by then.
struct Library : bench::RawLibrary {
  Library() : RawLibrary("ombrel-files-bench", 0x5a) {
    fill();
    open();
  }

  void fill() {
    // One transaction around all 205,001 inserts (5,000 folders, the root, 100,000 files and
    // 100,000 memberships). Without it SQLite would commit after each statement and the setup
    // would take far longer.
    bench::exec(raw, "BEGIN");
    sqlite3_stmt* folder = nullptr;
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO collections (id, kind, name, parent_id, created_hlc) VALUES (?, "
                       "'file_folder', ?, ?, 'h')",
                       -1, &folder, nullptr);
    sqlite3_prepare_v2(
        raw,
        "INSERT INTO files (id, created_hlc, meta_json, kind, file_name, size_bytes, capture_ms) "
        "VALUES (?, 'h', '{}', 'file', ?, ?, ?)",
        -1, &file, nullptr);
    sqlite3_prepare_v2(raw, "INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)", -1,
                       &member, nullptr);
    bench::exec(raw,
                "INSERT INTO collections (id, kind, name, created_hlc) VALUES ('root', 'file_root', "
                "'Files', 'h')");
    for (int i = 0; i < kFolders; ++i) {
      const std::string id = "folder" + std::to_string(i);
      const std::string name = std::string(kWords[i % 8]) + " " + std::to_string(i);
      sqlite3_bind_text(folder, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(folder, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      // Fifty top-level folders, each the root of a tree about four levels deep.
      if (i < 50) {
        // Bindings survive sqlite3_reset, so every parameter is bound again on each pass, the null
        // parent included.
        sqlite3_bind_null(folder, 3);
      } else {
        // Three children per parent, in order: folders 50, 51 and 52 go under folder0. The
        // parent's number is always lower than i, so its row already exists. Going up from
        // folder4999 gives 1649, 533, 161 and then the top-level folder37.
        const std::string parent = "folder" + std::to_string((i - 50) / 3);
        sqlite3_bind_text(folder, 3, parent.c_str(), -1, SQLITE_TRANSIENT);
      }
      sqlite3_step(folder);
      sqlite3_reset(folder);
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string id = "file" + std::to_string(i);
      // The number keeps names unique while the words repeat. File 13 becomes "budget invoice
      // 13.zip": word 13 % 8 = 5, word 13 / 8 = 1, extension 13 % 5 = 3.
      const std::string name = std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " " +
                               std::to_string(i) + kExtensions[i % 5];
      sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(file, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(file, 3, 1000 + i);
      // One minute apart per file. The cast to 64 bits is needed because 100,000 * 60,000 does not
      // fit in an int.
      sqlite3_bind_int64(file, 4, 1'500'000'000'000 + int64_t(i) * 60'000);
      sqlite3_step(file);
      sqlite3_reset(file);
      // Every twentieth file goes to the root, 5,000 in all. As 20 divides kFolders, the folders
      // whose number is a multiple of 20 get no files of their own, and each of the other 4,750
      // gets exactly 20.
      const std::string in = i % 20 == 0 ? std::string("root") : "folder" + std::to_string(i % kFolders);
      sqlite3_bind_text(member, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(member, 2, in.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(member);
      sqlite3_reset(member);
    }
    sqlite3_finalize(folder);
    sqlite3_finalize(file);
    sqlite3_finalize(member);
    bench::exec(raw, "COMMIT");
    // Gathers the statistics SQLite's query planner uses, and must follow the inserts to reflect
    // them.
    bench::exec(raw, "ANALYZE");
  }

  // The peer: the plain-file list's own statement on the plain connection, and a parse of its text.
  size_t rawList() {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, files::plainFilesSql().c_str(), -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, "file", -1, SQLITE_STATIC);
    std::string text;
    // The statement returns the whole list as one JSON text in a single row. The text is copied
    // out here because the column pointer is no longer valid once the statement is finalized.
    if (sqlite3_step(statement) == SQLITE_ROW)
      text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                  static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    sqlite3_finalize(statement);
    // The size is the number of entries in the array, which main checks against kFiles. If the
    // query gave no row, parse would throw on the empty text and end the bench rather than time
    // nothing.
    return nlohmann::json::parse(text).size();
  }
};

}  // namespace

int main() {
  Library library;
  const double stolenAtStart = bench::stolenSeconds();
  std::vector<bench::Cost> ours, peer;
  files::FilesIndexPtr index;
  double buildPeak = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto runOurs = [&] {
      // The old index is released and the peak reset before the meter starts. Otherwise the cost
      // would include freeing the last round's index, and the peak would cover two indexes at
      // once.
      index.reset();
      bench::resetPeak();
      bench::CostMeter meter;
      index = files::loadFilesIndex(*library.db);
      ours.push_back(meter.stop());
      buildPeak = std::max(buildPeak, bench::peakMb());
      // Checked after the meter has stopped. A wrong count aborts, so a ratio is never printed for
      // sides that did different work.
      if (index->fileCount() != size_t(kFiles)) std::abort();
    };
    auto runPeer = [&] {
      bench::CostMeter meter;
      const size_t files = library.rawList();
      peer.push_back(meter.stop());
      if (files != size_t(kFiles)) std::abort();
    };
    // The side that goes first changes each round, so neither one always profits from what the
    // other left in the caches. With five rounds the index goes first in three.
    if (round % 2 == 0) {
      runOurs();
      runPeer();
    } else {
      runPeer();
      runOurs();
    }
  }
  bench::RatioReport build;
  build.what = "Files index of 100,000 plain files in 5,000 folders";
  build.ours =
      "loadFilesIndex: the plain-file list, the folder rows and the queued groups read, and the index built";
  build.peer =
      "the plain-file list's statement on a plain SQLite connection, then nlohmann::json::parse of its text";
  build.goal = bench::atMost(1.5);
  build.ways.push_back({"medians of " + std::to_string(kRounds) + " rounds", bench::medianCost(ours),
                        bench::medianCost(peer)});
  build.stolenBefore = stolenAtStart;
  build.peakMb = buildPeak;
  build.peakOf = "the process while it reads and builds, with the index of the round before released";
  // The same bench before the index held each file once and read the list without a JSON document.
  build.notes.push_back(
      "before, with a row per listing and a JSON document (Release, load 11-17): 1.93 to 2.45 by "
      "wall, peak 302 MB");
  bench::printRatio(build);

  std::vector<bench::Cost> searches;
  size_t found = 0;
  for (int i = 0; i < kSearches; ++i) {
    // The first query is "report draft", words 0 and 3. The pairs repeat after eight, so the 20
    // searches are 8 distinct queries, run on the index the last round built.
    const std::string query = std::string(kWords[i % 8]) + " " + kWords[(i + 3) % 8];
    bench::CostMeter meter;
    auto folders = index->searchFolders(query);
    auto filesFound = index->searchFiles(query);
    searches.push_back(meter.stop());
    found += folders.size() + filesFound.size();
  }
  // The same searches as the screen's rows: the listing its list model takes.
  std::vector<bench::Cost> listings;
  size_t listed = 0;
  for (int i = 0; i < kSearches; ++i) {
    // Built exactly as in the loop above. The totals compared afterwards only agree if both loops
    // ask the same queries.
    const std::string query = std::string(kWords[i % 8]) + " " + kWords[(i + 3) % 8];
    bench::CostMeter meter;
    auto listing = files::listingFor(index, std::nullopt, true, query, nullptr);
    listings.push_back(meter.stop());
    listed += listing.size();
  }
  // The screen's listing must hold as many rows as the folder and file matches together, or the
  // two timings would not describe the same search.
  if (listed != found) std::abort();
  bench::RatioReport search;
  search.what = "two-word search over that index (folders and files)";
  search.ours = "FilesIndex::searchFolders and searchFiles of the same two words";
  search.peer = "one 16.7 ms frame";
  search.goal = bench::atMost(0.3);
  // The peer is a constant and not a measurement: the frame time stands for both wall and CPU
  // seconds.
  search.ways.push_back({"median of " + std::to_string(kSearches) + " searches",
                         bench::medianCost(searches),
                         {kFrameSeconds, kFrameSeconds}});
  search.ways.push_back({"the same as the screen's rows (listingFor)",
                         bench::medianCost(listings),
                         {kFrameSeconds, kFrameSeconds}});
  // An average over all searches, rounded down by the integer division.
  search.notes.push_back("matches per search: " + std::to_string(found / kSearches));
  // Before the index kept one text of every name and the folders' path texts, and before the matches
  // pointed into the index in the order it keeps.
  search.notes.push_back(
      "before, a pass over every listed row with a path text built per folder (Release, load "
      "11-17): 1.13 to 1.59 by wall");
  search.notes.push_back(
      "before, with each match a copy of its row and its path text, sorted per search (Release, load "
      "5-17): 0.31 to 0.35 by wall");
  // The same starting point as the build report, so the stolen time here also spans the build
  // rounds.
  search.stolenBefore = stolenAtStart;
  bench::printRatio(search);
  return 0;
}
