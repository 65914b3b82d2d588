// Uploads and downloads one large object through the WebDAV store to a local Apache httpd with
// mod_dav, and does the same transfers with plain libcurl to the same server in the same run.
// Prints the store's throughput as a share of plain libcurl's. Size: OMBREL_BENCH_MIB (256).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/ratio_report.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "testing/src/webdav_servers.h"

using namespace ombrel;
using namespace ombrel::storage;

namespace {

// Read again at each call: for the payload, the reserved buffer and the reported bytes. The
// widening to size_t comes before the multiplication, so 4096 MiB doesn't overflow an int.
size_t objectBytes() {
  const char* mib = std::getenv("OMBREL_BENCH_MIB");
  return static_cast<size_t>(mib ? std::atoi(mib) : 256) * 1024 * 1024;
}

// The order of the members matters: the store is built from the server's address and login, so the
// server must be declared first. It is then also destroyed last, after the store.
struct World {
  testing::ApacheWebDav server;
  WebDavObjectStore store;
  Bytes payload;

  World()
      : store(WebDavConfig(server.rootUrl() + "bench/", server.user(), server.password())),
        payload(objectBytes()) {
    // Fills the payload with varied bytes that are the same in every run. Each is bits 24 to 31 of
    // the product: index 1 gives 158 and index 2 gives 60.
    for (size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    store.probe(server.rootUrl());
  }
  // Names an object in the same folder the store is configured with, so the plain side can fetch
  // what the store wrote under a key.
  std::string urlOf(const std::string& name) const { return server.rootUrl() + "bench/" + name; }
};

// The first benchmark to run builds the world before its timed loop, so starting the server and
// filling the payload are not measured.
World& world() {
  static World w;
  return w;
}

// Filled by timed and read by main, under the same names. A later iteration replaces the earlier
// one, so the last of the two is what gets reported.
std::map<std::string, ombrel::bench::Cost> costs;

// The body of a streamed write as a reader would hand it over: slices, no copy of the whole.
class SliceStream final : public ByteStream {
 public:
  // Keeps only a view, so the bytes must outlive the stream; here they are the world's payload.
  explicit SliceStream(ByteView bytes) : bytes_(bytes) {}
  std::optional<Bytes> next() override {
    if (offset_ >= bytes_.size()) return std::nullopt;
    // Each slice is 1 MiB except perhaps the last: 2.5 MiB come as 1, 1 and 0.5. An empty view
    // ends at the first call.
    size_t n = std::min<size_t>(1 << 20, bytes_.size() - offset_);
    Bytes slice(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
    offset_ += n;
    return slice;
  }

 private:
  ByteView bytes_;
  size_t offset_ = 0;
};

// The state is a pointer to the bytes still to send and their count, both moved on at each call.
// With 100,000 bytes left and room for 65,536, it gives 65,536, then 34,464, then 0, which tells
// libcurl the body is over.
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
  // libcurl treats any count other than the one it passed in as a failed write and stops the
  // transfer.
  return size * count;
}
// Counts the body and drops it, as a reader of the store's stream drops each chunk once it has it.
size_t countTo(char*, size_t size, size_t count, void* state) {
  *static_cast<size_t*>(state) += size * count;
  return size * count;
}

// With Basic as the one method allowed, libcurl sends the login with the first request and needs
// no extra round trip for a challenge. It copies these strings, so they needn't outlive the call.
void authorise(CURL* curl) {
  auto& w = world();
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(curl, CURLOPT_USERNAME, w.server.user().c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, w.server.password().c_str());
}

void plainPut(const std::string& url, ByteView bytes) {
  CURL* curl = curl_easy_init();
  // libcurl holds a pointer to this pair and changes it through readFrom, so it has to live until
  // the transfer is done.
  std::pair<const uint8_t*, size_t> view{bytes.data(), bytes.size()};
  // An empty value removes the Expect header, so libcurl doesn't wait for the server's go-ahead
  // before sending the body. The list must stay alive through the transfer and is freed after it.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  authorise(curl);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFrom);
  curl_easy_setopt(curl, CURLOPT_READDATA, &view);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  Bytes ignored;
  // Without a write callback libcurl would print the server's answer to standard output, among the
  // results.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
  // A failed transfer ends the whole program, so that its time can't end up in a ratio.
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

Bytes plainGet(const std::string& url) {
  CURL* curl = curl_easy_init();
  Bytes sink;
  // Reserves the full size first, so that the vector doesn't grow and copy itself during the
  // transfer.
  sink.reserve(objectBytes());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  authorise(curl);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  curl_easy_cleanup(curl);
  return sink;
}

// The peer for the store's streamed read: it holds no body, so neither side pays for gathering the
// object in memory.
size_t plainCountedGet(const std::string& url) {
  CURL* curl = curl_easy_init();
  size_t total = 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  authorise(curl);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (curl_easy_perform(curl) != CURLE_OK) std::abort();
  curl_easy_cleanup(curl);
  return total;
}

template <typename F>
void timed(benchmark::State& state, const std::string& name, F&& run) {
  for (auto _ : state) {
    const ombrel::bench::Cost cost = ombrel::bench::measure(ombrel::bench::CpuOf::process, run);
    costs[name] = cost;
    // The benchmarks are registered with UseManualTime, so this measured time is the one the
    // library reports.
    state.SetIterationTime(cost.wall);
  }
  // The total covers all iterations: two of 256 MiB count as 512 MiB, from which the library works
  // out the rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(objectBytes()));
}

void PlainCurlPut(benchmark::State& state) {
  auto& w = world();
  timed(state, "plain put", [&] { plainPut(w.urlOf("plain"), w.payload); });
}

void StorePut(benchmark::State& state) {
  auto& w = world();
  // Writes the object that all four download benchmarks read, the plain ones through its URL and
  // the store's by its key.
  timed(state, "store put", [&] { w.store.put("single", w.payload); });
}

void StoreStreamedPut(benchmark::State& state) {
  auto& w = world();
  timed(state, "store putStream", [&] {
    // The full length is given up front, while the body is handed over in slices.
    w.store.putStream("streamed", static_cast<int64_t>(w.payload.size()),
                      [&](int64_t) { return std::make_unique<SliceStream>(w.payload); });
  });
}

void PlainCurlGet(benchmark::State& state) {
  auto& w = world();
  timed(state, "plain get", [&] { benchmark::DoNotOptimize(plainGet(w.urlOf("single")).size()); });
}

void PlainCurlCountedGet(benchmark::State& state) {
  auto& w = world();
  timed(state, "plain counted get", [&] { benchmark::DoNotOptimize(plainCountedGet(w.urlOf("single"))); });
}

void StoreGet(benchmark::State& state) {
  auto& w = world();
  timed(state, "store get", [&] { benchmark::DoNotOptimize(w.store.get("single").size()); });
}

void StoreStreamedGet(benchmark::State& state) {
  auto& w = world();
  timed(state, "store stream", [&] {
    size_t total = 0;
    auto stream = w.store.openRead("single");
    // Each chunk is freed before the next one is asked for, so the loop never gathers the object.
    while (auto chunk = stream->next())
      total += chunk->size();
    benchmark::DoNotOptimize(total);
  });
}

}  // namespace

// Benchmarks run in the order they are registered. StorePut has to stay ahead of the downloads,
// since it creates the object they fetch.
BENCHMARK(PlainCurlPut)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StorePut)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StoreStreamedPut)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlGet)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCurlCountedGet)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StoreGet)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StoreStreamedGet)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Checked before anything calls world(), which would start the server. A machine without Apache
  // ends here with success, not as a failed run.
  if (!testing::ApacheWebDav::available()) {
    std::printf("apache2 with mod_dav is not installed (scripts/setup installs it)\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  const double stolenAtStart = ombrel::bench::stolenSeconds();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  namespace bench = ombrel::bench;
  const std::string put =
      "libcurl easy PUT of the whole body from memory (CURLOPT_UPLOAD, 256 KiB upload buffer, no Expect)";
  const std::string get = "libcurl easy GET appending the body to one reserved vector (256 KiB buffer)";
  const std::string counted =
      "libcurl easy GET counting and dropping each piece of the body (256 KiB buffer)";
  // The first argument is both the key into costs and the end of the printed name, so it must
  // match the name given to timed exactly.
  auto report = [&](const char* store, const std::string& what, const std::string& peerCall,
                    std::vector<std::pair<std::string, const char*>> peers) {
    bench::RatioReport r;
    r.what = what + ", throughput as a share of plain libcurl's";
    r.ours = std::string("WebDavObjectStore ") + store;
    r.peer = peerCall;
    // Both sides move the same number of bytes, so the share of throughput is the peer's time over
    // the store's: 1.0 s against 1.25 s is 0.8.
    r.ratioOf = bench::RatioOf::peerOverOurs;
    for (const auto& [way, peer] : peers) {
      // A benchmark left out by a command-line filter has no cost, and then the whole report is
      // skipped. Checking first also keeps the lookups below from adding empty entries.
      if (!costs.count(store) || !costs.count(peer)) return;
      r.ways.push_back({way, costs[store], costs[peer]});
    }
    r.stolenBefore = stolenAtStart;
    bench::printRatio(r);
  };
  report("store put", "one put of the whole object", put, {{"", "plain put"}});
  report("store putStream", "a streamed put of 1 MiB slices", put, {{"", "plain put"}});
  report("store get", "one get of the whole object into memory", get, {{"", "plain get"}});
  // Both sides now drop each piece as it comes; before, the peer appended the whole body to a vector.
  report("store stream", "a streamed get, each chunk dropped", counted,
         {{"", "plain counted get"}, {"as measured before: peer appending to a vector", "plain get"}});
  return 0;
}
