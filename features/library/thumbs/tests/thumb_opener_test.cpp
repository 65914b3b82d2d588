/*
 * Tests how ThumbOpener finds file keys through collection memberships, opens sealed thumbnails in
 * batches and reports each result through its own future. The rig supplies the index and the
 * seals, and the tests damage keys, rows or whole tables to see which results suffer. Renaming the
 * membership table is the recurring trick: any query of it then fails, which shows whether a batch
 * read the rows itself or used rows read ahead.
 */
#include "features/library/thumbs/thumb_opener.h"

#include <gtest/gtest.h>

#include <mutex>

#include "features/library/thumbs/tests/thumb_rig.h"

namespace ombrel::library {
namespace {

using ThumbOpenerTest = ThumbRig;

TEST_F(ThumbOpenerTest, OpensThroughAnyMembershipThatGivesAKey) {
  addCollection("good");
  addCollection("other");
  addCollection("notJson", "{broken");
  addCollection("wrongKey",
                compactJson(crypto::wrapKey(GuardedKey::random(32), GuardedKey::random(32)).toJson()));
  addFile("plain", {"good"});
  // The primary's key text parses but was wrapped under a random key and not the master key, the
  // second is not JSON, and only the third yields the file key. A broken membership must therefore
  // not end the search.
  addFile("viaSecond", {"wrongKey", "notJson", "other"});
  addFile("keyless", {});
  // The primary's file key unwraps but is not the one the thumbnail was sealed with: no other is tried.
  addFile("wrongFileKey", {"good", "other"});
  // Replaces the row that addFile wrote for "good", while "other" keeps the right file key. The
  // result is no bytes but noKey false, since a key was found and merely did not fit.
  addMembership("wrongFileKey", "good", GuardedKey::random(32));

  // The batch reads the key rows itself, or they were read ahead for all its files, or for two halves.
  enum class Rows { readByTheBatch, readAhead, readAheadInTwo };
  for (Rows rows : {Rows::readByTheBatch, Rows::readAhead, Rows::readAheadInTwo}) {
    // A new opener for each mode, so keys held from one pass cannot help the next.
    ThumbOpener opener(*index, crypto);
    std::vector<SealedThumb> thumbs{sealed("plain", "P"), sealed("viaSecond", "S"), sealed("keyless", "K"),
                                    sealed("wrongFileKey", "W"), sealed("plain", "P")};
    thumbs.push_back(SealedThumb{"absent", Bytes(40, 1), thumbKey("absent")});
    // A slot sealed for another object does not open.
    thumbs.push_back(SealedThumb{"plain", sealed("plain", "X").sealed, thumbKey("viaSecond")});
    // Slots of one shared read, opened where they lie.
    auto run = std::make_shared<Bytes>(Bytes{9});
    for (const auto& [id, text] : {std::pair{"viaSecond", "R"}, std::pair{"plain", "Q"}}) {
      const Bytes bytes = sealed(id, text).sealed;
      thumbs.push_back(SealedThumb{id, {}, thumbKey(id), run, run->size(), bytes.size()});
      run->insert(run->end(), bytes.begin(), bytes.end());
    }
    if (rows == Rows::readAhead) {
      auto ahead = opener.readKeysAhead({"plain", "viaSecond", "keyless", "wrongFileKey", "absent"});
      for (auto& thumb : thumbs)
        thumb.keys = ahead;
    } else if (rows == Rows::readAheadInTwo) {
      auto first = opener.readKeysAhead({"plain", "keyless", "absent"});
      auto second = opener.readKeysAhead({"viaSecond", "wrongFileKey"});
      // Each thumbnail gets the read-ahead that covers its own file, so one batch has to draw on
      // two different sets of rows.
      for (auto& thumb : thumbs)
        thumb.keys = thumb.fileId == "viaSecond" || thumb.fileId == "wrongFileKey" ? second : first;
    }
    auto futures = opener.openAll(std::move(thumbs));

    struct Expect {
      std::string text;
      bool noKey;
    };
    // In the order the thumbnails were added, with the second "P" showing that a duplicate gets
    // its own result. noKey is true for the keyless and the absent file; the two other failures
    // had a key that did not open the bytes.
    const Expect expected[] = {{"P", false},      {"S", false}, {"<none>", true},
                               {"<none>", false}, {"P", false}, {"<none>", true},
                               {"<none>", false}, {"R", false}, {"Q", false}};
    ASSERT_EQ(futures.size(), std::size(expected));
    for (size_t i = 0; i < futures.size(); ++i) {
      auto opened = futures[i].get();
      EXPECT_EQ(textOf(opened), expected[i].text) << i << " rows " << static_cast<int>(rows);
      EXPECT_EQ(opened.noKey, expected[i].noKey) << i << " rows " << static_cast<int>(rows);
    }
  }
}

TEST_F(ThumbOpenerTest, ABatchWhoseRowsWereReadAheadDoesNotReadThemAgain) {
  addCollection("good");
  addFile("a", {"good"});
  addFile("b", {"good"});
  ThumbOpener opener(*index, crypto);
  auto ahead = opener.readKeysAhead({"a", "b"});
  // The rows must have arrived before the table is renamed, or the read-ahead itself could fail.
  ahead->wait();
  // Any read of the memberships now fails its batch.
  index.exec("ALTER TABLE file_collections RENAME TO moved_away");
  auto withRows = [&](SealedThumb thumb) {
    thumb.keys = ahead;
    return thumb;
  };
  // Asked for in the opposite order to the read-ahead, so rows have to be matched by file id and
  // not by position.
  auto opened = opener.openAll({withRows(sealed("b", "2")), withRows(sealed("a", "1"))});
  EXPECT_EQ(textOf(opened[0].get()), "2");
  EXPECT_EQ(textOf(opened[1].get()), "1");
  // One thumbnail without them makes its batch read the rows.
  auto mixed = opener.openAll({withRows(sealed("a", "3")), sealed("b", "4")});
  for (auto& future : mixed)
    EXPECT_ANY_THROW(future.get());
  index.exec("ALTER TABLE moved_away RENAME TO file_collections");
}

TEST_F(ThumbOpenerTest, BatchesByCountAndSealedBytes) {
  struct Case {
    std::vector<size_t> lengths;
    std::vector<size_t> batches;
  };
  std::vector<size_t> seventy(70, 100);
  // Seventy small ones split by count into 64 and 6. Two of 5 MiB would make 10 MiB, so each goes
  // alone, and a single one of 10 MiB still gets a batch. 4 + 4 MiB fits exactly and one byte more
  // starts a new batch, which puts the size limit at 8 MiB inclusive.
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
    // File "f" is not in the index, so every result is noKey and the zero bytes are never opened.
    // Getting each future also waits until the batches have run, before their sizes are compared.
    for (auto& future : opener.openAll(std::move(thumbs)))
      EXPECT_TRUE(future.get().noKey);
    std::lock_guard lock(mutex);
    EXPECT_EQ(sizes, c.batches) << c.lengths.size();
  }
}

TEST_F(ThumbOpenerTest, AHeldCollectionKeyFollowsItsWrappedKey) {
  addCollection("c");
  addFile("a", {"c"});
  ThumbOpener opener(*index, crypto);
  EXPECT_EQ(textOf(opener.open(sealed("a", "1")).get()), "1");
  // The collection gets a new key and the file key is wrapped again under it.
  collectionKeys.insert_or_assign("c", GuardedKey::random(32));
  index.exec("UPDATE collections SET key_wrapped_json = ? WHERE id = 'c'",
             {DbValue(compactJson(crypto::wrapKey(collectionKeys.at("c"), keys.masterKey()).toJson()))});
  // The collection's row and the file's row both have to change: the file key stays the same but
  // is wrapped under the new collection key. An opener still using the key it held from the first
  // open could not unwrap it.
  addMembership("a", "c", fileKeys.at("a"));
  EXPECT_EQ(textOf(opener.open(sealed("a", "2")).get()), "2");
  // With the wrapped text broken, the key that worked a moment ago must not be used any more.
  index.exec("UPDATE collections SET key_wrapped_json = '{broken' WHERE id = 'c'");
  EXPECT_TRUE(opener.open(sealed("a", "3")).get().noKey);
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
  // The same opener is used again, so a failed batch must leave nothing behind that spoils later
  // ones.
  EXPECT_EQ(textOf(opener.open(sealed("a", "3")).get()), "3");
}

}  // namespace
}  // namespace ombrel::library
