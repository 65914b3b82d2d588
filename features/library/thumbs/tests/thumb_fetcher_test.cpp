#include "features/library/thumbs/thumb_fetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <set>

#include "core_base/src/loose_threads.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/thumb_pack_queries.h"
#include "core_sync/tests/fake_sync_crypto.h"
#include "features/library/packs/thumb_pack_index.h"
#include "features/library/packs/thumb_pack_job.h"
#include "features/library/thumbs/tests/thumb_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/temp_dir.h"
#include "testing/src/thread_ends.h"

namespace ombrel::library {
namespace {

using namespace std::chrono_literals;

// Counts reads in flight, refuses the keys it is told to, and holds reads until the test lets them go.
class GatedStore : public testing::ForwardingStore {
 public:
  explicit GatedStore(storage::ObjectStore& inner) : ForwardingStore(inner) {}

  // A read is listed in started_ and counted in flight before it waits at the gate, so held reads
  // already show in awaitStarted() and peak(). Refusal comes after the gate, which means a refused
  // read is listed and uses up a permit as well.
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    readers.witness();
    {
      std::unique_lock lock(mutex_);
      started_.push_back(key);
      peak_ = std::max(peak_, ++inFlight_);
      changed_.notify_all();
      changed_.wait(lock, [this] { return permits_ != 0; });
      // After release(1) every held read wakes, the first to get the lock lowers permits_ from 1
      // to 0, and the others go back to waiting. At -1 nothing is subtracted, so the gate stays
      // open.
      if (permits_ > 0) --permits_;
    }
    // Lowers inFlight_ on each way out, a throw included; otherwise a refused read would count as
    // running for good and inflate peak_. Its destructor takes mutex_, which is not recursive, so
    // the inner block above has to release its lock first.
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

  // Holds reads that reach the gate from now on; a read that has already passed the wait is not
  // stopped.
  void hold() {
    std::lock_guard lock(mutex_);
    permits_ = 0;
  }
  // Lets `count` held reads go; -1 opens the gate.
  void release(int count = -1) {
    std::lock_guard lock(mutex_);
    // Sets the number and does not add to it, so two quick release(1) calls may let just one read
    // go. Waiting for the next started read between two calls shows that the earlier permit has
    // been spent.
    permits_ = count;
    changed_.notify_all();
  }
  // Waits (bounded, only so a broken build fails instead of hanging) until `count` reads have started.
  bool awaitStarted(size_t count) {
    std::unique_lock lock(mutex_);
    // started_ never shrinks, so `count` covers the whole life of the store, finished reads
    // included. False means that the minute ran out.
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
  // The threads the reads ran on.
  testing::ThreadEnds readers;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::set<std::string> refused_;
  int inFlight_ = 0;
  int peak_ = 0;
  // -1 lets reads pass uncounted, 0 holds them, and a positive number is how many may still pass.
  // Starting at -1 keeps the gate open for tests that never call hold().
  int permits_ = -1;
};

class ThumbFetcherTest : public ThumbRig {
 protected:
  ThumbFetcherTest() { addCollection("c"); }

  // The file is added on first use, so the small and large thumbnails of one file are sealed under
  // the same file key. The object key goes into the seal too, which ties the blob to the place it
  // is stored under. Writing to `memory` directly keeps these puts out of the gate's records.
  void store(const std::string& fileId, ThumbKind kind, const std::string& plain) {
    if (!fileKeys.contains(fileId)) addFile(fileId, {"c"});
    auto key = thumbObjectKey(fileId, kind);
    memory.put(key, crypto::sealBlob(Bytes(plain.begin(), plain.end()), fileKeys.at(fileId), key));
  }

  static std::string textOf(const ThumbBytes& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  }

  // Declaration order matters here: `gated` refers to `memory` and `cache` is built from the path
  // of `cacheDir`, so each must come after what it uses and is destroyed before it.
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
  // Three requests have been made but two reads are expected, since the second request for the
  // small thumbnail comes from the cache.
  EXPECT_EQ(gated.started().size(), 2u);
  EXPECT_EQ(textOf(cache.memoryHit("a", ThumbKind::large)), "large a");
  // Written behind the answer.
  cache.settle();
  EXPECT_TRUE(std::filesystem::exists(cache.fileFor("a", ThumbKind::small)));
}

TEST_F(ThumbFetcherTest, TheReadsThreadsHaveEndedByTheProgramsEndOnceTheFetcherWent) {
  for (int i = 0; i < 3; ++i)
    store("f" + std::to_string(i), ThumbKind::small, "t" + std::to_string(i));
  {
    // The inner scope destroys the fetcher before the test waits for its threads, as the claim
    // concerns threads left over once the fetcher is gone.
    ThumbFetcher fetcher(gated, cache, opener);
    std::vector<std::shared_future<ThumbBytes>> results;
    for (int i = 0; i < 3; ++i)
      results.push_back(fetcher.thumb("f" + std::to_string(i), ThumbKind::small));
    for (auto& result : results)
      EXPECT_NE(result.get(), nullptr);
  }
  EXPECT_TRUE(awaitLooseThreads(60s));
  EXPECT_EQ(gated.readers.seen(), 3);
  EXPECT_EQ(gated.readers.ended(), 3);
}

TEST_F(ThumbFetcherTest, MissingKeylessTamperedAndRefusedThumbnails) {
  // Without a membership the index holds no wrapped file key, so the blob stored below can be read
  // but not opened.
  addFile("keyless", {});
  fileKeys.emplace("keylessKey", GuardedKey::random(32));
  memory.put(
      thumbObjectKey("keyless", ThumbKind::small),
      crypto::sealBlob(Bytes(3, 1), fileKeys.at("keylessKey"), thumbObjectKey("keyless", ThumbKind::small)));
  store("tampered", ThumbKind::small, "t");
  auto tampered = memory.get(thumbObjectKey("tampered", ThumbKind::small));
  // One flipped bit in the last byte is enough: the sealed blob must fail to open as a whole and
  // not yield altered bytes.
  tampered.back() ^= 1;
  memory.put(thumbObjectKey("tampered", ThumbKind::small), tampered);
  store("refused", ThumbKind::large, "r");
  gated.refuse(thumbObjectKey("refused", ThumbKind::large));
  // A known file with no stored object. Its future yields null, whereas the three failing cases
  // below throw from get().
  addFile("bare", {"c"});

  ThumbFetcher fetcher(gated, cache, opener);
  EXPECT_EQ(fetcher.thumb("bare", ThumbKind::small).get(), nullptr);
  // Turns the way a request fails into a text that can be compared. The future rethrows the
  // reader's exception in get(), and an exception of another type escapes the lambda and fails the
  // test.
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
  // The gate closes before the first request, so no read can finish and free a place while the
  // forty requests are being made.
  gated.hold();
  ThumbFetcher fetcher(gated, cache, opener);
  std::vector<std::shared_future<ThumbBytes>> results;
  for (int i = 0; i < count; ++i)
    results.push_back(fetcher.thumb("f" + std::to_string(i), ThumbKind::small));
  // A second caller of a waiting thumbnail shares its read.
  auto again = fetcher.thumb("f20", ThumbKind::small);

  ASSERT_TRUE(gated.awaitStarted(kThumbReadsAtOnce));
  std::set<std::string> first;
  // Reads start at once while there is room, so the earliest requests are the ones in flight;
  // newest first applies to those that had to wait. Sets are compared because the reading threads
  // reach the store in no fixed order.
  for (int i = 0; i < kThumbReadsAtOnce; ++i)
    first.insert(thumbObjectKey("f" + std::to_string(i), ThumbKind::small));
  auto started = gated.started();
  EXPECT_EQ(std::set<std::string>(started.begin(), started.end()), first);

  gated.release(1);
  ASSERT_TRUE(gated.awaitStarted(kThumbReadsAtOnce + 1));
  // One finished read frees one place, and the newest waiting request takes it: f39 here, f38
  // after the next release. The repeated request for f20 came last of all, yet it does not move
  // f20 to the front.
  EXPECT_EQ(gated.started().back(), thumbObjectKey("f39", ThumbKind::small));
  gated.release(1);
  ASSERT_TRUE(gated.awaitStarted(kThumbReadsAtOnce + 2));
  EXPECT_EQ(gated.started().back(), thumbObjectKey("f38", ThumbKind::small));

  gated.release();
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(textOf(results[i].get()), "t" + std::to_string(i));
  EXPECT_EQ(textOf(again.get()), "t20");
  // Forty-one requests lead to forty reads, because the second caller for f20 shared the first
  // one's read.
  EXPECT_EQ(gated.started().size(), static_cast<size_t>(count));
  // Checks for equality and not just an upper bound: with the gate shut the fetcher has to fill
  // every place it is allowed.
  EXPECT_EQ(gated.peak(), kThumbReadsAtOnce);
}

// How the store answers a ranged read of a pack.
enum class PackFault { none, shortRead, rangeRefused, missing, unavailable };

// Applies one fixed fault to each read under the pack prefix and forwards the other reads
// unchanged, so a fetcher that falls back to a thumbnail's own object can still succeed.
class PackFaultStore : public testing::ForwardingStore {
 public:
  PackFaultStore(storage::ObjectStore& inner, PackFault fault) : ForwardingStore(inner), fault_(fault) {}

  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    {
      std::lock_guard lock(mutex_);
      // Noted before the fault is applied, so failed pack reads appear in reads() too.
      reads_.push_back(key);
    }
    if (key.starts_with("thumbs/packs/")) {
      switch (fault_) {
        case PackFault::none:
          break;
        case PackFault::shortRead: {
          // Reads the real range and then drops its last byte, so the caller gets one byte less
          // than it asked for and no exception.
          Bytes bytes = ForwardingStore::get(key, start, end);
          bytes.pop_back();
          return bytes;
        }
        case PackFault::rangeRefused:
          throw storage::StoreException("range not satisfiable", 416);
        case PackFault::missing:
          throw storage::objectNotFound();
        case PackFault::unavailable:
          throw storage::StoreUnavailable("store unavailable");
      }
    }
    return ForwardingStore::get(key, start, end);
  }

  std::vector<std::string> reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  PackFault fault_;
  std::mutex mutex_;
  std::vector<std::string> reads_;
};

class PackedThumbsTest : public ThumbFetcherTest {
 protected:
  // Files p0..p<count-1>, each small thumbnail stored singly and, in that order, in the pack "pk".
  void packFiles(int count) {
    std::vector<sync::db::PackSlotRow> slots;
    Bytes pack;
    for (int i = 0; i < count; ++i) {
      std::string id = "p" + std::to_string(i);
      store(id, ThumbKind::small, "thumb " + id);
      Bytes sealed = memory.get(thumbObjectKey(id, ThumbKind::small));
      // The offset is the pack's size before this blob is appended. With sealed lengths 50, 50 and
      // 51 the slots would be (0, 50), (50, 50) and (100, 51). A slot holds the same bytes as the
      // single object, sealed for that object's key and not for the pack's.
      slots.push_back({id, static_cast<int64_t>(pack.size()), static_cast<int64_t>(sealed.size())});
      pack.insert(pack.end(), sealed.begin(), sealed.end());
    }
    memory.put(thumbPackKey("pk"), pack);
    sync::db::applyPackIndex(*index, "pk", {}, slots);
  }

  // Everything the memory store holds, into another store.
  void copyInto(storage::ObjectStore& target) {
    for (const auto& object : memory.list("", {}).objects)
      target.put(object.key, memory.get(object.key));
  }

  // Counts the rows of "pk" alone, so it drops to 0 when that pack is forgotten, even if its files
  // are later packed under another id.
  int64_t packRows() {
    return index->call([](sync::db::DbContext& context) {
      return std::get<int64_t>(
          context.select("SELECT count(*) FROM thumb_pack_entries WHERE pack_id = 'pk'").at(0).at(0));
    });
  }

  static int count(const std::vector<std::string>& reads, const std::string& key) {
    return static_cast<int>(std::count(reads.begin(), reads.end(), key));
  }
};

TEST_F(PackedThumbsTest, OneRangedReadOpensAndCachesTheVisibleNeighbours) {
  packFiles(30);
  // Hidden after packing, so p20 still has a slot in the middle of the pack although it must not
  // be cached as a neighbour.
  index.exec("UPDATE files SET hidden = 1 WHERE id = 'p20'");
  PackFaultStore faults(memory, PackFault::none);
  ThumbPackMap packs(*index);
  ThumbFetcher fetcher(faults, cache, opener, &packs, &*index);

  EXPECT_EQ(textOf(fetcher.thumb("p10", ThumbKind::small).get()), "thumb p10");
  fetcher.settle();
  // The whole list is compared, which also rules out any read of a single object so far.
  EXPECT_EQ(faults.reads(), std::vector<std::string>{thumbPackKey("pk")});
  for (int i = 0; i < 30; ++i) {
    if (i == 20) continue;
    EXPECT_TRUE(cache.holds("p" + std::to_string(i), ThumbKind::small)) << i;
  }
  EXPECT_FALSE(cache.holds("p20", ThumbKind::small));
  EXPECT_EQ(textOf(fetcher.thumb("p29", ThumbKind::small).get()), "thumb p29");
  // Being hidden only keeps p20 from being cached unasked; a direct request still delivers it.
  EXPECT_EQ(textOf(fetcher.thumb("p20", ThumbKind::small).get()), "thumb p20");
  // Large thumbnails never come from packs.
  store("p3", ThumbKind::large, "large p3");
  EXPECT_EQ(textOf(fetcher.thumb("p3", ThumbKind::large).get()), "large p3");
  EXPECT_EQ(count(faults.reads(), thumbObjectKey("p3", ThumbKind::large)), 1);
  EXPECT_EQ(packRows(), 30);
}

TEST_F(PackedThumbsTest, AFailedPackReadStillDeliversEveryThumbnailFromItsOwnObject) {
  struct Case {
    PackFault fault;
    bool dropped;
  };
  // A short, unsatisfiable or missing pack means that its index rows no longer match the store, so
  // they go. An unavailable store says nothing about the pack, so its rows stay for a later try.
  const Case cases[] = {{PackFault::shortRead, true},
                        {PackFault::rangeRefused, true},
                        {PackFault::missing, true},
                        {PackFault::unavailable, false}};
  packFiles(12);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // Each case starts from the same state. A case that dropped the pack leaves no rows, so they
    // are written again, with offsets summed from the single objects' lengths in the order
    // packFiles() used. The pack object itself never changes.
    sync::db::forgetPacks(*index, {"pk"});
    sync::db::applyPackIndex(*index, "pk", {}, [&] {
      std::vector<sync::db::PackSlotRow> slots;
      int64_t offset = 0;
      for (int i = 0; i < 12; ++i) {
        auto length = static_cast<int64_t>(
            memory.get(thumbObjectKey("p" + std::to_string(i), ThumbKind::small)).size());
        slots.push_back({"p" + std::to_string(i), offset, length});
        offset += length;
      }
      return slots;
    }());
    // The previous case cached all twelve thumbnails; without this the next one would be answered
    // without a single read.
    cache.clear();
    PackFaultStore faults(memory, c.fault);
    ThumbPackMap packs(*index);
    ThumbFetcher fetcher(faults, cache, opener, &packs, &*index);
    std::vector<std::shared_future<ThumbBytes>> results;
    for (int i = 0; i < 12; ++i)
      results.push_back(fetcher.thumb("p" + std::to_string(i), ThumbKind::small));
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(textOf(results[i].get()), "thumb p" + std::to_string(i));
    EXPECT_EQ(packRows(), c.dropped ? 0 : 12);
    for (int i = 0; i < 12; ++i) {
      // Exactly one read of each own object: the fallback neither skips a file nor reads it twice
      // when several requests shared the failed pack read.
      EXPECT_EQ(count(faults.reads(), thumbObjectKey("p" + std::to_string(i), ThumbKind::small)), 1) << i;
    }
  }
}

// A pack whose object is gone is dropped at its first read, and the pack job packs its files again.
TEST_F(PackedThumbsTest, APackDroppedAfterAReadFaultIsPackedAgain) {
  packFiles(120);
  // The pack object is still in `memory`; this wrapper only makes it look gone to the fetcher.
  PackFaultStore faults(memory, PackFault::missing);
  ThumbPackMap packs(*index);
  {
    ThumbFetcher fetcher(faults, cache, opener, &packs, &*index);
    EXPECT_EQ(textOf(fetcher.thumb("p7", ThumbKind::small).get()), "thumb p7");
    fetcher.settle();
  }
  EXPECT_EQ(packRows(), 0);
  // The map in memory has to forget the pack along with the rows, or later requests would go on
  // aiming at it.
  EXPECT_EQ(packs.fileCount(), 0u);

  sync::fakes::FakeSyncCrypto indexCrypto;
  testing::FakeClock clock;
  ThumbPackJob job(
      *index, memory, indexCrypto, packs, [] { return std::optional<std::string>(); }, clock);
  // The job works on `memory` directly and not through the faulty wrapper, so it can read the
  // single objects and store a new pack.
  job.runCycle();
  EXPECT_EQ(packs.fileCount(), 120u);
  EXPECT_EQ(packs.packCount(), 1u);
  // The new pack serves the files again, in one ranged read.
  cache.clear();
  PackFaultStore reads(memory, PackFault::none);
  ThumbFetcher fetcher(reads, cache, opener, &packs, &*index);
  EXPECT_EQ(textOf(fetcher.thumb("p7", ThumbKind::small).get()), "thumb p7");
  fetcher.settle();
  // Asserted, not just expected, because front() on an empty list below would be undefined.
  ASSERT_EQ(reads.reads().size(), 1u);
  EXPECT_TRUE(reads.reads().front().starts_with("thumbs/packs/")) << reads.reads().front();
}

TEST_F(PackedThumbsTest, APackReadOpensThroughKeyRowsReadWhileItsBytesCame) {
  packFiles(8);
  // The memberships go away while the pack's bytes are on their way: a batch that read them after the
  // bytes came would fail, and so would the files' own objects.
  class RowsAwayStore : public testing::ForwardingStore {
   public:
    RowsAwayStore(storage::ObjectStore& inner, std::function<void()> takeRowsAway)
        : ForwardingStore(inner), takeRowsAway_(std::move(takeRowsAway)) {}
    Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
      // The rename happens before the bytes are returned, so a query of the memberships made after
      // the read finds no such table. The test can pass only if the key rows were read before this
      // point.
      if (key.starts_with("thumbs/packs/")) takeRowsAway_();
      return ForwardingStore::get(key, start, end);
    }

   private:
    std::function<void()> takeRowsAway_;
  };
  RowsAwayStore rowsAway(memory, [this] { index.exec("ALTER TABLE file_collections RENAME TO moved_away"); });
  ThumbPackMap packs(*index);
  ThumbFetcher fetcher(rowsAway, cache, opener, &packs, &*index);

  EXPECT_EQ(textOf(fetcher.thumb("p5", ThumbKind::small).get()), "thumb p5");
  fetcher.settle();
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(cache.holds("p" + std::to_string(i), ThumbKind::small)) << i;
  // Follows settle(), so the opening of the neighbours has also finished while the table was away.
  index.exec("ALTER TABLE moved_away RENAME TO file_collections");
  EXPECT_EQ(packRows(), 8);
}

TEST_F(PackedThumbsTest, ASlotThatDoesNotOpenIsForgottenAndReadSingly) {
  packFiles(3);
  Bytes pack = memory.get(thumbPackKey("pk"));
  // Given three slots of equal length L, the byte at 3L/2 lies in the middle slot, so p1 is
  // damaged while p0 and p2 stay whole. The single objects are untouched, which is why p1 can
  // still be delivered.
  pack[pack.size() / 2] ^= 1;
  memory.put(thumbPackKey("pk"), pack);
  PackFaultStore faults(memory, PackFault::none);
  ThumbPackMap packs(*index);
  ThumbFetcher fetcher(faults, cache, opener, &packs, &*index);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(textOf(fetcher.thumb("p" + std::to_string(i), ThumbKind::small).get()),
              "thumb p" + std::to_string(i));
  }
  fetcher.settle();
  // Just the damaged slot loses its row. The pack is not dropped for one bad slot, nor is it read
  // a second time.
  EXPECT_EQ(packRows(), 2);
  EXPECT_EQ(count(faults.reads(), thumbPackKey("pk")), 1);
}

TEST_F(PackedThumbsTest, OverTheS3StandInAtMostSixteenFilesAreReadAtOnce) {
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3ObjectStore s3(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                              o.accessKey, o.secretKey, std::nullopt, true, true));
  packFiles(20);
  for (int i = 0; i < 40; ++i)
    store("s" + std::to_string(i), ThumbKind::large, "large s" + std::to_string(i));
  copyInto(server.store());

  ThumbPackMap packs(*index);
  ThumbFetcher fetcher(s3, cache, opener, &packs, &*index);
  // Keeps the expected text beside its future, since large and small requests alternate: s0, p0,
  // s1, p1 and so on up to p19, then large ones alone.
  std::vector<std::pair<std::string, std::shared_future<ThumbBytes>>> results;
  for (int i = 0; i < 40; ++i) {
    results.emplace_back("large s" + std::to_string(i),
                         fetcher.thumb("s" + std::to_string(i), ThumbKind::large));
    if (i < 20) {
      results.emplace_back("thumb p" + std::to_string(i),
                           fetcher.thumb("p" + std::to_string(i), ThumbKind::small));
    }
  }
  for (auto& [text, result] : results)
    EXPECT_EQ(textOf(result.get()), text);
  fetcher.settle();
  // An upper bound only: no gate holds these reads, so how many overlap depends on timing. Pack
  // reads and single reads share the one limit.
  EXPECT_LE(server.peakFilesInFlight(), kThumbReadsAtOnce);
  EXPECT_EQ(packRows(), 20);
}

TEST_F(PackedThumbsTest, OverTheS3StandInOneRangedReadServesThePack) {
  testing::S3StandIn server;
  const auto& o = server.options();
  storage::S3ObjectStore s3(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                              o.accessKey, o.secretKey, std::nullopt, true, true));
  packFiles(25);
  copyInto(server.store());
  ThumbPackMap packs(*index);
  ThumbFetcher fetcher(s3, cache, opener, &packs, &*index);
  EXPECT_EQ(textOf(fetcher.thumb("p12", ThumbKind::small).get()), "thumb p12");
  fetcher.settle();
  // Taken after settling, so requests still running in the background cannot raise the count
  // later. From here on all twenty-five thumbnails must come from the cache.
  int before = server.requestCount();
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(textOf(fetcher.thumb("p" + std::to_string(i), ThumbKind::small).get()),
              "thumb p" + std::to_string(i));
  }
  EXPECT_EQ(server.requestCount(), before);
  EXPECT_EQ(packRows(), 25);
}

}  // namespace
}  // namespace ombrel::library
