// The link engine on a real encrypted index, against the in-memory store and the S3 stand-in.

#include "core_links/src/engine/link_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sodium.h"
#include "core_crypto/src/wrapped.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_kdf_runner.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::links::engine_test {

const std::string kLink = "0123456789abcdef0123456789abcdef";
constexpr int64_t kGiB = 1'073'741'824;

crypto::LibraryKeys keysOf(const std::string& libraryId) {
  return crypto::LibraryKeys(libraryId, crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                             Bytes(32, 1), crypto::GuardedKey::random());
}

// One device of the library: its own index and op writer, its clock shared with the store.
struct Device {
  // Without a third argument each device draws its own random library keys, so two such devices
  // have only the id "lib" in common. A test in which one device reads a row written by another
  // passes that device's sharedKeys.
  Device(testing::FakeClock& clock, const std::string& node,
         std::shared_ptr<const crypto::LibraryKeys> shared =
             std::make_shared<crypto::LibraryKeys>(keysOf("lib")))
      : clock(clock), node(node), sharedKeys(std::move(shared)) {}
  testing::FakeClock& clock;
  std::string node;
  std::shared_ptr<const crypto::LibraryKeys> sharedKeys;
  // This reference points into sharedKeys, and later members refer to earlier ones in the same
  // way: the replicator to index and crypto, the writer to index, replicator and hlc. Members are
  // built in declaration order, so moving one above what it uses would bind it to an object not
  // yet constructed.
  const crypto::LibraryKeys& keys = *sharedKeys;
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *crypto};
  // The time is read from the shared clock at each call, so advancing that clock between two saves
  // gives the later save the later timestamp, on whichever device it happens.
  sync::HlcClock hlc{node, [this] { return clock.nowMs(); }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, hlc, node);
  // The index owns the database, so this shared_ptr gets a deleter that does nothing; an ordinary
  // one would free the database a second time. The lambda holds its own shared_ptr to the writer.
  AppLinkRecords records{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}),
                         crypto, [w = writer] { return w; }};
};

// The library as the engine sees it: files with their slot sizes, one key each.
class Library final : public LinkLibrary {
 public:
  explicit Library(const LinkCrypto& crypto) : crypto_(crypto) {}
  LinkContent content;
  // Runs before the keyless check, so it also sees requests for files that turn out to have no
  // key. It may throw to make the key request fail.
  std::function<void(const std::string&)> onKey;  // runs as a file key is asked for
  std::set<std::string> keyless;

  LinkContent contentOf(const LinkConfig&) override { return content; }
  // A file's key is drawn at the first request and kept, so later requests wrap the same key again
  // under whichever link key is passed. A file in keyless gives nullopt and draws no key.
  std::optional<crypto::Wrapped> wrappedKey(const std::string& fileId, ByteView linkKey) override {
    if (onKey) onKey(fileId);
    if (keyless.contains(fileId)) return std::nullopt;
    auto& key = keys_[fileId];
    if (key.empty()) key = crypto::randomBytes(32);
    return crypto_.wrapFileKey(linkKey, crypto::GuardedKey::fromBytes(key));
  }
  // Throws std::out_of_range for a file whose key was never asked for, so it can only be used
  // after a publish that reached the file.
  const Bytes& keyOf(const std::string& fileId) { return keys_.at(fileId); }

 private:
  const LinkCrypto& crypto_;
  std::map<std::string, Bytes> keys_;
};

// The memory store with a hook in front of copies and puts, for the provider's refusals.
class HookedStore final : public storage::ObjectStore {
 public:
  // Tests seed and inspect the bucket through the inner store, which bypasses the hooks, the copy
  // counter and the blocked deletes; only calls made through this wrapper meet them.
  explicit HookedStore(storage::MemoryObjectStore& inner) : inner_(inner) {}
  // A hook refuses an operation by throwing; the inner store is then never called, so nothing is
  // written.
  std::function<void(const std::string& source, int64_t size)> beforeCopy;
  std::function<void(const std::string& key)> beforePut;
  // Deletes return as if they had worked while the objects stay, so only a caller that looks at
  // the bucket again can notice.
  bool deletesNothing = false;
  // Atomic, so copies made on different threads are all counted. The count goes up before the hook
  // runs, which means that a refused copy is counted as well.
  std::atomic<int> copies = 0;

  Bytes get(const std::string& k, std::optional<int64_t> s, std::optional<int64_t> e) override {
    return inner_.get(k, s, e);
  }
  storage::ObjectData getObject(const std::string& k, std::optional<int64_t> s,
                                std::optional<int64_t> e) override {
    return inner_.getObject(k, s, e);
  }
  std::unique_ptr<storage::ByteStream> openRead(const std::string& k, std::optional<int64_t> s,
                                                std::optional<int64_t> e) override {
    return inner_.openRead(k, s, e);
  }
  std::optional<storage::ObjectInfo> head(const std::string& k) override { return inner_.head(k); }
  storage::ObjectInfo put(const std::string& k, ByteView b, const storage::PutOptions& o) override {
    if (beforePut) beforePut(k);
    return inner_.put(k, b, o);
  }
  storage::ObjectInfo copy(const std::string& s, const std::string& t, int64_t size, bool p) override {
    ++copies;
    if (beforeCopy) beforeCopy(s, size);
    // Sizes of many gigabytes are only claimed: the bytes stay small.
    return inner_.copy(s, t, size, p);
  }
  void deleteObject(const std::string& k) override {
    if (!deletesNothing) inner_.deleteObject(k);
  }
  void deleteMany(const std::vector<std::string>& k) override {
    if (!deletesNothing) inner_.deleteMany(k);
  }
  storage::ListPage list(const std::string& p, const storage::ListOptions& o) override {
    return inner_.list(p, o);
  }
  std::string createMultipartUpload(const std::string& k) override { return inner_.createMultipartUpload(k); }
  storage::PartEtag uploadPart(const std::string& k, const std::string& u, int n, ByteView b) override {
    return inner_.uploadPart(k, u, n, b);
  }
  storage::ObjectInfo completeMultipartUpload(const std::string& k, const std::string& u,
                                              const std::vector<storage::PartEtag>& p) override {
    return inner_.completeMultipartUpload(k, u, p);
  }
  void abortMultipartUpload(const std::string& k, const std::string& u) override {
    inner_.abortMultipartUpload(k, u);
  }

 private:
  storage::MemoryObjectStore& inner_;
};

// Each call draws a new link key and name key but uses the same id, so a test needing two distinct
// links must change the id of one. Originals, uploads, salt and expiry stay at their defaults
// until a test sets them.
LinkConfig albumConfig() {
  LinkConfig config;
  config.id = kLink;
  config.key = crypto::randomBytes(32);
  config.nameKey = crypto::randomBytes(32);
  config.title = "Trip";
  config.kind = LinkKind::album;
  config.collectionId = "album-1";
  config.createdMs = 1'700'000'000'000;
  config.viewer = 16;
  return config;
}

// A size of 0 stands for a slot the file doesn't have: addFiles puts no object for it and a
// publish makes no copy. The original is absent unless a fourth argument is given.
LinkFile fileOf(const std::string& id, int64_t s, int64_t l, int64_t o = 0) {
  LinkFile file;
  file.id = id;
  file.sBytes = s;
  file.lBytes = l;
  file.oBytes = o;
  file.size = o;
  return file;
}

const LinkAccess kAccess{.mode = LinkAccessMode::acl, .base = "https://links.example", .partCopy = true};

class LinkEngineTest : public ::testing::Test {
 protected:
  // The config is not saved to the records here, so a test can change it first and then save the
  // state that publish should find.
  void SetUp() override { config_ = albumConfig(); }

  // Files whose thumbnails (and originals) lie in the bucket, in one section.
  void addFiles(const std::vector<LinkFile>& files, std::optional<std::string> title = std::nullopt) {
    // Each call appends one section, while files are kept by id: adding an id again replaces its
    // sizes and does not make a second file.
    LinkSection section{std::move(title), {}};
    for (const auto& file : files) {
      library_.content.files[file.id] = file;
      section.fileIds.push_back(file.id);
      // Only sizes from 1 to 4095 get real bytes. An original of several gigabytes exists just as
      // a number in the library, and a test that wants its copy to succeed must put a small object
      // under its key.
      for (auto [slot, size] :
           {std::pair{"thumb_s", file.sBytes}, {"thumb_l", file.lBytes}, {"original", file.oBytes}})
        if (size.value_or(0) > 0 && size.value_or(0) < 4096)
          memory_.put("files/" + file.id + "/" + slot, Bytes(static_cast<size_t>(*size), 7));
    }
    library_.content.sections.push_back(std::move(section));
  }
  // Opening uses the key and id of the config passed in, so a successful call also shows that the
  // published manifest belongs to that config. A missing manifest or another key makes it throw.
  LinkManifest manifest(const LinkConfig& config) {
    auto sealed = memory_.get("links/" + config.id + "/manifest");
    return LinkManifest::parseText(crypto_.openManifest(sealed, config.key, config.id));
  }
  std::vector<std::string> keysUnder(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& object : memory_.list(prefix).objects)
      out.push_back(object.key);
    return out;
  }

  // The order of these members matters: the store wraps memory_, and the engine is built from the
  // store, the crypto, the library, the device's records and the clock, so it comes after them and
  // is destroyed before them.
  testing::FakeClock clock_;
  testing::FastKdfRunner kdf_;
  LinkCrypto crypto_{kdf_};
  storage::MemoryObjectStore memory_{storage::MemoryObjectStore::Options{.clock = &clock_}};
  HookedStore store_{memory_};
  Device device_{clock_, "devA"};
  Library library_{crypto_};
  LinkEngine engine_{store_, &memory_, crypto_, library_, device_.records, clock_};
  LinkConfig config_;
};

TEST_F(LinkEngineTest, ASecondPublishCopiesAndWritesNothing) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20), fileOf("f2", 11, 21), fileOf("f3", 12, 0)});
  std::vector<LinkProgress> progress;
  auto first =
      engine_.publish(config_, kAccess, false, [&](const LinkProgress& p) { progress.push_back(p); });
  EXPECT_EQ(first, (LinkOutcome{.changed = true}));
  // Two thumbnails each for f1 and f2 and one for f3, whose large thumbnail has size 0, make five
  // copies. Progress must begin at 0 of 5, before any copy is done, and finish at 5 of 5.
  EXPECT_EQ(store_.copies, 5);
  EXPECT_EQ(progress.front(), (LinkProgress{0, 5}));
  EXPECT_EQ(progress.back(), (LinkProgress{5, 5}));
  auto published = manifest(config_);
  ASSERT_EQ(published.items.size(), 3u);
  EXPECT_EQ(published.items[2].l, std::nullopt);
  // The manifest names a slot by the value derived from the name key, file id and slot, which is
  // how a later publish can tell that the object is already in place.
  EXPECT_EQ(*published.items[0].s, crypto_.slotName(config_.nameKey, "f1", LinkSlot::thumbS));
  auto record = device_.records.byId(kLink);
  EXPECT_EQ(record->items, 3);
  // The byte total covers what was published: 30 for f1, 32 for f2 and 12 for f3, so 74.
  EXPECT_EQ(record->bytes, 10 + 20 + 11 + 21 + 12);
  ASSERT_TRUE(record->report.syncedMs);

  // Puts are counted at the inner store, so the count taken here already includes the test's own
  // seeding and the first manifest.
  int puts = memory_.callCount("put");
  EXPECT_EQ(engine_.publish(config_, kAccess), LinkOutcome{});
  // Even forced, a link already in place costs no copy and no write.
  EXPECT_EQ(engine_.publish(config_, kAccess, true), LinkOutcome{});
  EXPECT_EQ(store_.copies, 5);
  EXPECT_EQ(memory_.callCount("put"), puts);
}

TEST_F(LinkEngineTest, AFileInTwoSectionsIsOneItemAndAFileWithNothingToShowIsNone) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20), fileOf("bare", 0, 0)}, "Day 1");
  // The second section names f1 by id alone, with no new entry among the files.
  library_.content.sections.push_back(LinkSection{"Day 2", {"f1"}});
  config_.originals = true;
  device_.records.save(config_);
  auto outcome = engine_.publish(config_, kAccess);
  // Originals are on, yet f1 has none and "bare" has no slot at all. Neither counts as skipped,
  // since a slot of size 0 never becomes a copy that could be refused.
  EXPECT_EQ(outcome.skipped, 0);
  auto published = manifest(config_);
  ASSERT_EQ(published.items.size(), 1u);
  ASSERT_EQ(published.sections.size(), 2u);
  // Sections point at items by index. Both hold 0 because f1 is written as an item once, and
  // "bare" gets no index.
  EXPECT_EQ(published.sections[0].items, std::vector<int>{0});
  EXPECT_EQ(published.sections[1].items, std::vector<int>{0});
}

// The size, partCopy, status and code describe the attempt; tried, reason and reported are what
// must come of it. With neither status nor code the hook lets the copy through.
struct SkipCase {
  const char* name;
  int64_t size;
  std::optional<bool> partCopy;
  std::optional<int> status;
  std::optional<std::string> code;
  // False means that the original was given up before any copy request was made for it.
  bool tried;
  std::optional<LinkSkipReason> reason;
  // The provider's code when it sent one, otherwise the HTTP status as text; empty when no request
  // was refused.
  std::optional<std::string> reported;
};

TEST_F(LinkEngineTest, ARefusedOriginalStaysAPreviewForItsReason) {
  // S3 copies at most 5 GiB in one request, and larger objects need a copy in parts. Without part
  // copy, exactly 5 GiB is therefore skipped untried, while one byte less is copied. A refusal is
  // judged by its answer and not by size alone: EntityTooLarge means tooLarge even at 2 GiB, and
  // AccessDenied at 6 GiB stays refused.
  const std::vector<SkipCase> cases = {
      {"413 for a large original", 6 * kGiB, true, 413, std::nullopt, true, LinkSkipReason::tooLarge, "413"},
      {"EntityTooLarge", 2 * kGiB, true, 400, "EntityTooLarge", true, LinkSkipReason::tooLarge,
       "EntityTooLarge"},
      {"403 below 5 GiB", 4 * kGiB, true, 403, std::nullopt, true, LinkSkipReason::refused, "403"},
      {"501 for a large original", 6 * kGiB, true, 501, std::nullopt, true, LinkSkipReason::noPartCopy,
       "501"},
      {"AccessDenied for a large original", 6 * kGiB, true, 403, "AccessDenied", true,
       LinkSkipReason::refused, "AccessDenied"},
      {"5 GiB without part copy", 5 * kGiB, false, std::nullopt, std::nullopt, false,
       LinkSkipReason::noPartCopy, std::nullopt},
      {"a byte below 5 GiB without part copy", 5 * kGiB - 1, false, std::nullopt, std::nullopt, true,
       std::nullopt, std::nullopt},
  };
  device_.records.save(config_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The link's objects and the library content of the previous case are cleared, so no case
    // finds its slots already in place.
    memory_.deleteMany(keysUnder("links/"));
    library_.content = {};
    config_.originals = true;
    device_.records.save(config_);
    addFiles({fileOf("big", 10, 20, c.size)});
    // addFiles wrote nothing for an original this large; these 30 bytes let the copy succeed in
    // the case that isn't refused.
    memory_.put("files/big/original", Bytes(30, 1));
    bool tried = false;
    store_.beforeCopy = [&](const std::string& source, int64_t) {
      // Thumbnails pass untouched, so the file keeps its item and can lose only the original.
      if (!source.ends_with("/original")) return;
      tried = true;
      if (c.status || c.code) throw storage::StoreException("refused", c.status, c.code);
    };
    auto outcome =
        engine_.publish(config_, LinkAccess{.mode = LinkAccessMode::acl, .partCopy = c.partCopy}, true);
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(outcome.skipped, c.reason ? 1 : 0);
    EXPECT_EQ(outcome.skipReason, c.reason);
    EXPECT_EQ(outcome.skipCode, c.reported);
    // The saved report must agree with the returned outcome, as it is what remains once the call
    // is over.
    auto report = device_.records.byId(kLink)->report;
    EXPECT_EQ(report.skipReason, c.reason);
    EXPECT_EQ(report.skipped, c.reason ? 1 : 0);
    EXPECT_EQ(manifest(config_).items.at(0).o.has_value(), !c.reason);
  }
}

TEST(LinkCopiesTest, TheFirstSpecificReasonForAnOriginalWins) {
  CopyJob original{"f", LinkSlot::original, "n", 1};
  Copied refusedFirst;
  // A plain refusal is the least telling reason, so a later, more specific one replaces it
  // together with its code. In the other order the specific reason stays, and the later 403
  // changes nothing.
  refusedFirst.recordSkip(original, LinkSkipReason::refused, "403");
  refusedFirst.recordSkip(original, LinkSkipReason::noPartCopy, "501");
  EXPECT_EQ(refusedFirst.originalReason, LinkSkipReason::noPartCopy);
  EXPECT_EQ(refusedFirst.originalCode, "501");
  Copied specificFirst;
  specificFirst.recordSkip(original, LinkSkipReason::noPartCopy, "501");
  specificFirst.recordSkip(original, LinkSkipReason::refused, "403");
  EXPECT_EQ(specificFirst.originalReason, LinkSkipReason::noPartCopy);
  EXPECT_EQ(specificFirst.originalCode, "501");
  // Thumbnail refusals are kept apart from the original's reason, and the first one wins: 403 for
  // f stays although g then fails with 500.
  specificFirst.recordSkip(CopyJob{"f", LinkSlot::thumbS, "m", 1}, LinkSkipReason::refused, "403");
  specificFirst.recordSkip(CopyJob{"g", LinkSlot::thumbL, "k", 1}, LinkSkipReason::refused, "500");
  EXPECT_EQ(specificFirst.thumbError, "403");

  std::vector<CopyJob> jobs;
  // A copy is needed when the slot has a size and the published name differs from the wanted one.
  // Size 0 and the equal names "b" add nothing; a missing name and "old" add one job each, giving
  // two. The last two calls name the same slot, so duplicates are not merged here.
  need(jobs, "f", LinkSlot::thumbS, 0, "a", std::nullopt);
  need(jobs, "f", LinkSlot::thumbL, 5, "b", "b");
  need(jobs, "f", LinkSlot::original, 5, "c", std::nullopt);
  need(jobs, "f", LinkSlot::original, 5, "c", "old");
  EXPECT_EQ(jobs.size(), 2u);
}

TEST_F(LinkEngineTest, StoreFailuresOfTheLinkFailThePublication) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20)});
  // An unavailable store or a rejected login concerns the whole publication and not one object, so
  // it must reach the caller. The saved report stays untouched and no manifest is written, as it
  // would name slots that were never copied.
  store_.beforeCopy = [](const std::string&, int64_t) {
    throw storage::StoreUnavailable("busy", 503, "SlowDown");
  };
  EXPECT_THROW(engine_.publish(config_, kAccess), storage::StoreUnavailable);
  EXPECT_EQ(device_.records.byId(kLink)->report, LinkReport{});
  store_.beforeCopy = [](const std::string&, int64_t) { throw storage::StoreAuthFailure("no", 403); };
  EXPECT_THROW(engine_.publish(config_, kAccess), storage::StoreAuthFailure);
  EXPECT_FALSE(memory_.head("links/" + kLink + "/manifest"));

  // A thumbnail refused is the link's error, and its item goes without it.
  store_.beforeCopy = [](const std::string& source, int64_t) {
    // An ordinary refusal of one object costs only that slot: publish returns normally, and the
    // error is found in the report.
    if (source.ends_with("thumb_l")) throw storage::StoreException("refused", 403, "AccessDenied");
  };
  engine_.publish(config_, kAccess);
  EXPECT_EQ(device_.records.byId(kLink)->report.error, "AccessDenied");
  EXPECT_EQ(manifest(config_).items.at(0).l, std::nullopt);
}

TEST_F(LinkEngineTest, TheManifestIsWrittenOverOnlyAsItWasRead) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20)});
  engine_.publish(config_, kAccess);
  // Another writer once between our read and our write: the next try reads again and wins.
  int writers = 1;
  // The hook runs after the engine has read the manifest and before its put lands, which is the
  // moment for another writer to get in between. It writes through memory_, so it doesn't trigger
  // itself.
  store_.beforePut = [&](const std::string& key) {
    // The same manifest sealed anew: other bytes, another tag.
    if (key.ends_with("/manifest") && writers-- > 0)
      memory_.put(key, crypto_.sealManifest(crypto_.openManifest(memory_.get(key), config_.key, kLink),
                                            config_.key, kLink));
  };
  config_.title = "Trip 2";
  device_.records.save(config_);
  EXPECT_TRUE(engine_.publish(config_, kAccess).changed);
  EXPECT_EQ(manifest(config_).title, "Trip 2");

  // With writers at 1 only the first put was overtaken and the second try won. With 3, three puts
  // in a row can be overtaken, and publish must give up with the failure instead of trying until
  // it wins.
  writers = 3;
  config_.title = "Trip 3";
  device_.records.save(config_);
  EXPECT_THROW(engine_.publish(config_, kAccess), storage::PreconditionFailed);
  EXPECT_EQ(device_.records.byId(kLink)->report.error, "PreconditionFailed");
  // The failed publish leaves the content of the last successful one, since the other writer only
  // sealed that same text again.
  EXPECT_EQ(manifest(config_).title, "Trip 2");
}

TEST_F(LinkEngineTest, AWithdrawalWhilePublishingWins) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20)});
  // The key request comes in the middle of a publish, so the withdrawal arrives after the engine
  // started with a live link. It must end with nothing left under the link, including slots
  // already copied.
  library_.onKey = [&](const std::string&) { device_.records.markWithdrawn(kLink); };
  EXPECT_EQ(engine_.publish(config_, kAccess), LinkOutcome{});
  EXPECT_EQ(keysUnder("links/" + kLink + "/"), std::vector<std::string>{});
}

TEST_F(LinkEngineTest, KeysAreWrappedWhileTheCopiesRunAndAFailedCopyIsWhatTheFailureSays) {
  struct Case {
    const char* name;
    bool copyFails, keyFails;
  };
  int round = 0;
  for (const auto& c :
       {Case{"none fails", false, false}, Case{"a key fails", false, true}, Case{"both fail", true, true}}) {
    SCOPED_TRACE(c.name);
    LinkConfig config = albumConfig();
    // The three rounds get ids ending in a, b and c, all hex digits, so each is a valid link with
    // no manifest from an earlier round.
    config.id.back() = "abc"[round++];
    device_.records.save(config);
    library_.content = {};
    std::vector<LinkFile> files;
    for (int n = 0; n < 600; ++n)
      files.push_back(fileOf("f" + std::to_string(n), 10, 20));
    addFiles(files);

    // No copy goes ahead before a key was asked for, so keys wrapped only after the copies would stall them.
    std::mutex mutex;
    // The mutex guards both flags. The hooks capture these locals by reference, so publish must be
    // finished with its copies and key requests before it returns or throws.
    std::condition_variable changed;
    bool asked = false, copyTried = false;
    library_.onKey = [&](const std::string&) {
      std::unique_lock lock(mutex);
      asked = true;
      changed.notify_all();
      // When keys are meant to succeed, setting the flag is all this hook does. Otherwise it goes
      // on to throw, so the very first key request fails.
      if (!c.keyFails) return;
      // Fails once a copy has failed too, when one does.
      if (c.copyFails) changed.wait_for(lock, std::chrono::seconds(20), [&] { return copyTried; });
      throw std::runtime_error("no key");
    };
    store_.beforeCopy = [&](const std::string&, int64_t) {
      std::unique_lock lock(mutex);
      // The time limit turns a wrong order into a failure: if keys were asked for only after the
      // copies, this wait would run out and throw logic_error, where an unlimited wait would hang
      // the test.
      if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return asked; }))
        throw std::logic_error("a copy waited for the keys");
      // Set before the throw, so a key request waiting for a failed copy is released and both
      // failures happen in the same publish.
      copyTried = true;
      changed.notify_all();
      if (c.copyFails) throw storage::StoreUnavailable("busy", 503, "SlowDown");
    };
    if (!c.keyFails) {
      EXPECT_TRUE(engine_.publish(config, kAccess).changed);
      auto published = manifest(config);
      ASSERT_EQ(published.items.size(), files.size());
      // Item 599 must carry the key of f599, so wrapping 600 keys beside the copies has not mixed
      // up their order.
      EXPECT_TRUE(crypto::unwrapKey(published.items.at(599).k, crypto::GuardedKey::fromBytes(config.key))
                      .equals(crypto::GuardedKey::fromBytes(library_.keyOf("f599"))));
    } else if (c.copyFails) {
      // When both fail, the caller sees the store's failure and not the "no key" error, even
      // though the key was asked for first.
      EXPECT_THROW(engine_.publish(config, kAccess), storage::StoreUnavailable);
    } else {
      EXPECT_THROW(engine_.publish(config, kAccess), std::runtime_error);
    }
    if (c.keyFails) EXPECT_FALSE(memory_.head("links/" + config.id + "/manifest"));
  }
}

TEST_F(LinkEngineTest, ALinkTakingUploadsPublishesItsWindowBesideItsItems) {
  config_.add = LinkAdd::create();
  config_.add->on = true;
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20), fileOf("f2", 10, 20)});
  LinkAccess access = kAccess;
  // kAccess is shared and const, so the upload permission is set on a copy.
  access.postUpload = true;
  EXPECT_TRUE(engine_.publish(config_, access).changed);
  auto published = manifest(config_);
  EXPECT_EQ(published.items.size(), 2u);
  ASSERT_TRUE(published.add);
  EXPECT_EQ(published.add->prefix, "inbox/" + kLink + "/");
  // Nothing has been put under the link's inbox, so no upload is waiting.
  EXPECT_EQ(published.add->waiting, 0);
  // The end of the upload window is kept in the device's records too, and must be the same moment
  // that the manifest announces.
  EXPECT_EQ(device_.records.addUntil(kLink), published.add->untilMs);
}

TEST_F(LinkEngineTest, AFileWithoutAKeyIsLeftOutAndTheNextPublishTriesAgain) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20), fileOf("f2", 10, 20)});
  // f2 has both thumbnails but no key, so an item for it could not be opened by a visitor. It is
  // left out and the outcome says so.
  library_.keyless = {"f2"};
  EXPECT_TRUE(engine_.publish(config_, kAccess).missingKeys);
  EXPECT_EQ(manifest(config_).items.size(), 1u);
  library_.keyless.clear();
  // This publish isn't forced: a manifest written with keys missing must not count as up to date,
  // or f2 would stay out until something else changed.
  EXPECT_TRUE(engine_.publish(config_, kAccess).changed);
  EXPECT_EQ(manifest(config_).items.size(), 2u);
}

TEST_F(LinkEngineTest, UnreferencedObjectsGoOnceAnHourOld) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20), fileOf("f2", 10, 20)});
  engine_.publish(config_, kAccess);
  memory_.put("links/" + kLink + "/stray", Bytes(3, 1));
  // Read before the next publish replaces the manifest, as the slot names of f2 are needed
  // afterwards.
  auto dropped = manifest(config_).items.at(1);
  // f2 stays among the library's files; leaving the section is enough to drop it from the link.
  library_.content.sections[0].fileIds = {"f1"};
  clock_.advance(std::chrono::minutes(59));
  engine_.publish(config_, kAccess);
  // What the last manifest named goes at once; what none named waits for its hour.
  EXPECT_FALSE(memory_.head("links/" + kLink + "/" + *dropped.s));
  EXPECT_TRUE(memory_.head("links/" + kLink + "/stray"));
  // 59 minutes and 1 more make exactly an hour, at which age the stray object already goes. The
  // publish is forced because nothing about the link itself has changed.
  clock_.advance(std::chrono::minutes(1));
  engine_.publish(config_, kAccess, true);
  EXPECT_FALSE(memory_.head("links/" + kLink + "/stray"));
  // What remains is the manifest and the two thumbnails of f1.
  EXPECT_EQ(keysUnder("links/" + kLink + "/").size(), 3u);
}

TEST_F(LinkEngineTest, RemovalKeepsTheInboxOnlyWhenAskedAndVerifiesItself) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20)});
  engine_.publish(config_, kAccess);
  memory_.put("inbox/" + kLink + "/upload", Bytes(5, 1));
  // The true asks to keep the inbox, so an upload not yet collected survives while everything
  // under the link's own prefix goes.
  engine_.removeWithdrawn(kLink, true);
  EXPECT_EQ(keysUnder("links/" + kLink + "/"), std::vector<std::string>{});
  EXPECT_EQ(keysUnder("inbox/" + kLink + "/").size(), 1u);

  // Publishing again gives the next removal objects to delete.
  engine_.publish(config_, kAccess, true);
  store_.deletesNothing = true;
  // Caught by hand instead of with EXPECT_THROW, so that the message can be checked: it shows that
  // the removal looked at the bucket again after its deletes seemed to work.
  try {
    engine_.removeLink(kLink);
    ADD_FAILURE() << "a removal that left objects passed";
  } catch (const storage::StoreException& error) {
    EXPECT_EQ(error.message(), "objects left under a removed link");
  }
  // The record outlives a failed removal, so the same call can be repeated, and it succeeds once
  // deletes work again.
  EXPECT_TRUE(device_.records.byId(kLink));
  store_.deletesNothing = false;
  engine_.removeLink(kLink);
  EXPECT_EQ(keysUnder("inbox/" + kLink + "/"), std::vector<std::string>{});
  EXPECT_FALSE(device_.records.byId(kLink));
}

TEST_F(LinkEngineTest, ADeviceWithAnOlderConfigCopiesNothingBack) {
  // Device B took the link with originals, then A turned them off; B has not synced since.
  Device other(clock_, "devB");
  // The copy keeps the link's key and name key, so B can open the manifest that A publishes; it
  // differs in the originals flag and in when it was saved.
  LinkConfig withOriginals = config_;
  withOriginals.originals = true;
  other.records.save(withOriginals);
  // Ten seconds between the two saves make A's config plainly the newer one.
  clock_.advance(std::chrono::seconds(10));
  device_.records.save(config_);
  // The original really lies in the bucket, so a copy that B wrongly made would succeed and show
  // in the count.
  addFiles({fileOf("f1", 10, 20, 30)});
  engine_.publish(config_, kAccess);
  int copies = store_.copies;

  LinkEngine lagging(store_, &memory_, crypto_, library_, other.records, clock_);
  // B must notice that the published manifest comes from a newer config before it copies anything;
  // otherwise the original that A turned off would be public again.
  EXPECT_THROW(lagging.publish(withOriginals, kAccess), LinkConfigBehind);
  EXPECT_EQ(store_.copies, copies);
  EXPECT_EQ(manifest(config_).items.at(0).o, std::nullopt);
  // The background pass meets the same outdated config, but moves on without throwing and reports
  // 0.
  EXPECT_EQ(lagging.pass(kAccess, {}, nullptr), 0);
  EXPECT_EQ(store_.copies, copies);
}

TEST_F(LinkEngineTest, TwoDevicesWithTheSameConfigAgreeOnTheManifest) {
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20), fileOf("f2", 10, 20)});
  engine_.publish(config_, kAccess);
  Bytes published = memory_.get("links/" + kLink + "/manifest");
  int copies = store_.copies;

  // The other device of the library holds the same setting row, as the sync brought it.
  Device other(clock_, "devB", device_.sharedKeys);
  // The row is carried over as stored, with its hlc, so B holds the same config from the same
  // moment and is neither ahead nor behind.
  auto row = device_.index.db->call([](sync::db::DbContext& context) {
    return context.select("SELECT key, value, hlc FROM library_settings WHERE key = ?",
                          {sync::db::DbValue("link/" + kLink)});
  });
  ASSERT_EQ(row.size(), 1u);
  other.index.exec("INSERT INTO library_settings (key, value, hlc) VALUES (?, ?, ?)",
                   {row[0].at(0), row[0].at(1), row[0].at(2)});
  ASSERT_EQ(other.records.byId(kLink)->config, config_);
  LinkEngine second(store_, &memory_, crypto_, library_, other.records, clock_);
  EXPECT_FALSE(second.publish(config_, kAccess).changed);
  EXPECT_EQ(store_.copies, copies);
  // Sealing gives new bytes each time, so equal bytes show that B wrote no manifest at all, and
  // not just one with equal content.
  EXPECT_EQ(memory_.get("links/" + kLink + "/manifest"), published);
}

TEST_F(LinkEngineTest, ANewKeyLeavesTheOldOneOpeningNothingAndCopiesNothing) {
  config_.salt = crypto::randomBytes(16);
  device_.records.save(config_);
  addFiles({fileOf("f1", 10, 20)});
  engine_.publish(config_, kAccess);
  Bytes oldKey = config_.key;
  Bytes oldSealed = memory_.get("links/" + kLink + "/manifest");
  int copies = store_.copies;

  Bytes newKey = crypto::randomBytes(32);
  Bytes salt = crypto::randomBytes(16);
  Bytes lock = crypto_.lockKey(newKey, "new secret", salt);
  // Rekeying changes the link key but not the name key, so slot names stay as they are and no
  // object has to be copied. The returned config is the one now saved.
  auto next = engine_.rekey(config_, newKey, salt, lock, kAccess);
  EXPECT_EQ(store_.copies, copies);
  EXPECT_EQ(device_.records.byId(kLink)->config, next);
  EXPECT_EQ(memory_.get("links/" + kLink + "/lock"), lock);
  auto sealed = memory_.get("links/" + kLink + "/manifest");
  EXPECT_THROW(crypto_.openManifest(sealed, oldKey, kLink), crypto::CryptoFailure);
  auto published = manifest(next);
  ASSERT_EQ(published.items.size(), 1u);
  // The file's own key is unchanged and only its wrapping moved to the new link key, so the copied
  // thumbnails still open.
  auto fileKey = crypto::unwrapKey(published.items[0].k, crypto::GuardedKey::fromBytes(newKey));
  EXPECT_EQ(fileKey.withBytes([](ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); }),
            library_.keyOf("f1"));
  EXPECT_NE(sealed, oldSealed);
}

TEST_F(LinkEngineTest, APassWithdrawsExpiredLinksAndKeepsUncollectedInboxes) {
  LinkConfig expired = config_;
  // One millisecond in the past is enough to count as expired.
  expired.expiresMs = clock_.nowMs() - 1;
  expired.add = LinkAdd::create();
  device_.records.save(expired);
  memory_.put("inbox/" + kLink + "/upload", Bytes(5, 1));
  // Five bytes can't be a sealed manifest, so withdrawing a link must work without opening what
  // was published.
  memory_.put("links/" + kLink + "/manifest", Bytes(5, 1));
  EXPECT_EQ(engine_.pass(kAccess, {}, nullptr), 0);
  EXPECT_EQ(device_.records.byId(kLink)->state, LinkState::withdrawn);
  // The upload was never collected, so the pass empties the link's own prefix and keeps the inbox,
  // along with a withdrawn record that a later pass can finish.
  EXPECT_EQ(keysUnder("inbox/" + kLink + "/").size(), 1u);
  EXPECT_EQ(keysUnder("links/" + kLink + "/").size(), 0u);
  // Once the inbox was drained the link is removed for good.
  EXPECT_EQ(engine_.pass(kAccess, {kLink}, nullptr), 0);
  EXPECT_FALSE(device_.records.byId(kLink));
  EXPECT_EQ(keysUnder("inbox/" + kLink + "/").size(), 0u);
}

TEST_F(LinkEngineTest, SlotKeysAreThreeALinkAndANewNameKeyRenamesThem) {
  LinkConfig second = albumConfig();
  second.id = "fedcba9876543210fedcba9876543210";
  // Keys come link by link in the order of the configs, three slots each with the original third.
  // They are only derived, so nothing needs to be published for this.
  auto keys = engine_.slotKeys("f1", {config_, second});
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_TRUE(keys[0].starts_with("links/" + kLink + "/"));
  EXPECT_TRUE(keys[5].starts_with("links/" + second.id + "/"));
  EXPECT_EQ(keys[2], "links/" + kLink + "/" + crypto_.slotName(config_.nameKey, "f1", LinkSlot::original));
  LinkConfig rekeyed = config_;
  rekeyed.key = crypto::randomBytes(32);
  // Slot names depend on the name key and not on the link key, so a new link key keeps all three,
  // while a new name key moves them.
  EXPECT_EQ(engine_.slotKeys("f1", {rekeyed}), std::vector<std::string>(keys.begin(), keys.begin() + 3));
  rekeyed.nameKey = crypto::randomBytes(32);
  EXPECT_NE(engine_.slotKeys("f1", {rekeyed})[0], keys[0]);
}

TEST_F(LinkEngineTest, ALinkPublishesThroughTheS3StandIn) {
  ::ombrel::testing::S3StandIn server;
  const auto& o = server.options();
  // One attempt only: with retries, the single failure set up below would be repeated successfully
  // and never reach the engine.
  storage::S3ObjectStore bucket(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                                  o.accessKey, o.secretKey, std::nullopt, true, true),
                                storage::S3ObjectStore::Options{.maxAttempts = 1});
  device_.records.save(config_);
  // The content is filled in by hand because addFiles writes to the memory store, while this link
  // is published from the bucket behind the server.
  library_.content.files["f1"] = fileOf("f1", 10, 0);
  library_.content.sections.push_back(LinkSection{std::nullopt, {"f1"}});
  bucket.put("files/f1/thumb_s", Bytes(10, 3));
  LinkEngine engine(bucket, &bucket, crypto_, library_, device_.records, clock_);
  // The provider refuses the one copy: the manifest still goes out, and the link carries the code.
  engine.publish(config_, kAccess, false, [&](const LinkProgress& p) {
    // The failure is set when progress reports 0 done, just ahead of the only copy. Set any
    // earlier, it could hit one of the engine's reads instead.
    if (p.done == 0) server.failNext(1, 413, "EntityTooLarge");
  });
  EXPECT_EQ(device_.records.byId(kLink)->report.error, "EntityTooLarge");
  // The refused thumbnail is missing from the first manifest, so this publish copies it and writes
  // the manifest again.
  EXPECT_TRUE(engine.publish(config_, kAccess, true).changed);
  auto requests = server.requestCount();
  EXPECT_EQ(engine.publish(config_, kAccess), LinkOutcome{});
  // An unchanged link costs no request at all, not even a read, so the decision is made from the
  // device's own records.
  EXPECT_EQ(server.requestCount(), requests);
  auto sealed = bucket.get("links/" + kLink + "/manifest");
  auto published = LinkManifest::parseText(crypto_.openManifest(sealed, config_.key, kLink));
  ASSERT_EQ(published.items.size(), 1u);
  EXPECT_EQ(bucket.get("links/" + kLink + "/" + *published.items[0].s), Bytes(10, 3));
  // A publish that succeeds clears the error left by the one before.
  EXPECT_EQ(device_.records.byId(kLink)->report.error, std::nullopt);
}

}  // namespace ombrel::links::engine_test
