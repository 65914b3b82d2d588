/*
 * Builds the fixtures that the near-scan tests share: generated pictures, a store that can block
 * or fail on demand, and an index with real wrapped keys. A test first adds a file row with
 * file(), which also makes its key, then seals a thumbnail under that key with thumb(), and later
 * reads the stored print back with row(). The keys form a chain: the master key wraps the
 * collection key, which wraps the file key. GatedBucket shares its flags between the test and the
 * reading thread under one mutex.
 */
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/thumbs/thumb_cache.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/temp_dir.h"

namespace ombrel::duplicates::scan_test {

using sync::db::DbValue;

inline Bytes readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Pictures made by vips: a photo-like scene, and copies of it resized, re-encoded and renamed.
struct VipsPictures {
  testing::TempDir dir;

  // A 640 × 480 scene of soft shapes, written as PPM and encoded by vips.
  std::filesystem::path scene(const std::string& name, int seed) {
    // The seed shifts red and changes the divisor of blue, while green only takes its parity, so
    // seeds 1 and 3 share the green checkerboard. At x = 639 with seed 1, red is 254 + 40 = 294,
    // which wraps to 38.
    const auto ppm = dir / (name + ".ppm");
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n640 480\n255\n";
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const int r = (x * 255 / 640 + seed * 40) % 256;
        const int g = ((x / 80 + y / 60 + seed) % 2) * 120 + y * 100 / 480;
        const int b = ((x - 320) * (x - 320) + (y - 240) * (y - 240)) / (700 + seed * 100) % 256;
        out.put(static_cast<char>(r)).put(static_cast<char>(g)).put(static_cast<char>(b));
      }
    // Closing flushes the stream; vips is another process and would otherwise read a cut-off
    // picture.
    out.close();
    return vips("copy", ppm, name + ".jpg[Q=92]");
  }
  std::filesystem::path vips(const std::string& verb, const std::filesystem::path& in, const std::string& out,
                             const std::string& extra = "") {
    // The target may end in save options for vips, so "beach.jpg[Q=92]" goes to the command whole
    // while the returned path stops at the bracket: "beach.jpg". The quotes are needed for names
    // with spaces or parentheses.
    const auto target = dir / out;
    const std::string command = "vips " + verb + " '" + in.string() + "' '" + target.string() + "' " + extra;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir / out.substr(0, out.find('['));
  }
};

// A bucket whose reads can be held at a gate, or refused.
struct GatedBucket final : testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false;
  bool held = false;
  bool refuse = false;
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    {
      // A refused read throws before it reaches the gate. A held read sets held and notifies, so a
      // test can tell that the reader has arrived, then sleeps until release(). The lock ends with
      // this block, so the forwarded read runs without it.
      std::unique_lock lock(mutex);
      if (refuse) throw storage::StoreUnavailable("the bucket is down");
      held = hold;
      changed.notify_all();
      changed.wait(lock, [&] { return !hold; });
      held = false;
    }
    return ForwardingStore::get(key, start, end);
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

// A keyed index whose files belong to one collection, their small thumbnails sealed in a memory bucket.
struct ScanRig {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::db::fixtures::TestIndex index;
  // The index owns the database, so this pointer has a deleter that does nothing. It is declared
  // after index and so goes first.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  testing::TempDir cacheDir;
  std::shared_ptr<library::ThumbCache> cache =
      std::make_shared<library::ThumbCache>(cacheDir.path(), 1 << 22);
  std::shared_ptr<storage::MemoryObjectStore> bucket = std::make_shared<storage::MemoryObjectStore>();
  crypto::GuardedKey album = crypto::GuardedKey::random();
  std::map<std::string, crypto::GuardedKey> fileKeys;

  ScanRig() {
    index.exec("INSERT INTO collections (id, key_wrapped_json, created_hlc) VALUES ('a', ?, 'h')",
               {DbValue(compactJson(crypto->wrapJson(album, keys.masterKey())))});
  }
  // A printable photo; `keyed` false leaves it without a membership, so its key cannot be had.
  void file(const std::string& id, int64_t captureMs, bool keyed = true) {
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms, primary_collection_id) "
        "VALUES (?, 'h', '{}', 'image', ?, 'a')",
        {DbValue(id), DbValue(captureMs)});
    // The key is kept even for a file without a membership, because thumb() needs it to seal; only
    // the wrapped copy in the index is left out.
    auto& key = fileKeys.emplace(id, crypto::GuardedKey::random()).first->second;
    if (!keyed) return;
    index.exec(
        "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, removed) VALUES (?, "
        "'a', ?, 0)",
        {DbValue(id), DbValue(compactJson(crypto->wrapJson(key, album)))});
  }
  void thumb(const std::string& id, const Bytes& jpeg) {
    // The object's name is also passed to the sealing, so the blob belongs to this path. The file
    // must have been added before, or at() throws.
    const std::string key = "files/" + id + "/thumb_s";
    bucket->put(key, crypto::sealBlob(jpeg, fileKeys.at(id), key));
  }
  // No row gives nullopt, while a failure row gives a pair with empty gray bytes; the tests tell
  // the two apart that way.
  std::optional<std::pair<int64_t, Bytes>> row(const std::string& id) {
    auto rows = index->call([&](sync::db::DbContext& context) {
      return context.select("SELECT dhash, gray FROM near_hashes WHERE file_id = ? AND version = 1",
                            {DbValue(id)});
    });
    if (rows.empty()) return std::nullopt;
    return std::pair{std::get<int64_t>(rows[0]["dhash"]), std::get<Bytes>(rows[0]["gray"])};
  }
};

}  // namespace ombrel::duplicates::scan_test
