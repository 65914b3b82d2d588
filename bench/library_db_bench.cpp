// Inserting file rows with their memberships through the generated classes, against hand-written prepared
// statements on the raw SQLite API over the same keyed file format; and opening a large keyed index. The
// inserts wait for the disk at every checkpoint, as long as the machine's other writers make them: the two
// sides take turns over five rounds, each leading in turn, after the index opening has warmed the disk, and
// are compared by their medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#include "bench/machine_load.h"
#include "bench/raw_index.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"

namespace {

using namespace ombrel::sync::db;

constexpr int kFiles = 100000;
constexpr int kBatch = 1000;
constexpr int kRounds = 5;

std::vector<double> generatedRates;
std::vector<double> rawRates;
// CPU seconds of each round, for telling the inserts' own work from their waits for the disk.
std::vector<double> generatedCpu;
std::vector<double> rawCpu;

// A fresh folder removed with its contents when the scope ends.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("ombrel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path operator/(const char* name) const { return path / name; }
};

std::shared_ptr<const IndexKey> benchKey() {
  return IndexKey::fromBytes(ombrel::Bytes(32, 0x5a));
}

// CPU time of every thread of the process: the generated side's work runs on the database thread.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string fileId(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
  return text;
}

void insertGenerated(LibraryDb& db) {
  for (int start = 0; start < kFiles; start += kBatch) {
    db.call([&](DbContext& context) {
      context.transaction([&] {
        for (int i = start; i < start + kBatch; ++i) {
          std::string id = fileId(i);
          FilesCompanion file = FilesCompanion::insert(id);
          file.createdHlc = std::string("00000001700000-0000-device");
          file.metaSealed = std::string("c2VhbGVk");
          file.captureMs = int64_t{1700000000000} + i;
          file.kind = std::optional<std::string>("image");
          file.originalBytes = int64_t{2000000};
          context.insert(db.files(), file);
          // The last use of the id: a caller done with it hands it over.
          FileCollectionsCompanion member = FileCollectionsCompanion::insert(std::move(id), "collection");
          member.hlc = std::string("00000001700000-0000-device");
          context.insert(db.fileCollections(), member);
        }
      });
    });
  }
}

void BM_InsertThroughGeneratedClasses(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    auto db = std::make_unique<LibraryDb>((dir / "bench.sqlite").string(), indexOpenHook(benchKey()));
    db->call([](DbContext&) {});
    state.ResumeTiming();
    double cpuBegin = processCpuSeconds();
    auto begin = std::chrono::steady_clock::now();
    insertGenerated(*db);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    generatedCpu.push_back(processCpuSeconds() - cpuBegin);
    generatedRates.push_back(kFiles / seconds);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["cpu_s"] = generatedCpu.back();
  state.counters["files/s"] = generatedRates.back();
}

using ombrel::bench::exec;

void BM_InsertThroughRawStatements(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    sqlite3* db = ombrel::bench::openRawIndex((dir.path / "bench.sqlite").string(), benchKey());
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO files (id, created_hlc, meta_sealed, original_bytes, capture_ms, kind) VALUES "
        "(?, ?, ?, ?, ?, ?)",
        -1, &file, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO file_collections (file_id, collection_id, hlc) VALUES (?, ?, ?)", -1,
                       &member, nullptr);
    state.ResumeTiming();
    double cpuBegin = processCpuSeconds();
    auto begin = std::chrono::steady_clock::now();
    for (int start = 0; start < kFiles; start += kBatch) {
      exec(db, "BEGIN IMMEDIATE");
      for (int i = start; i < start + kBatch; ++i) {
        std::string id = fileId(i);
        sqlite3_bind_text(file, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(file, 2, "00000001700000-0000-device", -1, SQLITE_STATIC);
        sqlite3_bind_text(file, 3, "c2VhbGVk", -1, SQLITE_STATIC);
        sqlite3_bind_int64(file, 4, 2000000);
        sqlite3_bind_int64(file, 5, int64_t{1700000000000} + i);
        sqlite3_bind_text(file, 6, "image", -1, SQLITE_STATIC);
        if (sqlite3_step(file) != SQLITE_DONE) std::abort();
        sqlite3_reset(file);
        sqlite3_bind_text(member, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 2, "collection", -1, SQLITE_STATIC);
        sqlite3_bind_text(member, 3, "00000001700000-0000-device", -1, SQLITE_STATIC);
        if (sqlite3_step(member) != SQLITE_DONE) std::abort();
        sqlite3_reset(member);
      }
      exec(db, "COMMIT");
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    rawCpu.push_back(processCpuSeconds() - cpuBegin);
    rawRates.push_back(kFiles / seconds);
    state.PauseTiming();
    sqlite3_finalize(file);
    sqlite3_finalize(member);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["cpu_s"] = rawCpu.back();
  state.counters["files/s"] = rawRates.back();
}

void BM_OpenAndKeyLargeIndex(benchmark::State& state) {
  ScratchDir dir;
  std::string path = (dir / "bench.sqlite").string();
  {
    LibraryDb db(path, indexOpenHook(benchKey()));
    insertGenerated(db);
  }
  for (auto _ : state) {
    LibraryDb db(path, indexOpenHook(benchKey()));
    benchmark::DoNotOptimize(db.call([](DbContext& context) { return context.pragmaInt("user_version"); }));
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const double stolenAtStart = ombrel::bench::stolenSeconds();
  // First, as the disk's first flushes of a run wait longest: its setup inserts as the rounds do.
  benchmark::RegisterBenchmark("BM_OpenAndKeyLargeIndex", BM_OpenAndKeyLargeIndex)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      bool generated = (side == 0) == (round % 2 == 0);
      std::string name =
          std::string(generated ? "BM_InsertThroughGeneratedClasses" : "BM_InsertThroughRawStatements") +
          "/round:" + std::to_string(round + 1);
      benchmark::RegisterBenchmark(
          name.c_str(), generated ? BM_InsertThroughGeneratedClasses : BM_InsertThroughRawStatements)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!rawRates.empty() && !generatedRates.empty()) {
    std::printf("generated classes / raw statements: %.2f (medians of %zu and %zu rounds; rounds",
                median(generatedRates) / median(rawRates), generatedRates.size(), rawRates.size());
    for (size_t i = 0; i < generatedRates.size() && i < rawRates.size(); ++i)
      std::printf(" %.2f", generatedRates[i] / rawRates[i]);
    std::printf("; target >= 0.90; %s)\n", ombrel::bench::loadSince(stolenAtStart).c_str());
    // The process's CPU-seconds, every thread counted: the generated side's work runs on the database
    // thread.
    std::printf(
        "CPU-seconds of the process, medians: generated classes %.3f, raw statements %.3f; "
        "generated / raw %.2f; rounds",
        median(generatedCpu), median(rawCpu), median(generatedCpu) / median(rawCpu));
    for (size_t i = 0; i < generatedCpu.size() && i < rawCpu.size(); ++i)
      std::printf(" %.3f/%.3f", generatedCpu[i], rawCpu[i]);
    std::printf("\n");
  }
  return 0;
}
