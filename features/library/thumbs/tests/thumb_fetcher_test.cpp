#include "features/library/thumbs/thumb_fetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <set>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "features/library/thumbs/tests/thumb_rig.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

using namespace std::chrono_literals;

// Counts reads in flight, refuses the keys it is told to, and holds reads until the test lets them go.
class GatedStore : public testing::ForwardingStore {
 public:
  explicit GatedStore(storage::ObjectStore& inner) : ForwardingStore(inner) {}

  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    {
      std::unique_lock lock(mutex_);
      started_.push_back(key);
      peak_ = std::max(peak_, ++inFlight_);
      changed_.notify_all();
      changed_.wait(lock, [this] { return permits_ != 0; });
      if (permits_ > 0) --permits_;
    }
    struct Leave {
      GatedStore& store;
      ~Leave() {
        std::lock_guard lock(store.mutex_);
        --store.inFlight_;
      }
    } leave{*this};
    if (refused_.contains(key)) throw storage::StoreUnavailable("store unavailable");
    return ForwardingStore::get(key, start, end);
  }

  void hold() {
    std::lock_guard lock(mutex_);
    permits_ = 0;
  }
  // Lets `count` held reads go; -1 opens the gate.
  void release(int count = -1) {
    std::lock_guard lock(mutex_);
    permits_ = count;
    changed_.notify_all();
  }
  // Waits (bounded, only so a broken build fails instead of hanging) until `count` reads have started.
  bool awaitStarted(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return started_.size() >= count; });
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  void refuse(const std::string& key) {
    std::lock_guard lock(mutex_);
    refused_.insert(key);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::set<std::string> refused_;
  int inFlight_ = 0;
  int peak_ = 0;
  int permits_ = -1;
};

class ThumbFetcherTest : public ThumbRig {
 protected:
  ThumbFetcherTest() { addCollection("c"); }

  void store(const std::string& fileId, ThumbKind kind, const std::string& plain) {
    if (!fileKeys.contains(fileId)) addFile(fileId, {"c"});
    auto key = thumbObjectKey(fileId, kind);
    memory.put(key, crypto::sealBlob(Bytes(plain.begin(), plain.end()), fileKeys.at(fileId), key));
  }

  static std::string textOf(const ThumbBytes& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  }

  storage::MemoryObjectStore memory;
  GatedStore gated{memory};
  testing::TempDir cacheDir;
  ThumbCache cache{cacheDir.path(), kDefaultCacheLimitBytes};
  ThumbOpener opener{*index, crypto};
};

TEST_F(ThumbFetcherTest, ReadsEachStoredThumbnailOnceThenServesTheCache) {
  store("a", ThumbKind::small, "small a");
  store("a", ThumbKind::large, "large a");
  ThumbFetcher fetcher(gated, cache, opener);
  EXPECT_EQ(textOf(fetcher.thumb("a", ThumbKind::small).get()), "small a");
  EXPECT_EQ(textOf(fetcher.thumb("a", ThumbKind::large).get()), "large a");
  EXPECT_EQ(textOf(fetcher.thumb("a", ThumbKind::small).get()), "small a");
  EXPECT_EQ(gated.started().size(), 2u);
  EXPECT_EQ(textOf(cache.memoryHit("a", ThumbKind::large)), "large a");
  EXPECT_TRUE(std::filesystem::exists(cache.fileFor("a", ThumbKind::small)));
}

TEST_F(ThumbFetcherTest, MissingKeylessTamperedAndRefusedThumbnails) {
  addFile("keyless", {});
  fileKeys.emplace("keylessKey", GuardedKey::random(32));
  memory.put(
      thumbObjectKey("keyless", ThumbKind::small),
      crypto::sealBlob(Bytes(3, 1), fileKeys.at("keylessKey"), thumbObjectKey("keyless", ThumbKind::small)));
  store("tampered", ThumbKind::small, "t");
  auto tampered = memory.get(thumbObjectKey("tampered", ThumbKind::small));
  tampered.back() ^= 1;
  memory.put(thumbObjectKey("tampered", ThumbKind::small), tampered);
  store("refused", ThumbKind::large, "r");
  gated.refuse(thumbObjectKey("refused", ThumbKind::large));
  addFile("bare", {"c"});

  ThumbFetcher fetcher(gated, cache, opener);
  EXPECT_EQ(fetcher.thumb("bare", ThumbKind::small).get(), nullptr);
  auto failure = [&](const std::string& id, ThumbKind kind) {
    try {
      fetcher.thumb(id, kind).get();
    } catch (const crypto::CryptoFailure& error) {
      return error.message();
    } catch (const storage::StoreUnavailable&) {
      return std::string("store");
    }
    return std::string("no error");
  };
  EXPECT_EQ(failure("keyless", ThumbKind::small), "no usable file key");
  EXPECT_EQ(failure("tampered", ThumbKind::small), "thumbnail does not open");
  EXPECT_EQ(failure("refused", ThumbKind::large), "store");
  EXPECT_FALSE(cache.holds("tampered", ThumbKind::small));
}

TEST_F(ThumbFetcherTest, AtMostSixteenReadsAndTheNewestRequestFirst) {
  const int count = 40;
  for (int i = 0; i < count; ++i)
    store("f" + std::to_string(i), ThumbKind::small, "t" + std::to_string(i));
  gated.hold();
  ThumbFetcher fetcher(gated, cache, opener);
  std::vector<std::shared_future<ThumbBytes>> results;
  for (int i = 0; i < count; ++i)
    results.push_back(fetcher.thumb("f" + std::to_string(i), ThumbKind::small));
  // A second caller of a waiting thumbnail shares its read.
  auto again = fetcher.thumb("f20", ThumbKind::small);

  ASSERT_TRUE(gated.awaitStarted(kThumbReadsAtOnce));
  std::set<std::string> first;
  for (int i = 0; i < kThumbReadsAtOnce; ++i)
    first.insert(thumbObjectKey("f" + std::to_string(i), ThumbKind::small));
  auto started = gated.started();
  EXPECT_EQ(std::set<std::string>(started.begin(), started.end()), first);

  gated.release(1);
  ASSERT_TRUE(gated.awaitStarted(kThumbReadsAtOnce + 1));
  EXPECT_EQ(gated.started().back(), thumbObjectKey("f39", ThumbKind::small));
  gated.release(1);
  ASSERT_TRUE(gated.awaitStarted(kThumbReadsAtOnce + 2));
  EXPECT_EQ(gated.started().back(), thumbObjectKey("f38", ThumbKind::small));

  gated.release();
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(textOf(results[i].get()), "t" + std::to_string(i));
  EXPECT_EQ(textOf(again.get()), "t20");
  EXPECT_EQ(gated.started().size(), static_cast<size_t>(count));
  EXPECT_EQ(gated.peak(), kThumbReadsAtOnce);
}

}  // namespace
}  // namespace ombrel::library
