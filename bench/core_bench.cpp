// The service container and the log ring: container costs per operation against plain hash-map work
// on the same keys, and log lines per second with redaction against redaction alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>
#include <unordered_map>

#include "core/container/provider_container.h"
#include "core/log/log.h"

namespace ombrel {
namespace {

// The root of the dependency graph. Its constant 1 makes the derived values predictable:
// watchedProvider gives 1 * 2 = 2 and family member 5 gives 1 + 5 = 6.
class Counter : public Notifier<int> {
 public:
  int build(Ref&) override { return 1; }
};
// Lifetime::keep lets this provider outlast its listeners, which is why the dispose benchmark
// expects one provider to be left.
const NotifierProvider<Counter> baseProvider("baseProvider", Lifetime::keep);
// Watching the base makes the cost of a dependency part of creating each member.
const ProviderFamily<int, int64_t> memberProvider("memberProvider", [](Ref& ref, int64_t id) {
  return ref.watch(baseProvider) + static_cast<int>(id);
});
const Provider<int> watchedProvider("watchedProvider", [](Ref& ref) { return ref.watch(baseProvider) * 2; });

// Create, watch and dispose 100,000 family providers.
void BM_FamilyCreateWatchDispose(benchmark::State& state) {
  for (auto _ : state) {
    // A new container per iteration starts the count from zero, and puts its construction and
    // destruction inside the timing.
    ProviderContainer container;
    for (int64_t id = 0; id < 100'000; ++id) {
      // The subscription lives to the end of the loop body, so the read below meets a provider
      // that is still listened to, and the member loses its listener before the next id.
      auto subscription = container.listen(memberProvider(id), [](int) {});
      benchmark::DoNotOptimize(container.read(memberProvider(id)));
    }
    container.collect();
    // After collect() only baseProvider may remain; any other count marks the benchmark as failed
    // instead of reporting a time for work that was not done.
    if (container.size() != 1) state.SkipWithError("providers were not disposed");
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
  // kIsRate divides the count by the elapsed time and kInvert turns that into seconds per
  // provider: 50 ms for 100,000 providers gives 5e-7 s, or 500 ns.
  state.counters["ns_per_provider"] =
      benchmark::Counter(100'000.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FamilyCreateWatchDispose)->Unit(benchmark::kMillisecond);

// The peer: the same number of values made, looked up and erased in a plain hash map.
void BM_PlainMapCreateLookupErase(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<int64_t, std::shared_ptr<int>> map;
    for (int64_t id = 0; id < 100'000; ++id) {
      // make_shared gives each value a heap allocation besides the map node. The entry is erased
      // in the same pass, so the map never holds more than one.
      map.emplace(id, std::make_shared<int>(static_cast<int>(id)));
      benchmark::DoNotOptimize(*map.at(id));
      map.erase(id);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
  state.counters["ns_per_provider"] =
      benchmark::Counter(100'000.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainMapCreateLookupErase)->Unit(benchmark::kMillisecond);

// Ten million reads of a watched provider.
void BM_WatchedRead(benchmark::State& state) {
  ProviderContainer container;
  // Held for the whole benchmark, so the provider keeps a listener throughout the timed reads.
  auto subscription = container.listen(watchedProvider, [](int) {});
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < 10'000'000; ++i)
      sum += container.read(watchedProvider);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_read"] =
      benchmark::Counter(1e7 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One iteration already makes ten million reads, so the library is told not to look for an
// iteration count of its own.
BENCHMARK(BM_WatchedRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainMapRead(benchmark::State& state) {
  // Keyed by the provider's address and holding 2, the value watchedProvider computes, so both
  // read loops add up to 20 million.
  std::unordered_map<const void*, int> map{{&watchedProvider, 2}};
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < 10'000'000; ++i) {
      // Makes the compiler assume the map may have changed, so the lookup can't be moved out of
      // the loop and done once.
      benchmark::DoNotOptimize(map);
      sum += map.find(&watchedProvider)->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_read"] =
      benchmark::Counter(1e7 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainMapRead)->Unit(benchmark::kMillisecond)->Iterations(1);

// One million log lines (a path, a file name and a token in each) into the ring.
std::string lineOf(int i) {
  return "uploaded /home/ann/Pictures/2024/IMG_" + std::to_string(i) +
         ".HEIC as files/3f2a1b4c-1d2e-4f5a-8b9c-0d1e2f3a4b5c with "
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
}

void BM_LogRing(benchmark::State& state) {
  configureLogging();
  // Keeps console output out of the measured time.
  Log::setConsole(false);
  ScopedLog log("bench");
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i)
      log.i(lineOf(i));
    // Runs the Qt events pending on this thread inside the timed part, so work that was queued for
    // it is counted too.
    QCoreApplication::processEvents();
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogRing)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: redaction alone on the same lines.
void BM_RedactOnly(benchmark::State& state) {
  for (auto _ : state) {
    // Building the line with lineOf is timed here as it is in BM_LogRing, so the string work
    // weighs equally on both sides.
    for (int i = 0; i < 1'000'000; ++i)
      benchmark::DoNotOptimize(Log::redact(lineOf(i)));
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RedactOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace ombrel

int main(int argc, char** argv) {
  // Has to exist before the benchmarks run, because BM_LogRing processes events.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
