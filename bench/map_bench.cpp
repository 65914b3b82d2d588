// The map's kernels against the plainest code on the same data: clustering 1,000,000 located photos
// (60 % near a home, 35 % at 400 trip spots, 5 % anywhere) against a grid-bucketing loop of 17 passes with
// an unordered_map per zoom and 56-pixel cells; a 1920 x 1080 view's query at zoom 10 against a scan of
// the level; and the town that names 10,000 points against a scan of every town.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_map>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "features/map/clusters/cluster_index.h"
#include "features/places/places/place_index.h"

namespace {

using namespace ombrel;

// Measures three map and place kernels, each beside a brute-force loop over the same data. The
// points and the two indexes are function-level statics, made on first use and then shared, while
// each benchmark leaves its fastest run in a global Cost. Once the benchmarks have run, main()
// turns those globals into ratios, compares the towns both lookups found and adds up the memory of
// the columns. A pair with a benchmark that did not run keeps a zero cost and gets no report.
constexpr int kPoints = 1'000'000;
constexpr int kLookups = 10'000;

// Builds the points once and hands out the same shared set afterwards. The fixed seed gives the
// same photos on each run with the same standard library, so figures can be compared between runs.
std::shared_ptr<const MapPoints> located() {
  static auto points = [] {
    auto out = std::make_shared<MapPoints>();
    // Reserves 32 bytes of id text a point, which is just what the %032x below writes: i = 255
    // becomes thirty zeros and ff.
    out->reserve(kPoints, size_t{kPoints} * 32);
    std::mt19937_64 random(11);
    std::normal_distribution<double> nearHome(0, 0.05), nearSpot(0, 0.01);
    std::uniform_real_distribution<double> lat(-80, 80), lon(-180, 180);
    std::vector<std::pair<double, double>> spots(400);
    for (auto& spot : spots)
      spot = {lat(random), lon(random)};
    char id[40];
    for (int i = 0; i < kPoints; ++i) {
      std::snprintf(id, sizeof id, "%032x", i);
      double la, lo;
      // Out of each 20 points, kinds 0 to 11 fall near the home (60 %), 12 to 18 at a trip spot
      // (35 %) and 19 anywhere (5 %).
      int kind = i % 20;
      if (kind < 12) {
        la = 50.73 + nearHome(random);
        lo = 7.1 + nearHome(random);
      } else if (kind < 19) {
        const auto& spot = spots[static_cast<size_t>(random() % spots.size())];
        la = spot.first + nearSpot(random);
        lo = spot.second + nearSpot(random);
      } else {
        la = lat(random);
        lo = lon(random);
      }
      // The scatter around a spot can pass the edge of the world: 179.99 + 0.02 would be longitude
      // 180.01 and becomes 179.9. The latitude limit keeps points off the poles, where the
      // Mercator projection has no finite value.
      out->add(id, std::clamp(la, -89.0, 89.0), std::clamp(lo, -179.9, 179.9));
    }
    return std::shared_ptr<const MapPoints>(out);
  }();
  return points;
}

bench::Cost buildCost, bucketCost, queryCost, scanCost, nearestCost, townScanCost;
double indexPeakMb = 0;

// Stops the meter first, so the comparison is not timed. A wall time of 0 stands for no run yet,
// and main() reads it the same way.
void keepBest(bench::Cost& best, const bench::CostMeter& meter) {
  const bench::Cost run = meter.stop();
  if (best.wall == 0 || run.wall < best.wall) best = run;
}

void BM_ClusterBuild(benchmark::State& state) {
  auto points = located();
  for (auto _ : state) {
    // Starts the peak afresh for each build; the largest of the builds is what main() prints.
    bench::resetPeak();
    const bench::CostMeter meter(bench::CpuOf::thread);
    auto index = ClusterIndex::build(points);
    benchmark::DoNotOptimize(index);
    keepBest(buildCost, meter);
    indexPeakMb = std::max(indexPeakMb, bench::peakMb());
  }
}

// The plainest clustering: per zoom, every point into a 56-pixel cell of a hash map.
void BM_GridBuckets(benchmark::State& state) {
  auto points = located();
  for (auto _ : state) {
    const bench::CostMeter meter(bench::CpuOf::thread);
    size_t cells = 0;
    for (int z = 16; z >= 0; --z) {
      // Cells along one side of the world at this zoom. Zoom 10 gives 262,144 / 56 = 4,681 and
      // zoom 0 gives 4, so the lower bound of 3 is not reached here.
      const double d = std::max(3.0, std::floor(256 * std::exp2(z) / 56));
      std::unordered_map<int64_t, std::pair<int32_t, double>> grid;
      for (size_t i = 0; i < points->size(); ++i) {
        double x = (points->lons[i] + 180) / 360;
        double y = mercatorY(points->lats[i]);
        // Row times cells a side plus column. With d = 4, x = 0.52 and y = 0.3 the cell is 1 * 4 +
        // 2 = 6. Longitudes stay below 180, so a column stays below d and two cells cannot share a
        // key. At zoom 16 d is 299,593, and keys outgrow 32 bits.
        auto key = static_cast<int64_t>(std::floor(y * d) * d + std::floor(x * d));
        auto& cell = grid[key];
        ++cell.first;
        cell.second += x;
      }
      cells += grid.size();
    }
    benchmark::DoNotOptimize(cells);
    keepBest(bucketCost, meter);
  }
}

// A separate index from the ones BM_ClusterBuild times. The query benchmarks ask for it before
// their loops, so building it does not enter their costs.
const ClusterIndex& builtIndex() {
  static const ClusterIndex index = ClusterIndex::build(located());
  return index;
}

// The home's longitude as a fraction of the world's width, about 0.5197, so the view sits on the
// densest part of the data.
constexpr double kViewX = (7.1 + 180) / 360;

void BM_ViewQuery(benchmark::State& state) {
  const auto& level = builtIndex().levelFor(10);
  // The world is 256 * 1024 = 262,144 pixels wide at zoom 10. Half the view, 960 pixels, is
  // therefore about 0.0037 in the 0 to 1 units of the level's columns.
  const double s = 256 * 1024, hw = 960 / s, hh = 540 / s, cy = mercatorY(50.73);
  for (auto _ : state) {
    const bench::CostMeter meter(bench::CpuOf::thread);
    int64_t found = 0;
    // One query is repeated 1,000 times a run, as is the scan in BM_LevelScan, so the two costs
    // compare directly. Summing the indices gives the visits a result that has to be computed.
    for (int r = 0; r < 1000; ++r)
      level.query(kViewX - hw, kViewX + hw, cy - hh, cy + hh, [&](int32_t i) { found += i; });
    benchmark::DoNotOptimize(found);
    keepBest(queryCost, meter);
  }
}

void BM_LevelScan(benchmark::State& state) {
  const auto& level = builtIndex().levelFor(10);
  const double s = 256 * 1024, hw = 960 / s, hh = 540 / s, cy = mercatorY(50.73);
  for (auto _ : state) {
    const bench::CostMeter meter(bench::CpuOf::thread);
    int64_t found = 0;
    for (int r = 0; r < 1000; ++r) {
      for (size_t i = 0; i < level.size(); ++i) {
        if (level.xs[i] >= kViewX - hw && level.xs[i] <= kViewX + hw && level.ys[i] >= cy - hh &&
            level.ys[i] <= cy + hh)
          found += static_cast<int64_t>(i);
      }
    }
    benchmark::DoNotOptimize(found);
    keepBest(scanCost, meter);
  }
}

// The heap the place index holds once parsed, its text gone.
double placeIndexMb = 0;

const PlaceIndex& towns() {
  static const PlaceIndex index = [] {
    std::string text;
    {
      // The inner block frees the stream and its buffer before the heap is first read.
      std::ifstream in(GEO_ASSET_DIR "/places.csv", std::ios::binary);
      std::ostringstream read;
      read << in.rdbuf();
      text = read.str();
    }
    // The text is alive at both readings and cancels out, which leaves the heap that parsing added
    // and kept.
    const double before = ombrel::bench::heapInUseMb();
    PlaceIndex parsed = PlaceIndex::parse(text);
    placeIndexMb = ombrel::bench::heapInUseMb() - before;
    return parsed;
  }();
  return index;
}

std::vector<std::pair<double, double>> lookupSpots() {
  std::vector<std::pair<double, double>> spots;
  const auto& points = *located();
  for (int i = 0; i < kLookups; ++i) {
    // A stride of 97 reaches at most 9,999 * 97 = 969,903, so no point is taken twice. As 97
    // shares no factor with 20, the sample keeps the mix of kinds: 6,000 near the home, 3,500 at
    // spots and 500 anywhere.
    size_t at = static_cast<size_t>(i) * 97 % points.size();
    spots.emplace_back(points.lats[at], points.lons[at]);
  }
  return spots;
}

// The answers of each way's last run, kept for main() to compare.
std::vector<std::optional<Place>> nearestFound, scanFound;

void BM_Nearest(benchmark::State& state) {
  const auto& index = towns();
  auto spots = lookupSpots();
  for (auto _ : state) {
    const bench::CostMeter meter(bench::CpuOf::thread);
    std::vector<std::optional<Place>> found;
    for (auto [lat, lon] : spots)
      found.push_back(index.nearest(lat, lon));
    keepBest(nearestCost, meter);
    nearestFound = std::move(found);
  }
}

// Every town for every point, by the same rule.
void BM_TownScan(benchmark::State& state) {
  const auto& index = towns();
  auto spots = lookupSpots();
  for (auto _ : state) {
    const bench::CostMeter meter(bench::CpuOf::thread);
    std::vector<std::optional<Place>> found;
    for (auto [lat, lon] : spots) {
      int32_t nearest = -1, main = -1;
      double nearestKm = 0, mainKm = 0;
      for (size_t t = 0; t < index.length(); ++t) {
        double d = greatCircleKm(lat, lon, index.lats()[t], index.lons()[t]);
        // Towns beyond 60 km do not count at all; a point with none closer gets an empty result.
        if (d > 60) continue;
        if (nearest < 0 || d < nearestKm) {
          nearest = static_cast<int32_t>(t);
          nearestKm = d;
        }
        // Within 8 km the largest population wins, and between equals the closer town. A town of
        // 300,000 at 6 km thus beats a village of 500 at 1 km. Testing main < 0 first keeps -1
        // from being used as an index.
        if (d <= 8 && (main < 0 || index.populations()[t] > index.populations()[main] ||
                       (index.populations()[t] == index.populations()[main] && d < mainKm))) {
          main = static_cast<int32_t>(t);
          mainKm = d;
        }
      }
      // The nearest town is only the fallback for when none lies within 8 km. The distance stored
      // below has to follow the same choice.
      int32_t chosen = main >= 0 ? main : nearest;
      if (chosen < 0) {
        found.emplace_back();
      } else {
        found.push_back(Place{std::string(index.name(chosen)), index.countryCode(chosen),
                              index.lats()[chosen], index.lons()[chosen], main >= 0 ? mainKm : nearestKm});
      }
    }
    keepBest(townScanCost, meter);
    scanFound = std::move(found);
  }
}

BENCHMARK(BM_ClusterBuild)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridBuckets)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewQuery)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelScan)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nearest)->Iterations(5)->Unit(benchmark::kMillisecond);
// A single run, since each of the 10,000 points is measured against every town.
BENCHMARK(BM_TownScan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double stolenBefore = bench::stolenSeconds();
  auto report = [&](const std::string& what, const std::string& ours, const std::string& peer,
                    const bench::Cost& o, const bench::Cost& p, bench::Goal goal, bench::RatioOf of) {
    // Skips a pair when either side has no time, as happens when a benchmark filter left it out;
    // the ratio would mean nothing.
    if (p.wall <= 0 || o.wall <= 0) return;
    bench::RatioReport r;
    r.what = what + " (best runs)";
    r.ours = ours;
    r.peer = peer;
    r.ratioOf = of;
    r.goal = goal;
    r.ways = {{"", o, p}};
    r.stolenBefore = stolenBefore;
    ombrel::bench::printRatio(r);
  };
  report("clustering 1,000,000 located photos for 17 zooms", "ClusterIndex::build",
         "17 passes putting every point into a 56-pixel cell of an unordered_map", buildCost, bucketCost,
         bench::atMost(1.0), bench::RatioOf::oursOverPeer);
  report("1,000 queries of a 1920 x 1080 view at zoom 10", "ClusterLevel::query",
         "a scan of the whole level testing every cluster", queryCost, scanCost, bench::atLeast(50),
         bench::RatioOf::peerOverOurs);
  report("the town of 10,000 points", "PlaceIndex::nearest", "every town's distance by the same rule",
         nearestCost, townScanCost, bench::atLeast(500), bench::RatioOf::peerOverOurs);
  size_t same = 0;
  for (size_t i = 0; i < nearestFound.size() && i < scanFound.size(); ++i) {
    // Two empty answers are equal and count as agreement. So do different towns at exactly the
    // same distance.
    same += nearestFound[i] == scanFound[i] ||
            (nearestFound[i] && scanFound[i] && nearestFound[i]->distanceKm == scanFound[i]->distanceKm);
  }
  std::printf("nearest and the scan agree on %zu of %zu points\n", same, scanFound.size());
  const auto& points = *located();
  // Capacities rather than sizes, so spare room in the vectors counts as memory too.
  const double pointBytes = static_cast<double>(points.idBytes.capacity() + points.idEnds.capacity() * 4 +
                                                points.lats.capacity() * 8 + points.lons.capacity() * 8);
  // The index's own columns, each shared level once.
  double indexBytes = 0;
  const ClusterLevel* last = nullptr;
  for (int z = 16; z >= 0; --z) {
    const ClusterLevel& level = builtIndex().level(z);
    // Neighbouring zooms may return the same level object. Comparing with the previous address is
    // enough as long as the zooms that share a level follow one another.
    if (&level == last) continue;
    last = &level;
    indexBytes += static_cast<double>(level.xs.capacity() * 8 + level.ys.capacity() * 8 +
                                      (level.counts.capacity() + level.firsts.capacity() +
                                       level.childStarts.capacity() + level.children.capacity() +
                                       level.parents.capacity() + level.bucketStarts.capacity()) *
                                          4);
  }
  std::printf("located points: %.1f bytes each (target <= 56); points and index: %.0f MiB (target <= 160)\n",
              pointBytes / static_cast<double>(points.size()), (pointBytes + indexBytes) / (1024 * 1024));
  std::printf("peak resident memory of the process while building: %.0f MiB\n", indexPeakMb);
  std::printf("the place index of %zu towns: %.1f MiB of heap (target <= 24)\n", towns().length(),
              placeIndexMb);
  return 0;
}
