#include "features/library/thumbs/thumb_opener.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::library {
namespace {

using crypto::GuardedKey;
using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

std::string thumbKey(const std::string& fileId) {
  return "files/" + fileId + "/thumb_s";
}

class ThumbOpenerTest : public ::testing::Test {
 protected:
  ThumbOpenerTest()
      : keys("lib-1", GuardedKey::random(32), GuardedKey::random(32), Bytes(32, 7), GuardedKey::random(32)),
        crypto(keys) {}

  // A collection whose key is wrapped under the master key, or a broken key text.
  void addCollection(const std::string& id, const std::optional<std::string>& brokenKeyText = std::nullopt) {
    collectionKeys.emplace(id, GuardedKey::random(32));
    std::string keyText =
        brokenKeyText ? *brokenKeyText
                      : compactJson(crypto::wrapKey(collectionKeys.at(id), keys.masterKey()).toJson());
    index.exec("INSERT INTO collections (id, created_hlc, key_wrapped_json) VALUES (?, 'c', ?)",
               {DbValue(id), DbValue(keyText)});
  }

  // A file with its own key, a member of `collections` (the first is its primary).
  void addFile(const std::string& id, const std::vector<std::string>& collections) {
    fileKeys.emplace(id, GuardedKey::random(32));
    sync::db::fixtures::addFile(index, id);
    if (!collections.empty()) {
      index.exec("UPDATE files SET primary_collection_id = ? WHERE id = ?",
                 {DbValue(collections[0]), DbValue(id)});
    }
    for (const auto& collection : collections)
      addMembership(id, collection, fileKeys.at(id));
  }

  void addMembership(const std::string& fileId, const std::string& collection, const GuardedKey& fileKey) {
    auto wrapped = compactJson(crypto::wrapKey(fileKey, collectionKeys.at(collection)).toJson());
    index.exec(
        "INSERT OR REPLACE INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES (?, "
        "?, ?)",
        {DbValue(fileId), DbValue(collection), DbValue(wrapped)});
  }

  SealedThumb sealed(const std::string& fileId, const std::string& plain) {
    Bytes bytes(plain.begin(), plain.end());
    return SealedThumb{fileId, crypto::sealBlob(bytes, fileKeys.at(fileId), thumbKey(fileId)),
                       thumbKey(fileId)};
  }

  static std::string textOf(const ThumbOpened& opened) {
    return opened.bytes ? std::string(opened.bytes->begin(), opened.bytes->end()) : "<none>";
  }

  crypto::LibraryKeys keys;
  crypto::SodiumSyncCrypto crypto;
  TestIndex index;
  std::map<std::string, GuardedKey> collectionKeys;
  std::map<std::string, GuardedKey> fileKeys;
};

TEST_F(ThumbOpenerTest, OpensThroughAnyMembershipThatGivesAKey) {
  addCollection("good");
  addCollection("other");
  addCollection("notJson", "{broken");
  addCollection("wrongKey",
                compactJson(crypto::wrapKey(GuardedKey::random(32), GuardedKey::random(32)).toJson()));
  addFile("plain", {"good"});
  addFile("viaSecond", {"wrongKey", "notJson", "other"});
  addFile("keyless", {});
  // The primary's file key unwraps but is not the one the thumbnail was sealed with: no other is tried.
  addFile("wrongFileKey", {"good", "other"});
  addMembership("wrongFileKey", "good", GuardedKey::random(32));

  ThumbOpener opener(*index, crypto);
  std::vector<SealedThumb> thumbs{sealed("plain", "P"), sealed("viaSecond", "S"), sealed("keyless", "K"),
                                  sealed("wrongFileKey", "W"), sealed("plain", "P")};
  thumbs.push_back(SealedThumb{"absent", Bytes(40, 1), thumbKey("absent")});
  // A slot sealed for another object does not open.
  thumbs.push_back(SealedThumb{"plain", sealed("plain", "X").sealed, thumbKey("viaSecond")});
  auto futures = opener.openAll(std::move(thumbs));

  struct Expect {
    std::string text;
    bool noKey;
  };
  const Expect expected[] = {{"P", false}, {"S", false},     {"<none>", true}, {"<none>", false},
                             {"P", false}, {"<none>", true}, {"<none>", false}};
  ASSERT_EQ(futures.size(), std::size(expected));
  for (size_t i = 0; i < futures.size(); ++i) {
    auto opened = futures[i].get();
    EXPECT_EQ(textOf(opened), expected[i].text) << i;
    EXPECT_EQ(opened.noKey, expected[i].noKey) << i;
  }
}

TEST_F(ThumbOpenerTest, BatchesByCountAndSealedBytes) {
  struct Case {
    std::vector<size_t> lengths;
    std::vector<size_t> batches;
  };
  std::vector<size_t> seventy(70, 100);
  const Case cases[] = {
      {seventy, {64, 6}},
      {{5u << 20, 5u << 20, 5u << 20}, {1, 1, 1}},
      {{10u << 20}, {1}},
      {{4u << 20, 4u << 20, 1}, {2, 1}},
  };
  for (const auto& c : cases) {
    ThumbOpener opener(*index, crypto);
    std::mutex mutex;
    std::vector<size_t> sizes;
    opener.onBatch([&](size_t size) {
      std::lock_guard lock(mutex);
      sizes.push_back(size);
    });
    std::vector<SealedThumb> thumbs;
    for (size_t length : c.lengths)
      thumbs.push_back(SealedThumb{"f", Bytes(length, 0), thumbKey("f")});
    for (auto& future : opener.openAll(std::move(thumbs)))
      EXPECT_TRUE(future.get().noKey);
    std::lock_guard lock(mutex);
    EXPECT_EQ(sizes, c.batches) << c.lengths.size();
  }
}

TEST_F(ThumbOpenerTest, ADatabaseErrorFailsItsBatchOnly) {
  addCollection("good");
  addFile("a", {"good"});
  ThumbOpener opener(*index, crypto);
  index.exec("ALTER TABLE file_collections RENAME TO moved_away");
  auto failing = opener.openAll({sealed("a", "1"), sealed("a", "2")});
  for (auto& future : failing)
    EXPECT_ANY_THROW(future.get());
  index.exec("ALTER TABLE moved_away RENAME TO file_collections");
  EXPECT_EQ(textOf(opener.open(sealed("a", "3")).get()), "3");
}

}  // namespace
}  // namespace ombrel::library
