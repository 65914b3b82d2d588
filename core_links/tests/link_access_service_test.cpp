// The probe's findings remembered in the library settings of a real encrypted index.

#include "core_links/src/access/link_access_service.h"

#include <gtest/gtest.h>

#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/fake_clock.h"
#include "testing/src/fake_kdf_runner.h"

namespace ombrel::links {
namespace {

using storage::MemoryObjectStore;
using AccessSwitches = MemoryObjectStore::PublicSwitches;

// Members are built in the order they stand and torn down in reverse, and later ones are made from
// earlier ones: the crypto from the keys, the replicator from the index and crypto, the service
// from nearly all. Moving a member up can hand an unbuilt object to another. Two lambdas also
// capture this, and the service is given the address of the store, so a device has to stay where
// it was built.
struct AccessDevice {
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> syncCrypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *syncCrypto};
  int64_t now = 1'800'000'000'000;
  sync::HlcClock hlc{"dev", [this] { return now; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, hlc, "dev");
  // The index keeps ownership of the database, so this shared pointer has a deleter that does
  // nothing. With the default deleter the database would be freed a second time when the device
  // goes away.
  AppLinkRecords records{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}),
                         syncCrypto, [w = writer] { return w; }};
  ::ombrel::testing::FakeClock clock;
  MemoryObjectStore store{MemoryObjectStore::Options{.clock = &clock}};
  ::ombrel::testing::FastKdfRunner kdf;
  LinkCrypto linkCrypto{kdf};
  int64_t serverNow = 5'000;
  // The one memory store fills both places of the bucket, the private side and the public side.
  // Server time comes through a lambda, so a test moves it by assigning serverNow and needs no new
  // service.
  LinkAccessService service{LinkAccessService::Bucket{&store, &store}, records, linkCrypto, clock,
                            [this] { return serverNow; }};

  std::optional<std::string> troubleText() {
    auto all = records.settings();
    // Looks at the raw setting instead of asking records.trouble, because the two differ: no entry
    // at all gives nullopt, while an entry that was written and later cleared gives an empty text.
    auto it = all.find("linkTrouble/" + bucketHash("memory/memory"));
    if (it == all.end()) return std::nullopt;
    return it->second;
  }
};

TEST(LinkAccessServiceTest, AReadyBucketIsRememberedAndItsLaterFailuresBecomeTrouble) {
  AccessDevice device;
  // A bucket never known leaves no trace of a failure.
  device.store.setPublicSwitches({.copyRefused = true});
  EXPECT_TRUE(std::holds_alternative<LinkProbeRefused>(device.service.probeAccess()));
  EXPECT_EQ(device.service.access(), std::nullopt);
  EXPECT_EQ(device.troubleText(), std::nullopt);

  // Default switches let the probe succeed, and from here on the bucket counts as known. That is
  // what turns the same refusal, ignored above, into remembered trouble below.
  device.store.setPublicSwitches({});
  LinkProbeResult ready = device.service.probeAccess();
  ASSERT_TRUE(std::holds_alternative<LinkProbeReady>(ready));
  EXPECT_EQ(device.service.access(), std::get<LinkProbeReady>(ready).access);

  // The same refusal twice is written once: the first time stays.
  device.store.setPublicSwitches({.copyRefused = true});
  device.service.probeAccess();
  // Only the server time moves, from 5000 to 9000. The stored trouble must still say 5000, which
  // shows that the second identical refusal did not replace the first.
  device.serverNow = 9'000;
  device.service.probeAccess();
  EXPECT_EQ(device.records.trouble("memory/memory"),
            (LinkTrouble{LinkProblem::noCopy, 5'000, "NotImplemented"}));

  device.store.setPublicSwitches({});
  device.service.probeAccess();
  EXPECT_EQ(device.records.trouble("memory/memory"), std::nullopt);
  // Clearing leaves the setting in place with an empty text, and records.trouble reads that as no
  // trouble. Compare the nullopt seen before the bucket was known.
  EXPECT_EQ(device.troubleText(), "");
}

TEST(LinkAccessServiceTest, APendingPolicyIsTroubleUntilTakenBack) {
  AccessDevice device;
  device.service.probeAccess();
  ASSERT_TRUE(device.service.access());

  // With ACLs refused the probe has to ask for a bucket policy. A policy delay of nullopt keeps
  // the applied policy from taking effect, so applyPolicy ends as pending although the bucket
  // already holds the policy.
  device.store.setPublicSwitches({.acl = AccessSwitches::Acl::refused, .policyDelayMs = std::nullopt});
  LinkProbeResult asked = device.service.probeAccess();
  // This must be an ASSERT, since the std::get further down would throw on any other alternative.
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  EXPECT_EQ(device.records.trouble("memory/memory")->problem, LinkProblem::noPublicAccess);
  EXPECT_EQ(device.service.applyPolicy(std::get<LinkProbeNeedsPolicy>(asked)),
            LinkProbeResult{LinkProbePending{}});
  EXPECT_EQ(device.records.trouble("memory/memory")->problem, LinkProblem::policyPending);
  EXPECT_TRUE(device.store.getBucketPolicy());

  // Taking the policy back has to undo both traces, the policy in the bucket and the trouble in
  // the records.
  device.service.takeBackPolicy();
  EXPECT_EQ(device.store.getBucketPolicy(), std::nullopt);
  EXPECT_EQ(device.records.trouble("memory/memory"), std::nullopt);
}

TEST(LinkAccessServiceTest, ALinkCheckRefusedIsTroubleAndAStoreWithoutPublicAccessDoesNothing) {
  AccessDevice device;
  LinkConfig config;
  config.id = "0123456789abcdef0123456789abcdef";
  config.key = crypto::randomBytes(32);
  config.viewer = kViewerVersion;
  // No probe has run on this device yet, so no access is known and the check ends with
  // noPublicAccess before any page is stored.
  EXPECT_EQ(device.service.checkLink(config).problem, LinkProblem::noPublicAccess);

  device.service.probeAccess();
  // A plain put gives no public read, so the visitor's request for the page is answered with 403,
  // and that answer is kept as the trouble's text.
  device.store.put("links/viewer.html", asBytes(std::string_view("<p>")));
  LinkCheckResult result = device.service.checkLink(config);
  EXPECT_EQ(result.problem, LinkProblem::pageRefused);
  EXPECT_EQ(device.records.trouble("memory/memory"), (LinkTrouble{LinkProblem::pageRefused, 5'000, "403"}));

  // A null second pointer stands for a store that cannot publish. This service shares the device's
  // records, in which the same store was just probed, yet it still answers that no access is
  // known. The last call has nothing to take back and passes by not throwing.
  LinkAccessService without{LinkAccessService::Bucket{&device.store, nullptr}, device.records,
                            device.linkCrypto, device.clock, [] { return int64_t{0}; }};
  EXPECT_EQ(without.probeAccess(), (LinkProbeResult{LinkProbeRefused{LinkRefusal::noPublicAccess, {}}}));
  EXPECT_EQ(without.checkPolicy(), (LinkProbeResult{LinkProbeRefused{LinkRefusal::noPublicAccess, {}}}));
  EXPECT_EQ(without.access(), std::nullopt);
  without.takeBackPolicy();
}

}  // namespace
}  // namespace ombrel::links
