// What the link screens watch, read from a real encrypted index.

#include "features/links/state/link_state_queries.h"

#include <gtest/gtest.h>

#include "core_crypto/src/library_keys.h"
#include "core_links/src/formats/stored_config.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::link_state_queries_test {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::fixtures::addFile;

class LinkStateQueriesTest : public ::testing::Test {
 protected:
  void setting(const std::string& key, const std::string& value) {
    index_.exec("INSERT OR REPLACE INTO library_settings (key, value, hlc) VALUES (?, ?, 'h1')",
                {DbValue(key), DbValue(value)});
  }
  template <class F>
  auto read(F f) {
    // The query runs inside the database call and its result is returned by value, so the tests
    // compare plain maps after the context is gone.
    return index_.db->call([&](DbContext& context) { return f(context); });
  }
  // Configs differ in id, creation time and title; the title takes the first two characters of the
  // id, so 32 times 'a' gives "Link aa".
  links::LinkConfig config(const std::string& id, int64_t createdMs) {
    links::LinkConfig out;
    out.id = id;
    out.key = Bytes(32, 3);
    out.nameKey = Bytes(32, 4);
    out.title = "Link " + id.substr(0, 2);
    out.createdMs = createdMs;
    out.fileIds = {"f1"};
    return out;
  }
  // Builds the assignments as SQL text, so no argument may break its single quotes. Anything in
  // more is appended after a comma: "trashed_ms = 9" ends the list as created_hlc = 'h5',
  // trashed_ms = 9.
  void newFromLink(const std::string& id, const std::string& meta, const std::string& hlc,
                   const std::string& more = "") {
    addFile(index_, id,
            "meta_json = '" + meta + "', created_hlc = '" + hlc + "'" + (more.empty() ? "" : ", " + more));
  }

  sync::db::fixtures::TestIndex index_;
  crypto::LibraryKeys keys_{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                            crypto::GuardedKey::random()};
  std::shared_ptr<sync::SodiumSyncCrypto> crypto_ = std::make_shared<sync::SodiumSyncCrypto>(keys_);
  // Borrows the database through an empty deleter and must stay declared after index_ and crypto_,
  // which it is built from. The writer callback returns null, which is enough for fromSettings; a
  // test that writes through records_ needs a real writer.
  links::AppLinkRecords records_{
      std::shared_ptr<sync::db::LibraryDb>(index_.db.get(), [](sync::db::LibraryDb*) {}), crypto_,
      [] { return std::shared_ptr<sync::OpWriter>(); }};
};

TEST_F(LinkStateQueriesTest, LinksComeNewestFirstAndUnreadableOnesStayOut) {
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c'), d(32, 'd');
  // The creation times 100, 300 and 200 follow neither the ids nor the insertion order, so b, c, a
  // can come from sorting alone.
  setting("link/" + a, links::sealLinkConfig(*crypto_, config(a, 100)));
  setting("link/" + b, links::sealLinkConfig(*crypto_, config(b, 300)));
  setting("link/" + c, links::sealLinkConfig(*crypto_, config(c, 200)));
  // This text cannot be opened as a config, so d is dropped without spoiling the rest of the list.
  setting("link/" + d, "not sealed");
  // The state lives under its own key beside the config. A withdrawn link stays in the list and
  // carries that state.
  setting("linkState/" + c, "withdrawn");
  // Case matters: a key that only folds to the prefix is not a link's.
  setting("LINK/" + a, links::sealLinkConfig(*crypto_, config(a, 999)));
  auto settings = read([](DbContext& context) { return linkSettingsIn(context); });
  // SQLite's LIKE ignores ASCII case by default, so a prefix match by LIKE alone would let this
  // row in.
  EXPECT_EQ(settings.count("LINK/" + a), 0u);
  auto list = records_.fromSettings(settings);
  sortNewestFirst(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].config.id, b);
  EXPECT_EQ(list[1].config.id, c);
  EXPECT_EQ(list[1].state, links::LinkState::withdrawn);
  EXPECT_EQ(list[2].config.id, a);
}

TEST_F(LinkStateQueriesTest, EachBucketKeepsItsOwnAccessAndTrouble) {
  links::LinkAccess first{links::LinkAccessMode::policy, "https://one.test/b", 5, true, false, 16};
  setting(linkAccessKey("s3:one/b"), first.toJson().dump());
  setting(linkTroubleKey("s3:one/b"), links::LinkTrouble{links::LinkProblem::pageRefused, 7, "403"}.toText());
  setting(linkAccessKey("s3:two/b"), "");
  setting(linkTroubleKey("s3:two/b"), "");
  auto settings = read([](DbContext& context) { return bucketSettingsIn(context); });
  // The two empty rows are counted as well: the query returns rows as stored, and bucketStateOf
  // decides what an empty one means.
  EXPECT_EQ(settings.size(), 4u);

  auto one = bucketStateOf(settings, "s3:one/b");
  EXPECT_EQ(one.access, first);
  ASSERT_TRUE(one.trouble);
  EXPECT_EQ(one.trouble->problem, links::LinkProblem::pageRefused);
  EXPECT_EQ(one.trouble->code, "403");
  // An empty row and a missing one both come out as the default state.
  EXPECT_EQ(bucketStateOf(settings, "s3:two/b"), LinkBucketState{});
  EXPECT_EQ(bucketStateOf(settings, "s3:three/b"), LinkBucketState{});
}

TEST_F(LinkStateQueriesTest, UnreadableAccessOrTroubleCountsAsAbsent) {
  // The texts go wrong in different ways: empty, not JSON, JSON that is no object, an unknown
  // mode, and a base of the wrong type. Each has to give no access instead of throwing.
  for (const char* text :
       {"", "not json", "[1]", R"({"mode":"open","base":"https://x.test"})", R"({"mode":"acl","base":7})"}) {
    std::map<std::string, std::string> settings = {{linkAccessKey("b"), text}};
    EXPECT_EQ(bucketStateOf(settings, "b").access, std::nullopt) << text;
  }
  // A problem name this code does not know counts as no trouble, just like broken JSON or a bare
  // number.
  for (const char* text : {"", "{", R"({"problem":"somethingNew","ms":3})", "42"}) {
    std::map<std::string, std::string> settings = {{linkTroubleKey("b"), text}};
    EXPECT_EQ(bucketStateOf(settings, "b").trouble, std::nullopt) << text;
  }
}

TEST_F(LinkStateQueriesTest, AlbumNamesLeaveOutDeletedOnes) {
  index_.exec(
      "INSERT INTO collections (id, kind, name, created_hlc, deleted_hlc) VALUES "
      "('a1', 'album', 'Summer', 'h1', NULL), ('a2', 'album', NULL, 'h1', NULL), "
      "('a3', 'album', 'Gone', 'h1', 'h2'), ('s1', 'source', 'Camera', 'h1', NULL)");
  auto names = read([](DbContext& context) { return albumNamesIn(context); });
  // An album without a name keeps its entry with empty text, which tells it apart from a deleted
  // one, whose id is missing. The kind is not filtered, so the source is listed too.
  std::map<std::string, std::string> expected = {{"a1", "Summer"}, {"a2", ""}, {"s1", "Camera"}};
  EXPECT_EQ(names, expected);
}

TEST_F(LinkStateQueriesTest, UnreviewedFilesAreTheLiveOnesStillMarkedNew) {
  const std::string mark = R"({"ext":{"linkUpload":{"link":"L1","new":1}}})";
  // Within one link the later created_hlc comes first: h3 before h1, so "newer" stands before
  // "old".
  newFromLink("old", mark, "h1");
  newFromLink("newer", mark, "h3");
  newFromLink("other", R"({"ext":{"linkUpload":{"link":"L2","new":1}}})", "h2");
  // The file still names its link, but without "new" it no longer counts.
  newFromLink("kept", R"({"ext":{"linkUpload":{"link":"L1"}}})", "h4");
  newFromLink("trashed", mark, "h5", "trashed_ms = 9");
  newFromLink("deleted", mark, "h6", "deleted_hlc = 'h7'");
  // A link id that is a number is skipped, not turned into the text "5".
  newFromLink("oddLink", R"({"ext":{"linkUpload":{"link":5,"new":1}}})", "h8");
  // The word linkUpload appears here as a caption, so searching the text for it is not enough; the
  // JSON has to be read.
  newFromLink("named", R"({"caption":"linkUpload"})", "h9");
  addFile(index_, "plain");
  auto files = read([](DbContext& context) { return unreviewedIn(context); });
  UnreviewedFiles expected = {{"L1", {"newer", "old"}}, {"L2", {"other"}}};
  EXPECT_EQ(files, expected);
}

TEST(LinkHostDomain, HetznerIsKnownByTheHostOfAnyAddress) {
  const std::string domain = "objects.example.test";
  // One matching address is enough, wherever it stands in the list.
  EXPECT_TRUE(onHostDomain({"https://other.test/b", "https://fsn1.objects.example.test/b"}, domain));
  // Letter case and the port play no part in the comparison.
  EXPECT_TRUE(onHostDomain({"https://B.FSN1.Objects.Example.Test:443/x"}, domain));
  // The domain has to end the host, not just occur in it.
  EXPECT_FALSE(onHostDomain({"https://objects.example.test.evil.test/b"}, domain));
  // The match must begin at a dot: a plain suffix test would accept this host.
  EXPECT_FALSE(onHostDomain({"https://evilobjects.example.test/b"}, domain));
  EXPECT_FALSE(onHostDomain({"https://evil.test/objects.example.test"}, domain));
  EXPECT_FALSE(onHostDomain({}, domain));
}

}  // namespace ombrel::link_state_queries_test
