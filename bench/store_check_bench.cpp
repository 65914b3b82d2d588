// A store check of four 16 MB originals held in the S3 stand-in, against what it has to do at the least:
// a plain GET of each whole object, libsodium's decryption of it and BLAKE2b of the plain bytes. The
// check streams each object, so it should also hold no more than a few MiB beyond what the process held
// before it.

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/ratio_report.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/replicator/replicator.h"
#include "features/stores/check/store_check.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"

namespace {

using namespace ombrel;

constexpr int kFiles = 4;
// Sealed, each stays within 16,000,000 bytes, so that all four fit the check's 64,000,000-byte budget.
constexpr size_t kPlainBytes = 15'990'000;
constexpr int kTurns = 5;
constexpr double kMemoryGoalMb = 8.0;

std::string hexOf(const unsigned char* digest, size_t size) {
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

std::string blake2bOf(const Bytes& plain) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, plain.data(), plain.size(), nullptr, 0);
  return hexOf(digest, sizeof digest);
}

stores::StoreEntry entryOf(const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool home) {
  stores::StoreEntry entry;
  entry.id = id;
  entry.name = id;
  entry.home = home;
  entry.role = storage::StoreRole::library;
  entry.store = std::move(store);
  return entry;
}

struct Original {
  std::string key;
  crypto::GuardedKey fileKey;
  std::string hash;
};

}  // namespace

int main(int argc, char** argv) {
  const bool checkFirst = argc > 1 && std::string(argv[1]) == "--check-first";
  if (sodium_init() < 0) return 1;
  testing::TempDir dir;
  auto db = std::make_shared<sync::db::LibraryDb>(
      (dir / "index.sqlite").string(),
      sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 0x5a))));
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  auto crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*db, *crypto};
  sync::HlcClock hlc{"dev-1", [] { return int64_t{1'800'000'000'000}; }};
  auto writer = std::make_shared<sync::OpWriter>(*db, replicator, hlc, "dev-1");

  testing::S3StandIn server;
  const auto& o = server.options();
  auto bucket = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  auto home = std::make_shared<storage::MemoryObjectStore>();

  auto albumKey = crypto::GuardedKey::random();
  auto album = std::make_shared<sync::CollectionCreated>();
  album->collectionId = "al";
  album->collectionKind = "album";
  album->collectionKeyByMasterKey = crypto->wrapJson(albumKey, keys.masterKey());
  album->name = base64Encode(crypto::sealBlob(Bytes{'a'}, albumKey, "collections/al/name"));
  writer->write(album);

  std::vector<Original> originals;
  for (int n = 0; n < kFiles; ++n) {
    const std::string id = "f" + std::to_string(n);
    auto fileKey = crypto::GuardedKey::random();
    Bytes plain(kPlainBytes);
    randombytes_buf(plain.data(), plain.size());
    Bytes sealed = crypto::encryptChunked(plain, fileKey);
    if (sealed.size() > 16'000'000) std::abort();
    auto op = std::make_shared<sync::FileAdded>();
    op->fileId = id;
    op->collectionId = "al";
    op->fileKeyByCollectionKey = crypto->wrapJson(fileKey, albumKey);
    op->meta = base64Encode(crypto::sealBlob(Bytes{'{', '}'}, fileKey, "files/" + id + "/meta"));
    op->fileEncVersion = 2;
    op->blobEncVersion = 1;
    op->originalBytes = static_cast<int64_t>(sealed.size());
    writer->write(op);
    const std::string hash = blake2bOf(plain);
    db->call([&](sync::db::DbContext& context) {
      context.execute("UPDATE files SET content_hash = ?, size_bytes = ? WHERE id = ?",
                      {sync::db::DbValue(hash), sync::db::DbValue(static_cast<int64_t>(plain.size())),
                       sync::db::DbValue(id)});
    });
    writer->fileStored(id, "st", true);
    const std::string key = "files/" + id + "/original";
    server.store().put(key, sealed);
    originals.push_back({key, std::move(fileKey), hash});
  }

  stores::LibraryStores library{
      "lib", "lib", std::nullopt, {entryOf("lib", home, true), entryOf("st", bucket, false)}};
  auto check = [&] {
    stores::StoreCheckParts parts{db, crypto, library, "st", [w = writer] { return w; }, nullptr};
    auto result = stores::StoreCheck(parts).run();
    if (result.checked != kFiles || result.failed != 0 || result.problem) std::abort();
  };
  auto peer = [&] {
    for (const auto& original : originals) {
      Bytes sealed = bucket->get(original.key);
      Bytes plain = crypto::decryptChunked(sealed, original.fileKey);
      if (blake2bOf(plain) != original.hash) std::abort();
    }
  };

  // What serving and streaming the same objects costs with nothing done to the bytes, measured first:
  // the stand-in serves from this process, and the first answers its threads give grow their own
  // allocator pools, which a store across the network never adds to the app. With --check-first the
  // check runs first instead, as this bench measured it before, and only its peak is printed.
  double streamPeak = 0;
  bool peakAlone = true;
  auto streamAll = [&] {
    const double streamBefore = bench::residentMb();
    peakAlone = bench::resetPeak() && peakAlone;
    for (const auto& original : originals) {
      auto stream = bucket->openRead(original.key);
      while (stream->next()) {
      }
    }
    streamPeak = bench::peakMb() - streamBefore;
  };
  if (!checkFirst) streamAll();
  // The check's own memory, measured alone: nothing of the peer's buffers is held yet.
  const double before = bench::residentMb();
  peakAlone = bench::resetPeak() && peakAlone;
  check();
  const double checkPeak = bench::peakMb() - before;
  if (checkFirst) {
    std::printf("%.1f\n", checkPeak);
    return 0;
  }
  // The same check measured first in a fresh process, as before the stand-in's threads were warmed.
  std::string firstPeak = "unknown";
  if (FILE* child = ::popen(("'" + std::string(argv[0]) + "' --check-first").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, child)) firstPeak = std::string(line, std::strcspn(line, "\n"));
    ::pclose(child);
  }
  peer();

  const double stolenBefore = bench::stolenSeconds();
  bench::Cost ours, theirs;
  for (int turn = 0; turn < kTurns; ++turn) {
    if (turn % 2 == 0) {
      ours = ours + bench::measure(bench::CpuOf::process, check);
      theirs = theirs + bench::measure(bench::CpuOf::process, peer);
    } else {
      theirs = theirs + bench::measure(bench::CpuOf::process, peer);
      ours = ours + bench::measure(bench::CpuOf::process, check);
    }
  }

  bench::RatioReport report;
  report.what = "a store check of 4 originals of 16 MB in the S3 stand-in";
  report.ours = "StoreCheck.run (head, streamed GET, decryption and BLAKE2b on a worker, per file)";
  report.peer = "S3ObjectStore.get of each whole object, decryptChunked, crypto_generichash";
  report.goal = bench::atMost(1.2);
  report.ways = {{"sums of " + std::to_string(kTurns) + " alternating turns", ours, theirs}};
  report.stolenBefore = stolenBefore;
  report.notes.push_back("the stand-in serves both sides in this process, so its work is in both");
  char memory[256];
  std::snprintf(memory, sizeof memory,
                "the check's peak beyond the %.1f MB held before it: %.1f MB (goal at most "
                "%.0f MiB) %s%s",
                before, checkPeak, kMemoryGoalMb, checkPeak <= kMemoryGoalMb * 1.048576 ? "met" : "MISSED",
                peakAlone ? "" : " (the peak could not be reset: counted from the start)");
  report.notes.push_back(memory);
  std::snprintf(
      memory, sizeof memory,
      "a streamed GET of the same objects that drops the bytes, run before the check, peaks %.1f MB "
      "beyond what was held (the stand-in's threads and the HTTP client's, once); the check run "
      "first in a fresh process peaks %s MB",
      streamPeak, firstPeak.c_str());
  report.notes.push_back(memory);
  bench::printRatio(report);
  return 0;
}
