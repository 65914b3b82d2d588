// The check of a store that should hold a full copy, on the S3 stand-in: what it refuses, what it counts,
// one bucket under two addresses, and a refused probe that must not create a bucket.

#include "core_storage/src/mirror/mirror_check.h"

#include <gtest/gtest.h>

#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::storage::mirror_check_test {
namespace {

using ombrel::testing::S3StandIn;

// The host can be swapped so that one running server is reachable under two addresses, and the
// bucket can be one the server does not have.
S3Config configOf(S3StandIn& server, const std::string& host = "127.0.0.1",
                  std::optional<std::string> bucket = std::nullopt) {
  const auto& o = server.options();
  std::string endpoint = server.endpoint();
  endpoint.replace(endpoint.find("127.0.0.1"), 9, host);
  return S3Config(*parseUrl(endpoint), o.region, bucket.value_or(o.bucket), o.accessKey, o.secretKey, true,
                  false, false);
}

std::unique_ptr<S3ObjectStore> storeOf(const S3Config& config) {
  S3ObjectStore::Options options;
  // With a single attempt a scripted failure reaches the caller, and the request counts compared
  // below are exact.
  options.maxAttempts = 1;
  return std::make_unique<S3ObjectStore>(config, options);
}

// The server comes first because the config and the candidate are built from it, and it is
// destroyed after them. The home is an empty store in memory.
struct CheckRig {
  S3StandIn server;
  S3Config config = configOf(server);
  std::unique_ptr<S3ObjectStore> candidate = storeOf(config);
  MemoryObjectStore home;

  // Leaves homeConfig and sameProvider unset, so a test about the home's own bucket has to fill
  // its Input by hand.
  MirrorCheck run(bool wasLibraryStore = false) {
    MirrorCheck::Input input;
    input.store = candidate.get();
    input.config = config;
    input.wasLibraryStore = wasLibraryStore;
    input.libraryId = "lib-1";
    input.homeStore = &home;
    return MirrorCheck::run(input);
  }
  void has(const std::string& key, const std::string& text = "x") { server.store().put(key, asBytes(text)); }
  // Anything under "_mirror/" counts, a lease included, so a test that puts a lease there has to
  // compare the number of objects instead.
  bool leftTestObject() { return !server.store().list("_mirror/").objects.empty(); }
};

TEST(MirrorCheck, AnEmptyBucketPassesAndLearnsItsConditionalWrites) {
  CheckRig rig;
  rig.has("probe/old");
  rig.has("_mirror/lease");
  MirrorCheck check = rig.run();
  EXPECT_FALSE(check.rejection);
  EXPECT_FALSE(check.holdsLibrary);
  // Two objects are in the bucket, but keys under "probe/" and "_mirror/" do not make it count as
  // filled.
  EXPECT_EQ(check.objects, 0);
  ASSERT_TRUE(check.config);
  EXPECT_TRUE(check.config->supportsConditionalWrites());
  EXPECT_TRUE(check.config->supportsIfMatch());
  EXPECT_EQ(rig.server.store().list("_mirror/").objects.size(), 1u);  // the lease only
}

TEST(MirrorCheck, WhatTheBucketHoldsDecides) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> objects;
    bool wasLibraryStore;
    std::optional<MirrorRejection> rejection;
    bool holdsLibrary;
    int64_t objectCount;
  };
  // Originals alone pass for a store that is being added and are refused when it was the library's
  // store before. "this library" puts three objects and expects 2, as "probe/p" is not counted.
  // Both refusals over a bundle expect 0 although the bundle is there.
  const std::vector<Case> cases = {
      {"only originals, added",
       {{"files/a/original", "o"}, {"files/b/original", "o"}},
       false,
       std::nullopt,
       false,
       2},
      {"only originals, changed", {{"files/a/original", "o"}}, true, MirrorRejection::notEmpty, false, 1},
      {"something else",
       {{"files/a/original", "o"}, {"notes.txt", "n"}},
       false,
       MirrorRejection::notEmpty,
       false,
       2},
      {"this library",
       {{"keys/bundle.v1", R"({"libraryId":"lib-1"})"}, {"files/a/meta", "m"}, {"probe/p", "p"}},
       false,
       std::nullopt,
       true,
       2},
      {"another library",
       {{"keys/bundle.v1", R"({"libraryId":"lib-2"})"}},
       false,
       MirrorRejection::otherLibrary,
       false,
       0},
      {"an unreadable bundle", {{"keys/bundle.v1", "{"}}, false, MirrorRejection::unreadableBundle, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRig rig;
    for (const auto& [key, text] : c.objects)
      rig.has(key, text);
    MirrorCheck check = rig.run(c.wasLibraryStore);
    EXPECT_EQ(check.rejection, c.rejection);
    EXPECT_EQ(check.holdsLibrary, c.holdsLibrary);
    EXPECT_EQ(check.objects, c.objectCount);
    // Holds for the refused cases as well as for those that pass.
    EXPECT_FALSE(rig.leftTestObject());
  }
}

TEST(MirrorCheck, TheHomesBucketIsRefusedByItsAddressAndUnderAnotherOne) {
  CheckRig rig;
  MirrorCheck::Input input;
  input.store = rig.candidate.get();
  input.config = rig.config;
  input.libraryId = "lib-1";
  input.homeStore = rig.candidate.get();
  input.homeConfig = rig.config;
  EXPECT_EQ(MirrorCheck::run(input).rejection, MirrorRejection::sameBucket);
  // Equal configs settle it before anything is sent.
  EXPECT_EQ(rig.server.requestCount(), 0);

  // The same bucket as "localhost": only the test object shows it, and it is gone again.
  S3Config other = configOf(rig.server, "localhost");
  auto home = storeOf(other);
  input.homeStore = home.get();
  input.homeConfig = other;
  // The hosts now differ, so the configs no longer match. The callback always says yes, and its
  // answer must come back in check.sameProvider without being the reason for the refusal.
  input.sameProvider = [](const S3Config&, const S3Config&) { return true; };
  MirrorCheck check = MirrorCheck::run(input);
  EXPECT_EQ(check.rejection, MirrorRejection::sameBucket);
  EXPECT_TRUE(check.sameProvider);
  EXPECT_FALSE(rig.leftTestObject());
}

TEST(MirrorCheck, ARefusedProbeCreatesNoBucketAndAMissingBucketIsCreatedOnce) {
  // What one probe costs on its own.
  int oneProbe = 0;
  {
    S3StandIn server;
    server.failNext(1, 403, "AccessDenied");
    auto bucket = storeOf(configOf(server));
    bucket->probe();
    // The cost is measured and not written as a number, so the comparison below still holds if a
    // probe comes to send more or fewer requests.
    oneProbe = server.requestCount();
  }
  CheckRig rig;
  rig.server.failNext(1, 403, "AccessDenied");
  MirrorCheck check = rig.run();
  EXPECT_EQ(check.rejection, MirrorRejection::unreachable);
  ASSERT_TRUE(check.probe);
  EXPECT_FALSE(check.probe->canList);
  EXPECT_EQ(rig.server.requestCount(), oneProbe);  // no CreateBucket, no second probe

  // A bucket that does not exist gets one try at creating it.
  int typoProbe = 0;
  {
    S3StandIn server;
    auto bucket = storeOf(configOf(server, "127.0.0.1", "typo-bucket"));
    EXPECT_EQ(bucket->probe().listingCode, "NoSuchBucket");
    typoProbe = server.requestCount();
  }
  CheckRig missing;
  // run() uses both the config and the candidate, and the rig built both for the existing bucket,
  // so both are replaced.
  missing.config = configOf(missing.server, "127.0.0.1", "typo-bucket");
  missing.candidate = storeOf(missing.config);
  MirrorCheck created = missing.run();
  EXPECT_EQ(created.rejection, MirrorRejection::unreachable);
  // The one request above a bare probe is the try at creating the bucket. It does not succeed
  // here, and no second probe follows it.
  EXPECT_EQ(missing.server.requestCount(), typoProbe + 1);
}

TEST(MirrorCheck, AWebDavCandidateIsNotProbedButStillReadCountedAndCompared) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ombrel::testing::ApacheWebDav apache;
  WebDavObjectStore dav(WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  MemoryObjectStore home;
  MirrorCheck::Input input;
  input.store = &dav;
  input.libraryId = "lib-1";
  input.homeStore = &home;
  // The input has no S3 config, so neither a probe nor a config comes back, while the bundle is
  // still read, as the second run shows.
  MirrorCheck empty = MirrorCheck::run(input);
  EXPECT_FALSE(empty.rejection);
  EXPECT_FALSE(empty.probe);
  EXPECT_FALSE(empty.config);
  EXPECT_TRUE(dav.list("_mirror/").objects.empty());
  dav.put("keys/bundle.v1", asBytes(R"({"libraryId":"lib-2"})"));
  EXPECT_EQ(MirrorCheck::run(input).rejection, MirrorRejection::otherLibrary);
}

}  // namespace
}  // namespace ombrel::storage::mirror_check_test
