// Seeks into the middle of a large stored video through the loopback range server, as the player does:
// the time to the first byte of each seek (goal under 150 ms on the local S3 stand-in), and the sustained
// throughput of a long read from the middle against reading and decrypting the same chunks directly with
// the seekable reader in the same run (goal at least 0.8 of it). Each figure is the best of its iterations
// (the machine is shared). OMBREL_BENCH_MIB: the video's size (1024). OMBREL_BENCH_ITERATIONS: runs (2).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/ratio_report.h"
#include "core_crypto/src/chunked_file.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/library/originals/chunked_original.h"
#include "features/viewer/video/video_range_server.h"
#include "testing/src/s3_stand_in.h"

using namespace ombrel;

namespace {

const std::string kVideoKey = "files/bench/video";

int64_t videoBytes() {
  const char* mib = std::getenv("OMBREL_BENCH_MIB");
  return int64_t{mib ? std::atoi(mib) : 1024} * 1'048'576;
}

int runs() {
  const char* n = std::getenv("OMBREL_BENCH_ITERATIONS");
  return n ? std::max(1, std::atoi(n)) : 2;
}

size_t countBody(char*, size_t size, size_t count, void* total) {
  *static_cast<int64_t*>(total) += static_cast<int64_t>(size * count);
  return size * count;
}

// One ranged GET of the server's address: the seconds to the first body byte, the whole time and the
// bytes received.
struct Fetch {
  double firstByte = 0;
  double total = 0;
  int64_t bytes = 0;
};

Fetch fetchRange(const std::string& url, int64_t from, int64_t to) {
  CURL* curl = curl_easy_init();
  Fetch out;
  const std::string range = std::to_string(from) + "-" + std::to_string(to);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.bytes);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME, &out.firstByte);
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &out.total);
  }
  curl_easy_cleanup(curl);
  return out;
}

void BM_VideoSeek(benchmark::State& state) {
  testing::S3StandIn standIn;
  const auto& o = standIn.options();
  auto store = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(standIn.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  auto key = crypto::GuardedKey::random(32);
  Bytes plain(static_cast<size_t>(videoBytes()));
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  Bytes stored = crypto::encryptChunked(plain, key);
  plain = Bytes();
  const auto length = static_cast<int64_t>(stored.size());
  const Bytes header(stored.begin(), stored.begin() + 24);
  standIn.store().put(kVideoKey, std::move(stored));
  const auto open = [&] {
    return library::ChunkedOriginal::open(
        store, kVideoKey, header, length, [&key] { return key.copy(); }, "video/mp4");
  };

  for (auto _ : state) {
    auto server = viewer::VideoRangeServer::start(open());
    const std::string url = server->url().toString().toStdString();
    const int64_t total = videoBytes();
    // Seeks: a new connection for a few MiB at a place in the middle half, as a player's seek does.
    std::mt19937_64 random(11);
    double best = 1e30;
    double sum = 0;
    const int seeks = 20;
    for (int i = 0; i < seeks; ++i) {
      const int64_t at = total / 4 + static_cast<int64_t>(random() % static_cast<uint64_t>(total / 2));
      const Fetch fetch = fetchRange(url, at, std::min(total - 1, at + 2 * 1'048'576 - 1));
      best = std::min(best, fetch.firstByte);
      sum += fetch.firstByte;
    }
    // Throughput: a long read from the middle, through the server and straight from the reader.
    const int64_t from = total / 2;
    const int64_t span = std::min<int64_t>(total - from, 256 * 1'048'576);
    // The best run of each by wall time, with the process's CPU-seconds over it (the stand-in, the range
    // server and curl all run in this process).
    const double stolenBefore = bench::stolenSeconds();
    bench::Cost served{1e30, 0};
    for (int r = 0; r < runs(); ++r) {
      Fetch fetch;
      const bench::Cost cost =
          bench::measure(bench::CpuOf::process, [&] { fetch = fetchRange(url, from, from + span - 1); });
      if (fetch.bytes == span && cost.wall < served.wall) served = cost;
    }
    server->close();
    bench::Cost direct{1e30, 0};
    for (int r = 0; r < runs(); ++r) {
      auto reader = open();
      int64_t bytes = 0;
      const bench::Cost cost = bench::measure(bench::CpuOf::process, [&] {
        auto blocks = reader->read(from, from + span);
        while (auto block = blocks->next())
          bytes += static_cast<int64_t>(block->length);
      });
      reader->close();
      if (bytes == span && cost.wall < direct.wall) direct = cost;
    }
    const double mib = static_cast<double>(span) / 1'048'576;
    std::printf(
        "video %lld MiB, seeks into the middle: first byte %.1f ms on average, best %.1f ms (goal < 150)\n",
        static_cast<long long>(total >> 20), sum / seeks * 1000, best * 1000);
    std::printf(
        "%.0f MiB from the middle: through the range server %.0f MiB/s, direct chunk reads %.0f MiB/s\n", mib,
        mib / served.wall, mib / direct.wall);
    bench::RatioReport report;
    report.what = "a long read from the middle of the video, throughput as a share of direct chunk reads";
    report.ours = "one curl GET of the range through the loopback VideoRangeServer";
    report.peer = "ChunkedOriginal::read(from, from + span) of the same range, each block taken";
    report.ratioOf = bench::RatioOf::peerOverOurs;
    report.goal = bench::atLeast(0.8);
    report.ways = {{"", served, direct}};
    report.notes.push_back("best of " + std::to_string(runs()) +
                           " runs each; the S3 stand-in serves in this process");
    report.stolenBefore = stolenBefore;
    bench::printRatio(report);
  }
}

BENCHMARK(BM_VideoSeek)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The range server's thread runs Qt's sockets.
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
