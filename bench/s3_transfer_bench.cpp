// Uploads and downloads one large object through the S3 store, single PUT and multipart, and in the
// same run sends the same requests with plain libcurl to the same server; prints the store's
// throughput as a share of plain libcurl's.
//
// Two servers: the strict S3 stand-in (it verifies every signature and payload hash and keeps the
// bytes, so its own work weighs on both sides), and a sink that drops upload bodies and serves one
// object at socket speed, so that its ratios show our client alone. Plain libcurl sends
// byte-identical signed requests whose payload hashes are made before the clock starts; "plain
// multipart+hash" hashes each part inside the measurement, as any client that signs its payloads
// must. Each figure is the best of its iterations (the machine is shared).
// OMBREL_BENCH_MIB: object size (512). OMBREL_BENCH_SERVERS: "stand-in,sink" (both).
// OMBREL_BENCH_ITERATIONS: runs of each (stand-in 2, sink 5).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/s3/sigv4.h"
#include "testing/src/s3_sink_server.h"
#include "testing/src/s3_stand_in.h"

using namespace ombrel;
using namespace ombrel::storage;

namespace {

constexpr int kPartsInFlight = 4;
const std::string kGetKey = "bench/get";

size_t objectBytes() {
  const char* mib = std::getenv("OMBREL_BENCH_MIB");
  return static_cast<size_t>(mib ? std::atoi(mib) : 512) * 1024 * 1024;
}

// The stand-in moves tens of MB/s, the sink GB/s: the sink can afford more runs to pick from.
int iterations(const std::string& server) {
  const char* n = std::getenv("OMBREL_BENCH_ITERATIONS");
  if (n) return std::max(1, std::atoi(n));
  return server == "sink" ? 5 : 2;
}

const Bytes& payload() {
  static const Bytes bytes = [] {
    Bytes b(objectBytes());
    for (size_t i = 0; i < b.size(); ++i)
      b[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    return b;
  }();
  return bytes;
}

size_t partSize() {
  static const size_t size = [] {
    S3Config config(*parseUrl("http://127.0.0.1:1"), "r", "b", "k", "s");
    return static_cast<size_t>(
        S3ObjectStore(config).capabilities().partSizeFor(static_cast<int64_t>(payload().size())));
  }();
  return size;
}

ByteView partOf(size_t index) {
  size_t offset = index * partSize();
  return ByteView(payload()).subspan(offset, std::min(partSize(), payload().size() - offset));
}

size_t partCount() {
  return (payload().size() + partSize() - 1) / partSize();
}

// One server and a store configured for it.
struct Target {
  std::string name;
  std::unique_ptr<testing::S3StandIn> standIn;
  std::unique_ptr<testing::S3SinkServer> sink;
  std::unique_ptr<S3Config> config;
  std::unique_ptr<S3ObjectStore> store;
  std::string wholeHash;  // payload hashes, made before any clock starts
  std::vector<std::string> partHashes;
  std::map<std::string, ombrel::bench::Cost> best;  // the fastest run by wall, with its CPU-seconds
};

std::unique_ptr<Target> makeTarget(const std::string& name) {
  auto t = std::make_unique<Target>();
  t->name = name;
  testing::S3StandIn::Options o;
  if (name == "stand-in") {
    t->standIn = std::make_unique<testing::S3StandIn>();
    t->config = std::make_unique<S3Config>(*parseUrl(t->standIn->endpoint()), o.region, o.bucket, o.accessKey,
                                           o.secretKey);
  } else {
    t->sink = std::make_unique<testing::S3SinkServer>(o.bucket, payload());
    t->config = std::make_unique<S3Config>(*parseUrl(t->sink->endpoint()), o.region, o.bucket, o.accessKey,
                                           o.secretKey);
  }
  t->store = std::make_unique<S3ObjectStore>(*t->config);
  t->wholeHash = payloadHash(payload());
  for (size_t i = 0; i < partCount(); ++i)
    t->partHashes.push_back(payloadHash(partOf(i)));
  // The object the GETs read (the sink answers every GET with the payload anyway).
  if (t->standIn) t->store->put(kGetKey, payload());
  return t;
}

// The signed header lines of one request, as the store sends them.
curl_slist* signedHeaders(const S3Config& c, const std::string& method, const std::string& key,
                          const QueryParams& query, const HeaderMap& headers, const std::string& hash) {
  auto signedRequest =
      signRequest(c.accessKey(), headers, c.requestHost(), method, canonicalPath(c.requestPath(key)), hash,
                  query, c.region(), c.secretKey(), SystemClock::instance().nowMs());
  curl_slist* list = nullptr;
  for (const auto& [name, value] : signedRequest.headers)
    list = curl_slist_append(list, (name + ": " + value).c_str());
  list = curl_slist_append(list, "Expect:");
  return curl_slist_append(list, "Accept:");
}

size_t readFrom(char* out, size_t size, size_t count, void* state) {
  auto* view = static_cast<ByteView*>(state);
  size_t n = std::min(size * count, view->size());
  std::memcpy(out, view->data(), n);
  *view = view->subspan(n);
  return n;
}

size_t writeTo(char* data, size_t size, size_t count, void* state) {
  auto* sink = static_cast<Bytes*>(state);
  sink->insert(sink->end(), data, data + size * count);
  return size * count;
}

size_t etagFrom(char* data, size_t size, size_t count, void* state) {
  std::string line(data, size * count);
  if (line.size() > 5 && strncasecmp(line.c_str(), "etag:", 5) == 0) {
    auto* etag = static_cast<std::string*>(state);
    *etag = line.substr(5);
    etag->erase(0, etag->find_first_not_of(' '));
    etag->erase(etag->find_last_not_of("\r\n ") + 1);
  }
  return size * count;
}

void check(CURL* curl, CURLcode code) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != 200) {
    std::fprintf(stderr, "plain request failed: curl %d, status %ld\n", static_cast<int>(code), status);
    std::abort();
  }
}

// One PUT of bytes from memory on a handle (and so a connection) of the caller's; answers the ETag.
std::string plainPut(CURL* curl, const std::string& url, curl_slist* headers, ByteView bytes) {
  curl_easy_reset(curl);
  ByteView view = bytes;
  std::string etag;
  Bytes ignored;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFrom);
  curl_easy_setopt(curl, CURLOPT_READDATA, &view);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, etagFrom);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &etag);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ignored);
  check(curl, curl_easy_perform(curl));
  curl_slist_free_all(headers);
  return etag;
}

std::string plainPut(const std::string& url, curl_slist* headers, ByteView bytes) {
  CURL* curl = curl_easy_init();
  std::string etag = plainPut(curl, url, headers, bytes);
  curl_easy_cleanup(curl);
  return etag;
}

// One GET into a buffer reserved for the whole object.
Bytes plainGet(const std::string& url, curl_slist* headers) {
  CURL* curl = curl_easy_init();
  Bytes sink;
  sink.reserve(objectBytes());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  check(curl, curl_easy_perform(curl));
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return sink;
}

// Runs `part(slot, i)` for every part, kPartsInFlight at a time.
template <typename F>
void eachPart(F&& part) {
  std::atomic<size_t> next = 0;
  std::vector<std::thread> slots;
  for (int slot = 0; slot < kPartsInFlight; ++slot) {
    slots.emplace_back([&, slot] {
      for (size_t i = next++; i < partCount(); i = next++)
        part(slot, i);
    });
  }
  for (auto& t : slots)
    t.join();
}

// Each slot keeps its handle and so its connection, as the store does.
void plainMultipart(Target& t, const std::string& key, bool hashInside) {
  std::string id = t.store->createMultipartUpload(key);
  std::vector<PartEtag> parts(partCount());
  std::vector<CURL*> handles;
  for (int slot = 0; slot < kPartsInFlight; ++slot)
    handles.push_back(curl_easy_init());
  eachPart([&](int slot, size_t i) {
    int number = static_cast<int>(i + 1);
    QueryParams query = {{"partNumber", std::to_string(number)}, {"uploadId", id}};
    std::string hash = hashInside ? payloadHash(partOf(i)) : t.partHashes[i];
    auto headers = signedHeaders(*t.config, "PUT", key, query, {}, hash);
    parts[i] = {number, plainPut(handles[static_cast<size_t>(slot)], t.config->requestUrl(key, query),
                                 headers, partOf(i))};
  });
  for (CURL* handle : handles)
    curl_easy_cleanup(handle);
  t.store->completeMultipartUpload(key, id, parts);
}

void storeMultipart(Target& t, const std::string& key) {
  std::string id = t.store->createMultipartUpload(key);
  std::vector<PartEtag> parts(partCount());
  eachPart(
      [&](int, size_t i) { parts[i] = t.store->uploadPart(key, id, static_cast<int>(i + 1), partOf(i)); });
  t.store->completeMultipartUpload(key, id, parts);
}

void expectPayload(const Bytes& got) {
  if (got != payload()) {
    std::fprintf(stderr, "downloaded bytes differ from the payload\n");
    std::abort();
  }
}

template <typename F>
void timed(benchmark::State& state, Target& t, const std::string& name, F&& run) {
  for (auto _ : state) {
    const ombrel::bench::Cost cost = ombrel::bench::measure(ombrel::bench::CpuOf::process, run);
    auto [it, fresh] = t.best.emplace(name, cost);
    if (!fresh && cost.wall < it->second.wall) it->second = cost;
    state.SetIterationTime(cost.wall);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(objectBytes()));
}

void registerFor(Target& t) {
  auto add = [&](const std::string& name, auto body) {
    benchmark::RegisterBenchmark((t.name + "/" + name).c_str(),
                                 [&t, name, body](benchmark::State& state) { timed(state, t, name, body); })
        ->Iterations(iterations(t.name))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  const S3Config& c = *t.config;
  add("plain put", [&t, &c] {
    plainPut(c.requestUrl("bench/plain"),
             signedHeaders(c, "PUT", "bench/plain", {}, {{"content-type", "application/octet-stream"}},
                           t.wholeHash),
             payload());
  });
  add("store put", [&t] { t.store->put("bench/single", payload()); });
  add("plain multipart", [&t] { plainMultipart(t, "bench/plain-multi", false); });
  add("plain multipart+hash", [&t] { plainMultipart(t, "bench/plain-multi", true); });
  add("store multipart", [&t] { storeMultipart(t, "bench/multi"); });
  add("plain get", [&c] {
    Bytes got =
        plainGet(c.requestUrl(kGetKey), signedHeaders(c, "GET", kGetKey, {}, {}, std::string(kEmptySha256)));
    benchmark::DoNotOptimize(got.data());
  });
  add("store get", [&t] {
    Bytes got = t.store->get(kGetKey);
    benchmark::DoNotOptimize(got.data());
  });
  add("store stream", [&t] {
    size_t total = 0;
    auto stream = t.store->openRead(kGetKey);
    while (auto chunk = stream->next())
      total += chunk->size();
    benchmark::DoNotOptimize(total);
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string servers =
      std::getenv("OMBREL_BENCH_SERVERS") ? std::getenv("OMBREL_BENCH_SERVERS") : "stand-in,sink";
  std::vector<std::unique_ptr<Target>> targets;
  for (const char* name : {"stand-in", "sink"}) {
    if (servers.find(name) == std::string::npos) continue;
    targets.push_back(makeTarget(name));
    // Both GET paths read back the payload once before anything is measured.
    expectPayload(targets.back()->store->get(kGetKey));
    registerFor(*targets.back());
  }
  const double stolenBefore = ombrel::bench::stolenSeconds();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::map<std::string, std::string> calls = {
      {"plain put", "libcurl easy PUT of the whole body with hand-made SigV4 headers"},
      {"plain multipart", "libcurl multipart upload of the parts with hand-made SigV4 headers"},
      {"plain multipart+hash",
       "the same plain multipart upload, each part's SHA-256 taken as the store does"},
      {"plain get", "libcurl easy GET of the whole object into memory with hand-made SigV4 headers"},
  };
  for (auto& t : targets) {
    auto ratio = [&](const char* store, const char* plain) {
      if (!t->best.count(store) || !t->best.count(plain)) return;
      ombrel::bench::RatioReport report;
      report.what = t->name + ": " + store + ", throughput as a share of " + plain + " (best runs)";
      report.ours = std::string("S3ObjectStore ") + store;
      report.peer = calls.at(plain);
      report.ratioOf = ombrel::bench::RatioOf::peerOverOurs;
      report.ways = {{"", t->best[store], t->best[plain]}};
      report.notes.push_back("a server in this process serves both sides: its CPU counts on both");
      report.stolenBefore = stolenBefore;
      ombrel::bench::printRatio(report);
    };
    ratio("store put", "plain put");
    ratio("store multipart", "plain multipart");
    ratio("store multipart", "plain multipart+hash");
    ratio("store get", "plain get");
    ratio("store stream", "plain get");
  }
  return 0;
}
