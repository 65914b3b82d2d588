/*
 * Publishes a small link into a store, reads it back through LinkChecker and compares the whole
 * result. The fixture holds the link's config, its crypto and a memory store that serves both as
 * the owner's store and as the public side. Tests publish first, then damage one object or switch,
 * then check, because the checker reports the step at which a visitor would be stopped. Steps run
 * from the page over the lock and the manifest to the preview, and fields of steps not reached
 * stay unset. The last test repeats the round against an S3 server on loopback.
 */
#include "core_links/src/access/link_checker.h"

#include <gtest/gtest.h>

#include "core_crypto/src/sodium.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "testing/src/fake_kdf_runner.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::links {
namespace {

using storage::MemoryObjectStore;

const std::string kCheckedLink = "0123456789abcdef0123456789abcdef";
// Names of thumbnail objects inside the link's folder. The publish helper uploads an object for
// kSmall only; kLarge is just named in the manifest.
const std::string kSmall = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kLarge = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kViewerPage = "<!doctype html><title>viewer</title>";

// The view borrows the text and copies nothing. A literal passed here becomes a temporary string
// that lives until the end of the full statement, so such a view may be used inside the call but
// must not be stored.
ByteView bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A link as the engine leaves it: the viewer page, the sealed manifest and one thumbnail, each public.
class LinkCheckerTest : public ::testing::Test {
 protected:
  // No salt is set, so this is a link without a password. A test that wants a lock sets the salt
  // itself.
  LinkCheckerTest() {
    config_.id = kCheckedLink;
    config_.key = crypto::randomBytes(32);
    config_.nameKey = crypto::randomBytes(32);
    config_.viewer = kViewerVersion;
    access_.base = MemoryObjectStore::publicBaseUrl();
  }

  // Takes the two interfaces separately, though the tests pass the same object for both. Calling
  // it again overwrites the page, the manifest and the thumbnail with good public ones, which
  // repairs most kinds of damage. It never writes a lock object, not even for a config with a
  // salt.
  void publish(storage::ObjectStore& store, storage::PublicAccess& pub, const LinkManifest& manifest) {
    pub.putLinkObject("links/viewer.html", bytesOf(kViewerPage), "no-cache", "text/html; charset=utf-8",
                      true);
    std::string folder = "links/" + kCheckedLink + "/";
    // The manifest is sealed under the link's key and together with its id, so a check has to use
    // the same config to open it.
    Bytes sealed = crypto_.sealManifest(manifest.toJson().dump(), config_.key, kCheckedLink);
    pub.putLinkObject(folder + "manifest", sealed, "no-cache", "application/octet-stream", true);
    store.put(folder + kSmall, bytesOf("thumb"), storage::PutOptions{.publicRead = true});
  }

  // The first item has no thumbnails on purpose: the preview has to be found by going past it to
  // the second. The second is a copy of the first and so carries the same wrapped file key.
  LinkManifest twoItems() {
    LinkManifest manifest;
    manifest.title = "Trip";
    LinkItem bare;
    bare.id = "f1";
    bare.k = crypto_.wrapFileKey(config_.key, crypto::GuardedKey::fromBytes(crypto::randomBytes(32)));
    LinkItem shown = bare;
    shown.id = "f2";
    shown.s = kSmall;
    shown.l = kLarge;
    manifest.items = {bare, shown};
    return manifest;
  }

  // Tells the checker what the viewer page should hash to; any other key has no known digest. A
  // checker built without this function leaves pageMatches unset instead of false.
  LinkChecker::PageDigest ours() {
    return [](const std::string& key) -> std::optional<std::string> {
      if (key != "links/viewer.html") return std::nullopt;
      return storage::sha256Hex(bytesOf(kViewerPage));
    };
  }

  ::ombrel::testing::FastKdfRunner kdf_;
  LinkCrypto crypto_{kdf_};
  MemoryObjectStore store_;
  LinkConfig config_;
  LinkAccess access_;
};

TEST_F(LinkCheckerTest, APublishedLinkReadsBackAsAVisitorSeesIt) {
  publish(store_, store_, twoItems());
  LinkChecker checker(store_, store_, crypto_, ours());
  LinkCheckResult result = checker.check(config_, access_);
  EXPECT_EQ(result, (LinkCheckResult{.page = true,
                                     .noCache = true,
                                     .pageMatches = true,
                                     .manifest = true,
                                     .items = 2,
                                     .preview = true}));
  EXPECT_FALSE(result.refused());

  // One changed byte in the served page is told.
  std::string changed = kViewerPage;
  // Flips the lowest bit of the fourth byte, turning the "o" of "doctype" into "n". The length
  // stays equal, so only the digest can notice.
  changed[3] ^= 1;
  store_.putLinkObject("links/viewer.html", bytesOf(changed), "max-age=60", "text/html", true);
  result = checker.check(config_, access_);
  EXPECT_EQ(result.pageMatches, false);
  EXPECT_EQ(result.noCache, false);
  // A differing page or a cacheable one is reported in its own field but is not a problem, since a
  // visitor can still open the link.
  EXPECT_EQ(result.problem, std::nullopt);
}

TEST_F(LinkCheckerTest, TheFirstFailingStepNamesTheProblem) {
  std::string folder = "links/" + kCheckedLink + "/";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    // Compared as a whole, so fields a case leaves out must be unset in the result too. That
    // proves the checker stopped at the failing step.
    LinkCheckResult expected;
  };
  // A private object and a deleted one both answer the visitor with 403, yet the expected problems
  // differ: refused for the first, missing for the second. The public status alone therefore
  // cannot decide between them.
  std::vector<Case> cases = {
      {"page private",
       [&] { store_.put("links/viewer.html", bytesOf(kViewerPage)); },
       {.page = false, .problem = LinkProblem::pageRefused, .providerSaid = "403"}},
      {"page gone",
       [&] { store_.deleteObject("links/viewer.html"); },
       {.page = false, .problem = LinkProblem::pageMissing, .providerSaid = "403"}},
      {"page a download",
       [&] { store_.setPublicSwitches({.htmlAttachment = true}); },
       {.page = false, .problem = LinkProblem::htmlNotInline}},
      {"manifest private",
       [&] { store_.put(folder + "manifest", bytesOf("x")); },
       {.page = true,
        .noCache = true,
        .manifest = false,
        .problem = LinkProblem::manifestRefused,
        .providerSaid = "403"}},
      {"manifest gone",
       [&] { store_.deleteObject(folder + "manifest"); },
       {.page = true,
        .noCache = true,
        .manifest = false,
        .problem = LinkProblem::manifestMissing,
        .providerSaid = "403"}},
      {"manifest under another key",
       [&] {
         // Sealed under a random key, so opening it with the link's key fails.
         store_.put(folder + "manifest",
                    crypto_.sealManifest(R"({"v":1})", crypto::randomBytes(32), kCheckedLink),
                    storage::PutOptions{.publicRead = true});
       },
       {.page = true, .noCache = true, .manifest = false, .problem = LinkProblem::manifestSealed}},
      {"manifest not a manifest",
       [&] {
         // This one opens with the right key but holds a number where the list of items belongs.
         // It is reported with the same problem as a manifest that does not open.
         store_.put(folder + "manifest",
                    crypto_.sealManifest(R"({"v":1,"items":7})", config_.key, kCheckedLink),
                    storage::PutOptions{.publicRead = true});
       },
       {.page = true, .noCache = true, .manifest = false, .problem = LinkProblem::manifestSealed}},
      {"manifest of a newer version",
       [&] {
         // A newer version is no failure: the manifest counts as read, but its items are not
         // counted and no preview is looked for, so both fields stay unset.
         store_.put(folder + "manifest", crypto_.sealManifest(R"({"v":2})", config_.key, kCheckedLink),
                    storage::PutOptions{.publicRead = true});
       },
       {.page = true, .noCache = true, .manifest = true}},
      {"preview private",
       [&] { store_.put(folder + kSmall, bytesOf("thumb")); },
       {.page = true,
        .noCache = true,
        .manifest = true,
        .items = 2,
        .preview = false,
        .problem = LinkProblem::previewRefused,
        .providerSaid = "403"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the switches and publishing anew keeps one case's damage out of the next. Without
    // the reset, the attachment switch would make the page step fail in every later case.
    store_.setPublicSwitches({});
    publish(store_, store_, twoItems());
    c.spoil();
    LinkCheckResult result = LinkChecker(store_, store_, crypto_).check(config_, access_);
    EXPECT_EQ(result, c.expected);
    // Just these four problems count as refusals, where something is there but the bucket will not
    // serve it as needed. Missing objects and manifests that cannot be read do not.
    bool refusal = c.expected.problem == LinkProblem::pageRefused ||
                   c.expected.problem == LinkProblem::manifestRefused ||
                   c.expected.problem == LinkProblem::previewRefused ||
                   c.expected.problem == LinkProblem::htmlNotInline;
    EXPECT_EQ(result.refused(), refusal);
  }
}

TEST_F(LinkCheckerTest, APasswordLinkNeedsItsLockAndAnAnswerlessBucketIsNoRefusal) {
  // A salt makes this a password link, and the helper publishes no lock. The lock then passes
  // through its three states: absent, present but private, and public.
  config_.salt = crypto::randomBytes(16);
  publish(store_, store_, twoItems());
  std::string lockKey = "links/" + kCheckedLink + "/lock";
  LinkChecker checker(store_, store_, crypto_);
  EXPECT_EQ(checker.check(config_, access_).problem, LinkProblem::lockMissing);
  store_.put(lockKey, bytesOf("lock"));
  EXPECT_EQ(checker.check(config_, access_).problem, LinkProblem::lockRefused);
  store_.put(lockKey, bytesOf("lock"), storage::PutOptions{.publicRead = true});
  EXPECT_EQ(checker.check(config_, access_),
            (LinkCheckResult{
                .page = true, .noCache = true, .lock = true, .manifest = true, .items = 2, .preview = true}));

  // A base nobody answers at.
  LinkAccess nowhere = access_;
  // The host is under the reserved name "invalid" and is not the base the memory store answers at.
  // Silence must stay apart from a refusal, as it says nothing about the bucket's settings.
  nowhere.base = "https://elsewhere.invalid/nobody";
  LinkCheckResult result = checker.check(config_, nowhere);
  EXPECT_EQ(result.problem, LinkProblem::noAnswer);
  EXPECT_FALSE(result.refused());
}

TEST_F(LinkCheckerTest, ThePreviewIsTheFirstSmallOrLargeThumbnail) {
  LinkManifest manifest = twoItems();
  EXPECT_EQ(previewKeyOf(manifest), kSmall);
  // Within an item the small thumbnail goes before the large one, so the large one is chosen only
  // once the small one is gone.
  manifest.items[1].s.reset();
  EXPECT_EQ(previewKeyOf(manifest), kLarge);
  manifest.items[1].l.reset();
  EXPECT_EQ(previewKeyOf(manifest), std::nullopt);

  publish(store_, store_, manifest);
  // With no thumbnail named there is nothing to test, so preview stays unset instead of false and
  // no problem is reported, although both items are counted.
  EXPECT_EQ(LinkChecker(store_, store_, crypto_).check(config_, access_),
            (LinkCheckResult{.page = true, .noCache = true, .manifest = true, .items = 2}));
}

TEST_F(LinkCheckerTest, ALinkChecksOverLoopback) {
  ::ombrel::testing::S3StandIn server;
  const auto& o = server.options();
  // A single attempt per request means that a failure shows at once and is not hidden or delayed
  // by retries.
  storage::S3ObjectStore bucket(storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket,
                                                  o.accessKey, o.secretKey, std::nullopt, true, true),
                                storage::S3ObjectStore::Options{.maxAttempts = 1});
  publish(bucket, bucket, twoItems());
  // The public base is the endpoint followed by the bucket as the first part of the path; the
  // object keys are appended to that.
  LinkAccess access{.mode = LinkAccessMode::acl, .base = server.endpoint() + "/" + o.bucket};
  LinkChecker checker(bucket, bucket, crypto_, ours());
  EXPECT_EQ(checker.check(config_, access), (LinkCheckResult{.page = true,
                                                             .noCache = true,
                                                             .pageMatches = true,
                                                             .manifest = true,
                                                             .items = 2,
                                                             .preview = true}));
  // Overwriting with a plain put replaces the public manifest by a private one, so the refusal now
  // comes from a real HTTP answer.
  bucket.put("links/" + kCheckedLink + "/manifest", bytesOf("private"));
  EXPECT_EQ(checker.check(config_, access).problem, LinkProblem::manifestRefused);
}

}  // namespace
}  // namespace ombrel::links
