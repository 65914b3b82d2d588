/*
 * Runs the access probe against a bucket in memory and, for the main outcomes, through the S3
 * client against a loopback server. Switches on the store decide how the bucket treats public
 * reads, copies and policies, and the result must be ready, refused, pending or a request for a
 * bucket policy. Where a policy is needed, probe() comes first and its answer is handed to
 * applyAndProbe(); takeBack() later removes the statement that was added. The fake clock makes the
 * waiting between tries checkable, and the tests look for probe objects left in the bucket.
 */
#include "core_links/src/access/link_access_prober.h"

#include <gtest/gtest.h>

#include "core_base/src/json.h"
#include "core_links/src/access/links_policy.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "testing/src/fake_clock.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::links {
namespace {

using storage::MemoryObjectStore;
using Switches = MemoryObjectStore::PublicSwitches;
using std::chrono::milliseconds;

// Stands for a statement of the bucket's owner: it has to survive whatever the prober adds to or
// removes from the policy.
const std::string kForeignPolicy =
    R"({"Version":"2012-10-17","Statement":[{"Sid":"KeepOut","Effect":"Deny","Principal":"*",)"
    R"("Action":"s3:GetObject","Resource":"arn:aws:s3:::memory/private/*"}]})";

// Every probe object, under the three prefixes probes write to.
std::vector<std::string> probeLeftovers(storage::ObjectStore& store) {
  std::vector<std::string> left;
  for (const char* prefix : {"links/probe-", "probe/", "inbox/probe-"}) {
    for (const auto& object : store.list(prefix).objects)
      left.push_back(object.key);
  }
  return left;
}

// Gives the Sids in policy order, so comparisons also check the order. No policy gives an empty
// list, and a statement without a Sid gives an empty string, so it still shows. The text must be
// valid JSON, as the parse result is dereferenced directly.
std::vector<std::string> statementSids(const std::optional<std::string>& policy) {
  std::vector<std::string> sids;
  if (!policy) return sids;
  auto json = parseJson(*policy);
  for (const auto& statement : (*json)["Statement"])
    sids.push_back(statement.value("Sid", ""));
  return sids;
}

class LinkAccessProberTest : public ::testing::Test {
 protected:
  ::ombrel::testing::FakeClock clock_;
  // Declared after the clock and before the prober, because members are built in that order: the
  // store takes the clock's address, and the prober takes both. The same store fills both of the
  // prober's store arguments.
  MemoryObjectStore store_{MemoryObjectStore::Options{.clock = &clock_}};
  LinkAccessProber prober_{store_, store_, clock_};
};

TEST(LinkProbeTextTest, TokensUploadBasesAndInlinePages) {
  std::string token = probeToken();
  // Sixteen lower-case hex digits, different on a second call.
  EXPECT_EQ(token.size(), 16u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(probeToken(), token);
  // The slash is added only when missing, so a base that already ends in one does not get a
  // second.
  EXPECT_EQ(uploadBaseOf("https://h/b"), "https://h/b/");
  EXPECT_EQ(uploadBaseOf("https://h/b/"), "https://h/b/");
  EXPECT_EQ(LinkAccessProber::at("https://h/b", "links/x"), "https://h/b/links/x");

  struct Case {
    std::map<std::string, std::string> headers;
    // Header values match without regard to case, and a missing disposition counts as inline. An
    // attachment disposition or a sandbox directive anywhere in the policy header rules inline
    // display out, as does a missing content type.
    bool inline_;
  } cases[] = {
      {{{"content-type", "text/html; charset=utf-8"}, {"content-disposition", "inline"}}, true},
      {{{"content-type", "TEXT/HTML"}}, true},
      {{{"content-type", "text/html"}, {"content-disposition", "Attachment; filename=x.html"}}, false},
      {{{"content-type", "text/html"}, {"content-security-policy", "default-src 'self'; SANDBOX"}}, false},
      {{{"content-type", "application/octet-stream"}}, false},
      {{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(servesInlineHtml(c.headers), c.inline_) << c.headers.size();
}

TEST_F(LinkAccessProberTest, EachBucketBehaviourGivesItsOutcomeAndLeavesNoProbeObject) {
  struct Case {
    const char* name;
    Switches switches;
    bool policyInForce;
    LinkProbeResult expected;  // a ready result is compared by mode and tests only
  };
  // The base address and probe time are left out of these expected values, since they depend on
  // the store and clock; the loop checks them separately.
  LinkAccess acl{.mode = LinkAccessMode::acl, .partCopy = true, .postUpload = true};
  LinkAccess policy{.mode = LinkAccessMode::policy, .partCopy = true, .postUpload = true};
  LinkAccess noParts{.mode = LinkAccessMode::acl, .partCopy = false, .postUpload = true};
  // The refused ACL in the second case forces the prober onto the policy that is already in force.
  // A failed part copy only clears a flag in a ready result, whereas a refused plain copy ends the
  // probe with a refusal.
  std::vector<Case> cases = {
      {"acl honoured", {}, false, LinkProbeReady{acl}},
      {"policy in force", {.acl = Switches::Acl::refused}, true, LinkProbeReady{policy}},
      {"part copy refused", {.partCopyStatus = 501}, false, LinkProbeReady{noParts}},
      {"html as attachment",
       {.htmlAttachment = true},
       false,
       LinkProbeRefused{LinkRefusal::htmlNotInline, {}}},
      {"sandboxed", {.cspSandbox = true}, false, LinkProbeRefused{LinkRefusal::htmlNotInline, {}}},
      {"copy refused", {.copyRefused = true}, false, LinkProbeRefused{LinkRefusal::noCopy, "NotImplemented"}},
      {"listing open", {.anonymousListing = true}, false, LinkProbeRefused{LinkRefusal::anonymousList, {}}},
      {"whole bucket open", {.wholeBucketOpen = true}, false, LinkProbeRefused{LinkRefusal::bucketOpen, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is shared by the cases, so both the switches and the policy are set anew each
    // time. Without the delete, the policy of the second case would still stand in the later ones.
    store_.setPublicSwitches(c.switches);
    if (c.policyInForce)
      store_.putBucketPolicy(linksPolicy("memory", std::nullopt));
    else
      store_.deleteBucketPolicy();
    LinkProbeResult result = prober_.probe();
    if (auto* ready = std::get_if<LinkProbeReady>(&result)) {
      // A ready result where a refusal was expected must stop here, before std::get on the
      // expected value would throw.
      ASSERT_TRUE(std::holds_alternative<LinkProbeReady>(c.expected));
      const LinkAccess& want = std::get<LinkProbeReady>(c.expected).access;
      EXPECT_EQ(ready->access.mode, want.mode);
      EXPECT_EQ(ready->access.base, MemoryObjectStore::publicBaseUrl());
      EXPECT_EQ(ready->access.probedMs, clock_.nowMs());
      EXPECT_EQ(ready->access.partCopy, want.partCopy);
      EXPECT_EQ(ready->access.postUpload, want.postUpload);
      EXPECT_EQ(ready->access.pages, 0);
    } else {
      // Refusals are compared whole, so the detail text such as "NotImplemented" counts as well as
      // the reason.
      EXPECT_EQ(result, c.expected);
    }
    // Checked for refusals too: a probe that ends early must still remove what it wrote.
    EXPECT_EQ(probeLeftovers(store_), std::vector<std::string>{});
  }
}

TEST_F(LinkAccessProberTest, AnAclTheBucketIgnoresOrRefusesAsksForTheLinksPolicy) {
  // An ignored ACL reports no error, so it can be told from an honoured one only by whether the
  // public read works. Both kinds must lead to the same request.
  for (auto acl : {Switches::Acl::ignored, Switches::Acl::refused}) {
    store_.setPublicSwitches({.acl = acl});
    store_.putBucketPolicy(kForeignPolicy);
    LinkProbeResult result = prober_.probe();
    auto* needs = std::get_if<LinkProbeNeedsPolicy>(&result);
    ASSERT_NE(needs, nullptr);
    EXPECT_EQ(needs->current, kForeignPolicy);
    // The proposed policy keeps the existing statement and puts ours after it.
    EXPECT_EQ(statementSids(needs->policy), (std::vector<std::string>{"KeepOut", "OmbrelPublicLinks"}));
    EXPECT_EQ(probeLeftovers(store_), std::vector<std::string>{});
  }
  // The ACL is still refused from the last round, so the prober needs the policy, and a text it
  // cannot parse ends in a refusal rather than being overwritten.
  store_.putBucketPolicy("[not a policy");
  EXPECT_EQ(prober_.probe(),
            (LinkProbeResult{LinkProbeRefused{LinkRefusal::noPublicAccess, "policy not understood"}}));
}

TEST_F(LinkAccessProberTest, APolicyInForceAfterTwelveSecondsIsFoundOnTheFourthTry) {
  // Tries fall at 0, 2, 7 and 17 seconds on the fake clock. At 7 the policy is not yet in force,
  // at 17 the 12 seconds have passed, so three sleeps are expected.
  store_.setPublicSwitches({.acl = Switches::Acl::refused, .policyDelayMs = 12'000});
  LinkProbeResult asked = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  LinkProbeResult result = prober_.applyAndProbe(std::get<LinkProbeNeedsPolicy>(asked));
  ASSERT_TRUE(std::holds_alternative<LinkProbeReady>(result));
  EXPECT_EQ(std::get<LinkProbeReady>(result).access.mode, LinkAccessMode::policy);
  EXPECT_EQ(clock_.sleeps(),
            (std::vector<milliseconds>{milliseconds(2000), milliseconds(5000), milliseconds(10000)}));
  EXPECT_TRUE(hasLinksStatement(store_.getBucketPolicy()));
  EXPECT_EQ(probeLeftovers(store_), std::vector<std::string>{});
}

TEST_F(LinkAccessProberTest, APolicyNeverInForceIsPendingAndStays) {
  // No delay value means the policy does not take effect at all. After the try at 37 seconds, the
  // fifth, the prober gives up with a pending result.
  store_.setPublicSwitches({.acl = Switches::Acl::refused, .policyDelayMs = std::nullopt});
  LinkProbeResult asked = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  EXPECT_EQ(prober_.applyAndProbe(std::get<LinkProbeNeedsPolicy>(asked)),
            LinkProbeResult{LinkProbePending{}});
  EXPECT_EQ(clock_.sleeps(), (std::vector<milliseconds>{milliseconds(2000), milliseconds(5000),
                                                        milliseconds(10000), milliseconds(20000)}));
  // Pending is not a refusal: the statement stays in the bucket, since it may still take hold
  // later.
  EXPECT_TRUE(hasLinksStatement(store_.getBucketPolicy()));
  EXPECT_EQ(probeLeftovers(store_), std::vector<std::string>{});

  // Our statement was the only one, so taking it back removes the policy itself instead of leaving
  // an empty one.
  prober_.takeBack();
  EXPECT_EQ(store_.getBucketPolicy(), std::nullopt);
}

TEST_F(LinkAccessProberTest, ARefusalAfterApplyingTakesOutOnlyOurStatement) {
  // Without a policy before, the bucket ends with none.
  store_.setPublicSwitches({.acl = Switches::Acl::refused, .copyRefused = true});
  LinkProbeResult asked = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  EXPECT_EQ(prober_.applyAndProbe(std::get<LinkProbeNeedsPolicy>(asked)),
            (LinkProbeResult{LinkProbeRefused{LinkRefusal::noCopy, "NotImplemented"}}));
  EXPECT_EQ(store_.getBucketPolicy(), std::nullopt);
  EXPECT_EQ(probeLeftovers(store_), std::vector<std::string>{});

  // A statement someone added between the question and the answer survives the refusal.
  asked = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  // The answer in hand was made when the bucket had no policy, so restoring that earlier state
  // would wipe this statement. The prober has to remove its own statement from the policy as it
  // stands now.
  store_.putBucketPolicy(kForeignPolicy);
  EXPECT_TRUE(
      std::holds_alternative<LinkProbeRefused>(prober_.applyAndProbe(std::get<LinkProbeNeedsPolicy>(asked))));
  EXPECT_EQ(statementSids(store_.getBucketPolicy()), std::vector<std::string>{"KeepOut"});
}

TEST_F(LinkAccessProberTest, AStatementAddedBeforeApplyingIsKeptBesideOurs) {
  store_.setPublicSwitches({.acl = Switches::Acl::refused});
  LinkProbeResult asked = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  // The proposed policy in the answer does not contain this statement. Writing it unchanged would
  // lose KeepOut, so applying has to merge into the bucket's present policy.
  store_.putBucketPolicy(kForeignPolicy);
  EXPECT_TRUE(
      std::holds_alternative<LinkProbeReady>(prober_.applyAndProbe(std::get<LinkProbeNeedsPolicy>(asked))));
  EXPECT_EQ(statementSids(store_.getBucketPolicy()),
            (std::vector<std::string>{"KeepOut", "OmbrelPublicLinks"}));

  // Taking back works by statement, so the foreign one stays and the policy is not deleted.
  prober_.takeBack();
  EXPECT_EQ(statementSids(store_.getBucketPolicy()), std::vector<std::string>{"KeepOut"});
}

// The same probe through the S3 client against the loopback stand-in.
class LinkAccessProberS3Test : public ::testing::Test {
 protected:
  ::ombrel::testing::FakeClock clock_;
  ::ombrel::testing::S3StandIn server_{::ombrel::testing::S3StandIn::Options{.clock = &clock_}};
  // Built after the server, whose endpoint and credentials it reads. With one attempt per request,
  // an error answer reaches the prober without retries.
  storage::S3ObjectStore bucket_{
      storage::S3Config(*storage::parseUrl(server_.endpoint()), server_.options().region,
                        server_.options().bucket, server_.options().accessKey, server_.options().secretKey,
                        std::nullopt, true, true),
      storage::S3ObjectStore::Options{.maxAttempts = 1, .clock = &clock_}};
  LinkAccessProber prober_{bucket_, bucket_, clock_};
};

TEST_F(LinkAccessProberS3Test, OutcomesOverLoopback) {
  auto endpoint = storage::parseUrl(server_.endpoint());
  // The id includes the port as well as the host and the bucket name.
  EXPECT_EQ(bucket_.bucketId(), endpoint->host + ":" + std::to_string(*endpoint->port) + "/photos");
  EXPECT_EQ(bucket_.bucketName(), "photos");
  LinkProbeResult result = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeReady>(result));
  const LinkAccess& access = std::get<LinkProbeReady>(result).access;
  EXPECT_EQ(access.mode, LinkAccessMode::acl);
  // The public base puts the bucket in the path, after the endpoint.
  EXPECT_EQ(access.base, server_.endpoint() + "/" + server_.options().bucket);
  EXPECT_EQ(access.partCopy, true);
  EXPECT_EQ(access.postUpload, true);
  // Looked up in the server's own store, not through the client under test.
  EXPECT_EQ(probeLeftovers(server_.store()), std::vector<std::string>{});

  // Switches not named here take their default values, so each of these calls sets up one
  // departure at a time.
  server_.store().setPublicSwitches({.htmlAttachment = true});
  EXPECT_EQ(prober_.probe(), (LinkProbeResult{LinkProbeRefused{LinkRefusal::htmlNotInline, {}}}));
  server_.store().setPublicSwitches({.copyRefused = true});
  EXPECT_EQ(prober_.probe(), (LinkProbeResult{LinkProbeRefused{LinkRefusal::noCopy, "NotImplemented"}}));
  server_.store().setPublicSwitches({.anonymousListing = true});
  EXPECT_EQ(prober_.probe(), (LinkProbeResult{LinkProbeRefused{LinkRefusal::anonymousList, {}}}));
  server_.store().setPublicSwitches({.wholeBucketOpen = true});
  EXPECT_EQ(prober_.probe(), (LinkProbeResult{LinkProbeRefused{LinkRefusal::bucketOpen, {}}}));
  server_.store().setPublicSwitches({.acl = Switches::Acl::ignored});
  EXPECT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(prober_.probe()));
  EXPECT_EQ(probeLeftovers(server_.store()), std::vector<std::string>{});
}

TEST_F(LinkAccessProberS3Test, APolicyAppliedOverLoopbackTakesHoldAfterTwelveSecondsOrIsTakenBack) {
  server_.store().setPublicSwitches({.acl = Switches::Acl::refused, .policyDelayMs = 12'000});
  LinkProbeResult asked = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  LinkProbeResult result = prober_.applyAndProbe(std::get<LinkProbeNeedsPolicy>(asked));
  ASSERT_TRUE(std::holds_alternative<LinkProbeReady>(result));
  EXPECT_EQ(std::get<LinkProbeReady>(result).access.mode, LinkAccessMode::policy);
  EXPECT_TRUE(hasLinksStatement(bucket_.getBucketPolicy()));
  EXPECT_EQ(probeLeftovers(server_.store()), std::vector<std::string>{});

  // Without this the policy just applied would remain in the bucket, and the next probe would have
  // no reason to ask for one.
  bucket_.deleteBucketPolicy();
  server_.store().setPublicSwitches({.acl = Switches::Acl::refused, .copyRefused = true});
  asked = prober_.probe();
  ASSERT_TRUE(std::holds_alternative<LinkProbeNeedsPolicy>(asked));
  EXPECT_TRUE(
      std::holds_alternative<LinkProbeRefused>(prober_.applyAndProbe(std::get<LinkProbeNeedsPolicy>(asked))));
  // The refusal must have taken the statement out through the client as well, and with nothing
  // else in the policy the bucket ends with none.
  EXPECT_EQ(bucket_.getBucketPolicy(), std::nullopt);
  EXPECT_EQ(probeLeftovers(server_.store()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrel::links
