/*
 * Builds a ClipScanner whose surroundings a test can steer. A test fills a Device with photos and
 * an open function, calls build(), and later reads the outcome through rows() and phaseIs(). The
 * callbacks given to the scanner look at the Device's fields when called, so changing vision,
 * othersBusy, pace or hold after build() still takes effect. Several Devices can share one store,
 * crypto and trust, while each has its own index and signing key.
 */
#pragma once

// A content scanner on a real index, a store and a scripted or real model, with a fake clock.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/clip_queries.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/clip/scan/clip_scanner.h"
#include "features/clip/tests/clip_fixture_files.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::clip_scan_testing {

struct RigSigner : sync::DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// Revoking and pinning are independent: a revoked device still has its pinned key, and a device
// without a pin yields nullopt.
struct RigTrust : search::ShardTrust {
  std::map<std::string, Bytes> pins;
  std::set<std::string> revoked;
  bool isRevoked(const std::string& deviceId) override { return revoked.count(deviceId) > 0; }
  std::optional<Bytes> pinnedKey(const std::string& deviceId) override {
    auto found = pins.find(deviceId);
    if (found == pins.end()) return std::nullopt;
    return found->second;
  }
};

// Answers pictures with a unit vector along the axis of their colour; scripted failures first.
struct ScriptedEmbedder final : ClipEmbedder {
  // The counters and the script sit behind shared pointers, so a test can keep them and read them
  // after the embedder is gone.
  std::shared_ptr<int> images = std::make_shared<int>(0);
  std::shared_ptr<std::vector<std::string>> failures = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<int>> axes = std::make_shared<std::vector<int>>();
  std::function<void()> onImage;
  QCoro::Task<std::vector<float>> embedImage(std::vector<uint8_t> rgba, int, int) override {
    // Counted before a scripted failure is thrown, so failed attempts are included.
    ++*images;
    // Only the first pixel decides. Red (255, 0, 0) gives axis 0, blue (0, 0, 255) axis 2, and
    // green or anything dark falls through to axis 1.
    int axis = rgba[0] > 128 ? 0 : rgba[2] > 128 ? 2 : 1;
    axes->push_back(axis);
    // Runs ahead of the failure check, so a hook that adds a failure can make this same call
    // throw.
    if (onImage) onImage();
    if (!failures->empty()) {
      auto text = failures->front();
      failures->erase(failures->begin());
      throw ClipWorkerError(text);
    }
    // One 1 among 768 zeros has length 1; two pictures of the same colour have dot product 1, of
    // different colours 0.
    std::vector<float> v(768, 0.0f);
    v[size_t(axis)] = 1.0f;
    co_return v;
  }
  QCoro::Task<std::vector<float>> embedText(std::string) override { co_return std::vector<float>(768, 0.0f); }
  QCoro::Task<void> close() override { co_return; }
};

// Thumbnails by file id: the bytes name their colour; "missing" has no object, "sealed" does not open.
inline library::DecodedThumb decodeColour(ByteView bytes, Bytes = {}) {
  std::string name(bytes.begin(), bytes.end());
  auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
    return library::DecodedThumb{8, clip_testing::solidPicture(8, 8, r, g, b), 8};
  };
  if (name == "red") return solid(255, 0, 0);
  if (name == "blue") return solid(0, 0, 255);
  if (name == "green") return solid(0, 255, 0);
  throw library::ThumbDecodeError("not an image");
}

struct Device {
  Device(std::string id, std::shared_ptr<storage::ObjectStore> store,
         std::shared_ptr<sync::SyncCrypto> crypto, std::shared_ptr<RigTrust> trust,
         ombrel::testing::FakeUiTimers& timers)
      : id(std::move(id)),
        store(std::move(store)),
        crypto(std::move(crypto)),
        trust(std::move(trust)),
        timers(timers) {}

  std::string id;
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<storage::ObjectStore> store;
  std::shared_ptr<sync::SyncCrypto> crypto;
  std::shared_ptr<RigTrust> trust;
  // Held by reference, so the timers must outlive the Device.
  ombrel::testing::FakeUiTimers& timers;
  std::shared_ptr<RigSigner> signer = std::make_shared<RigSigner>();
  std::map<std::string, std::string> thumbs;
  // Shared by addPhoto and the readThumb callback, so that photos can be added while thumbnails
  // are being read.
  std::mutex thumbsMutex;
  // While closed, thumbnail reads wait: what is in flight can be counted.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    // Blocks the calling thread for as long as the gate is closed. A test that closes it has to
    // open it again, or the waiting reads never return.
    void pass() {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return open; });
    }
    void set(bool to) {
      std::lock_guard lock(mutex);
      open = to;
      changed.notify_all();
    }
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<ScanInbox> inbox = std::make_shared<ScanInbox>();
  ScanPace pace = ScanPace{2, 6, std::chrono::milliseconds(0), false};
  bool vision = true;
  bool othersBusy = false;
  std::optional<std::string> hold;
  // Has to be set before the scanner asks for an embedder, since calling an empty std::function
  // throws.
  std::function<QCoro::Task<std::shared_ptr<ClipEmbedder>>(int)> open;
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  // Declared last and so released first, before the fields its callbacks use. Those callbacks
  // capture this, so a scanner kept elsewhere must not run them after the Device is gone.
  std::shared_ptr<ClipScanner> scanner;

  std::shared_ptr<sync::db::LibraryDb> db() {
    return std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {});
  }

  // The index row comes before the thumbnail; a read that falls between the two finds no name and
  // answers as for "missing".
  void addPhoto(const std::string& fileId, const std::string& thumb, int64_t captureMs) {
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h1', '{}', 'image', ?)",
        {sync::db::DbValue(fileId), sync::db::DbValue(captureMs)});
    std::lock_guard lock(thumbsMutex);
    thumbs[fileId] = thumb;
  }

  std::shared_ptr<ClipScanner> build() {
    // Pins this device's key in the shared trust, so other Devices using the same trust can look
    // it up from now on.
    trust->pins[id] = signer->publicKey();
    ClipScannerParts parts;
    parts.db = db();
    parts.store = store;
    parts.crypto = crypto;
    parts.signer = signer;
    parts.trust = trust;
    parts.deviceId = id;
    parts.embedder = "test model";
    auto readCount = reads;
    auto gated = gate;
    parts.readThumb = [this, readCount, gated](const std::string& fileId) -> std::optional<Bytes> {
      // Counted before the gate, so reads that are held there already show in the number.
      ++*readCount;
      // Waits without holding thumbsMutex, so addPhoto works while the gate is closed, and the
      // name looked up afterwards is the current one.
      gated->pass();
      std::string thumb;
      {
        std::lock_guard lock(thumbsMutex);
        auto found = thumbs.find(fileId);
        if (found != thumbs.end()) thumb = found->second;
      }
      // A thumbnail that is not there is an ordinary empty answer, while one that does not open is
      // an exception; the scanner meets both cases.
      if (thumb.empty() || thumb == "missing") return std::nullopt;
      if (thumb == "sealed") throw crypto::CryptoFailure("does not open");
      return toBytes(thumb);
    };
    parts.decode = decodeColour;
    parts.hasVision = [this] { return vision; };
    parts.openEmbedder = [this](int threads) { return open(threads); };
    parts.othersBusy = [this] { return othersBusy; };
    parts.pace = [this] { return pace; };
    parts.localHold = [this] { return hold; };
    parts.inbox = inbox;
    parts.timers = &timers;
    scanner = ClipScanner::create(std::move(parts));
    return scanner;
  }

  // A file without a row is absent from the map, while a row whose vec is NULL is present with
  // nullopt. Blobs are copied so that the result outlasts the query.
  std::map<std::string, std::optional<Bytes>> rows() {
    return index->call([](sync::db::DbContext& context) {
      std::map<std::string, std::optional<Bytes>> out;
      context.eachRow("SELECT file_id, vec FROM ml_clip", {}, [&](const sync::db::RowView& row) {
        out[std::string(row.text(0))] =
            row.isNull(1) ? std::nullopt
                          : std::optional<Bytes>(Bytes(row.blob(1).begin(), row.blob(1).end()));
      });
      return out;
    });
  }
};

// Polls the current phase, so a phase that passes quickly may go unseen; wait for one that lasts.
inline bool phaseIs(ClipScanner& scanner, ClipScanPhase phase) {
  return ombrel::testing::spinUntil([&] { return scanner.status().phase == phase; });
}

}  // namespace ombrel::clip_scan_testing
