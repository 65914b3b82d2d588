// Thumbnails of library files against their floors in the same run:
// - 1,000 small thumbnails read from the disk cache and decoded to a 256 px cover as the grid does,
//   against TurboJPEG decoding the same bytes from memory at that scale;
// - 160 cold small thumbnails of one pack fetched from the S3 stand-in, opened and cached, against one raw
//   ranged GET of the pack plus libsodium opens of its slots;
// - the memory map, the disk total and resident memory after 100,000 distinct thumbnails went through
//   the cache.
// Each time is the best of OMBREL_BENCH_ITERATIONS runs (3): the machine is shared. The cold part then
// also takes OMBREL_BENCH_TURNS turns (15), ours and the peer's one after the other.
// OMBREL_BENCH_THUMBS: thumbnails of the memory run (100000). OMBREL_BENCH_ONLY: run one part alone
// ("cached", "cold" or "memory"): the first two take seconds, the memory run minutes of disk writes.
#include <sodium.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium_sync_crypto.h"
#include "core_crypto/src/wrapped.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/thumb_pack_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/packs/thumb_pack_index.h"
#include "features/library/packs/thumb_pack_map.h"
#include "features/library/screens/thumb_loader.h"
#include "features/library/thumbs/thumb_cache.h"
#include "features/library/thumbs/thumb_fetcher.h"
#include "features/library/thumbs/thumb_opener.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;
using namespace ombrel::library;
using sync::db::DbValue;
using Steady = std::chrono::steady_clock;

constexpr int kCached = 1000;
constexpr int kPacked = 160;
constexpr int kCoverSide = 256;
constexpr int kPictures = 40;

int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::max(1, std::atoi(text)) : fallback;
}

double secondsSince(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// Processor time of every thread of the process, user and system.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string idOf(int i) {
  return "0b7e4c2a-" + std::to_string(100000 + i);
}

// Small thumbnails as the upload makes them: 320 by 240 JPEGs of photo-like content with sensor noise.
std::vector<Bytes> smallThumbnails() {
  std::vector<Bytes> pictures;
  uint32_t state = 12345;
  for (int p = 0; p < kPictures; ++p) {
    auto image = media::RasterImage::blank(320, 240, 3);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>((state >> 24) % 21) - 10;
        const double wave = 40 * std::sin(x / 23.0 + p) * std::cos(y / 17.0);
        uint8_t* pixel = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
        pixel[0] = static_cast<uint8_t>(std::clamp(80 + x / 3 + wave + noise, 0.0, 255.0));
        pixel[1] = static_cast<uint8_t>(std::clamp(60 + y / 2 - wave / 2 + noise, 0.0, 255.0));
        pixel[2] = static_cast<uint8_t>(std::clamp(200 - (x + y) / 4 + wave + noise, 0.0, 255.0));
      }
    }
    pictures.push_back(media::encodeJpeg(image, 80));
  }
  return pictures;
}

// The grid's decode of one thumbnail for a cell `kCoverSide` wide.
int decodeAsTheGridDoes(const Bytes& bytes) {
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
  return ThumbLoader::decodeAt(data, ThumbLoader::decodeSide(kCoverSide), ThumbLoader::Cover).width();
}

// TurboJPEG at the smallest of its scales whose shorter side still covers the cell, never enlarged.
int decodeWithTurboJpeg(tjhandle handle, const Bytes& bytes, std::vector<uint8_t>& out) {
  int width = 0, height = 0, subsampling = 0, colours = 0;
  if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colours) != 0)
    return 0;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int scaledWidth = width, scaledHeight = height;
  for (int i = 0; i < count; ++i) {
    const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
    if (std::min(w, h) >= kCoverSide && w * h < scaledWidth * scaledHeight) {
      scaledWidth = w;
      scaledHeight = h;
    }
  }
  out.resize(static_cast<size_t>(scaledWidth) * scaledHeight * 4);
  if (tjDecompress2(handle, bytes.data(), bytes.size(), out.data(), scaledWidth, 0, scaledHeight, TJPF_BGRX,
                    0) != 0)
    return 0;
  return scaledWidth;
}

void cachedThumbnails(const std::vector<Bytes>& pictures) {
  testing::TempDir dir;
  {
    ThumbCache cache(dir.path(), kDefaultCacheLimitBytes);
    for (int i = 0; i < kCached; ++i)
      cache.put(idOf(i), ThumbKind::small, pictures[i % pictures.size()]);
  }
  long widths = 0;
  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours{1e30, 0};
  for (int round = 0, n = envInt("OMBREL_BENCH_ITERATIONS", 3); round < n; ++round) {
    // A new cache holds nothing in memory: every read goes to its file.
    ThumbCache cache(dir.path(), kDefaultCacheLimitBytes);
    cache.ensureLoaded();
    const bench::Cost run = bench::measure(bench::CpuOf::process, [&] {
      for (int i = 0; i < kCached; ++i) {
        const ThumbBytes bytes = cache.read(idOf(i), ThumbKind::small);
        if (bytes) widths += decodeAsTheGridDoes(*bytes);
      }
    });
    if (run.wall < ours.wall) ours = run;
  }
  std::vector<Bytes> inMemory;
  {
    ThumbCache cache(dir.path(), kDefaultCacheLimitBytes);
    for (int i = 0; i < kCached; ++i)
      inMemory.push_back(*cache.read(idOf(i), ThumbKind::small));
  }
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> out;
  long peerWidths = 0;
  bench::Cost peer{1e30, 0};
  for (int round = 0, n = envInt("OMBREL_BENCH_ITERATIONS", 3); round < n; ++round) {
    const bench::Cost run = bench::measure(bench::CpuOf::process, [&] {
      for (const auto& bytes : inMemory)
        peerWidths += decodeWithTurboJpeg(handle, bytes, out);
    });
    if (run.wall < peer.wall) peer = run;
  }
  tjDestroy(handle);
  if (widths == 0 || peerWidths == 0) std::fprintf(stderr, "a decode failed\n");
  bench::RatioReport report;
  report.what = std::to_string(kCached) + " thumbnails from the disk cache to a " +
                std::to_string(kCoverSide) + " px cover (best runs)";
  report.ours = "ThumbCache::read of each from a fresh cache, decoded as the grid does";
  report.peer = "tjDecompress2 of the same JPEGs from memory at the grid's scale";
  report.goal = bench::atMost(1.25);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  bench::printRatio(report);
}

// A keyed index whose files are members of one collection, each with its own key, and the small
// thumbnails of all of them in one pack on the S3 stand-in.
struct PackedLibrary {
  PackedLibrary()
      : keys("lib-1", crypto::GuardedKey::random(32), crypto::GuardedKey::random(32), Bytes(32, 7),
             crypto::GuardedKey::random(32)),
        crypto(keys),
        collectionKey(crypto::GuardedKey::random(32)),
        store(std::make_shared<storage::S3ObjectStore>(storage::S3Config(
            *storage::parseUrl(server.endpoint()), server.options().region, server.options().bucket,
            server.options().accessKey, server.options().secretKey, std::nullopt, true, true))) {
    index.exec("INSERT INTO collections (id, created_hlc, key_wrapped_json) VALUES ('c', 'c', ?)",
               {DbValue(compactJson(crypto::wrapKey(collectionKey, keys.masterKey()).toJson()))});
  }

  void pack(const std::vector<Bytes>& pictures) {
    std::vector<sync::db::PackSlotRow> rows;
    for (int i = 0; i < kPacked; ++i) {
      const std::string id = idOf(i);
      auto fileKey = crypto::GuardedKey::random(32);
      sync::db::fixtures::addFile(index, id, "primary_collection_id = 'c'");
      index.exec(
          "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES (?, 'c', ?)",
          {DbValue(id), DbValue(compactJson(crypto::wrapKey(fileKey, collectionKey).toJson()))});
      const std::string context = thumbObjectKey(id, ThumbKind::small);
      const Bytes sealed = crypto::sealBlob(pictures[i % pictures.size()], fileKey, context);
      rows.push_back({id, static_cast<int64_t>(packBytes.size()), static_cast<int64_t>(sealed.size())});
      packBytes.insert(packBytes.end(), sealed.begin(), sealed.end());
      fileKey.withBytes([&](ByteView bytes) { rawKeys.emplace_back(bytes.begin(), bytes.end()); });
      contexts.push_back(context);
    }
    server.store().put(thumbPackKey("pk"), packBytes);
    sync::db::applyPackIndex(*index, "pk", {}, rows);
    packSlots = rows;
  }

  ~PackedLibrary() {
    for (auto& key : rawKeys)
      sodium_memzero(key.data(), key.size());
  }

  testing::S3StandIn server;
  crypto::LibraryKeys keys;
  crypto::SodiumSyncCrypto crypto;
  crypto::GuardedKey collectionKey;
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<storage::S3ObjectStore> store;
  Bytes packBytes;
  std::vector<sync::db::PackSlotRow> packSlots;
  std::vector<Bytes> rawKeys;
  std::vector<std::string> contexts;
};

void coldPack(const std::vector<Bytes>& pictures) {
  PackedLibrary library;
  library.pack(pictures);
  int delivered = 0;
  int requests = 0;
  double withDisk = 1e30;
  // Each run's wall and processor time of every thread (the stand-in serves in this process): on two cores
  // the run is bound by the latter.
  auto oursOnce = [&] {
    testing::TempDir cacheDir;
    ThumbCache cache(cacheDir.path(), kDefaultCacheLimitBytes);
    cache.ensureLoaded();
    ThumbOpener opener(*library.index, library.crypto);
    ThumbPackMap packs(*library.index);
    packs.ensureLoaded();
    ThumbFetcher fetcher(*library.store, cache, opener, &packs, &*library.index);
    const int requestsBefore = library.server.requestCount();
    const auto start = Steady::now();
    const double cpuStart = processorSeconds();
    std::vector<std::shared_future<ThumbBytes>> results;
    for (int i = 0; i < kPacked; ++i)
      results.push_back(fetcher.thumb(idOf(i), ThumbKind::small));
    delivered = 0;
    for (auto& result : results)
      delivered += result.get() != nullptr;
    const bench::Cost cost{secondsSince(start), processorSeconds() - cpuStart};
    requests = library.server.requestCount() - requestsBefore;
    fetcher.settle();
    // The cache writes its files behind the answers.
    cache.settle();
    withDisk = std::min(withDisk, secondsSince(start));
    return cost;
  };
  size_t opened = 0;
  auto peerOnce = [&] {
    const auto start = Steady::now();
    const double cpuStart = processorSeconds();
    const Bytes bytes =
        library.store->get(thumbPackKey("pk"), 0, static_cast<int64_t>(library.packBytes.size()) - 1);
    opened = 0;
    constexpr size_t nonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    for (size_t i = 0; i < library.packSlots.size(); ++i) {
      const auto& slot = library.packSlots[i];
      const uint8_t* blob = bytes.data() + slot.byteOffset;
      const size_t cipherLength = static_cast<size_t>(slot.byteLength) - 1 - nonce;
      Bytes plain(cipherLength - crypto_aead_xchacha20poly1305_ietf_ABYTES);
      unsigned long long written = 0;
      const auto& context = library.contexts[i];
      if (crypto_aead_xchacha20poly1305_ietf_decrypt(
              plain.data(), &written, nullptr, blob + 1 + nonce, cipherLength,
              reinterpret_cast<const uint8_t*>(context.data()), context.size(), blob + 1,
              library.rawKeys[i].data()) == 0)
        ++opened;
    }
    return bench::Cost{secondsSince(start), processorSeconds() - cpuStart};
  };
  auto keepFaster = [](bench::Cost& best, const bench::Cost& run) {
    if (run.wall < best.wall) best = run;
  };
  // As this figure was first taken: the best of a few runs of ours, then the best of a few of the peer's.
  const int iterations = envInt("OMBREL_BENCH_ITERATIONS", 3);
  bench::Cost ours{1e30, 0}, peer{1e30, 0};
  for (int i = 0; i < iterations; ++i)
    keepFaster(ours, oursOnce());
  for (int i = 0; i < iterations; ++i)
    keepFaster(peer, peerOnce());
  const double withDiskOnce = withDisk;
  // The same runs taking turns, so that both sides meet the same state of a shared machine: a best of
  // three each, one side after the other, can set our runs in a busy moment and the peer's in a quiet one.
  const int turns = envInt("OMBREL_BENCH_TURNS", 15);
  bench::Cost oursBest{1e30, 0}, peerBest{1e30, 0};
  std::vector<double> turnRatios;
  for (int i = 0; i < turns; ++i) {
    const bench::Cost oursTurn = oursOnce();
    const bench::Cost peerTurn = peerOnce();
    keepFaster(oursBest, oursTurn);
    keepFaster(peerBest, peerTurn);
    turnRatios.push_back(oursTurn.wall / peerTurn.wall);
  }
  std::sort(turnRatios.begin(), turnRatios.end());
  bench::RatioReport report;
  report.what = std::to_string(kPacked) + " cold thumbnails of one pack (" +
                std::to_string(library.packBytes.size() / 1000) + " kB) from the S3 stand-in";
  report.ours = "ThumbFetcher::thumb of each into a fresh cache, until all answered (" +
                std::to_string(delivered) + " delivered in " + std::to_string(requests) + " requests)";
  report.peer =
      "one S3ObjectStore::get of the whole pack and crypto_aead_xchacha20poly1305_ietf_decrypt of each "
      "thumbnail (" +
      std::to_string(opened) + " opened)";
  report.goal = bench::atMost(1.5);
  report.ways = {
      {"best of " + std::to_string(turns) + " turns each", oursBest, peerBest},
      {"as measured before: best of " + std::to_string(iterations) + " of ours, then of the peer's", ours,
       peer}};
  char line[200];
  std::snprintf(line, sizeof line, "the turns' ratios by wall from %.2f to %.2f, median %.2f",
                turnRatios.front(), turnRatios.back(), turnRatios[turnRatios.size() / 2]);
  report.notes.push_back(line);
  std::snprintf(line, sizeof line, "with every file of the cache written and flushed: %.1f ms (best)",
                std::min(withDisk, withDiskOnce) * 1000);
  report.notes.push_back(line);
  report.notes.push_back("the stand-in serves in this process: its CPU counts on both sides");
  bench::printRatio(report);
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void manyThumbnails(const std::vector<Bytes>& pictures) {
  const int count = envInt("OMBREL_BENCH_THUMBS", 100000);
  testing::TempDir dir;
  ThumbCache cache(dir.path(), kDefaultCacheLimitBytes);
  cache.ensureLoaded();
  const double startMb = bench::residentMb();
  int64_t mostMemory = 0;
  const auto start = Steady::now();
  for (int i = 0; i < count; ++i) {
    // Distinct bytes for each file, as distinct photos have.
    Bytes bytes = pictures[i % pictures.size()];
    bytes.push_back(static_cast<uint8_t>(i));
    cache.put(idOf(i), ThumbKind::small, std::move(bytes));
    if (i % 7 == 0) (void)cache.read(idOf(i / 2), ThumbKind::small);
    mostMemory = std::max(mostMemory, cache.memoryBytes());
  }
  cache.settle();
  const double seconds = secondsSince(start);
  std::printf(
      "%d distinct thumbnails through the cache in %.1f s: memory map at most %.1f MiB (bound %lld MiB), "
      "disk "
      "%.0f MiB (limit %lld MiB)\n",
      count, seconds, mostMemory / 1048576.0, static_cast<long long>(kThumbMemoryBytes >> 20),
      cache.usage() / 1048576.0, static_cast<long long>(kDefaultCacheLimitBytes >> 20));
  std::printf("  resident memory %.1f MB before, %.1f MB after; peak RSS of the process %.1f MB\n", startMb,
              bench::residentMb(), peakRssKiB() / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (sodium_init() < 0) return 1;
  const auto pictures = smallThumbnails();
  size_t total = 0;
  for (const auto& picture : pictures)
    total += picture.size();
  std::printf("small thumbnails of 320 x 240, %zu bytes on average\n", total / pictures.size());
  const char* only = std::getenv("OMBREL_BENCH_ONLY");
  const std::string part = only ? only : "";
  if (part.empty() || part == "cached") cachedThumbnails(pictures);
  if (part.empty() || part == "cold") coldPack(pictures);
  if (part.empty() || part == "memory") manyThumbnails(pictures);
  return 0;
}
