// The shared-link page in Chromium against the S3 stand-in: a 256 MiB original read through the page's
// worker against libsodium.js opening the same chunks from memory in the same page (goal: at least 0.7 of
// its throughput), and the first 40 thumbnails of a 500-item link against fetching and opening the same 40
// blobs in a bare loop in the page (goal: at most 1.5 times its time). The browser's figures are measured
// by bench/link_viewer_bench.js; CPU-seconds are those of the whole browser, the stand-in's beside them.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/ratio_report.h"
#include "core_base/src/clock.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/engine/link_engine.h"
#include "core_links/src/formats/link_address.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/browser_runner.h"
#include "testing/src/s3_stand_in.h"

using namespace ombrel;

namespace {

// The cast comes before the shift, so the arithmetic is done in 64 bits: 268,435,456 bytes.
constexpr int64_t kLarge = int64_t{256} << 20;
constexpr int kItems = 500;

// Stream buffer iterators copy the bytes as they are, whitespace included. A file that cannot be
// opened yields empty Bytes, not an error.
Bytes readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the user's library when the engine publishes a link. It answers from two maps that
// addFile fills, so they must be complete before publish. It keeps a reference to the LinkCrypto,
// which therefore has to outlive it.
class Files final : public links::LinkLibrary {
 public:
  explicit Files(const links::LinkCrypto& crypto) : crypto_(crypto) {}
  std::map<std::string, links::LinkContent> contents;  // by link id
  // Raw file keys by file id, the same ones that sealed the objects in the bucket.
  std::map<std::string, Bytes> keys;
  links::LinkContent contentOf(const links::LinkConfig& config) override { return contents.at(config.id); }
  // Wraps the file's key under the key of the link, so the link's holder can open that file. An id
  // without a key makes at() throw; the empty optional is not used here.
  std::optional<crypto::Wrapped> wrappedKey(const std::string& fileId, ByteView linkKey) override {
    return crypto_.wrapFileKey(linkKey, crypto::GuardedKey::fromBytes(keys.at(fileId)));
  }

 private:
  const links::LinkCrypto& crypto_;
};

// Draws new keys on each call, so the two links share neither link key nor name key. Originals are
// on by default; the thumbnail link switches them off afterwards.
links::LinkConfig configOf(const std::string& id) {
  links::LinkConfig config;
  config.id = id;
  config.key = crypto::randomBytes(32);
  config.nameKey = crypto::randomBytes(32);
  config.title = "Bench";
  config.kind = links::LinkKind::selection;
  config.createdMs = 1'700'000'000'000;
  config.originals = true;
  config.viewer = 16;
  return config;
}

}  // namespace

int main() {
  // Checked first, before the server is started and 256 MiB are encrypted for nothing.
  if (!testing::browserAvailable()) {
    std::printf("link_viewer_bench: Chromium or puppeteer-core is missing: run scripts/setup\n");
    return 1;
  }
  testing::S3StandIn server;
  const auto& o = server.options();
  // A single attempt per request: a failed one surfaces at once and is not hidden by retries.
  storage::S3ObjectStore bucket(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                                  o.accessKey, o.secretKey, std::nullopt, true, true),
                                storage::S3ObjectStore::Options{.maxAttempts = 1});
  crypto::SodiumKdfRunner kdf;
  links::LinkCrypto linkCrypto(kdf);
  auto keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  sync::db::fixtures::TestIndex index;
  auto syncCrypto = std::make_shared<sync::SodiumSyncCrypto>(*keys);
  sync::IndexReplicator replicator(*index, *syncCrypto);
  sync::HlcClock hlc("bench", [] { return SystemClock::instance().nowMs(); });
  auto writer = std::make_shared<sync::OpWriter>(*index, replicator, hlc, "bench");
  // The index owns the database, so the shared_ptr gets a deleter that does nothing. The writer is
  // handed over through a callback that returns the same one each time.
  links::AppLinkRecords records(
      std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}), syncCrypto,
      [writer] { return writer; });
  Files files(linkCrypto);
  links::LinkEngine engine(bucket, &bucket, linkCrypto, files, records, SystemClock::instance());
  // The same access value goes to putViewer, publish and linkAddress, so that what is stored and
  // the addresses the browser is given agree on the bucket.
  links::LinkAccess access{.mode = links::LinkAccessMode::acl,
                           .base = server.endpoint() + "/" + o.bucket,
                           .partCopy = true,
                           .postUpload = false};
  const std::filesystem::path assets(OMBREL_LINK_VIEWER_DIR);
  engine.putViewer(readAll(assets / "viewer.html"), readAll(assets / "viewer-sw.js"), access);

  // A thumbnail the browser decodes: a small JPEG made once.
  auto thumbPath =
      std::filesystem::temp_directory_path() / ("ombrel_link_bench_" + std::to_string(::getpid()) + ".jpg");
  std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x214 -frames:v 1 " +
                     thumbPath.string();
  if (std::system(make.c_str()) != 0) return 1;
  Bytes thumb = readAll(thumbPath);
  std::filesystem::remove(thumbPath);

  // Stores one file and lists it in the link's content. One random key seals the thumbnail and,
  // where there is one, the original; it is remembered in files.keys because publishing wraps it
  // later. A null original leaves size and oBytes at their defaults.
  auto addFile = [&](links::LinkContent& content, const std::string& id, const Bytes* original) {
    Bytes key = crypto::randomBytes(32);
    files.keys[id] = key;
    auto guarded = crypto::GuardedKey::fromBytes(key);
    Bytes small = crypto::sealBlob(thumb, guarded, "files/" + id + "/thumb_s");
    bucket.put("files/" + id + "/thumb_s", small);
    links::LinkFile file;
    file.id = id;
    file.kind = "image";
    file.mime = "image/jpeg";
    file.fileName = id + ".jpg";
    // The sealed length, as it lies in the bucket, not that of the JPEG.
    file.sBytes = static_cast<int64_t>(small.size());
    file.encVersion = 2;
    if (original) {
      Bytes stored = crypto::encryptChunked(*original, guarded);
      bucket.put("files/" + id + "/original", stored);
      // size is the length of the plain file and oBytes that of the encrypted object, so the two
      // must not be swapped.
      file.size = static_cast<int64_t>(original->size());
      file.oBytes = static_cast<int64_t>(stored.size());
    }
    // All files of a link go into a single section, made when the first one arrives.
    if (content.sections.empty()) content.sections.push_back({});
    content.sections[0].fileIds.push_back(id);
    content.files[id] = file;
  };

  links::LinkConfig large = configOf("b0000000000000000000000000000001");
  {
    // The inner block frees the plain 256 MiB before the browser starts; the bucket holds the
    // encrypted copy.
    Bytes original = crypto::randomBytes(static_cast<size_t>(kLarge));
    addFile(files.contents[large.id], "large", &original);
  }
  links::LinkConfig many = configOf("b0000000000000000000000000000002");
  many.originals = false;
  // The items share one picture but each has its own key, so the page has 500 different blobs to
  // fetch and open.
  for (int n = 0; n < kItems; ++n)
    addFile(files.contents[many.id], "item-" + std::to_string(n), nullptr);
  for (const auto* config : {&large, &many}) {
    records.save(*config);
    engine.publish(*config, access, true);
  }

  // CPU time spent by this process while the browser runs. It is printed as a note and stays out
  // of the ratios.
  double serverBefore = bench::cpuSecondsOf(bench::CpuOf::process);
  Json result = testing::runBrowserScript(
      OMBREL_LINK_VIEWER_BENCH_SCRIPT,
      Json{{"large", links::linkAddress(large, access)}, {"many", links::linkAddress(many, access)}});
  double serverCpu = bench::cpuSecondsOf(bench::CpuOf::process) - serverBefore;
  if (result.contains("error")) {
    std::printf("link_viewer_bench: %s\n", result["error"].get<std::string>().c_str());
    return 1;
  }
  // Turns one side of the script's result into a Cost. A figure that is missing makes get throw
  // instead of passing for zero.
  auto cost = [&](const char* side) {
    return bench::Cost{result[side]["wall"].get<double>(), result[side]["cpu"].get<double>()};
  };
  char note[160];
  std::snprintf(note, sizeof note,
                "the stand-in and this process spent %.3f CPU-s serving the browser meanwhile", serverCpu);
  char floor[200];
  std::snprintf(floor, sizeof floor,
                "the stored object alone, fetched whole by the page and not opened: %.3f s wall, %.3f CPU-s",
                result["raw"]["wall"].get<double>(), result["raw"]["cpu"].get<double>());
  // The goal is a share of throughput. Both sides handle the same bytes, so that share is the
  // peer's time over ours: 1.0 s from memory against 1.25 s through the worker gives 0.8, which
  // meets 0.7.
  bench::printRatio(
      {.what = "a 256 MiB original through the link page's worker, as a share of in-page decryption",
       .ours = "fetch of the worker's address, ranged reads of the stored chunks, chunk by chunk",
       .peer = "crypto_aead_xchacha20poly1305_ietf_decrypt of the same chunks from memory, same page",
       .ratioOf = bench::RatioOf::peerOverOurs,
       .goal = bench::atLeast(0.7),
       .ways = {{"", cost("worker"), cost("memory")}},
       .notes = {note, floor}});
  // The first pair is the headline. The second gives the peer the decoding as well, and the third
  // takes the page's start out of ours, so the pairs show where the difference comes from.
  bench::printRatio(
      {.what = "the first 40 thumbnails of a 500-item link",
       .ours = "page load, manifest, lazy loading six at a time, decode and drawing",
       .peer = "40 fetches and sealed-blob opens in a bare loop in the page",
       .goal = bench::atMost(1.5),
       .ways = {{"", cost("thumbs"), cost("bareLoop")},
                {"peer decodes too", cost("thumbs"), cost("bareLoopDecoded")},
                {"from the grid's showing, page start left out", cost("afterShown"), cost("bareLoop")}}});
  return 0;
}
