/*
 * Runs the stored-media fetcher from request to file over a memory store, an S3 test server and a
 * store that holds its reads at a gate. The fixture joins a library database, keys, a thumbnail
 * cache and an originals cache in a temporary folder into a fetcher. A test puts sealed objects
 * and their rows in place, asks the fetcher, and compares bytes, progress, failures and what is
 * left in the cache folder. The row and its key must exist before an object can be sealed for it.
 */
#include "features/library/fetcher/s3_media_fetcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>

#include "core/tests/core_test_support.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/library/originals/tests/original_fixtures.h"
#include "features/library/thumbs/tests/thumb_rig.h"
#include "features/library/thumbs/thumb_cache.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/spin_until.h"

namespace ombrel::library {
namespace {

namespace fs = std::filesystem;
using fixtures::patterned;
using fixtures::readFile;
using ombrel::testing::await;
using ombrel::testing::spinUntil;

// Holds every streamed read until the test opens the gate; counts them.
class GatedStore : public ombrel::testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so a test can see that a read has arrived while it is still held.
    ++opens;
    // The condition is checked before sleeping, so once the gate is open later reads pass straight
    // through; nothing closes it again.
    changed_.wait(lock, [this] { return open_; });
    // The mutex guards only the gate. Kept over the real read, it would make reads run one after
    // another and block openCount().
    lock.unlock();
    return ForwardingStore::openRead(key, start, end);
  }
  void openGate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int openCount() {
    std::lock_guard lock(mutex_);
    return opens;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int opens = 0;
};

// Adds the crypto, store and caches that a fetcher needs to the thumbnail rig. Each test starts
// with the collection `c`, which its files are filed under.
class MediaFetcherTest : public ThumbRig {
 protected:
  MediaFetcherTest()
      : syncCrypto(std::make_shared<sync::SodiumSyncCrypto>(keys)),
        memory(std::make_shared<storage::MemoryObjectStore>()),
        thumbCache(std::make_shared<ThumbCache>(cacheDir / "thumbs-root", kDefaultCacheLimitBytes)),
        originals(std::make_shared<OriginalCache>(cacheDir.path())) {
    addCollection("c");
  }

  std::shared_ptr<S3MediaFetcher> fetcherOver(std::shared_ptr<storage::ObjectStore> store) {
    // The deleter does nothing because index.db keeps ownership of the database, so the fetcher
    // must not use it past the fixture's end.
    return std::make_shared<S3MediaFetcher>(
        StoredMediaParts{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}),
                         std::move(store),
                         nullptr,
                         syncCrypto,
                         thumbCache,
                         originals,
                         nullptr,
                         {},
                         {}});
  }

  // A stored file whose original is `plain`, in the given format.
  Bytes storeOriginal(const std::string& id, const Bytes& plain, int version, storage::ObjectStore& store,
                      const std::string& name = "clip.mov") {
    // Comes first, as it makes the row that is updated below and the key in fileKeys that the
    // sealing needs.
    addFile(id, {"c"});
    // Version 1 is one sealed stream; other versions are encrypted in chunks.
    Bytes object = version == 1 ? fixtures::sealStreamWith(plain, fileKeys.at(id))
                                : crypto::encryptChunked(plain, fileKeys.at(id));
    store.put("files/" + id + "/original", object);
    // original_bytes is the size of the sealed object, not of `plain`.
    index.exec(
        "UPDATE files SET file_enc_version = ?, original_bytes = ?, file_name = ?, mime = 'video/quicktime' "
        "WHERE id = ?",
        {DbValue(int64_t{version}), DbValue(static_cast<int64_t>(object.size())), DbValue(name),
         DbValue(id)});
    // Handed back so that a test can damage the sealed bytes and store them again.
    return object;
  }

  template <class T>
  static std::string failureOf(QCoro::Task<T> task) {
    // Turns the task's failure into text that a test can compare, or "none" when it succeeds. The
    // specific types are caught before std::exception because the first handler that fits wins.
    try {
      await(std::move(task));
    } catch (const crypto::CryptoFailure& failure) {
      return "CryptoFailure: " + failure.message();
    } catch (const storage::StoreException& failure) {
      return std::string(failure.className()) + ": " + failure.message();
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return "none";
  }

  // Lists the names in the originals cache. With the error code a missing folder gives an empty
  // list instead of an exception, so "empty" covers a folder that was not made yet.
  std::vector<fs::path> originalsFolder() {
    std::vector<fs::path> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(originals->folder(), error))
      names.push_back(entry.path().filename());
    return names;
  }

  // Declared before the two caches because their constructors use its path, and members are
  // initialised in the order of declaration.
  ombrel::testing::TempDir cacheDir;
  std::shared_ptr<sync::SodiumSyncCrypto> syncCrypto;
  std::shared_ptr<storage::MemoryObjectStore> memory;
  std::shared_ptr<ThumbCache> thumbCache;
  std::shared_ptr<OriginalCache> originals;
};

TEST_F(MediaFetcherTest, ThumbnailsComeThroughTheThumbnailFetcher) {
  addFile("a", {"c"});
  memory->put("files/a/thumb_s", sealed("a", "small a").sealed);
  memory->put("files/a/thumb_l", crypto::sealBlob(Bytes{'L'}, fileKeys.at("a"), "files/a/thumb_l"));
  // This file has a row but no stored thumbnail: the answer must be none, not a failure.
  addFile("bare", {"c"});
  auto fetcher = fetcherOver(memory);
  auto small = await(fetcher->smallThumbnail("a"));
  ASSERT_TRUE(small);
  EXPECT_EQ(std::string(small->begin(), small->end()), "small a");
  EXPECT_EQ(await(fetcher->largeThumbnail("a")), Bytes{'L'});
  EXPECT_EQ(await(fetcher->smallThumbnail("bare")), std::nullopt);
  // From the cache now: no second read.
  const auto reads = memory->callCount("get");
  EXPECT_EQ(await(fetcher->smallThumbnail("a")), small);
  EXPECT_EQ(memory->callCount("get"), reads);
}

TEST_F(MediaFetcherTest, WholeOriginalsOfBothFormatsAreByteForByteAndCached) {
  auto fetcher = fetcherOver(memory);
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    const std::string id = "v" + std::to_string(version);
    const Bytes plain = patterned(1'500'000, version);
    storeOriginal(id, plain, version, *memory);
    std::vector<std::pair<int64_t, int64_t>> progress;
    auto path = await(
        fetcher->original(id, [&](int64_t done, int64_t total) { progress.emplace_back(done, total); }));
    // The cached name takes its extension from clip.mov, the default name in storeOriginal().
    EXPECT_EQ(path, originals->pathFor(id, "mov"));
    EXPECT_EQ(readFile(path), plain);
    // The decrypted file may be read and written by its owner and by nobody else.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_FALSE(progress.empty());
    // The last report must say complete, whatever the steps before it were.
    EXPECT_EQ(progress.back().first, progress.back().second);
    // Again: the cached file, with one report of (1, 1).
    progress.clear();
    EXPECT_EQ(await(fetcher->original(
                  id, [&](int64_t done, int64_t total) { progress.emplace_back(done, total); })),
              path);
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}}));
  }
}

TEST_F(MediaFetcherTest, ALargeChunkedOriginalDownloadsInRangesFromTheS3StandIn) {
  ombrel::testing::S3StandIn server;
  const auto& o = server.options();
  auto s3 = std::make_shared<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                        std::nullopt, true, true));
  // The size passes kRangedDownloadBytes by 12,345 bytes, so this original is large enough to be
  // fetched in ranges.
  const Bytes plain = patterned(kRangedDownloadBytes + 12'345);
  // Put straight into the server's own store; the fetcher then has to read it back through S3
  // requests.
  storeOriginal("big", plain, 2, server.store(), "big.mp4");
  auto fetcher = fetcherOver(s3);
  auto path = await(fetcher->original("big"));
  EXPECT_EQ(readFile(path), plain);
  // At least two ranges must have overlapped, or the download went one range at a time. The upper
  // limit is checked twice, by the fetcher's own count and by what the server saw.
  EXPECT_GE(fetcher->stored().peakRangedReads(), 2);
  EXPECT_LE(fetcher->stored().peakRangedReads(), kRangesAtOnce);
  EXPECT_LE(server.peakFilesInFlight(), kRangesAtOnce);
}

TEST_F(MediaFetcherTest, TwoCallersShareOneDownloadAndTheLastCancelEndsItForBoth) {
  // The gate is shut from the start, which keeps the download in its first read while the callers
  // are counted. The object itself goes into `memory` directly and does not pass the gate.
  auto gated = std::make_shared<GatedStore>(*memory);
  storeOriginal("f", patterned(300'000), 2, *memory);
  auto fetcher = fetcherOver(gated);
  auto first = fetcher->original("f");
  auto second = fetcher->original("f");
  // Both calls look in the cache on a worker first, so the test spins until they are back and
  // share the download. A single open read shows that the second caller did not start its own.
  ASSERT_TRUE(spinUntil([&] { return fetcher->downloadWaiters("f") == 2 && gated->openCount() == 1; }));
  // Takes the waiters from 2 to 1, so it returns although the gate is still shut, and the download
  // goes on.
  await(fetcher->cancelOriginal("f"));
  EXPECT_TRUE(fetcher->downloading("f"));
  // The last cancel waits for the download's thread, which is held at the gate. The task is
  // therefore kept, the gate opened, and only then is it awaited; awaiting it first would hang the
  // test.
  auto last = fetcher->cancelOriginal("f");
  gated->openGate();
  await(std::move(last));
  // Both callers wait on the same future, so the one cancelled fetch fails them both, including
  // the one that gave up first.
  EXPECT_EQ(failureOf(std::move(first)), "DownloadCancelled");
  EXPECT_EQ(failureOf(std::move(second)), "DownloadCancelled");
  EXPECT_EQ(gated->openCount(), 1);
  // The step that takes the download off the list is queued before the promise finishes, so the
  // entry is gone once the waiters have heard.
  EXPECT_FALSE(fetcher->downloading("f"));
  EXPECT_TRUE(originalsFolder().empty());
  EXPECT_EQ(originals->fileFor("f"), std::nullopt);
}

TEST_F(MediaFetcherTest, BadOriginalsFailClearlyAndLeaveNothingBehind) {
  auto fetcher = fetcherOver(memory);
  // Cut short.
  Bytes object = storeOriginal("cut", patterned(400'000), 2, *memory);
  // Drops the last 100 bytes while the row keeps the size of the full object.
  memory->put("files/cut/original", ByteView(object).first(object.size() - 100));
  EXPECT_NE(failureOf(fetcher->original("cut")).find("CryptoFailure"), std::string::npos);
  // Tampered.
  object = storeOriginal("bad", patterned(400'000), 1, *memory);
  // One flipped bit inside the sealed stream must be enough to fail the whole original.
  object[5000] ^= 1;
  memory->put("files/bad/original", object);
  EXPECT_NE(failureOf(fetcher->original("bad")).find("CryptoFailure"), std::string::npos);
  // A key that no longer unwraps: the collection's key is not the one the file's key was wrapped with.
  storeOriginal("lost", patterned(1000), 2, *memory);
  collectionKeys.erase("c");
  addCollection("other");
  index.exec(
      "UPDATE collections SET key_wrapped_json = (SELECT key_wrapped_json FROM collections WHERE id = "
      "'other') WHERE id = 'c'");
  EXPECT_EQ(failureOf(fetcher->original("lost")), "CryptoFailure: no usable file key");
  // Unknown versions and files.
  addFile("future", {"other"});
  // The test stores no object for this file, so the failure has to come from the version in the
  // row and not from a read.
  index.exec("UPDATE files SET file_enc_version = 3 WHERE id = 'future'");
  EXPECT_EQ(failureOf(fetcher->original("future")), "UnsupportedFileVersion(3)");
  // Without a row the failure reads the same as for an object the store does not have.
  EXPECT_EQ(failureOf(fetcher->original("nobody")), "ObjectNotFound: object not found");
  // None of the failed downloads may leave a file, not even a partial one under another name.
  EXPECT_TRUE(originalsFolder().empty());
  for (auto id : {"cut", "bad", "lost"})
    EXPECT_EQ(originals->fileFor(id), std::nullopt);
}

TEST_F(MediaFetcherTest, SeekableReadersForChunkedOriginalsThatAreNotCached) {
  auto fetcher = fetcherOver(memory);
  const Bytes plain = patterned(2'200'000);
  storeOriginal("video", plain, 2, *memory, "clip.MOV");
  // The same bytes in the older format, to show that the format alone decides whether there is a
  // reader.
  storeOriginal("old", plain, 1, *memory);
  auto reader = await(fetcher->openSeekable("video"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->length(), static_cast<int64_t>(plain.size()));
  EXPECT_EQ(reader->mime(), "video/quicktime");
  Bytes got;
  // The end is exclusive, so 1,048,000 to 1,049,000 gives 1,000 bytes. The range lies across the 1
  // MiB mark at 1,048,576, and the parts may arrive in several blocks, which the loop joins until
  // next() gives null.
  auto blocks = reader->read(1'048'000, 1'049'000);
  while (auto block = blocks->next())
    got.insert(got.end(), block->view().begin(), block->view().end());
  EXPECT_EQ(got, Bytes(plain.begin() + 1'048'000, plain.begin() + 1'049'000));
  reader->close();
  EXPECT_EQ(await(fetcher->openSeekable("old")), nullptr);
  // Once the whole original is in the cache, the file that had a reader above has none any more.
  await(fetcher->original("video"));
  EXPECT_EQ(await(fetcher->openSeekable("video")), nullptr);
  EXPECT_EQ(failureOf(fetcher->openSeekable("nobody")), "ObjectNotFound: object not found");
}

TEST_F(MediaFetcherTest, MimeTypes) {
  auto fetcher = fetcherOver(memory);
  addFile("avi", {"c"});
  // The row's own type differs from the expected one, and the name is in capitals: the extension
  // must win here whatever its case.
  index.exec("UPDATE files SET file_name = 'HOLIDAY.AVI', mime = 'video/avi' WHERE id = 'avi'");
  addFile("plain", {"c"});
  index.exec("UPDATE files SET file_name = 'a.jpg', mime = 'image/jpeg' WHERE id = 'plain'");
  EXPECT_EQ(await(fetcher->mimeOf("avi")), "video/x-msvideo");
  EXPECT_EQ(await(fetcher->mimeOf("plain")), "image/jpeg");
  EXPECT_EQ(await(fetcher->mimeOf("nobody")), std::nullopt);
  // The type given is an image's, so the .mov name decides.
  EXPECT_EQ(fetcher->stored().videoMimeOf("image/heic", "x.mov"), "video/quicktime");
  EXPECT_EQ(fetcher->stored().videoMimeOf("video/quicktime", std::nullopt), "video/quicktime");
  // A video type wins over the .jpg name and comes back in lower case.
  EXPECT_EQ(fetcher->stored().videoMimeOf("Video/MP4", "a.jpg"), "video/mp4");
  // With neither a type nor a name, video/mp4 is the fallback.
  EXPECT_EQ(fetcher->stored().videoMimeOf(std::nullopt, std::nullopt), "video/mp4");
}

}  // namespace
}  // namespace ombrel::library
