// The lease by which devices take turns: what counts as a lease, when it is free, and two devices that
// find it free at once or one that stalled past its expiry, on the S3 stand-in and Apache.

#include "core_storage/src/move/bucket_lease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::storage::lease_test {
namespace {

// Shared by the helpers and both store tests, so the lease under test and the direct checks look
// at the same object.
const std::string kLeaseKey = "_mirror/moves";

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Reads past the lease classes, so a test sees the exact stored text and not what parseLease makes
// of it.
std::string textIn(ObjectStore& store) {
  Bytes bytes = store.get(kLeaseKey);
  return std::string(bytes.begin(), bytes.end());
}

TEST(BucketLease, OnlyAnObjectWithAHolderAndAnIntegerExpiryIsALease) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<LeaseRecord> lease;
  };
  // The second case shows that "v" may be absent and that a negative expiry still counts.
  // 18446744073709551615 is 2^64 - 1, above the int64_t maximum of 9223372036854775807, and must
  // be refused rather than wrap to -1.
  const std::vector<Case> cases = {
      {"a lease", R"({"v":1,"holder":"dev-1","expiresMs":1700000000000})",
       LeaseRecord{"dev-1", 1'700'000'000'000}},
      {"members in any order", R"({"expiresMs":-5,"holder":"d"})", LeaseRecord{"d", -5}},
      {"not JSON", "lease!", std::nullopt},
      {"not UTF-8", "{\"holder\":\"\xff\xfe\",\"expiresMs\":1}", std::nullopt},
      {"an array", R"([{"holder":"d","expiresMs":1}])", std::nullopt},
      {"no holder", R"({"expiresMs":1})", std::nullopt},
      {"a holder that is no text", R"({"holder":7,"expiresMs":1})", std::nullopt},
      {"an expiry in quotes", R"({"holder":"d","expiresMs":"1"})", std::nullopt},
      {"a fractional expiry", R"({"holder":"d","expiresMs":1.5})", std::nullopt},
      {"an expiry past 64 bits", R"({"holder":"d","expiresMs":18446744073709551615})", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseLease(bytesOf(c.text)), c.lease);
  }
  // The written form is compared as text, so member order and spacing are fixed as well.
  EXPECT_EQ(leaseText({"dev-1", 42}), R"({"v":1,"holder":"dev-1","expiresMs":42})");
}

TEST(BucketLease, AnotherHoldersValidLeaseIsRespectedAndAnythingElseIsTaken) {
  const int64_t now = 1'000'000;
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool taken;
  };
  // The boundary is exact: an expiry of 1,000,001 still blocks at 1,000,000, while one of
  // 1,000,000 is already free. The device's own lease is taken again although 500 seconds remain.
  // A case that is not taken needs a stored text, because the check below reads it.
  const std::vector<Case> cases = {
      {"no lease", std::nullopt, true},
      {"another's, valid for one more millisecond", leaseText({"dev-2", now + 1}), false},
      {"another's, expired just now", leaseText({"dev-2", now}), true},
      {"this device's own", leaseText({"dev-1", now + 500'000}), true},
      {"not JSON", "garbage", true},
      {"another shape", R"({"holder":"dev-2"})", true},
  };
  // With only one device acting, the outcome must be the same whether or not the store can do
  // conditional writes.
  for (const bool conditions : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (conditions ? "" : ", on a store without conditions"));
      MemoryObjectStore store(MemoryObjectStore::Options{.supportsConditionalWrites = conditions});
      if (c.stored) store.put(kLeaseKey, bytesOf(*c.stored));
      // The clock is a fixed value, so the expected expiry can be compared to the millisecond.
      BucketLease lease(store, kLeaseKey, "dev-1", [&] { return now; });
      EXPECT_EQ(lease.take(), c.taken);
      if (c.taken)
        EXPECT_EQ(textIn(store), leaseText({"dev-1", now + kLeaseLifetimeMs}));
      else
        EXPECT_EQ(textIn(store), *c.stored);
    }
  }
}

// Runs `between` once, right after this store's first read of the lease: the other device acts
// while this one still believes what it read.
struct ReadThenWait final : ombrel::testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  std::function<void()> between;
  ObjectData getObject(const std::string& key, std::optional<int64_t> start,
                       std::optional<int64_t> end) override {
    // Emptied before the read, so that further reads by the same device, such as one after a
    // refused write, do not let the other device act again.
    auto run = std::exchange(between, nullptr);
    try {
      auto data = ForwardingStore::getObject(key, start, end);
      if (run) run();
      return data;
    } catch (const ObjectNotFound&) {
      // A missing lease is also something the device has read, so the other one must get its turn
      // here too, before the exception goes on. Without this the round over no lease would have no
      // race.
      if (run) run();
      throw;
    }
  }
};

// Expects a store that evaluates conditional writes, since the slower device can only be stopped
// when its write is refused. A failed ASSERT leaves this function but not the calling test.
void checkTurns(ObjectStore& store, const std::string& where) {
  SCOPED_TRACE(where);
  std::atomic<int64_t> now{5'000'000};
  auto clock = [&] { return now.load(); };
  for (const bool expiredFirst : {false, true}) {
    SCOPED_TRACE(expiredFirst ? "over an expired lease" : "over no lease");
    // Each round starts without a lease, whatever an earlier one left behind.
    store.deleteObject(kLeaseKey);
    // Expired by one millisecond and held by a third device, so both contenders may take it and
    // neither can claim it as its own.
    if (expiredFirst) store.put(kLeaseKey, bytesOf(leaseText({"dev-9", now - 1})));
    // Only the second device reads through the wrapper; the first goes straight to the store, so
    // its take runs in full within the other's.
    ReadThenWait slow(store);
    BucketLease first(store, kLeaseKey, "dev-1", clock);
    BucketLease second(slow, kLeaseKey, "dev-2", clock);
    bool firstTook = false;
    slow.between = [&] { firstTook = first.take(); };
    // The order is: dev-2 reads no lease or dev-9's expired one, dev-1 takes it completely, then
    // dev-2 tries to write on the strength of its old read and must lose. firstTook starts as
    // false, so the check below also fails if the hook never ran.
    const bool secondTook = second.take();
    EXPECT_TRUE(firstTook);
    EXPECT_FALSE(secondTook);
    EXPECT_EQ(parseLease(store.get(kLeaseKey))->holder, "dev-1");
    first.release();
    // Releasing removes the object itself, which also leaves the key free for the next round.
    EXPECT_FALSE(store.head(kLeaseKey));
  }

  // A holder that stalled past its expiry: the next one takes over and the stalled one stops at its
  // next renewal, leaving the new lease alone.
  BucketLease stalled(store, kLeaseKey, "dev-1", clock);
  BucketLease next(store, kLeaseKey, "dev-2", clock);
  ASSERT_TRUE(stalled.take());
  EXPECT_FALSE(next.take());
  // The first lease ran until 5,000,000 plus the lifetime, so this puts the clock one millisecond
  // past it.
  now += kLeaseLifetimeMs + 1;
  ASSERT_TRUE(next.take());
  EXPECT_FALSE(stalled.renew());
  // A release by a device that has lost the lease must not delete the new holder's object.
  stalled.release();
  EXPECT_EQ(parseLease(store.get(kLeaseKey))->holder, "dev-2");
  now += 120'000;
  EXPECT_TRUE(next.renew());
  // Renewal counts the lifetime from the moment of renewing, not from the old expiry, so the two
  // minutes just passed show up in the new value.
  EXPECT_EQ(parseLease(store.get(kLeaseKey))->expiresMs, now + kLeaseLifetimeMs);
  next.release();
  EXPECT_FALSE(store.head(kLeaseKey));
}

TEST(BucketLease, TwoDevicesNeverBothHoldItAndAStalledHolderStops) {
  {
    ombrel::testing::S3StandIn server;
    const auto& o = server.options();
    S3ObjectStore bucket(S3Config(*parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                                  std::nullopt, true, true));
    checkTurns(bucket, "the S3 stand-in");
  }
  if (ombrel::testing::ApacheWebDav::available()) {
    ombrel::testing::ApacheWebDav apache;
    WebDavObjectStore dav(WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
    // The probe may also create the "lib/" folder, as it lies below the root passed in.
    ASSERT_TRUE(dav.probe(apache.rootUrl()).ok);  // learns that Apache evaluates both conditions
    checkTurns(dav, "Apache");
  }
}

}  // namespace
}  // namespace ombrel::storage::lease_test
