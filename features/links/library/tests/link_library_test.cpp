// What a link shows, read from a real encrypted index.

#include "features/links/library/link_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core_base/src/json.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/wrapped.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel::links_library_test {

using sync::db::DbValue;
using sync::db::fixtures::addFile;

// The configs made by album() and selection() carry kLink as their id, while kOtherLink plays an
// upload's id and, later, a second link.
const std::string kLink = "0123456789abcdef0123456789abcdef";
const std::string kOtherLink = "fedcba9876543210fedcba9876543210";

// Members are built in declaration order and library_ takes crypto_, linkCrypto_ and the database
// inside index_, so all of these have to stay declared above it.
class LinkLibraryTest : public ::testing::Test {
 protected:
  // A missing parent is bound as NULL, which makes a top-level album, and only a deleted album
  // gets a deleted_hlc. The row itself stays in both cases, so a test can hang live children under
  // a deleted album.
  void addAlbum(const std::string& id, const std::string& name,
                std::optional<std::string> parent = std::nullopt, bool deleted = false) {
    index_.exec(
        "INSERT INTO collections (id, kind, name, created_hlc, parent_id, deleted_hlc) VALUES (?, "
        "'album', ?, 'h1', ?, ?)",
        {DbValue(id), DbValue(name), parent ? DbValue(*parent) : DbValue(),
         deleted ? DbValue(std::string("h2")) : DbValue()});
  }
  // A removed member keeps its row with removed = 1, so the tests cover the flag and not just an
  // absent row.
  void addMember(const std::string& fileId, const std::string& albumId, bool removed = false) {
    index_.exec("INSERT INTO file_collections (file_id, collection_id, removed) VALUES (?, ?, ?)",
                {DbValue(fileId), DbValue(albumId), DbValue(int64_t{removed ? 1 : 0})});
  }
  links::LinkConfig album(const std::string& collectionId, bool subAlbums = false) {
    links::LinkConfig config;
    config.id = kLink;
    config.kind = links::LinkKind::album;
    config.collectionId = collectionId;
    config.subAlbums = subAlbums;
    return config;
  }
  links::LinkConfig selection(std::vector<std::string> ids) {
    links::LinkConfig config;
    config.id = kLink;
    config.kind = links::LinkKind::selection;
    config.fileIds = std::move(ids);
    return config;
  }
  // An untitled section becomes "-", so the section with the album's own files can be seen in the
  // expected lists.
  std::vector<std::string> sectionTitles(const links::LinkContent& content) {
    std::vector<std::string> out;
    for (const auto& section : content.sections)
      out.push_back(section.title.value_or("-"));
    return out;
  }

  sync::db::fixtures::TestIndex index_;
  crypto::LibraryKeys keys_{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                            crypto::GuardedKey::random()};
  std::shared_ptr<sync::SodiumSyncCrypto> crypto_ = std::make_shared<sync::SodiumSyncCrypto>(keys_);
  testing::FastKdfRunner kdf_;
  links::LinkCrypto linkCrypto_{kdf_};
  std::optional<LinkPlaceLabel> label_;
  // index_ keeps owning the database, which is why the shared pointer gets a deleter that does
  // nothing; a normal one would free it twice. The last argument reads label_ on each call, so a
  // test may set a label after library_ was built.
  AppLinkLibrary library_{std::shared_ptr<sync::db::LibraryDb>(index_.db.get(), [](sync::db::LibraryDb*) {}),
                          crypto_,
                          linkCrypto_,
                          std::nullopt,
                          std::nullopt,
                          [this] { return label_ ? *label_ : LinkPlaceLabel(); }};
};

TEST_F(LinkLibraryTest, ASelectionKeepsItsOrderAndDropsWhatIsNotShown) {
  // "live" is stored but never asked for, and "missing" below is asked for but never stored;
  // neither may turn up in the result.
  for (const char* id : {"a", "b", "c", "d", "e", "live", "still", "half"})
    addFile(index_, id);
  index_.exec("UPDATE files SET trashed_ms = 5 WHERE id = 'b'");
  index_.exec("UPDATE files SET hidden = 1 WHERE id = 'd'");
  index_.exec("UPDATE files SET archived = 1, kind = 'raw' WHERE id = 'e'");
  index_.exec("UPDATE files SET pair_role = 'video' WHERE id = 'half'");
  // Of the eight ids asked for, "d" is hidden, "b" is trashed, "missing" has no row and "half" is
  // the video part of a pair. That leaves e, c, a and still, in the order they were asked for and
  // not in that of the index.
  auto content = library_.contentOf(selection({"e", "d", "c", "b", "a", "missing", "half", "still"}));
  ASSERT_EQ(content.sections.size(), 1u);
  EXPECT_EQ(content.sections[0].title, std::nullopt);
  // Archived files are still chosen ones in a selection; a raw photo is shown as an image.
  EXPECT_EQ(content.sections[0].fileIds, (std::vector<std::string>{"e", "c", "a", "still"}));
  EXPECT_EQ(content.files.at("e").kind, "image");
  EXPECT_EQ(content.files.size(), 4u);
}

// The tree is top with b, A and the deleted gone beneath it, x under A, and orphan under gone.
// Files sit only in top and x, so the other albums show that an empty album still gets its
// section.
TEST_F(LinkLibraryTest, AnAlbumWalksItsLiveSubAlbumsByPlainName) {
  addAlbum("top", "Trip");
  addAlbum("b", "b", "top");
  addAlbum("A", "A", "top");
  addAlbum("x", "x", "A");
  addAlbum("gone", "gone", "top", true);
  addAlbum("orphan", "orphan", "gone");
  addFile(index_, "new", "capture_ms = 3000");
  addFile(index_, "old", "capture_ms = 1000");
  addFile(index_, "shelved", "archived = 1");
  addFile(index_, "left");
  addFile(index_, "deep");
  for (const char* id : {"new", "old", "shelved"})
    addMember(id, "top");
  addMember("left", "top", true);
  // "deep" joins x before "new" does, yet "new" is expected first further down, so the order
  // within a section is not the order of joining.
  addMember("deep", "x");
  addMember("new", "x");

  // Without sub-albums there is one untitled section. "shelved" is absent because an album, unlike
  // a selection, leaves archived files out, and "left" because its membership was removed.
  auto flat = library_.contentOf(album("top"));
  EXPECT_EQ(sectionTitles(flat), std::vector<std::string>{"-"});
  EXPECT_EQ(flat.sections[0].fileIds, (std::vector<std::string>{"new", "old"}));

  auto content = library_.contentOf(album("top", true));
  // Upper case before lower case; a deleted album's children hang under its live parent.
  EXPECT_EQ(sectionTitles(content), (std::vector<std::string>{"-", "A", "A / x", "b", "orphan"}));
  // Section 2 is "A / x", after the top album's own files and the empty A. "new" is listed here
  // and in section 0 but has one entry in files, so the map holds three: new, old and deep.
  EXPECT_EQ(content.sections[2].fileIds, (std::vector<std::string>{"new", "deep"}));
  EXPECT_EQ(content.files.size(), 3u);

  // A deleted album, an unknown one and a config with no album id at all give empty content
  // instead of an error.
  EXPECT_TRUE(library_.contentOf(album("gone")).sections.empty());
  EXPECT_TRUE(library_.contentOf(album("nowhere")).sections.empty());
  auto noAlbum = album("top");
  noAlbum.collectionId.reset();
  EXPECT_TRUE(library_.contentOf(noAlbum).files.empty());
}

TEST_F(LinkLibraryTest, UploadIdsAndDetailsGoOnlyWhereTheLinkSharesThem) {
  // The value of "ids" is itself a string of JSON, hence the doubled escaping. The whole text is
  // pasted into a quoted SQL literal below, so it must not contain a single quote.
  std::string meta =
      "{\"fNumber\": 2.8, \"cameraMake\": \" Pentax \", \"lat\": 45.7, \"lon\": 4.8, "
      "\"caption\": \"\", \"ext\": {\"linkUpload\": {\"link\": \"" +
      kLink + "\", \"ids\": \"[\\\"" + kOtherLink + "\\\"]\"}}}";
  addFile(index_, "p", "meta_json = '" + meta + "'");
  addFile(index_, "lone", "meta_json = '{\"fNumber\": 70, \"lat\": 1, \"lon\": 2}'");
  // The latitude alone picks the label: 45.7 for "p" gives Lyon, 1 for "lone" gives Nowhere. Each
  // file thus shows that its own position was looked up.
  label_ = [](double lat, double) -> std::optional<std::string> {
    return lat > 10 ? "Lyon, France" : "Nowhere, Land";
  };

  // Details stay out until the config asks for them, although the file has them. The empty caption
  // counts as no caption.
  auto plain = library_.contentOf(selection({"p"}));
  EXPECT_EQ(plain.files.at("p").details, std::nullopt);
  EXPECT_EQ(plain.files.at("p").caption, std::nullopt);

  auto config = selection({"p", "lone"});
  config.details = true;
  // Details are on and the place is still off, so "p" has its make, trimmed of spaces, but no
  // place. "lone" has nothing left to tell and gets no details at all, not an empty set of them.
  auto facts = library_.contentOf(config);
  ASSERT_TRUE(facts.files.at("p").details);
  EXPECT_EQ(facts.files.at("p").details->make, "Pentax");
  EXPECT_EQ(facts.files.at("p").details->place, std::nullopt);
  // An f-number of 70 is no fact a camera gives.
  EXPECT_EQ(facts.files.at("lone").details, std::nullopt);
  EXPECT_EQ(facts.files.at("p").up, std::vector<std::string>{kOtherLink});

  // With the place shared, "lone" has one fact and so gets details again; its rejected f-number
  // stays out.
  config.place = true;
  auto placed = library_.contentOf(config);
  EXPECT_EQ(placed.files.at("p").details->place, "Lyon, France");
  EXPECT_EQ(placed.files.at("lone").details->place, "Nowhere, Land");
  EXPECT_EQ(placed.files.at("lone").details->f, std::nullopt);

  // Upload ids are matched on the link that took the upload, which is kLink. kOtherLink stands in
  // this file's "ids" but not as its "link", so a config with that id gets none.
  config.id = kOtherLink;
  EXPECT_TRUE(library_.contentOf(config).files.at("p").up.empty());
}

TEST_F(LinkLibraryTest, AnOriginalMissingFromTheHomeBucketLiesElsewhere) {
  addFile(index_, "here");
  addFile(index_, "away");
  // This names the home store, so the rows for 'home' below speak of the library's own bucket.
  index_->putKv("libraryId", "home");
  index_.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('away', 'home', 0)");
  index_.exec("INSERT INTO file_stores (file_id, store_id, present) VALUES ('here', 'other', 1)");
  // "here" has no row for 'home' and still counts as present there; only the explicit present = 0
  // of "away" sends it elsewhere.
  auto content = library_.contentOf(selection({"here", "away"}));
  EXPECT_FALSE(content.files.at("here").elsewhere);
  EXPECT_TRUE(content.files.at("away").elsewhere);

  // Links hosted by another store copy only what that store holds.
  AppLinkLibrary hosted(std::shared_ptr<sync::db::LibraryDb>(index_.db.get(), [](sync::db::LibraryDb*) {}),
                        crypto_, linkCrypto_, "other", "home");
  // For a store other than home the default turns round: "here" has a row with present = 1 for
  // 'other', while "away" has no row for it and is therefore taken as not held.
  auto there = hosted.contentOf(selection({"here", "away"}));
  EXPECT_FALSE(there.files.at("here").elsewhere);
  EXPECT_TRUE(there.files.at("away").elsewhere);
  EXPECT_EQ(library_.wrappedKey("missing", Bytes(32, 1)), std::nullopt);
}

// The keys form a chain: the master key wraps the album's key, and the album's key wraps each
// file's. The library has to open both steps before it can wrap a file key for the link.
TEST_F(LinkLibraryTest, KeysWrappedTogetherOpenAsEachAloneAndAFileWithoutOneHasNone) {
  crypto::GuardedKey albumKey = crypto::GuardedKey::random(), fileKey = crypto::GuardedKey::random(),
                     otherKey = crypto::GuardedKey::random();
  index_.exec(
      "INSERT INTO collections (id, kind, name, created_hlc, key_wrapped_json) VALUES ('a', 'album', "
      "'Trip', 'h1', ?)",
      {DbValue(compactJson(crypto_->wrapJson(albumKey, keys_.masterKey())))});
  for (const char* id : {"x", "lost", "y"})
    addFile(index_, id);
  index_.exec(
      "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES ('x', 'a', ?)",
      {DbValue(compactJson(crypto_->wrapJson(fileKey, albumKey)))});
  // Wrapped under a key that is not the album's: it cannot be had.
  index_.exec(
      "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES ('lost', 'a', ?)",
      {DbValue(compactJson(crypto_->wrapJson(fileKey, crypto::GuardedKey::random())))});
  index_.exec(
      "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json) VALUES ('y', 'a', ?)",
      {DbValue(compactJson(crypto_->wrapJson(otherKey, albumKey)))});

  Bytes linkKey = crypto::randomBytes(32);
  // "x" comes twice, and two ids have no key to be had. Results are matched to ids by position, so
  // a failed id must leave an empty slot; skipping it would give "y" the wrong place.
  std::vector<std::string> ids = {"x", "lost", "missing", "y", "x"};
  auto together = library_.wrappedKeys(ids, linkKey);
  ASSERT_EQ(together.size(), ids.size());
  // Keys are compared after unwrapping with the link's key, which also proves that they were
  // wrapped for this link.
  auto opened = [&](const std::optional<crypto::Wrapped>& wrapped) -> std::optional<crypto::GuardedKey> {
    if (!wrapped) return std::nullopt;
    return crypto::unwrapKey(*wrapped, crypto::GuardedKey::fromBytes(linkKey));
  };
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    auto alone = opened(library_.wrappedKey(ids[i], linkKey));
    auto batch = opened(together[i]);
    // This has to be an ASSERT: the next line reads *alone whenever batch is set, which is valid
    // only if both agree.
    ASSERT_EQ(batch.has_value(), alone.has_value());
    if (batch) EXPECT_TRUE(batch->equals(*alone));
  }
  // Agreement between the two ways would also hold if both were wrong, so the batch is checked
  // against the original keys too.
  EXPECT_TRUE(opened(together[0])->equals(fileKey));
  EXPECT_FALSE(together[1]);
  EXPECT_FALSE(together[2]);
  EXPECT_TRUE(opened(together[3])->equals(otherKey));
}

TEST_F(LinkLibraryTest, WhatALinkWouldShareCountsEveryAlbumBeneathAndKeepsHiddenRows) {
  // top holds b, b holds c, and the deleted gone also hangs under top, so two live albums lie
  // beneath top at different depths.
  addAlbum("top", "Trip");
  addAlbum("b", "Day 1", "top");
  addAlbum("c", "Beach", "b");
  addAlbum("gone", "Old", "top", true);
  for (const char* id : {"x", "h", "y"})
    addFile(index_, id);
  index_.exec("UPDATE files SET hidden = 1 WHERE id = 'h'");
  addMember("x", "top");
  addMember("x", "b");
  addMember("h", "c");
  addMember("y", "gone");
  auto ids = [](const AppLinkLibrary::ShareRows& found) {
    std::vector<std::string> out;
    for (const auto& row : found.rows)
      out.push_back(row.file.id + (row.hidden ? "(hidden)" : ""));
    return out;
  };
  // Rows are counted per membership: "x" is in top and in b and comes twice. "h" is hidden but
  // stays, marked as such, and "y" is left out with its deleted album.
  auto all = library_.shareRows(album("top", true));
  EXPECT_EQ(all.subAlbums, 2);
  EXPECT_EQ(ids(all), (std::vector<std::string>{"x", "x", "h(hidden)"}));
  // The number of sub-albums is still 2 with the flag off, though only top's own row is returned,
  // so a caller can tell what turning it on would add.
  auto own = library_.shareRows(album("top", false));
  EXPECT_EQ(own.subAlbums, 2);
  EXPECT_EQ(ids(own), std::vector<std::string>{"x"});
  EXPECT_TRUE(library_.shareRows(album("gone", true)).rows.empty());
  // A selection keeps the order asked for and drops unknown ids, but keeps the hidden file that
  // contentOf would leave out.
  auto chosen = library_.shareRows(selection({"h", "x", "missing"}));
  EXPECT_EQ(chosen.subAlbums, 0);
  EXPECT_EQ(ids(chosen), (std::vector<std::string>{"h(hidden)", "x"}));
}

// The app's library under the engine, counting its content reads; every file has one key.
class CountedLibrary final : public links::LinkLibrary {
 public:
  // Both arguments are held by reference and have to outlive this object.
  CountedLibrary(AppLinkLibrary& inner, const links::LinkCrypto& crypto) : inner_(inner), crypto_(crypto) {}
  // Only contentOf raises this. Asking for the stamp does not, which lets the test tell a cheap
  // check from a full read.
  int reads = 0;
  links::LinkContent contentOf(const links::LinkConfig& config) override {
    ++reads;
    return inner_.contentOf(config);
  }
  std::optional<std::string> contentStamp(const links::LinkConfig& config) override {
    return inner_.contentStamp(config);
  }
  // addMember stores no wrapped file key, so one random key is handed out here for whatever file
  // is asked for. It stays the same for the life of the object, and so never is itself a reason
  // for a change.
  std::optional<crypto::Wrapped> wrappedKey(const std::string&, ByteView linkKey) override {
    return crypto_.wrapFileKey(linkKey, key_);
  }

 private:
  AppLinkLibrary& inner_;
  const links::LinkCrypto& crypto_;
  crypto::GuardedKey key_ = crypto::GuardedKey::random();
};

// An unchanged link is neither read nor hashed again; whatever changes what it shows publishes it.
TEST_F(LinkLibraryTest, AnUnchangedLinkIsNotReadAgainAndEveryChangeItShowsPublishesIt) {
  testing::FakeClock clock;
  // The test's own thumbnail writes and the engine's go to this one store and share its "put"
  // count. The counts below are therefore compared before and after a publish, not with fixed
  // totals.
  storage::MemoryObjectStore store{storage::MemoryObjectStore::Options{.clock = &clock}};
  sync::IndexReplicator replicator{*index_, *crypto_};
  sync::HlcClock hlc{"devA", [&] { return clock.nowMs(); }};
  auto writer = std::make_shared<sync::OpWriter>(*index_, replicator, hlc, "devA");
  links::AppLinkRecords records{
      std::shared_ptr<sync::db::LibraryDb>(index_.db.get(), [](sync::db::LibraryDb*) {}), crypto_,
      [writer] { return writer; }};
  CountedLibrary counted(library_, linkCrypto_);
  links::LinkEngine engine(store, &store, linkCrypto_, counted, records, clock);
  const links::LinkAccess access{.mode = links::LinkAccessMode::acl, .base = "https://links.example"};

  index_->putKv("libraryId", "home");
  // The byte counts in the row match the sizes of the two objects stored, 10 and 20.
  auto addShown = [&](const std::string& id, const std::string& albumId) {
    addFile(index_, id, "thumb_s_bytes = 10, thumb_l_bytes = 20");
    addMember(id, albumId);
    store.put("files/" + id + "/thumb_s", Bytes(10, 1));
    store.put("files/" + id + "/thumb_l", Bytes(20, 2));
  };
  addAlbum("top", "Trip");
  addAlbum("sub", "Day 1", "top");
  for (const char* id : {"a", "b", "c"})
    addShown(id, "top");
  addShown("d", "sub");
  links::LinkConfig config = album("top");
  config.key = crypto::randomBytes(32);
  config.nameKey = crypto::randomBytes(32);
  config.title = "Trip";
  config.viewer = 16;
  records.save(config);
  // The first publish sets the state that the changes below are measured against.
  ASSERT_TRUE(engine.publish(config, access).changed);

  using Change = std::function<void()>;
  // The statement runs later, in the loop, when the string passed in here may be gone, so the
  // inner lambda copies it. edit below copies its function for the same reason.
  auto exec = [&](const std::string& sql) { return [&, sql] { index_.exec(sql); }; };
  auto edit = [&](const std::function<void(links::LinkConfig&)>& change) {
    return [&, change] {
      change(config);
      records.save(config);
    };
  };
  // The changes build on each other and their order matters: "e" has to join before it can leave,
  // and sub-albums have to be switched on before the name or deletion of "sub" can change what the
  // link shows.
  const std::pair<const char*, Change> shows[] = {
      {"a file joins the album", [&] { addShown("e", "top"); }},
      {"a file leaves the album", exec("UPDATE file_collections SET removed = 1 WHERE file_id = 'e'")},
      {"a caption", exec("UPDATE files SET meta_json = '{\"caption\": \"Sea\"}' WHERE id = 'a'")},
      {"a photo edit", exec("UPDATE files SET edit_json = '{\"v\": 1, \"angle\": 3}' WHERE id = 'b'")},
      {"a turn", exec("UPDATE files SET quarter_turns = 1 WHERE id = 'c'")},
      {"a new large thumbnail",
       [&] {
         store.put("files/a/thumb_l", Bytes(30, 3));
         index_.exec("UPDATE files SET thumb_l_bytes = 30 WHERE id = 'a'");
       }},
      {"a file hidden", exec("UPDATE files SET hidden = 1 WHERE id = 'c'")},
      {"a file trashed", exec("UPDATE files SET trashed_ms = 5 WHERE id = 'b'")},
      {"the link's title", edit([](links::LinkConfig& c) { c.title = "Trip to the sea"; })},
      {"the link's expiry", edit([](links::LinkConfig& c) { c.expiresMs = 1'900'000'000'000; })},
      {"the link's details", edit([](links::LinkConfig& c) { c.details = true; })},
      {"the link's sub-albums", edit([](links::LinkConfig& c) { c.subAlbums = true; })},
      {"a sub-album's name", exec("UPDATE collections SET name = 'Day one' WHERE id = 'sub'")},
      {"a sub-album deleted", exec("UPDATE collections SET deleted_hlc = 'h9' WHERE id = 'sub'")},
  };
  // Each change has to cause exactly one read and a publish. The second publish, with nothing new,
  // has to return the default outcome with no read and no put.
  for (const auto& [name, change] : shows) {
    SCOPED_TRACE(name);
    change();
    int reads = counted.reads;
    EXPECT_TRUE(engine.publish(config, access).changed);
    EXPECT_EQ(counted.reads, reads + 1);
    int puts = store.callCount("put");
    EXPECT_EQ(engine.publish(config, access), links::LinkOutcome{});
    EXPECT_EQ(counted.reads, reads + 1);
    EXPECT_EQ(store.callCount("put"), puts);
  }
  // A write the stamp cannot tell from a change costs one read that finds the digest unchanged.
  const std::tuple<const char*, Change, int> showsNothing[] = {
      {"nothing", [] {}, 0},
      {"another kv row", [&] { index_->putKv("someSetting", "1"); }, 0},
      {"a file outside the link", [&] { addFile(index_, "elsewhere"); }, 1},
  };
  for (const auto& [name, change, reads] : showsNothing) {
    SCOPED_TRACE(name);
    change();
    int before = counted.reads;
    int puts = store.callCount("put");
    // For the file outside the link, the first round reads once and finds the same content, and
    // the second has to do without a read. A stamp not renewed after the first round would give 2
    // here and not 1.
    for (int again = 0; again < 2; ++again)
      EXPECT_EQ(engine.publish(config, access), links::LinkOutcome{});
    EXPECT_EQ(counted.reads, before + reads);
    EXPECT_EQ(store.callCount("put"), puts);
  }
}

TEST(LinkEditTest, AStoredEditBecomesTheViewersEdit) {
  // Text that is no JSON and an edit without any values both mean that there is no edit, so
  // callers need not tell them apart.
  EXPECT_EQ(linkEditOf("not json"), std::nullopt);
  EXPECT_EQ(linkEditOf("{}"), std::nullopt);
  // The crop's first and third numbers are its left and right edges: [0.1, 0, 0.9, 1] gives l =
  // 0.1 and r = 0.9.
  auto edit = linkEditOf("{\"v\": 1, \"angle\": 3, \"brightness\": 0.5, \"crop\": [0.1, 0, 0.9, 1]}");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->angle, 3);
  EXPECT_EQ(edit->brightness, 0.5);
  EXPECT_EQ(edit->l, 0.1);
  EXPECT_EQ(edit->r, 0.9);
}

}  // namespace ombrel::links_library_test
