/*
 * Fills the upload queue of a test index and reads the waiting files of some collections through
 * filesWaitingProvider. The ids are packed into one text key, so the tests also cover ids with a
 * comma and keys that don't parse. Results arrive later, so each test spins until its subscription
 * has heard something.
 */
#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/files/index/files_providers.h"
#include "features/files/index/files_queries.h"
#include "testing/src/spin_until.h"

namespace ombrel::files::waiting_test {

using sync::db::DbValue;

struct WaitingRig {
  sync::db::fixtures::TestIndex index;
  // Doesn't own the database, which belongs to the index declared above it and so outlives this
  // pointer.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  ProviderContainer container{{databaseProvider.overrideWithValue(db)}};
  // Source ids are the collection and a running number, such as "A0" to "A79", so they differ
  // within a collection. The collection is bound as one value, comma or not.
  void queue(int count, const std::string& collection) {
    for (int i = 0; i < count; ++i)
      index.exec(
          "INSERT INTO upload_queue (source_kind, source_id, collection_id, created_ms, updated_ms, status, "
          "display_name) VALUES ('plain_file', ?, ?, 1, 1, 'pending', ?)",
          {DbValue(collection + std::to_string(i)), DbValue(collection), DbValue("f" + std::to_string(i))});
  }
  // The list once it has arrived; none when it failed or did not come.
  std::optional<std::vector<WaitingPlainFile>> waitFor(const std::vector<std::string>& ids) {
    auto member = filesWaitingProvider(filesWaitingKey(ids));
    std::optional<std::vector<WaitingPlainFile>> got;
    bool failed = false;
    // Must stay in scope until the spinning ends, since it feeds both got and failed.
    auto subscription = container.listen(
        member,
        [&](const AsyncValue<WaitingPlainFiles>& value) {
          if (value.hasError()) failed = true;
          if (value.hasData()) got = *value.value();
        },
        true);
    // spinUntil is false when neither a list nor an error came in time.
    if (!::ombrel::testing::spinUntil([&] { return got.has_value() || failed; })) return std::nullopt;
    return got;
  }
};

TEST(FilesWaiting, FollowsTheCollectionsOfItsListAtMostFiftyRows) {
  WaitingRig rig;
  rig.queue(80, "A");
  rig.queue(3, "B,C");
  rig.queue(2, "B");
  // An empty list of ids is a valid key and gives an empty list, not an error.
  auto none = rig.waitFor({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto many = rig.waitFor({"A"});
  ASSERT_TRUE(many);
  ASSERT_EQ(many->size(), 50u);
  // The index is new and "A" was queued first, so its rows have the ids 1 to 80 and the first 50
  // are returned.
  EXPECT_EQ(many->front().id, 1);
  EXPECT_EQ(many->back().id, 50);
  // An id holding a comma is one id: "B,C" is neither B nor C.
  auto comma = rig.waitFor({"B,C"});
  ASSERT_TRUE(comma);
  EXPECT_EQ(comma->size(), 3u);
  auto both = rig.waitFor({"B", "C"});
  ASSERT_TRUE(both);
  // The two rows of "B" and none for "C"; the three of "B,C" must not be counted in.
  EXPECT_EQ(both->size(), 2u);
}

TEST(FilesWaiting, AKeyThatIsNotAListOfTextsFails) {
  WaitingRig rig;
  // A text that is no JSON, a list holding a number, and an object instead of a list.
  for (const char* bad : {"A,B", "[1]", "{}"}) {
    SCOPED_TRACE(bad);
    bool failed = false;
    // A bad key may show up as a value carrying an error or as an exception given to the last
    // callback; either one counts as failed.
    auto subscription = rig.container.listen(
        filesWaitingProvider(std::string(bad)),
        [&](const AsyncValue<WaitingPlainFiles>& value) { failed = failed || value.hasError(); }, true,
        [&](std::exception_ptr) { failed = true; });
    EXPECT_TRUE(::ombrel::testing::spinUntil([&] { return failed; }));
  }
}

}  // namespace ombrel::files::waiting_test
