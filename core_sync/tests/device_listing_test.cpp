/*
 * Checks how a device reads the `devices/` part of the bucket, records and publishes revocations,
 * scans the log of a revoked device and notes new devices. The tests drive DeviceListingSteps
 * directly over a test index, a store that can be told to fail and a fake host that counts the
 * calls it gets, so results show up as index rows and kv entries, stored objects and host
 * counters. A notice travels from listDevices through its `notices` map into
 * readRevocationNotices, and counts only if the revoker's key is already pinned in the index. The
 * last test joins both ends: one device publishes, another reads.
 */
#include "core_sync/src/sync_engine/device_listing.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/tables/device_revocations_g.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/tests/fake_engine_host.h"
#include "core_sync/tests/query_fixtures.h"
#include "core_sync/tests/test_bytes.h"

namespace ombrel::sync {
namespace {

using db::DbValue;
using db::fixtures::TestIndex;

// Records a deviceRevoked op the way applying it does: with this device as revoker.
struct RevocationReplicator : Replicator {
  // Must equal the id of the device under test, because the row stands for that device's own
  // revocation. The test across two devices sets it to "alice" before revoking.
  std::string revoker = "me";
  explicit RevocationReplicator(db::LibraryDb& db) : db(db) {}
  void applyOne(db::DbContext& context, const OpPtr& op) override { applyAll(context, {op}); }
  void applyAll(db::DbContext& context, const std::vector<OpPtr>& ops) override {
    // An op of another type is passed over in silence, so nothing but revocations reaches the
    // index through this replicator.
    for (const auto& op : ops)
      if (const auto* revoked = dynamic_cast<const DeviceRevoked*>(op.get()))
        context.execute(
            "INSERT INTO device_revocations (target_id, revoker_id, hlc, seen_seq, target_key, "
            "target_signed_from) VALUES (?, ?, ?, ?, ?, ?)",
            {DbValue(revoked->deviceId), DbValue(revoker), DbValue(revoked->hlc.toString()),
             DbValue(revoked->seenSeq), revoked->targetKey ? DbValue(*revoked->targetKey) : DbValue{},
             revoked->targetSignedFrom ? DbValue(*revoked->targetSignedFrom) : DbValue{}});
  }
  db::LibraryDb& db;
};

// One device with its index, the bucket and the steps under test.
struct ListingRig {
  TestIndex index;
  fakes::ScriptedStore store;
  fakes::TestLibrary library;
  fakes::VerifyOnlySigning signing;
  fakes::FakeEngineHost host{*index, store, "me"};
  int64_t now = 1'700'000'000'000;
  // Declared last because members are initialised in declaration order and this one is handed the
  // ones above. The lambda reads `now` at each call through `this`, so a copied or moved rig would
  // still point at the old one.
  DeviceListingSteps steps{{*index, store, library.crypto, "me", &signing, [this] { return now; }, host}};

  void pin(const std::string& device, const DeviceSigner& signer,
           std::optional<int64_t> from = std::nullopt) {
    // The key is stored as base64 text of the public key. `from` is the batch number from which
    // the device signs; revoking the device later copies both values into the op and its notice.
    db::setDeviceSigning(*index, device, base64Encode(signer.publicKey()), from, std::nullopt);
  }
  // A notice as a revoker writes it: signed over its key (unless `sign` is off) and sealed.
  void putNotice(const std::string& name, const Json& body, const DeviceSigner* signer) {
    std::string key = "devices/revoked/" + name;
    Bytes plain = signer ? signOpLine(body, key, *signer) : bytesOf(compactJson(body));
    // The key serves as context for the seal as well as being part of the signed message, so a
    // notice copied to another name fails to open. The put goes to the inner store directly, past
    // the wrapper that scripts the failures.
    store.inner.put(key, library.crypto.sealOpLog(plain, key));
  }
  static Json noticeBody(const std::string& target, const std::string& by, int64_t seen = 4) {
    Json body = Json::object();
    body["v"] = 1;
    body["deviceId"] = target;
    body["by"] = by;
    // The stamp ends in the revoker's id, so `by` = "r" gives "01700000000000-0000-r".
    body["hlc"] = "01700000000000-0000-" + by;
    body["seenSeq"] = seen;
    body["createdMs"] = 1;
    return body;
  }
  // Lists afresh on each call, so a notice replaced since the last call arrives with its new tag.
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void readListedNotices() {
    std::vector<std::string> errors;
    auto listing = steps.listDevices(errors);
    ASSERT_TRUE(listing);
    steps.readRevocationNotices(listing->notices);
  }
  std::vector<db::DeviceRevocationRow> revocations() { return index->allRevocations(); }
  void setCursor(const std::string& device, int64_t seq) {
    // The cursor is kept as the key of the last applied batch, not as a bare number: `seq` 7 means
    // that batches up to 7 are applied.
    index->setSyncCursor(device, opBatchKey(device, seq));
  }
};

// Gives each test its own rig. The table tests build further ListingRig objects by hand, one for
// each row, so that no state passes from one case to the next.
struct DeviceListingTest : ::testing::Test, ListingRig {};

TEST_F(DeviceListingTest, ListingSortsRecordsHeadsAndNotices) {
  // Only the exact depth counts. "devices/heads/x/y" and "devices/revoked/b/a/c" have a part too
  // many, "devices/revoked/b" lacks the revoker, and "devicesx" is not under the prefix; they are
  // dropped without an error line.
  for (const char* key :
       {"devices/a", "devices/b", "devices/heads/a", "devices/heads/x/y", "devices/revoked/b/a",
        "devices/revoked/b/a/c", "devices/revoked/b", "devices/other/z", "devicesx"})
    store.putText(key, "x");
  std::vector<std::string> errors;
  auto listing = steps.listDevices(errors);
  ASSERT_TRUE(listing);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(listing->records, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(listing->recordEtags.size(), 2u);
  ASSERT_EQ(listing->heads.size(), 1u);
  EXPECT_EQ(listing->heads.at("a"), storage::normalizeEtag(*store.inner.head("devices/heads/a")->etag));
  ASSERT_EQ(listing->notices.size(), 1u);
  EXPECT_EQ(listing->notices.begin()->first, "b/a");

  // Without ETags records and notices are tagged by size and time, and no head is listed.
  store.withoutEtags = true;
  listing = steps.listDevices(errors);
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->heads.empty());
  // The stored body is the single byte "x", so the tag starts with size 1, followed by the time.
  EXPECT_EQ(listing->recordEtags.at("a").substr(0, 2), "1:");

  store.failList = {"devices/"};
  // A failed listing answers nothing instead of an empty listing, so a store outage cannot be
  // taken for a bucket without devices.
  EXPECT_FALSE(steps.listDevices(errors));
  EXPECT_EQ(errors, std::vector<std::string>{"device listing: StoreUnavailable (503)"});
}

TEST_F(DeviceListingTest, TagsAreEtagsOrSizeAndTime) {
  struct Case {
    std::optional<std::string> etag;
    std::optional<int64_t> modified;
    std::string tag;
  };
  // Quotes and the weak mark are stripped from an ETag, and an empty one counts as missing. Then
  // size and time step in: 5 bytes modified at 9 give "5:9", and without a time the tag is
  // "5:null".
  for (const auto& c : std::vector<Case>{{"\"abc\"", 9, "abc"},
                                         {"W/\"weak\"", std::nullopt, "weak"},
                                         {"", 9, "5:9"},
                                         {std::nullopt, 9, "5:9"},
                                         {std::nullopt, std::nullopt, "5:null"}})
    EXPECT_EQ(tagOf(storage::ObjectInfo{"k", 5, c.etag, c.modified}), c.tag);
  // "[1]" is valid JSON but not an object, and is refused with the same error as broken text.
  EXPECT_THROW(decodeJsonObject(bytesOf("[1]")), storage::FormatError);
  EXPECT_THROW(decodeJsonObject(bytesOf("{")), storage::FormatError);
  EXPECT_EQ(decodeJsonObject(bytesOf(R"({"a":1})"))["a"], 1);
}

TEST_F(DeviceListingTest, NoticesAreRecordedOnlyWhenSignedAndConsistent) {
  fakes::KeySigner revoker;
  fakes::KeySigner stranger;
  // The two outcomes are separate: `recorded` means a revocation row was written, `remembered`
  // that the notice's tag was kept so it is not fetched again. A notice that was read and refused
  // is remembered, since its content stays bad until the object changes.
  struct Case {
    std::string name;
    std::function<void(ListingRig&)> put;
    bool recorded;
    bool remembered;
  };
  // Changes one field of an otherwise valid body, so that this field alone can cause the refusal.
  auto body = [](auto change) {
    Json b = noticeBody("t", "r");
    change(b);
    return b;
  };
  std::vector<Case> cases{
      {"signed by the pinned revoker", [&](auto& t) { t.putNotice("t/r", noticeBody("t", "r"), &revoker); },
       true, true},
      {"unsigned", [&](auto& t) { t.putNotice("t/r", noticeBody("t", "r"), nullptr); }, false, true},
      {"signed by another key", [&](auto& t) { t.putNotice("t/r", noticeBody("t", "r"), &stranger); }, false,
       true},
      {"target and revoker the same", [&](auto& t) { t.putNotice("r/r", noticeBody("r", "r"), &revoker); },
       false, true},
      {"body names another revoker", [&](auto& t) { t.putNotice("t/r", noticeBody("t", "x"), &revoker); },
       false, true},
      {"body names another target", [&](auto& t) { t.putNotice("t/r", noticeBody("u", "r"), &revoker); },
       false, true},
      {"stamp that does not parse",
       [&](auto& t) { t.putNotice("t/r", body([](Json& b) { b["hlc"] = "tomorrow"; }), &revoker); }, false,
       true},
      {"seen seq that is text",
       [&](auto& t) { t.putNotice("t/r", body([](Json& b) { b["seenSeq"] = "4"; }), &revoker); }, false,
       true},
      {"bytes that are not sealed", [](auto& t) { t.store.putText("devices/revoked/t/r", "garbage"); }, false,
       true},
      {"sealed text that is not JSON",
       [](auto& t) {
         std::string key = "devices/revoked/t/r";
         // The seal is right for this key, so opening succeeds and the refusal comes from the
         // content.
         t.store.inner.put(key, t.library.crypto.sealOpLog(bytesOf("not json"), key));
       },
       false, true},
      {"sealed under another key as context",
       [&](auto& t) {
         std::string key = "devices/revoked/t/r";
         // The signature is made for the right key and only the sealing context differs, which
         // leaves the opening as the step that refuses.
         t.store.inner.put(key, t.library.crypto.sealOpLog(signOpLine(noticeBody("t", "r"), key, revoker),
                                                           "devices/revoked/t/x"));
       },
       false, true},
      {"store failure while reading",
       [&](auto& t) {
         t.putNotice("t/r", noticeBody("t", "r"), &revoker);
         // The notice itself is valid. Remembering its tag after a failed read would lose a true
         // revocation for as long as the object stayed unchanged.
         t.store.failGet = {"devices/revoked/"};
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListingRig t;
    t.pin("r", revoker);
    c.put(t);
    t.readListedNotices();
    EXPECT_EQ(t.revocations().size(), c.recorded ? 1u : 0u);
    EXPECT_EQ(t.host.noticeTags().size(), c.remembered ? 1u : 0u);
    // The host's cache is cleared once for a new row and left alone when nothing was recorded.
    EXPECT_EQ(t.host.cacheClears, c.recorded ? 1 : 0);
  }
}

TEST_F(DeviceListingTest, RecordedNoticeKeepsItsFields) {
  fakes::KeySigner revoker;
  pin("r", revoker);
  Json body = noticeBody("t", "r", 7);
  body["targetKey"] = "a2V5";
  // A whole number written as a JSON float is accepted and comes back as the integer 12, while the
  // unknown field below does no harm.
  body["targetSignedFrom"] = 12.0;
  body["unknown"] = true;
  putNotice("t/r", body, &revoker);
  readListedNotices();
  auto rows = revocations();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].targetId(), "t");
  EXPECT_EQ(rows[0].revokerId(), "r");
  EXPECT_EQ(rows[0].hlc(), "01700000000000-0000-r");
  EXPECT_EQ(rows[0].seenSeq(), 7);
  EXPECT_EQ(rows[0].targetKey(), "a2V5");
  EXPECT_EQ(rows[0].targetSignedFrom(), 12);
  // Empty because the row came from a notice; a revocation found by scanning a log carries the
  // number of its batch.
  EXPECT_FALSE(rows[0].batchSeq());
}

TEST_F(DeviceListingTest, BadNoticeIsNotReadAgainUntilItChanges) {
  fakes::KeySigner revoker;
  pin("r", revoker);
  putNotice("t/r", noticeBody("t", "x"), &revoker);
  readListedNotices();
  readListedNotices();
  // The second pass lists the notice under the same tag and skips the fetch, so the count stays at
  // one.
  EXPECT_EQ(store.gets["devices/revoked/t/r"], 1);
  // The same name with new content gets a new tag, which is what makes the notice worth reading
  // again.
  putNotice("t/r", noticeBody("t", "r"), &revoker);
  readListedNotices();
  EXPECT_EQ(store.gets["devices/revoked/t/r"], 2);
  EXPECT_EQ(revocations().size(), 1u);
}

// With the key missing, the verdict can change while the object stays the same. The tag must
// therefore not be remembered, or the notice would never be read again once the key is pinned.
TEST_F(DeviceListingTest, NoticeOfAnUnknownRevokerIsReadAgainUntilItsKeyIsKnown) {
  fakes::KeySigner revoker;
  putNotice("t/r", noticeBody("t", "r"), &revoker);
  readListedNotices();
  readListedNotices();
  EXPECT_EQ(store.gets["devices/revoked/t/r"], 2);
  // Each pass asks the host again for the revoker's key. The fake only notes the request, so the
  // key stays unknown until the test pins it.
  EXPECT_EQ(host.ensured, (std::vector<std::string>{"r", "r"}));
  EXPECT_TRUE(revocations().empty());
  pin("r", revoker);
  readListedNotices();
  EXPECT_EQ(revocations().size(), 1u);
  EXPECT_EQ(host.noticeTags().size(), 1u);
}

TEST_F(DeviceListingTest, WithoutSigningNoNoticeIsRead) {
  fakes::KeySigner revoker;
  pin("r", revoker);
  putNotice("t/r", noticeBody("t", "r"), &revoker);
  // Works on the rig's own index, store and host, and differs only in the null signing: signatures
  // cannot be checked, so the notice is not even fetched.
  DeviceListingSteps unsigned_({*index, store, library.crypto, "me", nullptr, [this] { return now; }, host});
  std::vector<std::string> errors;
  unsigned_.readRevocationNotices(unsigned_.listDevices(errors)->notices);
  EXPECT_TRUE(revocations().empty());
  EXPECT_EQ(store.gets["devices/revoked/t/r"], 0);
}

struct RevokeTest : DeviceListingTest {
  // Shared with the host, so a test can take the signer away from the host while the key pair
  // lives on here.
  std::shared_ptr<fakes::KeySigner> mine = std::make_shared<fakes::KeySigner>();
  RevocationReplicator replicator{*index};
  HlcClock clock{"me", [this] { return now; }};
  OpWriter writer{*index, replicator, clock, "me"};
  fakes::KeySigner target;

  RevokeTest() { host.signer = mine; }
  // The notice at `key`, opened and checked against this device's key.
  Json openNotice(const std::string& key) {
    // Takes the layers off in the reverse order of writing: first the seal, then the signature,
    // then the JSON. The key goes into both the opening and the signed message.
    Bytes opened = library.crypto.openOpLog(store.inner.get(key), key);
    auto detached = detachSignature(opened);
    EXPECT_TRUE(detached);
    EXPECT_TRUE(verifyDetached(signedMessage(key, detached->body), detached->signature, mine->publicKey()));
    return decodeJsonObject(detached->body);
  }
};

TEST_F(RevokeTest, RevokingWritesTheOpPublishesItsNoticeAndPushes) {
  pin("t", target, 3);
  // Becomes the op's seenSeq: what this device has applied from t, up to batch 7, is the part of
  // t's log that stays valid.
  setCursor("t", 7);
  // A pending note about t as a new device has no more use once t is revoked, and has to be gone
  // afterwards.
  index->putKv("newDevice:t", "1");
  auto op = steps.revokeDevice(writer, "t");
  ASSERT_TRUE(op);
  const auto& revoked = dynamic_cast<const DeviceRevoked&>(*op);
  EXPECT_EQ(revoked.seenSeq, 7);
  EXPECT_EQ(revoked.targetKey, base64Encode(target.publicKey()));
  EXPECT_EQ(revoked.targetSignedFrom, 3);
  EXPECT_EQ(db::unsentOutboxCount(*index), 1);
  EXPECT_FALSE(db::getKv(*index, "newDevice:t"));
  EXPECT_EQ(host.pushes, 1);
  EXPECT_EQ(host.publishCalls, 1);
  EXPECT_EQ(host.identityCalls, 1);

  Json notice = openNotice("devices/revoked/t/me");
  // Compares the exact text, so field order and number form are fixed too. The notice carries the
  // op's own stamp, which lets both be recognised as one revocation.
  EXPECT_EQ(compactJson(notice), R"({"v":1,"deviceId":"t","by":"me","hlc":")" + op->hlc.toString() +
                                     R"(","seenSeq":7,"targetKey":")" + base64Encode(target.publicKey()) +
                                     R"(","targetSignedFrom":3,"createdMs":)" + std::to_string(now) + "}");

  // Once is enough.
  EXPECT_EQ(steps.revokeDevice(writer, "t"), nullptr);
  EXPECT_EQ(db::unsentOutboxCount(*index), 1);
  EXPECT_EQ(host.pushes, 1);
}

TEST_F(RevokeTest, RefusesItselfAndWhenRemoved) {
  EXPECT_THROW(steps.revokeDevice(writer, ""), std::invalid_argument);
  EXPECT_THROW(steps.revokeDevice(writer, "me"), std::invalid_argument);
  // Both ids are refused before the host is asked to run anything under its lock.
  EXPECT_EQ(host.lockedBodies, 0);
  // The row begins with stamp, revoker, seen seq and target: x has revoked this device. A removed
  // device may not revoke others, and the empty outbox shows that the check comes before any
  // write.
  db::recordRevocation(*index, {"01700000000000-0000-x", "x", 0, "me", std::nullopt, std::nullopt, 4});
  EXPECT_THROW(steps.revokeDevice(writer, "t"), DeviceRemoved);
  EXPECT_EQ(db::unsentOutboxCount(*index), 0);
}

TEST_F(RevokeTest, NoticeThatFailedToGoUpIsRepublished) {
  store.failPut = {"devices/revoked/"};
  auto op = steps.revokeDevice(writer, "t");
  ASSERT_TRUE(op);
  EXPECT_EQ(dynamic_cast<const DeviceRevoked&>(*op).targetKey, std::nullopt);
  // A notice that could not be stored does not undo the revocation: the op is written and still
  // pushed.
  EXPECT_EQ(host.pushes, 1);
  EXPECT_FALSE(store.inner.head("devices/revoked/t/me"));

  // Still failing: the republishing gives up quietly.
  steps.republishRevocations({});
  store.failPut.clear();
  // The argument names the notices seen in the listing. "t/me" is taken as present and not
  // written, although the store does not hold it; the empty list further down brings the write.
  steps.republishRevocations({"t/me"});
  EXPECT_FALSE(store.inner.head("devices/revoked/t/me"));
  steps.republishRevocations({});
  Json notice = openNotice("devices/revoked/t/me");
  // The republished notice is built from the recorded revocation and keeps its stamp. As t had no
  // pinned key, the field is left out instead of being written as null.
  EXPECT_EQ(notice["hlc"], op->hlc.toString());
  EXPECT_FALSE(notice.contains("targetKey"));

  // Without a loaded signer nothing is written.
  store.inner.deleteObject("devices/revoked/t/me");
  // The notice was just deleted and is missing from the list, so the absent signer is the only
  // thing that keeps it from being written.
  host.signer.reset();
  steps.republishRevocations({});
  EXPECT_FALSE(store.inner.head("devices/revoked/t/me"));
}

struct RevokedLogTest : DeviceListingTest {
  fakes::KeySigner revoked;
  fakes::KeySigner forger;

  OpPtr revocationOf(const std::string& target) {
    auto op = std::make_shared<DeviceRevoked>();
    op->deviceId = target;
    op->seenSeq = 2;
    op->hlc = Hlc(1'700'000'000'000, 0, "r");
    return op;
  }
  OpPtr trash() {
    auto op = std::make_shared<FileTrashed>();
    op->fileId = "f";
    op->hlc = Hlc(1'700'000'000'000, 1, "r");
    return op;
  }
  void putBatch(const std::string& device, int64_t seq, std::vector<OpPtr> ops, const DeviceSigner* signer) {
    OpBatch batch = OpBatch::forPush(device, seq, 1, std::move(ops));
    std::string key = batch.key();
    Bytes plain;
    if (signer) {
      // Must be set before toJson, because the version is part of the body that gets signed.
      batch.v = 2;
      plain = signOpLine(batch.toJson(), key, *signer);
    } else {
      plain = bytesOf(compactJson(batch.toJson()));
    }
    store.inner.put(key, library.crypto.sealOpLog(plain, key));
  }
};

TEST_F(RevokedLogTest, LaterBatchesOnlyGiveTheirRevocations) {
  pin("r", revoked);
  // Batches 1 and 2 lie within the limit of 2 passed to the scan, so it starts at 3 and "early"
  // gets no row here.
  for (int64_t seq = 1; seq <= 2; ++seq)
    putBatch("r", seq, {revocationOf("early")}, &revoked);
  // Of a batch past the limit only the revocation counts; the trashing beside it is ignored. The
  // next three batches are unsigned, unreadable and signed with a wrong key, and give nothing.
  putBatch("r", 3, {trash(), revocationOf("c")}, &revoked);
  putBatch("r", 4, {revocationOf("unsigned")}, nullptr);
  store.putText(opBatchKey("r", 5), "garbage");
  putBatch("r", 6, {revocationOf("forged")}, &forger);
  steps.scanRevokedLog("r", 2);
  auto rows = revocations();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].targetId(), "c");
  EXPECT_EQ(rows[0].revokerId(), "r");
  EXPECT_EQ(rows[0].batchSeq(), 3);
  // The mark moves past the three refused batches too, so a bad batch cannot hold up the scan or
  // be fetched each time.
  EXPECT_EQ(db::getKv(*index, "revokedScan:r"), "6");
  EXPECT_EQ(host.cacheClears, 1);

  // The next scan starts after what was scanned.
  putBatch("r", 7, {revocationOf("d")}, &revoked);
  store.gets.clear();
  steps.scanRevokedLog("r", 2);
  // The scan goes on from the stored mark 6, not from the limit 2, so batch 7 is the only object
  // fetched.
  EXPECT_EQ(store.gets.size(), 1u);
  EXPECT_EQ(revocations().size(), 2u);
  EXPECT_EQ(db::getKv(*index, "revokedScan:r"), "7");
}

TEST_F(RevokedLogTest, WaitAndStoreFailuresStopWithoutMovingOn) {
  // No key known for the device: its signed batches wait.
  putBatch("u", 3, {revocationOf("c")}, &revoked);
  steps.scanRevokedLog("u", 2);
  // Unlike a refused batch, one whose signing key is unknown leaves the mark unset, so a later
  // scan can still take its revocation.
  EXPECT_FALSE(db::getKv(*index, "revokedScan:u"));
  EXPECT_TRUE(revocations().empty());

  pin("r", revoked);
  putBatch("r", 3, {revocationOf("c")}, &revoked);
  putBatch("r", 4, {revocationOf("d")}, &revoked);
  store.failGet = {opBatchKey("r", 4)};
  steps.scanRevokedLog("r", 2);
  // Batch 3 was taken in before the fetch of batch 4 failed. The mark stops at 3, so d's
  // revocation is only put off; a failed listing further down leaves the mark alone as well.
  EXPECT_EQ(db::getKv(*index, "revokedScan:r"), "3");
  store.failGet.clear();
  store.failList = {"ops/"};
  steps.scanRevokedLog("r", 2);
  EXPECT_EQ(db::getKv(*index, "revokedScan:r"), "3");
  EXPECT_EQ(revocations().size(), 1u);
}

TEST_F(DeviceListingTest, DevicesBeyondTheirTrustedLimitAreNotedOnce) {
  // r was revoked at seq 3 by x; this device had already applied r's batches up to 5.
  db::recordRevocation(*index, {"01700000000000-0000-x", "x", 3, "r", std::nullopt, std::nullopt, 9});
  db::recordRevocation(*index, {"01700000000000-0000-y", "y", 6, "s", std::nullopt, std::nullopt, 9});
  db::recordRevocation(*index, {"01700000000000-0000-z", "z", 0, "me", std::nullopt, std::nullopt, 9});
  setCursor("r", 5);
  setCursor("s", 6);
  // Of the three, only r is past its limit, with 5 against 3. s stands exactly at its limit of 6,
  // and this device is left out although 4 is more than 0.
  setCursor("me", 4);
  steps.checkRevokedBeyond();
  // The note holds the limit and then the cursor at the time it was made.
  EXPECT_EQ(db::getKv(*index, "revokedBeyond:r"), "3:5");
  EXPECT_FALSE(db::getKv(*index, "revokedBeyond:s"));
  EXPECT_FALSE(db::getKv(*index, "revokedBeyond:me"));
  setCursor("r", 8);
  steps.checkRevokedBeyond();
  // The cursor has moved on to 8, but an existing note is not rewritten.
  EXPECT_EQ(db::getKv(*index, "revokedBeyond:r"), "3:5");
}

TEST_F(DeviceListingTest, NewDevicesGetARowAndAfterTheBaselineANote) {
  struct Case {
    std::string name;
    // Before the baseline, devices only get rows, so the ones found first are not announced as
    // new. After it, each unknown device gets a note as well, whether or not the index holds
    // revocations.
    bool baseline;
    bool revocations;
    std::vector<std::string> seen;
    std::set<std::string> rows;
    std::set<std::string> notes;
  };
  for (const auto& c : std::vector<Case>{
           {"before the baseline", false, true, {"a", "b"}, {"a", "b", "known"}, {}},
           {"after the baseline", true, true, {"a", "known", "me", "a"}, {"a", "known"}, {"a"}},
           {"after the baseline without revocations", true, false, {"b"}, {"b", "known"}, {"b"}},
           {"nothing new", true, true, {"known", "me"}, {"known"}, {}},
       }) {
    SCOPED_TRACE(c.name);
    ListingRig t;
    db::noteFirstSeen(*t.index, "known", 1);
    if (c.baseline) t.index->putKv("devicesBaseline", "1");
    if (c.revocations)
      db::recordRevocation(*t.index,
                           {"01700000000000-0000-x", "x", 3, "gone", std::nullopt, std::nullopt, 1});
    // A device seen twice is noted once, and this device gets neither row nor note. The time 77
    // ends up both in the row and as the text of the note.
    t.steps.noteNewDevices(c.seen, 77);
    std::set<std::string> rows;
    for (const auto& row : db::allDevices(*t.index))
      rows.insert(row.id());
    EXPECT_EQ(rows, c.rows);
    std::set<std::string> notes;
    for (const auto& id : {"a", "b", "known", "me"})
      if (auto note = db::getKv(*t.index, std::string("newDevice:") + id)) {
        EXPECT_EQ(*note, "77");
        notes.insert(id);
      }
    EXPECT_EQ(notes, c.notes);
    if (c.rows.count("a")) {
      EXPECT_EQ(db::deviceById(*t.index, "a")->firstSeenMs(), 77);
    }
  }
}

TEST(DeviceListingAcrossDevices, AnotherDeviceLearnsTheRevocationFromTheNotice) {
  // Two devices of one library on one bucket, each with its own index.
  fakes::TestLibrary library;
  fakes::ScriptedStore store;
  fakes::VerifyOnlySigning signing;
  auto signerOf = [] { return std::make_shared<fakes::KeySigner>(); };
  auto alice = signerOf();
  TestIndex aliceIndex;
  fakes::FakeEngineHost aliceHost{*aliceIndex, store, "alice"};
  aliceHost.signer = alice;
  int64_t now = 1'700'000'000'000;
  DeviceListingSteps aliceSteps(
      {*aliceIndex, store, library.crypto, "alice", &signing, [&] { return now; }, aliceHost});
  RevocationReplicator replicator{*aliceIndex};
  HlcClock clock{"alice", [&] { return now; }};
  OpWriter writer{*aliceIndex, replicator, clock, "alice"};
  // Alice has applied bob's batches up to 12. That number goes through her op and notice and
  // becomes the limit Carol holds for bob.
  aliceIndex->setSyncCursor("bob", opBatchKey("bob", 12));
  // Has to come before the revocation: with the default "me" the row would name a revoker that is
  // not alice.
  replicator.revoker = "alice";
  ASSERT_TRUE(aliceSteps.revokeDevice(writer, "bob"));

  TestIndex carolIndex;
  fakes::FakeEngineHost carolHost{*carolIndex, store, "carol"};
  DeviceListingSteps carolSteps(
      {*carolIndex, store, library.crypto, "carol", &signing, [&] { return now; }, carolHost});
  // Carol must know Alice's key beforehand, or the notice would wait unread into her index.
  db::setDeviceSigning(*carolIndex, "alice", base64Encode(alice->publicKey()), 1, std::nullopt);
  std::vector<std::string> errors;
  auto listing = carolSteps.listDevices(errors);
  ASSERT_TRUE(listing);
  carolSteps.readRevocationNotices(listing->notices);
  EXPECT_TRUE(carolHost.revocationState().isRevoked("bob"));
  EXPECT_EQ(carolHost.revocationState().trustedLimits().at("bob"), 12);

  // Carol had already applied bob's batches up to 15: noted once for the devices screen.
  carolIndex->setSyncCursor("bob", opBatchKey("bob", 15));
  carolSteps.checkRevokedBeyond();
  EXPECT_EQ(db::getKv(*carolIndex, "revokedBeyond:bob"), "12:15");

  // Alice's own listing shows her notice, so nothing is written again.
  int puts = store.puts;
  std::vector<std::string> names;
  auto aliceListing = aliceSteps.listDevices(errors);
  ASSERT_TRUE(aliceListing);
  for (const auto& [name, tag] : aliceListing->notices)
    names.push_back(name);
  // A notice is named by target and then revoker. Passing this name back tells Alice's steps that
  // her notice is in place, so the put count stays the same.
  EXPECT_EQ(names, std::vector<std::string>{"bob/alice"});
  aliceSteps.republishRevocations(names);
  EXPECT_EQ(store.puts, puts);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace ombrel::sync
