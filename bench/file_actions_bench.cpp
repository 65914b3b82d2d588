// File actions against their floor in the same run: rating files through the metadata writer against the
// op writer writing the same fileMetaUpdated operations one by one, and deleting files for good against
// one raw deleteMany of their object keys on the S3 stand-in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/library/actions/tests/actions_rig.h"
#include "testing/src/s3_stand_in.h"

namespace {

using namespace ombrel;

constexpr int kRated = 1000;
constexpr int kDeleted = 5000;

// Each benchmark below stores its measured cost here, and main divides them in pairs once the runs
// are over. A benchmark left out by a filter never writes its variable, which is why main tests
// the wall times before it reports.
bench::Cost rateCost, rawRateCost, deleteCost, rawDeleteCost;

std::string idOf(int i) {
  return "f" + std::to_string(i);
}

// The rig, album and files are built while timing is paused, and the meter starts only after that,
// so rateCost holds the edit call alone.
void BM_RateThroughTheMetadataWriter(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testing::ActionsRig rig;
    rig.addAlbum("al");
    std::vector<std::string> ids;
    for (int i = 0; i < kRated; ++i) {
      ids.push_back(idOf(i));
      rig.addFile(ids.back(), "al", R"({"v":1,"kind":"image"})");
    }
    state.ResumeTiming();
    bench::CostMeter meter;
    // The callback ignores the metadata it is handed and returns the same one-key change for every
    // file. The raw side seals the full document with that rating added, so both sides end up
    // recording a rating of 4.
    rig.actions->editMetadataNow(ids, [](const Json&) -> std::optional<Json> { return Json{{"rating", 4}}; });
    rateCost = meter.stop();
    // The wait comes after meter.stop(), so it is not part of rateCost. It does count in the time
    // the benchmark library prints, because timing was resumed before the edit, so the two figures
    // can differ. It also has to come before the rig goes out of scope.
    rig.metadata->waitForUploads();
  }
}

void BM_RawMetaOperations(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testing::ActionsRig rig;
    rig.addAlbum("al");
    std::vector<sync::OpPtr> ops;
    for (int i = 0; i < kRated; ++i) {
      rig.addFile(idOf(i), "al", R"({"v":1,"kind":"image"})");
      // Sealed ahead: the floor only writes.
      auto key = rig.crypto->fileKey(*rig.index, idOf(i));
      auto op = std::make_shared<sync::FileMetaUpdated>();
      op->fileId = idOf(i);
      // The path string differs per file, for example files/f7/meta for i = 7, and the key is that
      // file's own, so no sealed blob can be shared between the ops.
      op->meta = base64Encode(crypto::sealBlob(asBytes(R"({"v":1,"kind":"image","rating":4})"), key,
                                               "files/" + idOf(i) + "/meta"));
      ops.push_back(op);
    }
    state.ResumeTiming();
    bench::CostMeter meter;
    // One write call per op, 1,000 in all, with no batching. This is the floor the metadata writer
    // is held against.
    for (const auto& op : ops)
      rig.writer->write(op);
    rawRateCost = meter.stop();
  }
}

// The order of the members matters: s3 reads the endpoint, region, bucket and keys from server
// while it is being constructed, so server must be declared first. Destruction runs the other way,
// so the client is gone before its server.
struct S3Side {
  testing::S3StandIn server;
  storage::S3ObjectStore s3{storage::S3Config(*storage::parseUrl(server.endpoint()), server.options().region,
                                              server.options().bucket, server.options().accessKey,
                                              server.options().secretKey, std::nullopt, true, true)};
};

void BM_DeleteForGood(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Declared before the rig because the rig keeps pointers into it, to the S3 client and to the
    // server's store. Locals are destroyed in reverse order, so the rig goes first.
    S3Side side;
    testing::ActionsRig rig(&side.s3);
    // Set before the first addFile, so that the files are seeded in the same store the S3 client
    // will delete from.
    rig.seedStore = &side.server.store();
    rig.addAlbum("al");
    std::vector<std::string> ids;
    for (int i = 0; i < kDeleted; ++i) {
      ids.push_back(idOf(i));
      rig.addFile(ids.back(), "al", R"({"kind":"image"})");
    }
    state.ResumeTiming();
    bench::CostMeter meter;
    // All 5,000 ids go in one call, as the raw side passes all its keys in one call.
    rig.purge->deleteForGood(ids);
    deleteCost = meter.stop();
  }
}

void BM_RawDeleteMany(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    S3Side side;
    std::vector<std::string> keys;
    // Four objects for each of the 5,000 files give 20,000 keys, the same figure main prints as
    // kDeleted * 4. A part added to or dropped from this list has to change that factor and the
    // report's text too.
    for (int i = 0; i < kDeleted; ++i)
      for (const char* part : {"original", "thumb_s", "thumb_l", "meta"}) {
        keys.push_back(fileObjectKey(idOf(i), part));
        // Objects are put straight into the server's store, so the setup sends nothing through the
        // S3 client.
        side.server.store().put(keys.back(), asBytes("bytes"));
      }
    state.ResumeTiming();
    bench::CostMeter meter;
    side.s3.deleteMany(keys);
    rawDeleteCost = meter.stop();
  }
}

}  // namespace

// One iteration each: the cost variables are overwritten on every pass, so more iterations would
// repeat the costly setup and still report just the last one.
BENCHMARK(BM_RateThroughTheMetadataWriter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMetaOperations)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteForGood)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDeleteMany)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Read once before any benchmark runs, so both reports measure stolen time from the same
  // starting point.
  const double stolenBefore = bench::stolenSeconds();
  benchmark::RunSpecifiedBenchmarks();
  // Both sides must have run. With a filter that picks only one of them the other cost stays at
  // zero, and the ratio would mean nothing.
  if (rateCost.wall > 0 && rawRateCost.wall > 0) {
    bench::RatioReport report;
    report.what = "rating " + std::to_string(kRated) + " files through the metadata writer";
    report.ours = "FileActions::editMetadataNow of the files (rating 4), through the metadata writer";
    report.peer = "OpWriter::write of the same fileMetaUpdated ops, sealed ahead, one by one";
    // If the raw writes took 100 ms, the metadata writer would meet this goal at up to 150 ms.
    report.goal = bench::atMost(1.50);
    report.ways = {{"", rateCost, rawRateCost}};
    report.stolenBefore = stolenBefore;
    bench::printRatio(report);
  }
  if (deleteCost.wall > 0 && rawDeleteCost.wall > 0) {
    bench::RatioReport report;
    report.what = "deleting " + std::to_string(kDeleted) + " files for good on the S3 stand-in";
    report.ours = "LibraryPurge::deleteForGood of the files (objects, index rows, ops)";
    report.peer = "S3ObjectStore::deleteMany of their " + std::to_string(kDeleted * 4) +
                  " object keys (original, thumb_s, thumb_l, meta), in one call";
    report.goal = bench::atMost(1.30);
    report.ways = {{"", deleteCost, rawDeleteCost}};
    report.notes.push_back("the stand-in serves in this process: its CPU counts on both sides");
    report.stolenBefore = stolenBefore;
    bench::printRatio(report);
  }
  benchmark::Shutdown();
  return 0;
}
