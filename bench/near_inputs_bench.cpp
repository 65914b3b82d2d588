// Reading every printed photo for the near-duplicate grouping from a SQLCipher index against the raw
// select of the same columns and rows on a plain connection with the index's settings, in the same run.
// Sizes: the first plain number argument (or OMBREL_BENCH_FILES) is the number of files, 1,000,000 by
// default, each with a print.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/near_print_fixture.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "features/duplicates/match/near_inputs.h"

using namespace ombrel;
using sync::db::IndexKey;

int main(int argc, char** argv) {
  const int files = bench::benchFiles(argc, argv, 1'000'000);
  auto dir =
      std::filesystem::temp_directory_path() / ("ombrel-near-inputs-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto key = IndexKey::fromBytes(Bytes(32, 0x5b));
  const std::string path = (dir / "ombrel.enc.sqlite").string();
  sqlite3* raw = bench::openRawIndex(path, key);
  bench::fillPrintedFiles(raw, files);

  sync::db::LibraryDb index(path, sync::db::indexOpenHook(key));
  // Both sides start with warm pages.
  (void)duplicates::loadNearInputs(index);

  const double stolenBefore = bench::stolenSeconds();
  size_t ourRows = 0, peerRows = 0;
  const bench::Cost ours =
      bench::measure(bench::CpuOf::process, [&] { ourRows = duplicates::loadNearInputs(index).size(); });
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    // The same records built from the same columns, without the index's connection around them.
    const auto inputs = bench::rawNearInputs(raw);
    peerRows = inputs.size();
  });
  bench::RatioReport report;
  report.what = "loadNearInputs over " + bench::groupedCount(files) + " printed files";
  report.ours = "duplicates::loadNearInputs(index): " + bench::groupedCount(static_cast<long long>(ourRows)) +
                " inputs";
  report.peer = "the same SELECT on a raw SQLCipher connection, rows built into NearInputs: " +
                bench::groupedCount(static_cast<long long>(peerRows));
  report.goal = bench::atMost(1.2);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
  sqlite3_close(raw);
  index.close();
  std::filesystem::remove_all(dir);
  return ourRows == peerRows ? 0 : 1;
}
