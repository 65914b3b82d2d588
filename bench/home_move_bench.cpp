// A whole move of the library's home between two S3 stand-ins: one device with a running sync service (its
// UI timers moved on at the real pace) moves a library of 50,000 objects from its home to another store of
// the library: HomeMoveController::move (the checks, the journal, a push-only round, the mirror copy, both
// markers and the switch in the sync service's turn, with the follow that carries what the new home lacks).
// Against the mirror pass of the same library alone: MirrorEngine::run from the same home into an empty
// stand-in, once before the move and once after it; the move is compared with their mean. The object count is
// the first argument (OMBREL_BENCH_FILES too), their size in bytes the second plain number (8 KiB by default:
// thumbnails and small ops; the per-object work is what the move adds to, not bytes). The three stand-ins
// hold their objects in memory: about three times count × size.

#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/mirror/mirror_engine.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/stores/home/tests/home_move_rig.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::home_move_bench {

namespace bench = ombrel::bench;

std::shared_ptr<storage::S3ObjectStore> bucketOf(testing::S3StandIn& server) {
  const auto& o = server.options();
  return std::make_shared<storage::S3ObjectStore>(storage::S3Config(*storage::parseUrl(server.endpoint()),
                                                                    o.region, o.bucket, o.accessKey,
                                                                    o.secretKey, std::nullopt, true, true));
}

int64_t objectsIn(testing::S3StandIn& server) {
  return static_cast<int64_t>(
      server.store().list("", storage::ListOptions{std::nullopt, 10'000'000}).objects.size());
}

void empty(testing::S3StandIn& server) {
  std::vector<std::string> keys;
  for (const auto& object : server.store().list("", storage::ListOptions{std::nullopt, 10'000'000}).objects)
    keys.push_back(object.key);
  server.store().deleteMany(keys);
}

// The second plain number of the arguments, else `fallback`.
int64_t objectBytes(int argc, char** argv, int64_t fallback) {
  bool first = true;
  for (int i = 1; i < argc; ++i) {
    if (!bench::isCount(argv[i])) continue;
    if (!first) return std::atoll(argv[i]);
    first = false;
  }
  return fallback;
}

}  // namespace ombrel::home_move_bench

int main(int argc, char** argv) {
  using namespace ombrel;
  using namespace ombrel::home_move_bench;
  if (sodium_init() < 0) return 1;
  QCoreApplication app(argc, argv);
  const int count = bench::benchFiles(argc, argv, 50'000);
  const int64_t size = objectBytes(argc, argv, 8'192);

  testing::S3StandIn homeServer, targetServer, mirrorServer;
  auto mirror = bucketOf(mirrorServer);
  auto home = stores::home_rig::s3Place(homeServer, "Bucket");
  auto target = stores::home_rig::s3Place(targetServer, "Second bucket");
  stores::home_rig::MoveComputer pc;
  pc.realPace = true;  // the service's timers fire as often as on a desktop while the move runs
  testing::await(pc.device.session().create(home.home, testing::kPassphrase));
  pc.run();
  // The library's objects that a move copies, as the device's uploads left them: each file's small and
  // large thumbnails (originals stay where they are: the old home remains a store that keeps them).
  {
    Bytes bytes(static_cast<size_t>(size));
    randombytes_buf(bytes.data(), bytes.size());
    char key[64];
    for (int n = 0; n < count; ++n) {
      std::snprintf(key, sizeof key, "files/00000000-0000-4000-8000-%012d/%s", n / 2,
                    n % 2 == 0 ? "thumb_s" : "thumb_l");
      bytes[0] = static_cast<uint8_t>(n);
      homeServer.store().put(key, bytes);
    }
  }
  pc.addStore(target.record("t-1", "Second bucket"));
  const int64_t libraryObjects = objectsIn(homeServer);
  const auto libraryId = *pc.device.container().read(stores::storesLibraryIdProvider);
  const Bytes bundle = *pc.device.localCopy();
  const auto folder =
      std::filesystem::temp_directory_path() / ("home-move-bench-" + std::to_string(::getpid()));

  int64_t mirrored = 0;
  auto peer = [&] {
    empty(mirrorServer);
    std::filesystem::remove_all(folder);
    storage::MirrorEngineSettings s;
    s.source = home.store.get();
    s.target = mirror.get();
    s.statePath = folder / "mirrors" / "bench.json";
    s.libraryId = libraryId;
    s.bundle = bundle;
    s.holder = "bench";
    auto report = storage::MirrorEngine(std::move(s)).run();
    if (report.outcome != storage::MirrorOutcome::complete) std::abort();
    mirrored = report.state.targetObjects;
  };
  bool moved = false;
  // Where the move's time goes: wall and CPU seconds at each of its steps.
  std::string steps;
  auto ours = [&] {
    auto entry = pc.entry("t-1");
    if (!entry) std::abort();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench::cpuSecondsOf(bench::CpuOf::process);
    std::optional<stores::HomeMoveStep> last;
    auto mark = [&](const std::string& name) {
      char text[96];
      std::snprintf(text, sizeof text, "%s%s at %.2f s / %.2f CPU-s", steps.empty() ? "" : ", ", name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    bench::cpuSecondsOf(bench::CpuOf::process) - cpuStart);
      steps += text;
    };
    auto watching =
        pc.device.container().listen(stores::homeMoveProvider, [&](const stores::HomeMoveState& state) {
          if (state.step == last) return;
          last = state.step;
          mark(state.step ? stores::toString(*state.step) : "done");
        });
    moved = pc.drive(pc.controller().move(*entry), 3'600'000);
    watching.close();
    mark("returned");
  };

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost before = bench::measure(bench::CpuOf::process, peer);
  bench::Cost oursCost = bench::measure(bench::CpuOf::process, ours);
  bench::Cost after = bench::measure(bench::CpuOf::process, peer);
  std::filesystem::remove_all(folder);
  const bench::Cost peerCost{(before.wall + after.wall) / 2, (before.cpu + after.cpu) / 2};
  const int64_t inNewHome = objectsIn(targetServer);
  const bool switched = moved && pc.home() && pc.home()->id() == "t-1";

  bench::RatioReport report;
  report.what = "a whole move of the home: a library of " + bench::groupedCount(libraryObjects) +
                " objects (" + bench::groupedCount(count) + " of " + bench::groupedCount(size) +
                " bytes) between two S3 stand-ins";
  report.ours =
      "HomeMoveController::move: checks, journal, push-only round, mirror copy, markers, switch and follow";
  report.peer =
      "MirrorEngine::run of the same library into an empty S3 stand-in (mean of one before, one after)";
  report.goal = bench::atMost(1.1);
  report.ways = {{"one move against the mean mirror pass", oursCost, peerCost}};
  report.stolenBefore = stolenBefore;
  char turns[160];
  std::snprintf(turns, sizeof turns, "mirror passes: before %.2f s / %.2f CPU-s, after %.2f s / %.2f CPU-s",
                before.wall, before.cpu, after.wall, after.cpu);
  report.notes.push_back(turns);
  report.notes.push_back("the move's steps: " + steps);
  report.notes.push_back("objects: mirrored " + std::to_string(mirrored) + ", in the new home " +
                         std::to_string(inNewHome) +
                         (switched ? "" : "; UNEXPECTED: the device did not switch"));
  report.notes.push_back(
      "the stand-ins and the device's sync service run in this process: their work is in both sides");
  bench::printRatio(report);
  return switched && inNewHome >= mirrored && mirrored >= count ? 0 : 1;
}
