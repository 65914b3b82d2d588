// Burst runs of a 1,000,000-entry Photos timeline with 100,000 candidates (25,000 bursts of four frames a
// second apart) on a keyed index: computing every run against the one statement it cannot skip, the
// facts of those candidates read with readBurstFacts in slices of 500; the longest step of the candidate
// scan between two pauses (what the UI thread would hold); and a patch after 10 new photos in one day
// against computing every run again, in the same run.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "bench/raw_index.h"
#include "features/timeline/bursts/burst_facts.h"
#include "features/timeline/bursts/burst_runs.h"

namespace {

using namespace ombrel;
using Steady = std::chrono::steady_clock;

int kEntries = 1'000'000;
constexpr int kPerDay = 200;
constexpr int kEvery = 40;  // a burst of four opens every 40 entries
constexpr int kFrames = 4;
constexpr int64_t kTop = 1'700'000'000'000;

class PlainTexts : public DayTexts {
 public:
  std::string dayLabel(const CivilDate& d) const override { return std::to_string(d.day); }
  std::string monthTitle(int year, int month) const override { return std::to_string(year * 100 + month); }
};

bool inBurst(int i) {
  return i % kEvery < kFrames;
}

int64_t captureOf(int i) {
  // A day holds kPerDay photos a minute apart; a burst's frames are a second apart.
  const int slot = i % kPerDay;
  const int64_t day = kTop - int64_t(i / kPerDay) * 86'400'000;
  if (inBurst(i)) return day - int64_t(slot - slot % kEvery) * 60'000 - int64_t(slot % kEvery) * 1'000;
  return day - int64_t(slot) * 60'000;
}

std::string idOf(int i) {
  return "f" + std::to_string(i);
}

// A print per burst, each frame with a little noise of its own.
Bytes gridOf(int i) {
  std::mt19937 look(uint32_t(i / kEvery) + 1);
  Bytes grid(256);
  for (auto& level : grid)
    level = static_cast<uint8_t>(40 + look() % 170);
  std::mt19937 jitter(uint32_t(i) * 2 + 1);
  for (auto& level : grid)
    level = static_cast<uint8_t>(level + jitter() % 5);
  return grid;
}

void fill(sqlite3* raw, int entries, const std::vector<int>& extra) {
  bench::exec(raw, "BEGIN");
  sqlite3_stmt* file = nullptr;
  sqlite3_stmt* print = nullptr;
  sqlite3_prepare_v2(raw,
                     "INSERT INTO files (id, created_hlc, meta_json, kind, width, height, size_bytes, "
                     "capture_ms, capture_source, file_name) VALUES (?, 'h1', '{}', 'image', 4000, 3000, ?, "
                     "?, 'exif', ?)",
                     -1, &file, nullptr);
  sqlite3_prepare_v2(raw, "INSERT INTO near_hashes (file_id, version, dhash, gray) VALUES (?, 1, 0, ?)", -1,
                     &print, nullptr);
  auto add = [&](const std::string& id, int64_t capture, bool printed, int i) {
    const std::string name = "IMG_" + std::to_string(i % 10'000) + ".JPG";
    sqlite3_bind_text(file, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(file, 2, 3'000'000 + (i % kEvery == 1 ? 200'000 : 0));
    sqlite3_bind_int64(file, 3, capture);
    sqlite3_bind_text(file, 4, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(file) != SQLITE_DONE) std::abort();
    sqlite3_reset(file);
    if (!printed) return;
    const Bytes grid = gridOf(i);
    sqlite3_bind_text(print, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(print, 2, grid.data(), int(grid.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(print) != SQLITE_DONE) std::abort();
    sqlite3_reset(print);
  };
  for (int i = 0; i < entries; ++i)
    add(idOf(i), captureOf(i), inBurst(i), i);
  for (int k : extra)
    add("new" + std::to_string(k), kTop - 30'000 - int64_t(k) * 60'000 * 7, true, k * 7 + 5);
  sqlite3_finalize(file);
  sqlite3_finalize(print);
  bench::exec(raw, "COMMIT");
}

TimelineSnapshot::Ptr timeline(int entries, int added) {
  auto list = std::make_shared<std::vector<TimelineEntry>>();
  list->reserve(size_t(entries + added));
  for (int i = 0; i < entries; ++i) {
    TimelineEntry e;
    e.id = idOf(i);
    e.captureMs = captureOf(i);
    e.tzOffsetMin = 0;
    list->push_back(std::move(e));
  }
  // New photos of the first day, half a minute after photos it has, seven minutes apart.
  for (int k = 0; k < added; ++k) {
    TimelineEntry e;
    e.id = "new" + std::to_string(k);
    e.captureMs = kTop - 30'000 - int64_t(k) * 60'000 * 7;
    e.tzOffsetMin = 0;
    list->push_back(std::move(e));
  }
  std::stable_sort(list->begin(), list->end(),
                   [](const TimelineEntry& a, const TimelineEntry& b) { return a.captureMs > b.captureMs; });
  PlainTexts texts;
  return TimelineSnapshot::fromEntries(std::move(list), texts);
}

}  // namespace

int main(int argc, char** argv) {
  kEntries = bench::benchFiles(argc, argv, kEntries);
  constexpr int kAdded = 10;
  std::vector<int> added;
  for (int k = 0; k < kAdded; ++k)
    added.push_back(k);

  bench::RawLibrary library("ombrel-burst-runs-bench", 0x5b);
  fill(library.raw, kEntries, added);
  sqlite3_close(library.raw);
  library.raw = nullptr;
  library.open();
  auto& db = *library.db;

  const auto snapshot = timeline(kEntries, 0);
  const auto grown = timeline(kEntries, kAdded);
  std::vector<std::string> candidateIds;
  {
    bursts::CandidateScan scan(snapshot);
    while (!scan.resume()) {
    }
    for (const auto& c : scan.candidates())
      candidateIds.push_back(snapshot->entries()[size_t(c.entry)].id);
  }
  const size_t expectedRuns = size_t(kEntries / kEvery) * 3;

  // The longest step of the candidate scan between two pauses: the drain lets the event loop run there.
  double longestStepMs = 0;
  int pauses = 0;
  {
    bursts::CandidateScan scan(snapshot);
    for (;;) {
      const auto start = Steady::now();
      const bool done = scan.resume();
      longestStepMs =
          std::max(longestStepMs, std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      if (done) break;
      ++pauses;
    }
  }

  bench::Cost ours{}, peer{}, patch{}, again{};
  const double stolenBefore = bench::stolenSeconds();
  constexpr int kTurns = 3;
  size_t runCount = 0, factCount = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    ours = ours + bench::measure(bench::CpuOf::process, [&] {
             bursts::BurstFinder finder(db);
             runCount = finder.computeAll(snapshot, false).runs->size();
           });
    peer = peer + bench::measure(bench::CpuOf::process,
                                 [&] { factCount = bursts::readBurstFacts(db, candidateIds).size(); });
  }
  if (runCount != expectedRuns || factCount != candidateIds.size()) {
    std::fprintf(stderr, "unexpected: %zu run numbers (%zu expected), %zu facts of %zu candidates\n",
                 runCount, expectedRuns, factCount, candidateIds.size());
    return 2;
  }

  // A patch after 10 new photos of one day, against computing every run of the grown snapshot.
  const auto sections = bursts::BurstFinder::changedSections(*snapshot, *grown);
  const bool patched = sections && sections->size() == 1;
  for (int turn = 0; turn < kTurns; ++turn) {
    // Snapshots no turn has read yet, as each new one of a running app is: what a snapshot works out on
    // first use is paid in every turn, by both sides.
    const auto before = timeline(kEntries, 0);
    const auto after = timeline(kEntries, kAdded);
    const auto afterForPeer = timeline(kEntries, kAdded);
    bursts::BurstFinder finder(db);
    finder.update(before, false);
    patch = patch + bench::measure(bench::CpuOf::process, [&] { finder.update(after, false); });
    again = again + bench::measure(bench::CpuOf::process, [&] {
              bursts::BurstFinder fresh(db);
              fresh.computeAll(afterForPeer, false);
            });
  }

  char what[160];
  std::snprintf(what, sizeof what, "burst runs of %d entries with %zu candidates (%zu runs), over %d turns",
                kEntries, candidateIds.size(), runCount / 3, kTurns);
  bench::RatioReport all;
  all.what = what;
  all.ours = "BurstFinder::computeAll (candidate scan, facts in slices of 500, packing, splitting)";
  all.peer = "readBurstFacts of the same candidate ids in slices of 500 on the same index";
  all.goal = bench::atMost(1.5);
  all.ways = {{"", ours, peer}};
  all.stolenBefore = stolenBefore;
  char stall[200];
  std::snprintf(stall, sizeof stall,
                "the candidate scan's longest step between pauses %.2f ms (target at most 8), %d pauses",
                longestStepMs, pauses);
  all.notes = {stall};
  bench::printRatio(all);

  bench::RatioReport step;
  step.what = "a patch after 10 new photos in one day";
  step.ours = "BurstFinder::update on the grown snapshot after the runs of the first";
  step.peer = "BurstFinder::computeAll of the grown snapshot";
  step.goal = bench::atMost(0.02);
  step.ways = {{"", patch, again}};
  step.notes = {patched ? "one day changed: patched" : "the change was not one day's: it computed all"};
  bench::printRatio(step);
  return 0;
}
