/*
 * Runs the source with a real cache and fetcher over an in-memory object store that the tests fill
 * with sealed thumbnails. Answers to requests arrive on the source's waiter threads, so a promise
 * carries each one back to the test thread, which blocks until it comes.
 */
#include "features/library/thumbs/fetcher_thumb_source.h"

#include <gtest/gtest.h>

#include <future>

#include "core_storage/src/memory/memory_object_store.h"
#include "features/library/thumbs/tests/thumb_rig.h"
#include "testing/src/temp_dir.h"

namespace ombrel::library {
namespace {

class FetcherThumbSourceTest : public ThumbRig {
 protected:
  FetcherThumbSourceTest() { addCollection("c"); }

  // Seals the text with the file's key and the object's name, then puts it under that name. The
  // file is added only if it has no key yet, so storing again keeps the key.
  void store(const std::string& fileId, const std::string& plain) {
    if (!fileKeys.contains(fileId)) addFile(fileId, {"c"});
    auto key = thumbObjectKey(fileId, ThumbKind::small);
    memory.put(key, crypto::sealBlob(Bytes(plain.begin(), plain.end()), fileKeys.at(fileId), key));
  }

  // What the source answers for one request, as text; "<none>" for null.
  std::string answer(ThumbSource& source, const std::string& fileId) {
    std::promise<ThumbSource::Picture> promise;
    auto future = promise.get_future();
    source.request(fileId, ThumbKind::small,
                   [&](ThumbSource::Picture picture) { promise.set_value(picture); });
    auto picture = future.get();
    return picture ? std::string(picture->begin(), picture->end()) : "<none>";
  }

  // Declared in the order they build on each other, so the fetcher goes before the store, cache
  // and opener it was given.
  storage::MemoryObjectStore memory;
  testing::TempDir cacheDir;
  ThumbCache cache{cacheDir.path(), kDefaultCacheLimitBytes};
  ThumbOpener opener{*index, crypto};
  ThumbFetcher fetcher{memory, cache, opener};
};

TEST_F(FetcherThumbSourceTest, FetchesOnceThenServesMemoryAndDropsOnRetry) {
  store("a", "small a");
  FetcherThumbSource source(cache, fetcher, {});
  EXPECT_EQ(source.memoryHit("a", ThumbKind::small), nullptr);
  EXPECT_EQ(answer(source, "a"), "small a");
  ASSERT_NE(source.memoryHit("a", ThumbKind::small), nullptr);

  // The drop must clear both memory and disk, so the second answer has to come from the store
  // again.
  source.drop("a", ThumbKind::small);
  EXPECT_EQ(source.memoryHit("a", ThumbKind::small), nullptr);
  EXPECT_FALSE(cache.holds("a", ThumbKind::small));
  EXPECT_EQ(answer(source, "a"), "small a");
}

TEST_F(FetcherThumbSourceTest, EveryFailureIsAnsweredWithNull) {
  addFile("bare", {"c"});
  store("tampered", "t");
  auto tampered = memory.get(thumbObjectKey("tampered", ThumbKind::small));
  // One flipped bit makes the opening fail, although the store still returns the object.
  tampered.back() ^= 1;
  memory.put(thumbObjectKey("tampered", ThumbKind::small), tampered);

  FetcherThumbSource source(cache, fetcher, {});
  // A known file with no stored thumbnail, one whose sealed bytes were changed, and an id that was
  // never added.
  for (const char* id : {"bare", "tampered", "unknown"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(answer(source, id), "<none>");
  }
}

TEST_F(FetcherThumbSourceTest, AsksWhetherAFileWaitsToUpload) {
  FetcherThumbSource source(cache, fetcher, [](std::string_view id) { return id == "queued"; });
  EXPECT_TRUE(source.isPending("queued"));
  EXPECT_FALSE(source.isPending("a"));
  // Calling an empty std::function throws, so the source tests it first and answers false.
  FetcherThumbSource without(cache, fetcher, {});
  EXPECT_FALSE(without.isPending("queued"));
}

}  // namespace
}  // namespace ombrel::library
