/*
 * Tests where a scan gets its thumbnail from: the cache, the bucket, or nowhere. The fixture
 * builds a real key chain in the index, with the master key wrapping an album key and the album
 * key wrapping the file key, so the reader has to unwrap its way to the file key. Objects are put
 * straight into the bucket, while reads go through a counting store in front of it.
 */
#include "features/search/scan/scan_thumb.h"

#include <gtest/gtest.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/thumbs/thumb_cache.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/temp_dir.h"

namespace ombrel::search {
namespace {

using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

// Counts each get before passing it on, so failed fetches count too.
struct CountingStore : testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  int gets = 0;
  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override {
    ++gets;
    return ForwardingStore::get(key, start, end);
  }
};

struct ScanThumbTest : ::testing::Test {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::SodiumSyncCrypto crypto{keys};
  TestIndex index;
  testing::TempDir cacheDir;
  library::ThumbCache cache{cacheDir.path(), 1 << 20};
  storage::MemoryObjectStore bucket;
  CountingStore store{bucket};
  crypto::GuardedKey fileKey = crypto::GuardedKey::random();

  void SetUp() override {
    auto album = crypto::GuardedKey::random();
    // File f gets its key through album a. File g belongs to no album and has no wrapped key,
    // which makes it the file whose key cannot be had.
    index.exec("INSERT INTO collections (id, key_wrapped_json, created_hlc) VALUES ('a', ?, 'h')",
               {DbValue(compactJson(crypto.wrapJson(album, keys.masterKey())))});
    index.exec(
        "INSERT INTO files (id, created_hlc, primary_collection_id) VALUES ('f', 'h', 'a'), ('g', 'h', "
        "NULL)");
    index.exec(
        "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, removed) "
        "VALUES ('f', 'a', ?, 0)",
        {DbValue(compactJson(crypto.wrapJson(fileKey, album)))});
  }
  std::optional<Bytes> read(const std::string& id) { return readScanThumb(*index, store, crypto, cache, id); }
};

TEST_F(ScanThumbTest, ACachedThumbnailReadsNoStore) {
  cache.put("f", ThumbKind::large, Bytes{'j', 'p', 'g'});
  EXPECT_EQ(read("f"), (Bytes{'j', 'p', 'g'}));
  EXPECT_EQ(store.gets, 0);
}

TEST_F(ScanThumbTest, TheBucketObjectOpensUnderTheFileKeyAndIsNotCached) {
  // The last argument is the context of the seal and has to equal the object key, because the
  // reader opens with that key.
  bucket.put("files/f/thumb_l", crypto::sealBlob(Bytes{7, 8}, fileKey, "files/f/thumb_l"));
  EXPECT_EQ(read("f"), (Bytes{7, 8}));
  EXPECT_EQ(cache.read("f", ThumbKind::large), nullptr);
  EXPECT_EQ(store.gets, 1);
}

TEST_F(ScanThumbTest, MissingIsNothingAndBrokenIsACryptoFailure) {
  EXPECT_EQ(read("f"), std::nullopt);
  // Sealed under another context: the object was moved.
  bucket.put("files/f/thumb_l", crypto::sealBlob(Bytes{7}, fileKey, "files/f/thumb_s"));
  EXPECT_THROW(read("f"), crypto::CryptoFailure);
  // A file without a usable key.
  bucket.put("files/g/thumb_l", Bytes{1, 2, 3});
  // The object has to exist for this case: without it the read would return nothing before the
  // file key is asked for.
  EXPECT_THROW(read("g"), crypto::CryptoFailure);
}

}  // namespace
}  // namespace ombrel::search
