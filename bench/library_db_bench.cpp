// Inserting file rows with their memberships through the generated classes, against hand-written prepared
// statements on the raw SQLite API over the same keyed file format; and opening a large keyed index.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>
#include "bench/raw_index.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"

namespace {

using namespace ombrel::sync::db;

constexpr int kFiles = 100000;
constexpr int kBatch = 1000;

double generatedRate = 0;
double rawRate = 0;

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
          FileCollectionsCompanion member = FileCollectionsCompanion::insert(id, "collection");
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
    auto begin = std::chrono::steady_clock::now();
    insertGenerated(*db);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    generatedRate = kFiles / seconds;
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["files/s"] = generatedRate;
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
    rawRate = kFiles / seconds;
    state.PauseTiming();
    sqlite3_finalize(file);
    sqlite3_finalize(member);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["files/s"] = rawRate;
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

BENCHMARK(BM_InsertThroughGeneratedClasses)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertThroughRawStatements)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndKeyLargeIndex)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (rawRate > 0 && generatedRate > 0) {
    std::printf("generated classes / raw statements: %.2f (target >= 0.95)\n", generatedRate / rawRate);
  }
  return 0;
}
