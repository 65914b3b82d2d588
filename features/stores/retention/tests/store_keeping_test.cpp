// What a bucket keeps after a delete: the strict S3 stand-in's answers to "?versioning" and
// "?object-lock" read through a real S3 client, and the section's texts for each case.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/s3/s3_xml.h"
#include "features/stores/retention/store_keeping.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::stores {
namespace {

using storage::BucketLock;
using storage::BucketLockMode;
using storage::BucketRetention;
using storage::BucketVersioning;

// An empty inner text gives the element without a Status, which is how S3 answers for a bucket
// that was never versioned.
std::string versioning(const std::string& inner) {
  return "<VersioningConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" + inner +
         "</VersioningConfiguration>";
}

// The lock is enabled in every answer built here; the argument adds the rule with mode and period,
// or nothing.
std::string lockWith(const std::string& retention) {
  return "<ObjectLockConfiguration><ObjectLockEnabled>Enabled</ObjectLockEnabled>" + retention +
         "</ObjectLockConfiguration>";
}

struct Bucket {
  ombrel::testing::S3StandIn server;
  std::unique_ptr<storage::S3ObjectStore> client;
  Bucket() {
    const auto& o = server.options();
    storage::S3Config config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey,
                             o.secretKey, std::nullopt, true, true);
    storage::S3ObjectStore::Options options;
    // One attempt per request, so a planned failure reaches the caller instead of being hidden by
    // a retry.
    options.maxAttempts = 1;
    client = std::make_unique<storage::S3ObjectStore>(config, options);
  }
};

// Each case runs the whole way from the server's XML through the parsed retention to the headline.
// Eight cases cover seven texts, as the held one appears with two periods.
TEST(StoreKeeping, TheBucketsAnswersReadIntoTheSevenTexts) {
  struct Case {
    const char* name;
    std::string versioningXml;
    std::optional<std::string> lockXml;
    BucketRetention retention;
    std::string headline;
  };
  // No lock XML reads as off, while an answer with a foreign root reads as unknown, and that
  // changes the headline. The mode is read in either letter case, and one year counts as 365 days.
  const std::vector<Case> cases = {
      {"versioning without a lock",
       versioning("<Status>Enabled</Status>"),
       std::nullopt,
       {BucketVersioning::enabled, BucketLock::off, std::nullopt, std::nullopt},
       "Old versions are kept"},
      {"never versioned, no lock",
       versioning(""),
       std::nullopt,
       {BucketVersioning::never, BucketLock::off, std::nullopt, std::nullopt},
       "Nothing is kept after a delete"},
      {"compliance for a year",
       versioning("<Status>Enabled</Status>"),
       lockWith("<Rule><DefaultRetention><Mode>compliance</Mode><Years>1</Years></DefaultRetention></Rule>"),
       {BucketVersioning::enabled, BucketLock::on, BucketLockMode::compliance, 365},
       "Held for 365 days by Object Lock"},
      {"governance for a day",
       versioning(""),
       lockWith("<Rule><DefaultRetention><Mode>GOVERNANCE</Mode><Days>1</Days></DefaultRetention></Rule>"),
       {BucketVersioning::never, BucketLock::on, BucketLockMode::governance, 1},
       "Held for 1 day by Object Lock"},
      {"a lock without a period",
       versioning("<Status>Enabled</Status>"),
       lockWith(""),
       {BucketVersioning::enabled, BucketLock::on, std::nullopt, std::nullopt},
       "Object Lock is on, with no period"},
      {"paused versioning",
       versioning("<Status>Suspended</Status>"),
       std::nullopt,
       {BucketVersioning::suspended, BucketLock::off, std::nullopt, std::nullopt},
       "Versioning is paused"},
      {"a lock answer that is no lock",
       versioning(""),
       std::string("<Other/>"),
       {BucketVersioning::never, BucketLock::unknown, std::nullopt, std::nullopt},
       "No old versions are kept"},
      {"a versioning answer that is not XML",
       "oops",
       std::nullopt,
       {BucketVersioning::unknown, BucketLock::off, std::nullopt, std::nullopt},
       "Not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so no answer carries over from the one before.
    Bucket bucket;
    bucket.server.setKeeping(c.versioningXml, c.lockXml);
    auto retention = storage::readBucketRetention(*bucket.client);
    EXPECT_EQ(retention, c.retention) << retention.toString();
    EXPECT_EQ(retentionSummary(retention).headline, std::optional<std::string>(c.headline));
  }
}

TEST(StoreKeeping, ARefusedRequestIsUnknownAndAnUnreachableOneFails) {
  Bucket bucket;
  // Two failures, one for the versioning request and one for the lock request. With a single
  // attempt each, that covers the whole read.
  bucket.server.failNext(2, 403, "AccessDenied");
  auto refused = storage::readBucketRetention(*bucket.client);
  // A refusal is still an answer, so the read returns with both parts unknown instead of throwing.
  EXPECT_EQ(refused,
            (BucketRetention{BucketVersioning::unknown, BucketLock::unknown, std::nullopt, std::nullopt}));
  EXPECT_EQ(retentionSummary(refused).body,
            "The provider did not say whether it keeps deleted files. Its console shows whether versioning "
            "or Object "
            "Lock is on.");
  const auto& o = bucket.server.options();
  storage::S3ObjectStore::Options options;
  options.maxAttempts = 1;
  // A port nothing listens on.
  storage::S3ObjectStore nowhere(
      storage::S3Config(*storage::parseUrl("http://127.0.0.1:9"), o.region, o.bucket, o.accessKey,
                        o.secretKey, std::nullopt, true, true),
      options);
  // With no answer at all the read throws, so "could not be asked" stays apart from "did not say".
  EXPECT_THROW(storage::readBucketRetention(nowhere), storage::StoreNetworkFailure);
}

TEST(StoreKeeping, BadAnswersReadAsUnknown) {
  // Feeds the parser directly, without a server, so each string below is the whole answer.
  auto lock = [](const std::string& xml) { return storage::lockFromXml(Bytes(xml.begin(), xml.end())); };
  // Mode and lock are good here, which leaves the period as the only thing that can spoil the
  // answer.
  auto period = [&](const std::string& inner) {
    return lock(
        lockWith("<Rule><DefaultRetention><Mode>COMPLIANCE</Mode>" + inner + "</DefaultRetention></Rule>"));
  };
  // A default answer means unknown. A bad period takes the lock and mode down with it, though the
  // XML says the lock is enabled.
  const storage::BucketLockAnswer unknown{};
  EXPECT_EQ(lock(""), unknown);
  EXPECT_EQ(lock("not xml"), unknown);
  // Three periods out of range: a negative one, one too large for a 64-bit integer, and 1000
  // years, which would be 365000 days.
  EXPECT_EQ(period("<Days>-3</Days>"), unknown);
  EXPECT_EQ(period("<Days>99999999999999999999999</Days>"), unknown);
  EXPECT_EQ(period("<Years>1000</Years>"), unknown);
  // Days that are not a number are passed over and the years count instead: 2 times 365 gives 730.
  EXPECT_EQ(period("<Days>soon</Days><Years>2</Years>"),
            (storage::BucketLockAnswer{BucketLock::on, BucketLockMode::compliance, 730}));
  // A clear "Disabled" reads as off, not as unknown.
  EXPECT_EQ(lock("<ObjectLockConfiguration><ObjectLockEnabled>Disabled</ObjectLockEnabled></"
                 "ObjectLockConfiguration>"),
            (storage::BucketLockAnswer{BucketLock::off, std::nullopt, std::nullopt}));
  // Five thousand nested elements that are never closed. The parser has to give up on them without
  // running out of stack.
  std::string deep = "<VersioningConfiguration>";
  for (int i = 0; i < 5000; ++i)
    deep += "<a>";
  auto versioningOf = [](const std::string& xml) {
    return storage::versioningFromXml(Bytes(xml.begin(), xml.end()));
  };
  EXPECT_EQ(versioningOf(deep), BucketVersioning::unknown);
  // A status word outside the known ones and a foreign root are both unknown, not "never".
  EXPECT_EQ(versioningOf(versioning("<Status>Sometimes</Status>")), BucketVersioning::unknown);
  EXPECT_EQ(versioningOf("<Other/>"), BucketVersioning::unknown);
}

TEST(StoreKeeping, TheSectionsOtherTexts) {
  // No headline while waiting, so the section shows only its body.
  EXPECT_EQ(keepingWhileAsking(), (KeepingText{std::nullopt, "Asking the provider."}));
  EXPECT_EQ(keepingAfterFailure(std::nullopt).body, "The provider could not be asked.");
  EXPECT_EQ(keepingAfterFailure("No connection.").body, "The provider could not be asked: No connection.");
  // Versioning is not enabled here, so the sentence about old versions is left out and the body
  // has to end at the full stop, with no space after it.
  auto governance =
      retentionSummary({BucketVersioning::never, BucketLock::on, BucketLockMode::governance, 30});
  EXPECT_EQ(governance.body,
            "Every file is kept for 30 days after it was written, whatever any device does: in that time "
            "only a key "
            "allowed to bypass governance mode can remove it.");
  Bucket bucket;
  // The bucket keeps ownership, so this pointer has an empty deleter. The bucket is declared
  // before the entries and outlives them.
  std::shared_ptr<storage::S3ObjectStore> s3(bucket.client.get(), [](storage::S3ObjectStore*) {});
  StoreEntry keepsAll;
  keepsAll.role = storage::StoreRole::library;
  keepsAll.store = s3;
  EXPECT_TRUE(keepingNote(keepsAll));
  // Each entry is a copy of the one that gets the note, with one field changed, so the missing
  // note has a single cause.
  StoreEntry home = keepsAll;
  home.home = true;
  EXPECT_FALSE(keepingNote(home));
  StoreEntry photos = keepsAll;
  photos.role = storage::StoreRole::photos;
  EXPECT_FALSE(keepingNote(photos));
  // A store that is not on S3 hides the section, whatever its role.
  StoreEntry dav;
  dav.store = std::make_shared<storage::MemoryObjectStore>();
  EXPECT_FALSE(showsKeeping(dav));
}

}  // namespace
}  // namespace ombrel::stores
