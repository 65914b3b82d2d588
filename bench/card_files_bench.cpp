// What a card import reads before it copies: the listing of a card of 20,000 files (listCardFiles) plus the
// known-list decisions against an earlier import of half of them (CardKnown::load and isKnown of each),
// against `find DCIM -type f -printf '%s %T@\n'` of the same tree, in the same run, in turns, each side
// after a warm-up of its own. Goal: at most 1.5 times by wall.
// The file count scales with a count as the first argument (OMBREL_BENCH_FILES likewise).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"
#include "features/camera/cable/card_files.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
namespace fs = std::filesystem;

constexpr int kPerFolder = 1000;  // as a camera fills its numbered folders
constexpr int kTurns = 3;

// A card of `files` small files in numbered folders, each with its own size and time.
void writeCard(const fs::path& dcim, int files) {
  for (int i = 0; i < files; ++i) {
    char folder[16];
    char name[16];
    std::snprintf(folder, sizeof folder, "%03dCANON", 100 + i / kPerFolder);
    std::snprintf(name, sizeof name, "IMG_%04d.%s", i % 10000, i % 7 == 0 ? "CR3" : "JPG");
    const fs::path dir = dcim / folder;
    if (i % kPerFolder == 0) fs::create_directories(dir);
    const fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << std::string(static_cast<size_t>(1 + i % 13), 'c');
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1 + i % 500));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::benchFiles(argc, argv, 20'000);
  testing::TempDir dir;
  const fs::path dcim = dir / "card" / "DCIM";
  writeCard(dcim, files);
  sync::db::LibraryDb db((dir / "index.sqlite").string(),
                         sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 3))));
  {
    // An earlier import took every other file.
    auto known = camera::CardKnown::load(db, "1234-ABCD");
    const auto listed = camera::listCardFiles(dcim);
    for (size_t i = 0; i < listed.size(); i += 2)
      known.add(listed[i]);
    known.save();
  }

  const std::string find = "find '" + dcim.string() + "' -type f -printf '%s %T@\\n' > /dev/null";
  auto peerRun = [&] {
    if (std::system(find.c_str()) != 0) std::printf("find failed\n");
  };
  size_t listed = 0;
  size_t fresh = 0;
  auto oursRun = [&] {
    const auto cardFiles = camera::listCardFiles(dcim);
    const auto known = camera::CardKnown::load(db, "1234-ABCD");
    fresh = 0;
    for (const auto& file : cardFiles)
      if (!known.isKnown(file)) ++fresh;
    listed = cardFiles.size();
  };
  peerRun();
  oursRun();

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours;
  bench::Cost peer;
  bench::Cost bestOurs{1e9, 1e9};
  bench::Cost bestPeer{1e9, 1e9};
  for (int turn = 0; turn < kTurns; ++turn) {
    const bench::Cost p = bench::measure(bench::CpuOf::processAndChildren, peerRun);
    const bench::Cost o = bench::measure(bench::CpuOf::processAndChildren, oursRun);
    peer = peer + p;
    ours = ours + o;
    if (p.wall < bestPeer.wall) bestPeer = p;
    if (o.wall < bestOurs.wall) bestOurs = o;
  }
  // Where our time goes: the listing alone, then reading the known list alone.
  bench::Cost listing;
  bench::Cost reading;
  for (int turn = 0; turn < kTurns; ++turn) {
    listing = listing + bench::measure(bench::CpuOf::process, [&] { camera::listCardFiles(dcim); });
    reading =
        reading + bench::measure(bench::CpuOf::process, [&] { camera::CardKnown::load(db, "1234-ABCD"); });
  }
  if (listed != static_cast<size_t>(files) || fresh != static_cast<size_t>(files / 2)) {
    std::printf("listed %zu of %d files, %zu new of %d\n", listed, files, fresh, files / 2);
    return 1;
  }

  bench::RatioReport report;
  report.what =
      "the listing of a card of " + bench::groupedCount(files) + " files and its known-list decisions";
  report.ours = "listCardFiles, then CardKnown::load and isKnown of each file (half of them known)";
  report.peer = "find DCIM -type f -printf '%s %T@\\n' > /dev/null";
  report.goal = bench::atMost(1.5);
  report.ways = {{"", ours / kTurns, peer / kTurns},
                 {"best of " + std::to_string(kTurns), bestOurs, bestPeer}};
  report.stolenBefore = stolenBefore;
  char parts[160];
  std::snprintf(parts, sizeof parts,
                "of ours: listCardFiles %.3f s wall, CardKnown::load %.3f s wall (means)",
                listing.wall / kTurns, reading.wall / kTurns);
  report.notes.push_back(parts);
  report.notes.push_back(
      "both sides warm (a run of each before measuring), in turns; the peer's CPU is find's");
  bench::printRatio(report);
  return 0;
}
