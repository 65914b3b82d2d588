// Faces: the batch grouping against the quadratic floor of its neighbour search (every pair's dot product
// over the same padded rows), the incremental clusterer against a plain double dot loop over its stored
// rows, and face workers against threads calling a fixed-cost engine directly. Sizes: the first plain
// number argument (or OMBREL_BENCH_FILES) is the number of faces grouped, 100,000 by default.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "features/people/grouping/face_clusterer.h"
#include "features/people/grouping/face_rows.h"
#include "features/people/grouping/group_faces.h"
#include "features/people/worker/face_worker.h"
#include "features/people/worker/tests/owner_loop.h"

namespace {

namespace bench = ombrel::bench;
using namespace ombrel::people;

constexpr int kDims = 128;

// n unit vectors of `identities` people, each face its person's direction plus noise (similarity
// about 0.7 within a person); every tenth face of low quality; about three faces a file.
FaceGroupInput syntheticFaces(int n, int identities, std::mt19937& random) {
  std::normal_distribution<float> normal(0, 1);
  std::vector<float> centres(static_cast<size_t>(identities) * kDims);
  for (auto& v : centres)
    v = normal(random);
  FaceGroupInput input;
  input.dims = kDims;
  input.vectors.resize(static_cast<size_t>(n) * kDims);
  // The noise's expected squared length is 0.43 beside a direction of length 1, so a face has
  // about 1.43 before scaling and two faces of one person have a dot product near 1 / 1.43 = 0.70.
  const float noise = std::sqrt(0.43f);
  for (int i = 0; i < n; ++i) {
    // `identities` is the divisor, so it must be at least 1; callers passing n / 5 therefore need
    // n of 5 or more. The draw is random, so people get uneven numbers of faces.
    const int person = static_cast<int>(random() % static_cast<unsigned>(identities));
    float* row = &input.vectors[static_cast<size_t>(i) * kDims];
    double cn = 0;
    for (int d = 0; d < kDims; ++d)
      cn += static_cast<double>(centres[static_cast<size_t>(person * kDims + d)]) *
            centres[static_cast<size_t>(person * kDims + d)];
    double norm = 0;
    for (int d = 0; d < kDims; ++d) {
      row[d] = static_cast<float>(centres[static_cast<size_t>(person * kDims + d)] / std::sqrt(cn)) +
               noise * normal(random) / std::sqrt(static_cast<float>(kDims));
      norm += static_cast<double>(row[d]) * row[d];
    }
    // Back to unit length, so that a plain dot product is the cosine similarity the thresholds are
    // compared with.
    for (int d = 0; d < kDims; ++d)
      row[d] = static_cast<float>(row[d] / std::sqrt(norm));
    // 0.3 and 0.9 lie on either side of the 0.5 cut in groupingFigures, which makes exactly the
    // faces 9, 19, 29 and so on ineligible.
    input.qualities.push_back(i % 10 == 9 ? 0.3f : 0.9f);
    input.files.push_back(i / 3);
    input.labels.push_back(-1);
  }
  return input;
}

// The floor: every pair's dot product over the same padded rows, four lanes at a time, counting those
// at or above the link similarity so nothing is optimised away.
int64_t allPairsDots(const FaceRows& rows) {
  typedef float Lane __attribute__((vector_size(16)));
  int64_t hits = 0;
  // The stride counts groups of four floats, so the loop over a row ends exactly at its padded end
  // and needs no tail for leftover values.
  const int floats = rows.stride() * 4;
  for (int64_t a = 0; a < rows.rows(); ++a) {
    const float* ra = rows.row(a);
    // Starting at a + 1 takes each pair once and skips a face with itself: 90,000 rows make
    // 4,049,955,000 pairs.
    for (int64_t b = a + 1; b < rows.rows(); ++b) {
      const float* rb = rows.row(b);
      Lane sum = {0, 0, 0, 0};
      for (int v = 0; v < floats; v += 4) {
        Lane x, y;
        // memcpy loads the lanes without asking for 16-byte alignment or breaking the aliasing
        // rules.
        std::memcpy(&x, ra + v, 16);
        std::memcpy(&y, rb + v, 16);
        sum += x * y;
      }
      const double total = static_cast<double>(sum[0]) + sum[1] + sum[2] + sum[3];
      hits += total >= 0.45;
    }
  }
  return hits;
}

// Times the floor once and holds both findNeighbours and the whole of groupFaces against it, then
// reads grouping's memory growth.
void groupingFigures(int n) {
  std::mt19937 random(5);
  auto input = syntheticFaces(n, n / 5, random);
  const double vectorsMb = static_cast<double>(input.vectors.size()) * 4 / 1e6;
  std::vector<uint8_t> eligible(static_cast<size_t>(n));
  for (size_t i = 0; i < eligible.size(); ++i)
    eligible[i] = input.qualities[i] >= 0.5f;
  // Room for all n rows, but only the eligible ones are copied in, packed at the front;
  // eligibleRows ends as their number.
  FaceRows padded = FaceRows::zeros(n, kDims);
  int64_t eligibleRows = 0;
  for (int i = 0; i < n; ++i)
    if (eligible[static_cast<size_t>(i)])
      std::memcpy(padded.mutableRow(eligibleRows++), &input.vectors[static_cast<size_t>(i) * kDims],
                  kDims * 4);
  // Only the filled front rows go to the floor, 90,000 of 100,000 by default, so it covers the
  // same faces findNeighbours is told are eligible. The padded width is passed as the row's
  // dimensions, so the padding is multiplied too.
  FaceRows floorRows(
      std::span<const float>(padded.row(0), static_cast<size_t>(eligibleRows) * padded.floatsPerRow()),
      static_cast<int>(padded.floatsPerRow()));
  const double stolenBefore = bench::stolenSeconds();
  int64_t hits = 0;
  const bench::Cost floorCost =
      bench::measure(bench::CpuOf::process, [&] { hits = allPairsDots(floorRows); });
  FaceNeighbours neighbours;
  const bench::Cost neighbourCost = bench::measure(bench::CpuOf::process, [&] {
    neighbours = findNeighbours(
        input, [] {}, eligible);
  });
  // Read while the padded rows and the neighbours are still alive, so they count in the starting
  // level and not as grouping's growth. The peak is reset just before the run for the same reason.
  const double heapBefore = bench::heapInUseMb();
  const bool reset = bench::resetPeak();
  const double residentBefore = bench::residentMb();
  std::vector<int32_t> result;
  const bench::Cost groupCost =
      bench::measure(bench::CpuOf::process, [&] { result = groupFaces(input, [] {}); });
  const double peak = bench::peakMb();
  // `groups` is the highest label given, which equals the number of groups only if labels run from
  // 1 without gaps. Label 0 counts as not grouped.
  int32_t groups = 0, attached = 0;
  for (size_t i = 0; i < result.size(); ++i) {
    groups = std::max(groups, result[i]);
    attached += !eligible[i] && result[i] != 0;
  }
  const std::string size = bench::groupedCount(n) + " faces of 128 values (" + bench::groupedCount(n / 5) +
                           " people, 10 % low quality)";
  bench::RatioReport neighbourReport;
  neighbourReport.what = "findNeighbours over " + size;
  neighbourReport.ours = "findNeighbours(input, rest, eligible)";
  neighbourReport.peer = "every pair's dot product over the same padded rows, 4 float lanes, one thread";
  neighbourReport.goal = bench::atMost(1.25);
  neighbourReport.ways = {{"", neighbourCost, floorCost}};
  neighbourReport.stolenBefore = stolenBefore;
  neighbourReport.notes = {"pairs at or above 0.45: " + bench::groupedCount(hits)};
  bench::printRatio(neighbourReport);
  // The copy keeps the peer's text and the stolen-time start; everything that differs is
  // overwritten below.
  bench::RatioReport groupReport = neighbourReport;
  groupReport.what = "groupFaces over " + size;
  groupReport.ours = "groupFaces(input, rest)";
  groupReport.goal = bench::atMost(2.0);
  groupReport.ways = {{"", groupCost, floorCost}};
  groupReport.notes = {bench::groupedCount(groups) + " groups, " + bench::groupedCount(attached) +
                       " low-quality faces attached"};
  char memory[200];
  std::snprintf(
      memory, sizeof memory,
      "grouping's peak resident growth %.1f MB against 4 x the vectors' %.1f MB (%s); heap before %.1f MB",
      peak - residentBefore, vectorsMb, peak - residentBefore <= 4 * vectorsMb ? "within" : "MISSED",
      heapBefore);
  // Without a successful reset the peak could date from the earlier steps, so the note is left
  // out. At 100,000 faces the vectors take 51.2 MB and the bound is 204.8 MB.
  if (reset) groupReport.notes.push_back(memory);
  bench::printRatio(groupReport);
}

void clustererFigure(int stored) {
  std::mt19937 random(9);
  auto seeded = syntheticFaces(stored, stored / 5, random);
  // Drawn on from the same generator, so the 200 people asked about have other directions than the
  // seeded ones.
  auto queries = syntheticFaces(1000, 200, random);
  FaceClusterer clusterer;
  std::vector<int64_t> ids;
  std::vector<std::vector<float>> vectors;
  for (int i = 0; i < stored; ++i) {
    // Five faces to an id by position, starting at 1: faces 0 to 4 get 1, faces 5 to 9 get 2.
    ids.push_back(i / 5 + 1);
    vectors.emplace_back(seeded.vectors.begin() + i * kDims, seeded.vectors.begin() + (i + 1) * kDims);
  }
  clusterer.seed(ids, vectors);
  std::vector<std::vector<float>> asked;
  std::vector<double> qualities;
  for (int i = 0; i < 1000; ++i) {
    asked.emplace_back(queries.vectors.begin() + i * kDims, queries.vectors.begin() + (i + 1) * kDims);
    qualities.push_back(queries.qualities[static_cast<size_t>(i)]);
  }
  const double stolenBefore = bench::stolenSeconds();
  double checksum = 0;
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    for (const auto& q : asked)
      for (int i = 0; i < stored; ++i) {
        double s = 0;
        const float* row = &seeded.vectors[static_cast<size_t>(i) * kDims];
        for (int d = 0; d < kDims; ++d)
          s += static_cast<double>(row[d]) * q[static_cast<size_t>(d)];
        // Counting the hits, which the notes print, keeps the compiler from dropping the loop.
        checksum += s >= 0.25;
      }
  });
  size_t placed = 0;
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    // One picture's faces per call, as the worker sends them.
    for (size_t i = 0; i < asked.size(); ++i)
      placed += clusterer.cluster({asked[i]}, {qualities[i]})[0].has_value();
  });
  bench::RatioReport report;
  report.what = "FaceClusterer.cluster of 1,000 faces over " + bench::groupedCount(stored) + " seeded";
  report.ours = "cluster({vector}, {quality}) once per face";
  report.peer = "a double-precision dot product loop over the stored rows for each face";
  report.goal = bench::atMost(1.2);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.notes = {bench::groupedCount(static_cast<long long>(placed)) + " faces placed, " +
                  bench::groupedCount(static_cast<long long>(checksum)) + " evidence pairs"};
  bench::printRatio(report);
}

// A stand-in engine whose every picture costs the same: it reads the first byte of each page of the
// picture once and then sleeps a fixed time, as a run in the runtime's own threads would take.
class FixedCostFinder : public FaceFinder {
 public:
  std::vector<FaceResult> findFaces(ombrel::ByteView rgba, int, int) override {
    unsigned sum = 0;
    // One byte per 4,096 makes 11,719 reads for a 48,000,000-byte picture. The sum goes into the
    // result so that the reads are not optimised away.
    for (size_t i = 0; i < rgba.size(); i += 4096)
      sum += rgba[i];
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return {FaceResult{0, 0, 0.1, 0.1, sum / 1e9, {1, 0, 0, 0}}};
  }
  void terminate() override {}
};

// Both sides are bounded by the engine's sleep: 2,000 pictures on 4 threads at 30 ms each take at
// least 15 s, and what the workers add shows on top of that.
void workerFigure() {
  constexpr int kPictures = 2000, kWorkers = 4, kWidth = 4000, kHeight = 3000;
  constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;
  const double stolenBefore = bench::stolenSeconds();
  // Peer: four threads each making a picture and calling the engine directly.
  std::atomic<int> next{0};
  const bench::Cost peer = bench::measure(bench::CpuOf::process, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kWorkers; ++t)
      threads.emplace_back([&] {
        FixedCostFinder finder;
        // The counter shares out the pictures: each thread overshoots once at the end, but exactly
        // 2,000 are run.
        while (next.fetch_add(1) < kPictures) {
          ombrel::Bytes pixels(kBytes, 7);
          finder.findFaces(pixels, kWidth, kHeight);
        }
      });
    for (auto& thread : threads)
      thread.join();
  });
  // Ours: the owner makes each picture and hands it to one of four workers, at most two in flight each.
  testing::OwnerLoop loop;
  auto reaper = std::make_shared<ThreadReaper>();
  std::vector<std::shared_ptr<FaceWorker>> workers;
  int ready = 0;
  for (int t = 0; t < kWorkers; ++t)
    workers.push_back(FaceWorker::spawn(
        {}, {}, 1, [](ombrel::Bytes, ombrel::Bytes, int) { return std::make_unique<FixedCostFinder>(); },
        loop.poster(), [&](std::optional<std::string>) { ++ready; }, reaper));
  // Start-up is waited for here, outside the timing. `ready` counts every report, whatever its
  // optional string says.
  loop.runUntil([&] { return ready == kWorkers; });
  // Pictures are made on four threads, as decoding is, and moved to the owner's thread, which hands each
  // to its worker; a maker waits while its worker has two pictures queued.
  int answered = 0;
  std::mutex mutex;
  std::condition_variable freed;
  // Pictures handed over and not yet answered, by worker. Makers raise the counts and replies
  // lower them, so they are touched only under the mutex.
  std::vector<int> queued(kWorkers, 0);
  std::atomic<int> made{0};
  const bench::Cost ours = bench::measure(bench::CpuOf::process, [&] {
    std::vector<std::thread> makers;
    for (int t = 0; t < kWorkers; ++t)
      makers.emplace_back([&, t] {
        auto post = loop.poster();
        while (made.fetch_add(1) < kPictures) {
          // Shared, so that copying the posted closure does not copy 48 MB; the bytes are moved
          // out once, when the owner calls infer.
          auto pixels = std::make_shared<ombrel::Bytes>(kBytes, 7);
          {
            std::unique_lock lock(mutex);
            // The picture is already made when its maker waits, so each worker can have two queued
            // and a third held back, about 576 MB of pixels over four workers.
            freed.wait(lock, [&] { return queued[static_cast<size_t>(t)] < 2; });
            ++queued[static_cast<size_t>(t)];
          }
          post([&, t, pixels] {
            workers[static_cast<size_t>(t)]->infer(std::move(*pixels), kWidth, kHeight, false,
                                                   [&, t](FaceOutcome<InferReply>) {
                                                     ++answered;
                                                     {
                                                       std::lock_guard lock(mutex);
                                                       --queued[static_cast<size_t>(t)];
                                                     }
                                                     // All makers wait on one condition but each for its
                                                     // own count, so waking just one could pick a maker
                                                     // whose count hasn't changed and leave the right one
                                                     // asleep.
                                                     freed.notify_all();
                                                   });
          });
        }
      });
    // The loop must run before the joins: posted pictures are handed on only here, and makers
    // waiting for a free place would otherwise never finish. Waiting for every reply also keeps
    // the locals the callbacks refer to alive.
    loop.runUntil([&] { return answered == kPictures; });
    for (auto& maker : makers)
      maker.join();
  });
  // Every reply is in by now, so closing cuts no picture short.
  for (auto& worker : workers)
    worker->close();
  reaper->drain();
  bench::RatioReport report;
  report.what = "2,000 pictures of 12 MP through 4 face workers, throughput as a share of direct calls";
  report.ours =
      "FaceWorker.infer on 4 workers, pictures made on 4 threads and moved in, a fixed-cost engine (30 ms a "
      "picture)";
  report.peer = "4 threads calling the same engine directly, each making its own pictures";
  // Turned round so that it reads as throughput: 15.0 s direct against 15.5 s through the workers
  // gives 0.97, which meets the goal.
  report.ratioOf = bench::RatioOf::peerOverOurs;
  report.goal = bench::atLeast(0.95);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
}

}  // namespace

int main(int argc, char** argv) {
  // The one size serves both as the faces grouped and as the rows seeded into the clusterer; the
  // worker figure has its own fixed count.
  const int faces = bench::benchFiles(argc, argv, 100000);
  groupingFigures(faces);
  clustererFigure(faces);
  workerFigure();
  return 0;
}
