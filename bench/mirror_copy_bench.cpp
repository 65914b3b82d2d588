// The copy phase of a mirror pass: 20,000 thumbnails of 30 KB from one S3 stand-in to another, against a
// plain loop of three threads that GET each key from the home and PUT it to the mirror: at most 1.2 times
// its time. Each turn starts from an empty mirror.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "bench/stand_in_bucket.h"
#include "core_storage/src/mirror/mirror_engine.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "testing/src/s3_stand_in.h"

namespace {

using namespace ombrel;

constexpr int kTurns = 3;
constexpr size_t kThumbBytes = 30'000;

// Zero-padding gives names below a million the same length: 42 becomes files/f000042/thumb, 19
// characters, well inside the 40-byte buffer.
std::string keyOf(int i) {
  char key[40];
  std::snprintf(key, sizeof key, "files/f%06d/thumb", i);
  return key;
}

void emptyMirror(testing::S3StandIn& server) {
  std::vector<std::string> keys;
  for (const auto& object : server.store().list("", storage::ListOptions{std::nullopt, 100'000}).objects)
    keys.push_back(object.key);
  server.store().deleteMany(keys);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = bench::benchFiles(argc, argv, 20'000);
  testing::S3StandIn from, to;
  auto home = bench::bucketOf(from);
  auto mirror = bench::bucketOf(to);
  const std::string bundle = R"({"libraryId":"lib-bench","generation":1})";
  // The engine gets these same bytes as its bundle setting. The key is not added to keys, so the
  // plain loop never copies it.
  from.store().put("keys/bundle.v1", asBytes(bundle));
  Bytes thumb(kThumbBytes);
  for (size_t i = 0; i < thumb.size(); ++i)
    thumb[i] = static_cast<uint8_t>(i * 31);
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) {
    keys.push_back(keyOf(i));
    from.store().put(keys.back(), thumb);
  }
  const auto folder =
      std::filesystem::temp_directory_path() / ("mirror-copy-bench-" + std::to_string(::getpid()));

  // Deleting the folder drops the state saved by the turn before, so each pass starts without a
  // record of earlier copies. Both clean-ups fall inside the measured time.
  auto ours = [&] {
    emptyMirror(to);
    std::filesystem::remove_all(folder);
    storage::MirrorEngineSettings s;
    s.source = home.get();
    s.target = mirror.get();
    s.statePath = folder / "mirrors" / "bench.json";
    s.libraryId = "lib-bench";
    s.bundle = Bytes(bundle.begin(), bundle.end());
    s.holder = "bench";
    auto report = storage::MirrorEngine(std::move(s)).run();
    // A pass that ended early or copied fewer objects would be timed for less work, so it stops
    // the benchmark instead.
    if (report.outcome != storage::MirrorOutcome::complete || report.state.targetObjects != count)
      std::abort();
  };
  auto peer = [&] {
    emptyMirror(to);
    std::atomic<size_t> next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&] {
        // The atomic increment hands each index to exactly one thread. With 20,000 keys the
        // threads share 0 to 19,999, then each draws one index past the end and stops, leaving
        // next at 20,003.
        for (size_t i = next++; i < keys.size(); i = next++) {
          Bytes bytes = home->get(keys[i]);
          mirror->put(keys[i], bytes);
        }
      });
    // The threads use next by reference, so they must end before it goes out of scope; joining
    // also keeps the last PUT inside the measured time.
    for (auto& thread : threads)
      thread.join();
  };

  // One untimed turn of each side; the stolen-time reading follows it, so it covers the timed
  // turns alone.
  ours();
  peer();
  const double stolenBefore = bench::stolenSeconds();
  bench::Cost oursCost, peerCost;
  for (int turn = 0; turn < kTurns; ++turn) {
    // Ours goes first in turns 0 and 2, the peer in turn 1, so neither side always runs second.
    if (turn % 2 == 0) {
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
    } else {
      peerCost = peerCost + bench::measure(bench::CpuOf::process, peer);
      oursCost = oursCost + bench::measure(bench::CpuOf::process, ours);
    }
  }
  std::filesystem::remove_all(folder);

  bench::RatioReport report;
  report.what =
      "mirror pass copying " + bench::groupedCount(count) + " thumbnails of 30 KB between two S3 stand-ins";
  report.ours = "MirrorEngine.run(): lease, checks, walk, three copy workers, state saved";
  report.peer = "three threads: S3ObjectStore.get(key) from the home, put(key, bytes) to the mirror";
  report.ratioOf = bench::RatioOf::oursOverPeer;
  // Lower is better here: 12 s against the loop's 10 s would just meet the goal.
  report.goal = bench::atMost(1.2);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("both stand-ins run in this process, so their work is in both sides");
  report.notes.push_back("ours also lists both stores; emptying the mirror is in both sides");
  bench::printRatio(report);
  return 0;
}
