// The mirror walk over two stores of 1,000,000 keys each (1,000-key pages, 1,000 keys only the home has),
// against two plain paged listings of the same stores in the same run: at most 1.15 times their time,
// and its peak memory beyond what the stores hold at most 64 MiB.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_size.h"
#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/mirror/mirror_walk.h"
#include "core_storage/src/move/move_item.h"

namespace {

using namespace ombrel;

// The sums cover three turns. Our side goes first in turns 0 and 2 and second in turn 1, so a
// machine that speeds up or slows down during the run does not weigh on one side only.
constexpr int kTurns = 3;
constexpr int kDifferences = 1000;

// Nine zero-padded digits make byte order equal number order: keyOf(42) is files/f000000042/thumb,
// and it sorts before keyOf(100).
std::string keyOf(int i) {
  char key[40];
  std::snprintf(key, sizeof key, "files/f%09d/thumb", i);
  return key;
}

int64_t listAll(storage::ObjectStore& store) {
  int64_t count = 0;
  std::optional<std::string> after;
  while (true) {
    auto page = store.list("files/", storage::ListOptions{after});
    count += static_cast<int64_t>(page.objects.size());
    // An empty page ends the loop even when it is marked truncated, so back() below always has an
    // object to read.
    if (!page.truncated || page.objects.empty()) return count;
    // The page's own cursor wins; without one, the last key listed is where the next page starts
    // after.
    after = page.nextStartAfter ? page.nextStartAfter : page.objects.back().key;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = bench::benchFiles(argc, argv, 1'000'000);
  storage::MemoryObjectStore home, mirror;
  const uint8_t byte = 1;
  for (int i = 0; i < keys; ++i) {
    home.put(keyOf(i), ByteView(&byte, 1));
    // Every keys/kDifferences-th key is missing on the mirror.
    if (i % (keys / kDifferences) != 0) mirror.put(keyOf(i), ByteView(&byte, 1));
  }
  storage::MirrorWalkOptions options;
  options.isOriginalKey = storage::isOriginalKey;
  // Counting the jobs keeps a walk that skipped differences from passing as a fast one.
  auto ours = [&] {
    auto walk = storage::walkStores(home, mirror, options);
    if (walk.jobs.size() != static_cast<size_t>(kDifferences)) std::abort();
  };
  auto peer = [&] {
    // For 1,000,000 keys the two listings must add up to 1,999,000. The cast comes first so that
    // the doubling is done in 64 bits.
    if (listAll(home) + listAll(mirror) != 2 * static_cast<int64_t>(keys) - kDifferences) std::abort();
  };

  // Read once both stores are filled, so the subtraction below takes out what they hold.
  const double before = bench::residentMb();
  const bool peakAlone = bench::resetPeak();
  // This untimed walk comes before any peer listing, so the peak read next belongs to the walk
  // alone.
  ours();
  const double walkPeak = bench::peakMb() - before;
  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost;
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 0) {
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
    } else {
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
    }
  }

  bench::RatioReport report;
  report.what = "mirror walk over two memory stores of " + bench::groupedCount(keys) + " keys, " +
                bench::groupedCount(kDifferences) + " differences";
  report.ours = "walkStores(home, mirror): checked paging of both sides and the merge";
  report.peer = "MemoryObjectStore.list(\"files/\", startAfter) page by page over both stores";
  report.ratioOf = bench::RatioOf::oursOverPeer;
  report.goal = bench::atMost(1.15);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  char memory[200];
  // 64 MiB is 67,108,864 bytes, hence the 67.1.
  std::snprintf(memory, sizeof memory,
                "the walk's peak beyond what the stores hold: %.1f MB (goal at most 67.1) %s%s", walkPeak,
                walkPeak <= 67.1 ? "met" : "MISSED",
                peakAlone ? "" : " (the peak could not be reset: counted from the start)");
  report.notes.push_back(memory);
  bench::printRatio(report);
  return 0;
}
