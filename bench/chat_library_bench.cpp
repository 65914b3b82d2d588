// The chat review's library index: every printed photo read and banded by loadChatLibraryIndex from a
// SQLCipher index, against the raw near-print select of the same rows built into the same records on a
// plain connection with the index's settings, in the same run; and the heap the loaded index holds against
// the prints' own bytes. Sizes: the first plain number argument (or OMBREL_BENCH_FILES) is the number of
// printed files, 300,000 by default.
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/near_print_fixture.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "features/chats/matches/chat_matches.h"
#include "features/duplicates/match/near_inputs.h"

using namespace ombrel;
using sync::db::IndexKey;

int main(int argc, char** argv) {
  ::mallopt(M_ARENA_MAX, 1);
  const int files = bench::benchFiles(argc, argv, 300'000);
  auto dir =
      std::filesystem::temp_directory_path() / ("ombrel-chat-library-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto key = IndexKey::fromBytes(Bytes(32, 0x5b));
  const std::string path = (dir / "ombrel.enc.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  bench::fillPrintedFiles(raw, files);

  sync::db::LibraryDb index(path, sync::db::indexOpenHook(key));
  // Both sides start with warm pages (and the connection with its page cache filled).
  (void)chats::loadChatLibraryIndex(index);
  // The heap the loaded index holds; one arena, so what the database's thread allocates is counted too.
  const double heapBefore = bench::heapInUseMb();
  double heldMb = 0;
  {
    const auto held = chats::loadChatLibraryIndex(index);
    heldMb = bench::heapInUseMb() - heapBefore;
  }

  const double stolenBefore = bench::stolenSeconds();
  size_t ourRows = 0, peerRows = 0;
  const bench::Cost ours =
      bench::measure(bench::CpuOf::process, [&] { ourRows = chats::loadChatLibraryIndex(index).size(); });
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    // The same records built from the same columns, without the index's connection around them.
    const auto inputs = bench::rawNearInputs(raw);
    peerRows = inputs.size();
  });
  bench::RatioReport report;
  report.what = "loadChatLibraryIndex over " + bench::groupedCount(files) + " printed files";
  report.ours = "chats::loadChatLibraryIndex(index), read and banded: " +
                bench::groupedCount(static_cast<long long>(ourRows)) + " inputs";
  report.peer = "the same SELECT on a raw SQLCipher connection, rows built into NearInputs: " +
                bench::groupedCount(static_cast<long long>(peerRows));
  report.goal = bench::atMost(1.3);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  // The prints' own bytes: a 256-byte grey grid and an 8-byte hash each.
  const double printsMb = static_cast<double>(files) * (256 + 8) / 1048576.0;
  std::printf(
      "memory: the loaded index holds %.1f MB of heap for %.1f MB of prints: %.2f x (goal at most 1.50)\n",
      heldMb, printsMb, printsMb > 0 ? heldMb / printsMb : 0.0);
  sqlite3_close(raw);
  index.close();
  std::filesystem::remove_all(dir);
  return ourRows == peerRows ? 0 : 1;
}
