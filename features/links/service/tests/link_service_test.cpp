// The link service on fake timers with scripted sync rounds, over a real index and the memory store.

#include "features/links/service/link_service.h"

#include "features/links/service/link_wiring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/links/state/link_state_queries.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_kdf_runner.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::link_service_test {

using namespace std::chrono_literals;
// A fixed id, so that tests can spell out object keys such as the manifest, the lock and the inbox
// of this link.
const std::string kLink = "0123456789abcdef0123456789abcdef";
const std::string kPage = "<!DOCTYPE html><title>Ombrel</title>viewer";

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A library without files: links publish with empty content. Setting unreachable makes publishing
// fail at the point where the content is read, which is after a change has been saved.
class NoFiles final : public links::LinkLibrary {
 public:
  bool unreachable = false;
  links::LinkContent contentOf(const links::LinkConfig&) override {
    if (unreachable) throw storage::StoreUnavailable("busy", 503);
    return {};
  }
  std::optional<crypto::Wrapped> wrappedKey(const std::string&, ByteView) override { return std::nullopt; }
};

// Stands in for the collection of uploads. The same round is returned until a test replaces it,
// and the call is counted before the failure is thrown, so failed attempts show in calls too.
class Contributions final : public LinkContributions {
 public:
  int calls = 0;
  ContribRound next;
  bool fails = false;
  ContribRound collect(const std::vector<links::LinkRecord>&) override {
    ++calls;
    if (fails) throw storage::StoreUnavailable("busy", 503);
    return next;
  }
};

// Clocks that move together: the UI timers drive the store's and the engine's clock.
class TimersClock final : public Clock {
 public:
  explicit TimersClock(testing::FakeUiTimers& timers) : timers_(timers) {}
  int64_t nowMs() const override { return timers_.nowMs(); }
  // Returns at once and moves no time, so a wait inside the engine costs the test nothing; time
  // advances only through the fake timers.
  bool sleepFor(std::chrono::milliseconds, const CancelToken*) override { return false; }

 private:
  testing::FakeUiTimers& timers_;
};

class LinkServiceTest : public ::testing::Test {
 protected:
  // Built in the constructor's body because parts() copies the members below, and their
  // initializers have all run by then.
  LinkServiceTest() { service_ = std::make_unique<LinkService>(parts()); }

  LinkService::Parts parts() {
    LinkService::Parts parts;
    parts.timers = &timers_;
    // Work and its end run in the caller, one after the other. A pass started by a timer is
    // therefore finished when advance() returns, and the tests can check its effects straight
    // away.
    parts.offUi = [](std::function<void()> work, std::function<void()> done) {
      work();
      done();
    };
    parts.records = records_;
    parts.engine = engine_;
    parts.access = access_;
    parts.publicAccess = &store_;
    parts.crypto = &linkCrypto_;
    parts.db = db_;
    parts.serverNowMs = [this] { return timers_.nowMs(); };
    parts.viewerAssets = [] { return std::pair{bytesOf(kPage), bytesOf("sw")}; };
    // Only the viewer page has a known digest here; for another key the answer is none. The daily
    // check compares the stored page with this one.
    parts.pageDigest = [](const std::string& key) -> std::optional<std::string> {
      if (key == "links/viewer.html") return storage::sha256Hex(asBytes(kPage));
      return std::nullopt;
    };
    parts.contributions = contributions_;
    return parts;
  }
  // Keys are random at each call, so two configs share the id and the title but not their keys.
  // The id must be replaced when a test needs two links.
  links::LinkConfig config(bool withAdd = false) {
    links::LinkConfig config;
    config.id = kLink;
    config.key = crypto::randomBytes(32);
    config.nameKey = crypto::randomBytes(32);
    config.title = "Trip";
    config.createdMs = timers_.nowMs();
    config.viewer = 16;
    if (withAdd) {
      config.add = links::LinkAdd::create();
      config.add->on = true;
    }
    return config;
  }
  // Saves the bucket's public address as if it had been tested already. Without it, changes are
  // only saved and publishing methods return none. Passing 16 for pages marks the viewer page as
  // being in place; 0 leaves it to be uploaded.
  void storeAccess(int pages = 0, std::optional<bool> postUpload = std::nullopt) {
    records_->saveAccess(store_.bucketId(),
                         links::LinkAccess{.mode = links::LinkAccessMode::acl,
                                           .base = storage::MemoryObjectStore::publicBaseUrl(),
                                           .postUpload = postUpload,
                                           .pages = pages});
  }
  std::optional<std::string> kv(const std::string& key) { return sync::db::getKv(*index_, key); }

  // The order below is a dependency order: the clock refers to the timers, the store to the clock,
  // and the engine to the store, crypto, library and records. The service comes last, so it is
  // destroyed first.
  testing::FakeUiTimers timers_;
  TimersClock clock_{timers_};
  crypto::LibraryKeys keys_{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                            crypto::GuardedKey::random()};
  sync::db::fixtures::TestIndex index_;
  // The index owns the database; the empty deleter only gives it the pointer type the parts
  // expect.
  std::shared_ptr<sync::db::LibraryDb> db_{index_.db.get(), [](sync::db::LibraryDb*) {}};
  std::shared_ptr<sync::SodiumSyncCrypto> crypto_ = std::make_shared<sync::SodiumSyncCrypto>(keys_);
  sync::IndexReplicator replicator_{*index_, *crypto_};
  sync::HlcClock hlc_{"dev", [this] { return timers_.nowMs(); }};
  std::shared_ptr<sync::OpWriter> writer_ =
      std::make_shared<sync::OpWriter>(*index_, replicator_, hlc_, "dev");
  std::shared_ptr<links::AppLinkRecords> records_ =
      std::make_shared<links::AppLinkRecords>(db_, crypto_, [w = writer_] { return w; });
  testing::FastKdfRunner kdf_;
  links::LinkCrypto linkCrypto_{kdf_};
  storage::MemoryObjectStore store_{storage::MemoryObjectStore::Options{.clock = &clock_}};
  NoFiles library_;
  std::shared_ptr<links::LinkEngine> engine_ =
      std::make_shared<links::LinkEngine>(store_, &store_, linkCrypto_, library_, *records_, clock_);
  std::shared_ptr<links::LinkAccessService> access_ = std::make_shared<links::LinkAccessService>(
      links::LinkAccessService::Bucket{&store_, &store_}, *records_, linkCrypto_, clock_,
      [this] { return timers_.nowMs(); });
  std::shared_ptr<Contributions> contributions_ = std::make_shared<Contributions>();
  std::unique_ptr<LinkService> service_;
};

// Counts passes by the time each one stamps.
int64_t lastPassOf(LinkServiceTest& test, const std::optional<std::string>& value) {
  (void)test;
  // Gives -1 for a missing or malformed value, which no real stamp equals, so a pass that did not
  // run cannot pass for one that did.
  return value ? sync::db::parseDecimalInt(*value).value_or(-1) : -1;
}

TEST_F(LinkServiceTest, RoundsComingFasterThanTheDelayDoNotPostponeThePass) {
  // At 0 s a round asks for a pass at 8 s. The round at 5 s leaves that time alone; if it
  // restarted the delay, the pass would come at 13 s and the stamp checked at 8 s would be
  // missing.
  records_->save(config());
  int64_t start = timers_.nowMs();
  service_->afterRound(true);
  timers_.advance(5s);
  service_->afterRound(true);
  timers_.advance(3s);
  // The first round's pass runs 8 s after it, though another changed round came 5 s in.
  EXPECT_EQ(lastPassOf(*this, kv("linkLastPassMs")), start + 8000);
  // Rounds at 8, 13 and 18 s: the first sets a pass for 16 s, the second changes nothing, and the
  // third asks for one at 26 s. The clock stops at 23 s, so the last stamp is that of 16 s.
  for (int round = 0; round < 3; ++round) {
    service_->afterRound(true);
    timers_.advance(5s);
  }
  EXPECT_EQ(lastPassOf(*this, kv("linkLastPassMs")), start + 16000);
  // Zero still brings a pass forward.
  service_->schedulePass(8s);
  // The earlier time replaces the later one in the same timer, which is why nothing is left
  // pending after the pass.
  service_->schedulePass(0ms);
  timers_.advance(0ms);
  EXPECT_EQ(lastPassOf(*this, kv("linkLastPassMs")), timers_.nowMs());
  EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(LinkServiceTest, FailedPassesBackOffAndOnlyChangedRoundsPassThrough) {
  // A withdrawn link whose inbox nothing can collect keeps failing the pass.
  auto withInbox = config(true);
  records_->save(withInbox);
  records_->markWithdrawn(kLink);
  // Nothing is reported as drained, so the withdrawn link cannot be finished and the pass counts
  // as failed.
  contributions_->next = ContribRound{};
  service_->afterRound(false);  // the first round always leads to a pass
  timers_.advance(8s);
  EXPECT_EQ(service_->retryDelay(), 60s);
  // Running the pass directly skips the wait. The delay doubles with each failure: 60 s after the
  // first, 120 s after the second, 240 s after the third.
  service_->runPass();
  service_->runPass();
  EXPECT_EQ(service_->retryDelay(), 240s);

  // 100 s into a back-off of 240 s a quiet round asks for nothing, while a changed one sets a pass
  // regardless.
  timers_.advance(100s);
  service_->afterRound(false);
  EXPECT_EQ(timers_.pending(), 0u);
  service_->afterRound(true);
  EXPECT_EQ(timers_.pending(), 1u);
  // Drops the pass just asked for. Had it run, it would have failed once more and lengthened the
  // back-off.
  service_->dispose();
  // 100 s and 141 s make 241 s since the last failure, one second past the back-off, so a quiet
  // round may set a pass again.
  timers_.advance(141s);
  service_->afterRound(false);
  EXPECT_EQ(timers_.pending(), 1u);

  // Once the inbox is drained the pass succeeds and the link is gone.
  contributions_->next.drained = {kLink};
  timers_.advance(8s);
  EXPECT_EQ(service_->retryDelay(), 0s);
  EXPECT_FALSE(records_->byId(kLink));
}

TEST_F(LinkServiceTest, AQuietRoundPassesAtOnceWhenALinkExpiredOrNoPassRanToday) {
  // After the pass at 8 s, a quiet round one minute later has no reason for another: nothing has
  // expired and the last pass is recent. The stamp stays as it was.
  records_->save(config());
  service_->afterRound(true);
  timers_.advance(8s);
  int64_t first = lastPassOf(*this, kv("linkLastPassMs"));
  timers_.advance(60s);
  service_->afterRound(false);
  timers_.advance(0ms);
  EXPECT_EQ(lastPassOf(*this, kv("linkLastPassMs")), first);

  auto expiring = *records_->byId(kLink);
  // The link expires 1 s from now and the clock moves 2 s, so the next quiet round finds it past
  // its end. The pass is due at once, without the usual 8 s, and removes the record.
  expiring.config.expiresMs = timers_.nowMs() + 1000;
  records_->save(expiring.config);
  timers_.advance(2s);
  service_->afterRound(false);
  timers_.advance(0ms);
  EXPECT_EQ(lastPassOf(*this, kv("linkLastPassMs")), timers_.nowMs());
  EXPECT_FALSE(records_->byId(kLink));
}

// The link must take uploads, as there is nothing to collect for one that does not. Quiet rounds
// collect directly, without a pass, so the calls are counted with no timer in between.
TEST_F(LinkServiceTest, QuietRoundsCollectEveryFiveMinutesAndAtOnceWhenMoreWaits) {
  records_->save(config(true));
  service_->afterRound(true);
  timers_.advance(8s);
  int inPass = contributions_->calls;
  EXPECT_EQ(inPass, 1);
  // The collection made inside the pass does not hold this one back; the five minutes are counted
  // from here.
  service_->afterRound(false);
  EXPECT_EQ(contributions_->calls, 2);
  timers_.advance(100s);
  service_->afterRound(false);
  EXPECT_EQ(contributions_->calls, 2);
  // 100 s and 200 s make 300 s since the last quiet collection, so it is due again. This one
  // reports that more is waiting, and the next round collects after 1 s instead of another 300 s.
  timers_.advance(200s);
  contributions_->next.more = true;
  service_->afterRound(false);
  EXPECT_EQ(contributions_->calls, 3);
  timers_.advance(1s);
  service_->afterRound(false);
  EXPECT_EQ(contributions_->calls, 4);
}

TEST_F(LinkServiceTest, AFailedCollectionIsLoggedFailsNoPassAndTheNextRoundTriesAgain) {
  // Static because the log handler stays registered after the test ends and must not refer to its
  // locals. The once flag keeps a repeated run from adding a second handler, and the mutex covers
  // records logged from other threads.
  static std::mutex mutex;
  static std::vector<std::string> warnings;
  static std::once_flag added;
  std::call_once(added, [] {
    Log::addHandler([](const LogRecord& line) {
      std::lock_guard lock(mutex);
      // Only warnings or worse from the links logger are kept. An attached error adds its type
      // after a bar, so the prefix looked for below also proves that the error was logged with the
      // message.
      if (line.level.value >= Level::warning.value && line.loggerName == "ombrel.links")
        warnings.push_back(line.message + (line.error ? " | " + line.error->typeName : ""));
    });
  });
  records_->save(config(true));
  contributions_->fails = true;
  service_->afterRound(true);
  timers_.advance(8s);
  EXPECT_EQ(contributions_->calls, 1);
  // The pass it ran in did not fail for it: no back-off.
  EXPECT_EQ(service_->retryDelay(), 0s);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(std::count_if(
                  warnings.begin(), warnings.end(),
                  [](const std::string& w) { return w.starts_with("looking for added photos failed | "); }),
              1);
  }
  contributions_->fails = false;
  // Five minutes later the interval has passed, and a quiet round tries again even though the last
  // collection failed.
  timers_.advance(300s);
  service_->afterRound(false);
  EXPECT_EQ(contributions_->calls, 2);
}

TEST_F(LinkServiceTest, TheDailyCheckPutsBackAViewerPageThatIsNotOurs) {
  // With 0 pages noted, the pass uploads the viewer page and records 16. The same pass makes the
  // first daily check and stamps it.
  storeAccess();
  records_->save(config());
  service_->runPass();
  EXPECT_EQ(store_.get("links/viewer.html"), bytesOf(kPage));
  EXPECT_EQ(records_->linkAccess(store_.bucketId())->pages, 16);
  auto checked = kv("linkLastCheckMs");
  ASSERT_TRUE(checked);

  // Someone changed the page in the bucket: the next day's check finds it, and a pass at once puts it back.
  store_.putLinkObject("links/viewer.html", bytesOf("<html>other</html>"), "no-cache",
                       "text/html; charset=utf-8", true);
  // Exactly one day in milliseconds: 24 x 3600 x 1000. That makes the check due again.
  timers_.advance(std::chrono::milliseconds(86'400'000));
  service_->runPass();
  // The new stamp shows that the check ran. It does not repair the page itself but asks for
  // another pass, which is the one timer pending, due without delay.
  EXPECT_NE(kv("linkLastCheckMs"), checked);
  EXPECT_EQ(timers_.pending(), 1u);
  timers_.advance(0ms);
  EXPECT_EQ(store_.get("links/viewer.html"), bytesOf(kPage));
  EXPECT_EQ(records_->linkAccess(store_.bucketId())->pages, 16);
}

TEST_F(LinkServiceTest, EveryNewPasswordGivesTheLinkANewKey) {
  storeAccess(16);
  auto link = config();
  records_->save(link);
  auto first = service_->setPassword(link, "first secret");
  ASSERT_TRUE(first && first->salt);
  EXPECT_NE(first->key, link.key);
  // Taken before the next password replaces the lock, to play someone who kept the old lock and
  // knows the old password.
  Bytes firstLock = store_.get("links/" + kLink + "/lock");
  // The baseline for the check further down: the second password must bring no further copy calls
  // in the store.
  int copies = store_.callCount("copy");

  auto second = service_->setPassword(*first, "second secret");
  ASSERT_TRUE(second && second->salt);
  EXPECT_NE(second->key, first->key);
  EXPECT_NE(*second->salt, *first->salt);
  EXPECT_EQ(records_->byId(kLink)->config, *second);
  // Whoever knows the first password gets a key that opens nothing any more.
  auto oldKey = linkCrypto_.unlockKey(firstLock, "first secret", *first->salt);
  Bytes sealed = store_.get("links/" + kLink + "/manifest");
  oldKey.withBytes([&](ByteView key) {
    EXPECT_THROW(linkCrypto_.openManifest(sealed, key, kLink), crypto::CryptoFailure);
  });
  EXPECT_NO_THROW(linkCrypto_.openManifest(sealed, second->key, kLink));
  EXPECT_EQ(store_.callCount("copy"), copies);

  // Removing the password clears the salt and deletes the lock object; a lock left behind would
  // belong to a password the link no longer has.
  auto open = service_->removePassword(*second);
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->salt);
  EXPECT_FALSE(store_.head("links/" + kLink + "/lock"));
}

TEST_F(LinkServiceTest, AChangeStoredButNotPublishedIsPending) {
  auto link = config();
  records_->save(link);
  auto fail = []() -> links::LinkConfig { throw storage::StoreUnavailable("busy", 503); };
  try {
    // The first callback says whether the record was changed, the second publishes. With true, a
    // failed publication is wrapped as pending, carrying the stored config and the original error;
    // with false, as below, nothing was stored and the store's own error comes through.
    service_->runChange(
        kLink, [](const links::LinkConfig&) { return true; }, fail);
    ADD_FAILURE() << "no pending change";
  } catch (const LinkChangePending& pending) {
    EXPECT_EQ(pending.stored(), link);
    EXPECT_THROW(std::rethrow_exception(pending.error()), storage::StoreUnavailable);
  }
  // Turns what the failed change left to do into a timer: the one pending pass will publish it
  // later.
  service_->settleAsks();
  EXPECT_EQ(timers_.pending(), 1u);
  EXPECT_THROW(service_->runChange(
                   kLink, [](const links::LinkConfig&) { return false; }, fail),
               storage::StoreUnavailable);
  // No access was saved for this bucket, so a password cannot be published and none comes back.
  EXPECT_FALSE(service_->setPassword(link, "no access yet"));
}

TEST_F(LinkServiceTest, ANewLinkIsStoredLockedAndPublishedWithItsViewerPage) {
  // Starts with uploads allowed but without the viewer page, so creating the link has to upload
  // the page as well and raise the noted pages from 0 to 16.
  storeAccess(0, true);
  auto access = *records_->linkAccess(store_.bucketId());
  auto created = service_->create(
      LinkTarget{.collectionId = "album-1"},
      ShareOptions{.title = "Trip", .password = "secret", .add = true, .details = false, .place = true},
      access);
  const auto& config = created.config;
  EXPECT_TRUE(links::isLinkId(config.id));
  EXPECT_EQ(config.kind, links::LinkKind::album);
  // The place was asked for but the details were not, and the place is shared only along with
  // them.
  EXPECT_FALSE(config.place);
  ASSERT_TRUE(config.add && config.salt);
  EXPECT_FALSE(config.add->autoAdd);
  EXPECT_EQ(records_->byId(config.id)->config, config);
  EXPECT_TRUE(created.outcome.changed);
  EXPECT_EQ(records_->linkAccess(store_.bucketId())->pages, 16);
  // The lock opens the link key with the password; the manifest opens under that key.
  auto key = linkCrypto_.unlockKey(store_.get("links/" + config.id + "/lock"), "secret", *config.salt);
  key.withBytes([&](ByteView bytes) { EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), config.key); });
  EXPECT_NO_THROW(
      linkCrypto_.openManifest(store_.get("links/" + config.id + "/manifest"), config.key, config.id));
  // A link that takes uploads looks for them right away.
  service_->settleAsks();
  EXPECT_EQ(contributions_->calls, 1);
}

TEST_F(LinkServiceTest, AFilesCopiesAreNamedInEveryLinkAndNoneWithoutLinks) {
  EXPECT_TRUE(service_->copiesOf("f1").empty());
  auto first = config();
  auto second = config();
  second.id = "fedcba9876543210fedcba9876543210";
  records_->save(first);
  records_->save(second);
  // Two links with three keys each make six. Neither link holds the file, as the library here is
  // empty, so the keys are computed for every link rather than looked up in the store.
  auto keys = service_->copiesOf("f1");
  ASSERT_EQ(keys.size(), 6u);
  std::vector<links::LinkConfig> configs;
  for (const auto& record : records_->records())
    configs.push_back(record.config);
  // The configs are taken in the order the records list them, because the comparison covers the
  // order of the keys too.
  EXPECT_EQ(keys, engine_->slotKeys("f1", configs));
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(),
                          [](const std::string& key) {
                            return key.starts_with("links/fedcba9876543210fedcba9876543210/");
                          }),
            3);
}

TEST_F(LinkServiceTest, AWithdrawalWaitsForItsPushAtMostFiveSeconds) {
  storeAccess(16);
  auto link = config(true);
  records_->save(link);
  // Published first, so that the store holds a manifest whose removal can be observed.
  engine_->publish(link, *records_->linkAccess(store_.bucketId()));
  store_.put("inbox/" + kLink + "/upload", bytesOf("x"));
  std::function<void()> pushed;
  auto parts = this->parts();
  // Keeps the callback instead of calling it, which plays a push that does not finish in time.
  parts.push = [&](std::function<void()> done) { pushed = std::move(done); };
  LinkService service(parts);
  std::optional<bool> result;
  service.withdraw(*records_->byId(kLink), [&](bool removed) { result = removed; });
  // Marked for every device at once; the objects wait for the push.
  EXPECT_EQ(records_->byId(kLink)->state, links::LinkState::withdrawn);
  EXPECT_TRUE(store_.head("links/" + kLink + "/manifest"));
  // One millisecond short of five seconds nothing has been removed and no result given; the next
  // millisecond ends the wait and the objects go without the push.
  timers_.advance(4999ms);
  EXPECT_FALSE(result);
  timers_.advance(1ms);
  EXPECT_EQ(result, true);
  EXPECT_FALSE(store_.head("links/" + kLink + "/manifest"));
  // The inbox stays for collection, and a pass comes at once to collect it.
  EXPECT_TRUE(store_.head("inbox/" + kLink + "/upload"));
  EXPECT_EQ(lastPassOf(*this, kv("linkLastPassMs")), timers_.nowMs());
  EXPECT_EQ(contributions_->calls, 2);
  // The withdrawal was already carried through by the time limit, so the callback must not start
  // it a second time: the count of collections stays at 2.
  pushed();  // a late push changes nothing
  timers_.advance(0ms);
  EXPECT_EQ(contributions_->calls, 2);
}

TEST(LinkHostTest, LinksGoIntoAnS3BucketThatKeepsEverything) {
  auto bucket = std::make_shared<storage::MemoryObjectStore>();
  // The entries share one bucket, because the choice rests on kind, role, flags and whether a
  // store is set, not on what it contains.
  auto entry = [&](const std::string& id, storage::StoreKind kind, storage::StoreRole role,
                   bool home = false) {
    stores::StoreEntry e;
    e.id = id;
    e.kind = kind;
    e.role = role;
    e.home = home;
    e.store = bucket;
    return e;
  };
  using storage::StoreKind;
  using storage::StoreRole;
  stores::LibraryStores s3Home;
  s3Home.entries = {entry("home", StoreKind::s3, StoreRole::library, true)};
  EXPECT_EQ(pickLinkHost(s3Home)->id, "home");

  stores::LibraryStores davHome;
  davHome.entries = {entry("home", StoreKind::webdav, StoreRole::library, true),
                     entry("photos", StoreKind::s3, StoreRole::photos),
                     entry("leaving", StoreKind::s3, StoreRole::library),
                     entry("closed", StoreKind::s3, StoreRole::library),
                     entry("older", StoreKind::s3, StoreRole::library),
                     entry("newer", StoreKind::s3, StoreRole::library)};
  // Each entry before "older" fails for one reason: the home is not S3, "photos" has another role,
  // this one is leaving, and the next has no open store. "older" then wins over "newer" by its
  // place in the list.
  davHome.entries[2].leaving = true;
  davHome.entries[3].store = nullptr;
  EXPECT_EQ(pickLinkHost(davHome)->id, "older");
  // Cuts off both usable entries and leaves the four that fail, so no host is found.
  davHome.entries.resize(4);
  EXPECT_EQ(pickLinkHost(davHome), nullptr);
}

TEST_F(LinkServiceTest, AChangeIsSavedBeforeItIsPublishedAndAFailedPublicationIsPending) {
  auto link = config(true);
  records_->save(link);
  // Without an address the change is only saved; the first pass with one publishes it.
  service_->setExpiry(*records_->byId(kLink), 42);
  EXPECT_EQ(records_->byId(kLink)->config.expiresMs, 42);
  // None means there was no address to publish to. That is no error: the change is stored and
  // waits.
  EXPECT_EQ(service_->syncLink(*records_->byId(kLink)), std::nullopt);
  EXPECT_EQ(service_->setAutoAdd(*records_->byId(kLink), true), std::nullopt);

  storeAccess(16);
  // From here an address exists but reading the content fails, so each change is saved first and
  // then fails to publish.
  library_.unreachable = true;
  EXPECT_THROW(service_->setTitle(*records_->byId(kLink), "Renamed"), LinkChangePending);
  EXPECT_EQ(records_->byId(kLink)->config.title, "Renamed");
  // The place goes only together with the details.
  EXPECT_THROW(service_->setDetails(*records_->byId(kLink), false, true), LinkChangePending);
  EXPECT_FALSE(records_->byId(kLink)->config.details);
  EXPECT_FALSE(records_->byId(kLink)->config.place);
  // The failure arrives as the store's own error here, and the new setting is stored all the same.
  EXPECT_THROW(service_->setOriginals(*records_->byId(kLink), true), storage::StoreUnavailable);
  EXPECT_TRUE(records_->byId(kLink)->config.originals);
  // Several failed changes lead to a single timer, set to the default delay. One millisecond
  // before its end the pass is still waiting.
  service_->settleAsks();
  EXPECT_EQ(timers_.pending(), 1u);
  timers_.advance(LinkService::kDefaultDelay - 1ms);
  EXPECT_FALSE(service_->passRunning());
  EXPECT_EQ(timers_.pending(), 1u);

  // With the content readable again, an explicit sync publishes the changes that piled up, without
  // waiting for the pass.
  library_.unreachable = false;
  auto outcome = service_->syncLink(*records_->byId(kLink));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->changed);
  auto autoAdd = service_->setAutoAdd(*records_->byId(kLink), true);
  ASSERT_TRUE(autoAdd);
  EXPECT_TRUE(records_->byId(kLink)->config.add->autoAdd);
}

TEST_F(LinkServiceTest, TheBucketTestChecksTheNewestLiveLinks) {
  // With no links there is nothing to check, but the bucket itself is probed and the access found
  // is saved, ready for the links created below.
  auto test = service_->testBucket();
  ASSERT_TRUE(std::holds_alternative<links::LinkProbeReady>(test.probe));
  EXPECT_EQ(test.checked, 0);
  auto access = std::get<links::LinkProbeReady>(test.probe).access;
  EXPECT_EQ(records_->linkAccess(store_.bucketId()), access);

  service_->create(LinkTarget{.fileIds = {"f1"}}, ShareOptions{.title = "One"}, access);
  auto second = service_->create(LinkTarget{.fileIds = {"f2"}}, ShareOptions{.title = "Two"}, access);
  auto ended = service_->create(LinkTarget{.fileIds = {"f3"}}, ShareOptions{.title = "Ended"}, access);
  // A withdrawn link is left out, so two of the three are checked.
  records_->markWithdrawn(ended.config.id);
  test = service_->testBucket();
  EXPECT_EQ(test.checked, 2);
  EXPECT_EQ(test.problem, std::nullopt);

  // A link whose list of files went missing is the problem the test names.
  store_.deleteObject("links/" + second.config.id + "/manifest");
  test = service_->testBucket();
  EXPECT_EQ(test.checked, 2);
  EXPECT_EQ(test.problem, links::LinkProblem::manifestMissing);
}

TEST_F(LinkServiceTest, UploadsGoOffOnlyOnceWhatWaitsWasCollected) {
  storeAccess(16);
  records_->save(config(true));
  // A snapshot from before the changes, used again in every call below. The service must go by the
  // stored record, not by this older copy.
  auto record = *records_->byId(kLink);
  struct Case {
    ContribRound round;
    std::optional<bool> tooMuch;  // none: turned off
  } cases[] = {
      {ContribRound{.tooMuchWaiting = true}, true},
      {ContribRound{}, false},
      {ContribRound{.drained = {kLink}}, std::nullopt},
  };
  // The order counts: the first two rounds leave uploads on, each with its own reason in the
  // error, and only the third, which reports the link as drained, turns them off.
  for (const auto& c : cases) {
    contributions_->next = c.round;
    if (c.tooMuch) {
      try {
        service_->setAdd(record, false);
        ADD_FAILURE() << "turned off with uploads still waiting";
      } catch (const LinkInboxNotCollected& error) {
        EXPECT_EQ(error.tooMuchWaiting(), *c.tooMuch);
      }
      EXPECT_TRUE(records_->byId(kLink)->config.add->on);
    } else {
      EXPECT_TRUE(service_->setAdd(record, false).has_value());
      EXPECT_FALSE(records_->byId(kLink)->config.add->on);
    }
  }
  // A change stored while the inbox drained (here: a new title) is kept, not written back over.
  links::LinkConfig renamed = records_->byId(kLink)->config;
  renamed.add->on = true;
  renamed.title = "Trip, renamed";
  records_->save(renamed);
  contributions_->next = ContribRound{.drained = {kLink}};
  // The snapshot still has the title "Trip" while the store has "Trip, renamed". Turning uploads
  // off must touch just that switch, or the stale copy would undo the renaming.
  EXPECT_TRUE(service_->setAdd(record, false).has_value());
  EXPECT_EQ(records_->byId(kLink)->config.title, "Trip, renamed");
  EXPECT_FALSE(records_->byId(kLink)->config.add->on);
  // Turning on again keeps the link's key pair.
  const Bytes pk = records_->byId(kLink)->config.add->pk;
  service_->setAdd(*records_->byId(kLink), true);
  EXPECT_TRUE(records_->byId(kLink)->config.add->on);
  EXPECT_EQ(records_->byId(kLink)->config.add->pk, pk);
}

TEST_F(LinkServiceTest, KeptFilesLoseTheirMarkAndRemovedOnesGoToTheTrashWithTheirPairs) {
  // What a file added through a link carries: the link it came from, a flag that it is new, and a
  // tag. Keeping the file removes the flag and the tag but leaves the link.
  const std::string mark = R"({"ext":{"linkUpload":{"link":"L1","new":true}},"tags":["New from a link"]})";
  // Files of an album, with their keys, as the library adds them.
  auto albumKey = crypto::GuardedKey::random();
  auto album = std::make_shared<sync::CollectionCreated>();
  album->collectionId = "album";
  album->collectionKind = "album";
  album->collectionKeyByMasterKey = crypto_->wrapJson(albumKey, keys_.masterKey());
  album->name =
      base64Encode(crypto::sealBlob(asBytes(std::string("Trip")), albumKey, "collections/album/name"));
  // Written before the files, whose keys are wrapped with this album's key: without it the index
  // could not open their metadata.
  writer_->write(album);
  for (const char* id : {"a", "b", "c", "c-pair"}) {
    auto fileKey = crypto::GuardedKey::random();
    auto added = std::make_shared<sync::FileAdded>();
    added->fileId = id;
    added->collectionId = "album";
    added->fileKeyByCollectionKey = crypto_->wrapJson(fileKey, albumKey);
    // The sealed text is bound to a path with the file's own id, so each file needs its own blob
    // although the mark is the same.
    added->meta =
        base64Encode(crypto::sealBlob(asBytes(mark), fileKey, std::string("files/") + id + "/meta"));
    added->fileEncVersion = 2;
    added->blobEncVersion = 1;
    writer_->write(added);
  }
  // Makes "c" and "c-pair" two halves of one pair directly in the index, since the operations
  // above carry no pairing.
  index_.exec("UPDATE files SET pair_id = 'p1' WHERE id IN ('c', 'c-pair')");
  index_.exec("UPDATE files SET pair_role = 'raw' WHERE id = 'c-pair'");
  auto parts = this->parts();
  // The library's own writer: the change goes into an operation that updates the index.
  LibraryParts library;
  library.db = db_;
  // The fixture owns the store and the keys, so neither pointer may delete them.
  library.store = std::shared_ptr<storage::ObjectStore>(&store_, [](storage::ObjectStore*) {});
  library.keys = std::shared_ptr<const crypto::LibraryKeys>(&keys_, [](const crypto::LibraryKeys*) {});
  library.crypto = crypto_;
  library.opWriter = [w = writer_] { return w; };
  auto metadata = std::make_shared<LibraryMetadataWriter>(library);
  parts.writeMetadata = [metadata](const std::string& id,
                                   const std::function<std::optional<Json>(const Json&)>& change) {
    return metadata->update(id, change) == MetadataWriteResult::written;
  };
  parts.trashFiles = [this](const std::vector<std::string>& ids) { writer_->trashFiles(ids); };
  // Replaces the fixture's service, whose parts have neither a metadata writer nor a way to trash
  // files.
  service_ = std::make_unique<LinkService>(std::move(parts));
  auto unreviewed = [this] {
    return index_.db->call([](sync::db::DbContext& context) { return unreviewedIn(context); });
  };
  ASSERT_EQ(unreviewed()["L1"].size(), 4u);

  // A file kept already has nothing left to write.
  EXPECT_EQ(service_->keepUnreviewed({"a", "a"}), 1);
  EXPECT_EQ(service_->keepUnreviewed({}), 0);
  // Only "c" is named, but its other half goes with it: two files end in the trash, "a" was kept,
  // and "b" alone is still waiting.
  service_->removeUnreviewed({"c"});
  EXPECT_EQ(unreviewed(), (UnreviewedFiles{{"L1", {"b"}}}));
  auto trashed = index_.db->call([](sync::db::DbContext& context) {
    return context.select("SELECT id FROM files WHERE trashed_ms IS NOT NULL ORDER BY id", {}).size();
  });
  EXPECT_EQ(trashed, 2u);
  auto kept = index_.db->call([](sync::db::DbContext& context) {
    return sync::db::convertText(
        context.select("SELECT meta_json FROM files WHERE id = 'a'", {}).at(0).at(0));
  });
  EXPECT_EQ(Json::parse(kept), Json::parse(R"({"ext":{"linkUpload":{"link":"L1"}},"tags":[]})"));
  metadata->stop();
}

// A purge on a worker asks the UI thread for the link service; the library may have closed, its container
// gone, before the UI thread reads the ask.
TEST(LinkServiceOffUi, AnAskReadAfterTheContainerWentGetsNoService) {
  auto container = std::make_unique<ProviderContainer>();
  const ContainerHandle handle(*container);
  // The container goes before the ask is even queued, while the handle lives on; resolving it on
  // the UI thread then gives null.
  container.reset();
  std::atomic<bool> answered{false};
  std::shared_ptr<LinkService> service;
  std::thread asking([&] {
    service = linkServiceOffUi(handle);
    answered = true;
  });
  // The ask is queued to this thread, so it has to be read here before joining. Joining first
  // would block the thread that answers, and the worker would sit out its whole wait.
  EXPECT_TRUE(testing::spinUntil([&] { return answered.load(); }));
  asking.join();
  // Read only after the join, which makes the worker's plain write to service visible here; the
  // atomic flag serves the polling.
  EXPECT_FALSE(service);
}

}  // namespace ombrel::link_service_test
