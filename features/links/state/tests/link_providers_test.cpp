// The link screens' watched values over a real encrypted index.

#include "features/links/state/link_providers.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_crypto/src/library_keys.h"
#include "core_links/src/formats/stored_config.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/held_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::link_providers_test {

using sync::db::DbValue;
using sync::db::fixtures::addFile;
using sync::db::fixtures::TestIndex;

// The container hands this to linkHetznerDomainProvider, so an address on
// fsn1.objects.example.test makes linkOnHetznerProvider read true.
const std::string kDomain = "objects.example.test";

class LinkProvidersTest : public ::testing::Test {
 protected:
  std::unique_ptr<ProviderContainer> containerWith(LinkPublicFacts facts) {
    // The database pointer gets an empty deleter because index_ keeps ownership: the container
    // must not free it, and has to be gone before index_ is. A container that is local to its test
    // meets this, since the fixture outlives the test body.
    return std::make_unique<ProviderContainer>(
        std::vector<ProviderOverride>{databaseProvider.overrideWithValue(std::shared_ptr<sync::db::LibraryDb>(
                                          index_.db.get(), [](auto*) {})),
                                      cryptoBridgeProvider.overrideWithValue(crypto_),
                                      linkPublicProvider.overrideWithValue(std::move(facts)),
                                      linkHetznerDomainProvider.overrideWithValue(kDomain)});
  }
  void setting(const std::string& key, const std::string& value) {
    // Replacing lets a test write the same key twice, as when a trouble row is later overwritten
    // with empty text.
    index_.exec("INSERT OR REPLACE INTO library_settings (key, value, hlc) VALUES (?, ?, 'h1')",
                {DbValue(key), DbValue(value)});
  }
  void addLink(const std::string& id, int64_t createdMs) {
    links::LinkConfig config;
    config.id = id;
    config.key = Bytes(32, 3);
    config.nameKey = Bytes(32, 4);
    config.title = "Link";
    config.createdMs = createdMs;
    config.fileIds = {"f1"};
    // Sealed with the same crypto_ the container is given, so the random keys need not be known
    // for the provider to open it.
    setting(links::linkSettingKey(id), links::sealLinkConfig(*crypto_, config));
  }
  template <class T>
  static auto keep(std::optional<T>& target) {
    // Values without data are passed over, so the target keeps the last data it got. The callback
    // holds a reference to the target: declare the target before the subscription, as locals are
    // destroyed in reverse order.
    return [&target](const AsyncValue<T>& value) {
      if (value.hasData()) target = *value.value();
    };
  }

  TestIndex index_;
  crypto::LibraryKeys keys_{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                            crypto::GuardedKey::random()};
  // Has to stay declared after keys_, since members are initialised in declaration order and this
  // one reads it.
  std::shared_ptr<sync::SodiumSyncCrypto> crypto_ = std::make_shared<sync::SodiumSyncCrypto>(keys_);
};

std::vector<std::string> idsOf(const SharedLinks& links) {
  std::vector<std::string> out;
  for (const auto& record : *links)
    out.push_back(record.config.id);
  return out;
}

TEST_F(LinkProvidersTest, LinksBucketAndAlbumNamesFollowTheIndex) {
  const std::string a(32, 'a'), b(32, 'b');
  addLink(a, 100);
  auto container = containerWith({"s3:one/b", "photos", {"https://fsn1.objects.example.test/photos"}});
  std::optional<SharedLinks> links;
  std::optional<LinkBucketState> bucket;
  std::optional<LinkAlbumNames> names;
  auto s1 = container->listen(sharedLinksProvider, keep(links), true);
  auto s2 = container->listen(linkBucketStateProvider, keep(bucket), true);
  auto s3 = container->listen(linkAlbumNamesProvider, keep(names), true);
  // The checks below dereference all three, so wait until each has delivered once.
  ASSERT_TRUE(testing::spinUntil([&] { return links && bucket && names; }));
  EXPECT_EQ(idsOf(*links), std::vector<std::string>{a});
  // No row exists for this bucket yet, which gives the same state as a default one.
  EXPECT_EQ(*bucket, LinkBucketState{});
  EXPECT_TRUE((*names)->empty());
  EXPECT_EQ(container->read(linkBucketNameProvider), "photos");
  EXPECT_TRUE(container->read(linkOnHetznerProvider));

  // A link made on another device arrives with the sync round that brings its setting.
  addLink(b, 200);
  // Waits on the size, because links already holds the first answer: a test for a value would pass
  // at once with the old list.
  ASSERT_TRUE(testing::spinUntil([&] { return (*links)->size() == 2; }));
  EXPECT_EQ(idsOf(*links), (std::vector<std::string>{b, a}));

  links::LinkAccess access{
      links::LinkAccessMode::acl, "https://fsn1.objects.example.test/photos", 9, true, true, 16};
  setting(linkAccessKey("s3:one/b"), access.toJson().dump());
  setting(linkTroubleKey("s3:one/b"), links::LinkTrouble{links::LinkProblem::bucketOpen, 4, {}}.toText());
  // Another bucket's rows do not touch this one's state.
  setting(linkAccessKey("s3:two/b"), "");
  // The two rows are separate writes, so an update may show one of them without the other.
  ASSERT_TRUE(testing::spinUntil([&] { return bucket->access && bucket->trouble; }));
  EXPECT_EQ(bucket->access, access);
  EXPECT_EQ(bucket->trouble->problem, links::LinkProblem::bucketOpen);
  // Empty text stands for no trouble: the row stays, yet the state drops its trouble.
  setting(linkTroubleKey("s3:one/b"), "");
  ASSERT_TRUE(testing::spinUntil([&] { return !bucket->trouble; }));

  index_.exec("INSERT INTO collections (id, kind, name, created_hlc) VALUES ('c1', 'album', 'Trip', 'h1')");
  ASSERT_TRUE(testing::spinUntil([&] { return (*names)->count("c1") == 1; }));
  // The row stays in the table; the deletion mark alone takes the name out.
  index_.exec("UPDATE collections SET deleted_hlc = 'h2' WHERE id = 'c1'");
  ASSERT_TRUE(testing::spinUntil([&] { return (*names)->empty(); }));
}

TEST_F(LinkProvidersTest, AStoreWithoutPublicAccessHasNoBucketState) {
  // A row is stored before the container starts, but empty facts name no bucket to match it with,
  // so the state must stay the default.
  setting(linkAccessKey("s3:one/b"), "{\"mode\":\"acl\",\"base\":\"https://x.test\"}");
  auto container = containerWith({});
  std::optional<LinkBucketState> bucket;
  auto s = container->listen(linkBucketStateProvider, keep(bucket), true);
  ASSERT_TRUE(testing::spinUntil([&] { return bucket.has_value(); }));
  EXPECT_EQ(*bucket, LinkBucketState{});
  EXPECT_EQ(container->read(linkBucketNameProvider), std::nullopt);
  EXPECT_FALSE(container->read(linkOnHetznerProvider));
}

TEST_F(LinkProvidersTest, UnreviewedFilesAreReadAtMostEveryThreeSeconds) {
  const std::string mark = R"({"ext":{"linkUpload":{"link":"L1","new":1}}})";
  // The mark is pasted into the SQL between single quotes, which holds because its JSON contains
  // none.
  addFile(index_, "p1", "meta_json = '" + mark + "'");
  testing::HeldClock clock;
  std::optional<LinkUnreviewed> files;
  auto query = watchUnreviewed(*index_.db, clock, [&](const LinkUnreviewed& value) { files = value; });
  ASSERT_TRUE(testing::spinUntil([&] { return files.has_value(); }));
  EXPECT_EQ(**files, (UnreviewedFiles{{"L1", {"p1"}}}));

  // Kept: the mark goes. The next read waits out the gap on the clock, and only then sees it.
  index_.exec(R"(UPDATE files SET meta_json = '{"ext":{"linkUpload":{"link":"L1"}}}' WHERE id = 'p1')");
  // The clock reports the length of the wait that was asked for, so the gap is checked without
  // real seconds passing.
  EXPECT_EQ(clock.waitFor(1), kUnreviewedGap);
  index_.drain();
  // While the clock is held the old value must stand, although the row has already changed.
  EXPECT_EQ(**files, (UnreviewedFiles{{"L1", {"p1"}}}));
  clock.release();
  ASSERT_TRUE(testing::spinUntil([&] { return (*files)->empty(); }));
}

}  // namespace ombrel::link_providers_test
