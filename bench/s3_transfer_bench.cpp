// Uploads and downloads one large object through the S3 store to the local S3 stand-in, single PUT
// and multipart, and does the same transfers with plain libcurl to the same server in the same run.
// Prints the store's throughput as a share of plain libcurl's. Size: OMBREL_BENCH_MIB (512).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "core_storage/src/s3_object_store.h"
#include "testing/src/s3_stand_in.h"

using namespace ombrel;
using namespace ombrel::storage;

namespace {

size_t objectBytes() {
  const char* mib = std::getenv("OMBREL_BENCH_MIB");
  return static_cast<size_t>(mib ? std::atoi(mib) : 512) * 1024 * 1024;
}

struct World {
  testing::S3StandIn server;
  S3Config config;
  S3ObjectStore store;
  Bytes payload;

  World()
      : config(*parseUrl(server.endpoint()), server.options().region, server.options().bucket,
               server.options().accessKey, server.options().secretKey),
        store(config),
        payload(objectBytes()) {
    for (size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  }
};

World& world() {
  static World w;
  return w;
}

std::map<std::string, double> seconds;

// Plain libcurl: one PUT of the bytes from memory, or one GET into a growing buffer.
size_t readFrom(char* out, size_t size, size_t count, void* state) {
  auto* view = static_cast<std::pair<const uint8_t*, size_t>*>(state);
  size_t n = std::min(size * count, view->second);
  std::memcpy(out, view->first, n);
  view->first += n;
  view->second -= n;
  return n;
}
size_t writeTo(char* data, size_t size, size_t count, void* state) {
  auto* sink = static_cast<Bytes*>(state);
  sink->insert(sink->end(), data, data + size * count);
  return size * count;
}

void plainPut(const std::string& url, ByteView bytes) {
  CURL* curl = curl_easy_init();
  std::pair<const uint8_t*, size_t> view{bytes.data(), bytes.size()};
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFrom);
  curl_easy_setopt(curl, CURLOPT_READDATA, &view);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  Bytes ignored;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

Bytes plainGet(const std::string& url) {
  CURL* curl = curl_easy_init();
  Bytes sink;
  sink.reserve(objectBytes());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  curl_easy_cleanup(curl);
  return sink;
}

template <typename F>
void timed(benchmark::State& state, const std::string& name, F&& run) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    run();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds[name] = elapsed;
    state.SetIterationTime(elapsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(objectBytes()));
}

void PlainCurlPut(benchmark::State& state) {
  auto& w = world();
  timed(state, "plain put", [&] { plainPut(w.store.presign("bench/plain").url, w.payload); });
}

void StoreSinglePut(benchmark::State& state) {
  auto& w = world();
  timed(state, "store put", [&] { w.store.put("bench/single", w.payload); });
}

// Parts go four at a time, as the upload pipeline sends them; only those four are in flight.
void StoreMultipartPut(benchmark::State& state) {
  auto& w = world();
  timed(state, "store multipart", [&] {
    int64_t part = capabilitiesOf(w.store).partSizeFor(static_cast<int64_t>(w.payload.size()));
    std::string id = w.store.createMultipartUpload("bench/multi");
    size_t count = (w.payload.size() + static_cast<size_t>(part) - 1) / static_cast<size_t>(part);
    std::vector<PartEtag> parts(count);
    std::atomic<size_t> next = 0;
    std::vector<std::thread> slots;
    for (int slot = 0; slot < 4; ++slot) {
      slots.emplace_back([&] {
        for (size_t i = next++; i < count; i = next++) {
          size_t offset = i * static_cast<size_t>(part);
          size_t n = std::min(static_cast<size_t>(part), w.payload.size() - offset);
          parts[i] = w.store.uploadPart("bench/multi", id, static_cast<int>(i + 1),
                                        ByteView(w.payload).subspan(offset, n));
        }
      });
    }
    for (auto& t : slots)
      t.join();
    w.store.completeMultipartUpload("bench/multi", id, parts);
  });
}

void PlainCurlGet(benchmark::State& state) {
  auto& w = world();
  w.store.putLinkObject("links/bench/public", w.payload, "no-cache", "application/octet-stream", true);
  std::string url = w.store.publicBaseUrls().back() + "/links/bench/public";
  timed(state, "plain get", [&] { benchmark::DoNotOptimize(plainGet(url).size()); });
}

void StoreGet(benchmark::State& state) {
  auto& w = world();
  timed(state, "store get", [&] { benchmark::DoNotOptimize(w.store.get("links/bench/public").size()); });
}

void StoreStreamedGet(benchmark::State& state) {
  auto& w = world();
  timed(state, "store stream", [&] {
    size_t total = 0;
    auto stream = w.store.openRead("links/bench/public");
    while (auto chunk = stream->next())
      total += chunk->size();
    benchmark::DoNotOptimize(total);
  });
}

}  // namespace

BENCHMARK(PlainCurlPut)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StoreSinglePut)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StoreMultipartPut)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlGet)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StoreGet)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StoreStreamedGet)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto ratio = [](const char* store, const char* plain) {
    if (!seconds.count(store) || !seconds.count(plain)) return;
    std::printf("%-16s %.2f of plain libcurl's throughput\n", store, seconds[plain] / seconds[store]);
  };
  ratio("store put", "plain put");
  ratio("store multipart", "plain put");
  ratio("store get", "plain get");
  ratio("store stream", "plain get");
  return 0;
}
