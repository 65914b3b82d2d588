/*
 * Tests by experiment whether strangers can read objects under links/, and edits the bucket policy
 * that allows it. A run writes small objects under fresh random names, looks for a public base URL
 * that returns them, then judges that base on copying, listing and privacy outside links/.
 * Refusals and pending states come back as results, while retryable store errors are thrown. Probe
 * objects are deleted before a run returns or rethrows, and applying a policy also takes the links
 * statement out again on refusal or error.
 */
#include "core_links/src/access/link_access_prober.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

#include "core_base/src/bytes.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/access/links_policy.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/url.h"

namespace ombrel::links {

namespace {

constexpr std::string_view kProbePage = "<!doctype html><title>ombrel probe</title>";
constexpr std::array<std::chrono::milliseconds, 4> kPolicyWaits{
    std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(20)};

ByteView probePage() {
  return {reinterpret_cast<const uint8_t*>(kProbePage.data()), kProbePage.size()};
}

bool probeOk(int status) {
  return status >= 200 && status < 300;
}

std::string probeLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The lookup is exact, so the map must hold lower-case names. A missing header gives an empty
// string, which fails the content-type test but passes the other two in servesInlineHtml.
std::string probeHeader(const std::map<std::string, std::string>& headers, const std::string& name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : probeLower(it->second);
}

// The provider's code, else its status, for a refusal's detail.
std::optional<std::string> probeDetail(const storage::StoreException& error) {
  // The code comes first because it says more than a bare status; with neither, the detail stays
  // empty.
  if (error.code()) return error.code();
  if (error.status()) return std::to_string(*error.status());
  return std::nullopt;
}

// Compares the whole body, since a success status alone could come with some other page, such as a
// provider's own HTML.
bool probeIsPage(const storage::AnonymousResponse& answer) {
  return probeOk(answer.status) && answer.body.size() == kProbePage.size() &&
         std::equal(answer.body.begin(), answer.body.end(), kProbePage.begin(),
                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

}  // namespace

std::string probeToken() {
  return toHex(crypto::randomBytes(8));
}

std::string uploadBaseOf(const std::string& base) {
  return base.ends_with("/") ? base : base + "/";
}

bool servesInlineHtml(const std::map<std::string, std::string>& headers) {
  return probeHeader(headers, "content-type").starts_with("text/html") &&
         !probeHeader(headers, "content-disposition").starts_with("attachment") &&
         probeHeader(headers, "content-security-policy").find("sandbox") == std::string::npos;
}

LinkAccessProber::LinkAccessProber(storage::ObjectStore& store, storage::PublicAccess& access, Clock& clock)
    : store_(store), access_(access), clock_(clock) {}

std::string LinkAccessProber::at(const std::string& base, const std::string& key) {
  return (base.ends_with("/") ? base : base + "/") + key;
}

LinkAccessProber::Keys LinkAccessProber::newKeys() const {
  std::string t = probeToken();
  std::string copy = "links/probe-" + t + "-copy";
  // The page and both copies lie under links/, which the links policy opens. The source lies under
  // probe/, outside that policy, so judge can use it to see whether the rest of the bucket is open
  // too.
  return Keys{t, "links/probe-" + t + ".html", "probe/" + t + "-source", copy, copy + "-part"};
}

void LinkAccessProber::putProbeObjects(const Keys& keys) {
  store_.put(keys.source, probePage());
  store_.put(keys.page, probePage(), storage::PutOptions{.contentType = "text/html; charset=utf-8"});
}

void LinkAccessProber::deleteProbeObjects(const Keys& keys) {
  // The part-copy target is public under links/ on providers that complete the test upload.
  for (const std::string* key : {&keys.page, &keys.source, &keys.copy, &keys.copyPart}) {
    try {
      store_.deleteObject(*key);
    } catch (const storage::StoreException&) {
    }
  }
}

std::optional<std::string> LinkAccessProber::findBase(const std::string& key) {
  for (const std::string& base : access_.publicBaseUrls()) {
    if (probeIsPage(access_.anonymousGet(at(base, key)))) return base;
  }
  return std::nullopt;
}

LinkProbeResult LinkAccessProber::probe() {
  Keys keys = newKeys();
  try {
    putProbeObjects(keys);
    // The lambda gives all these returns one exit, so the deletion below runs for each of them.
    LinkProbeResult result = [&]() -> LinkProbeResult {
      if (auto base = findBase(keys.page)) return judge(LinkAccessMode::policy, *base, keys);
      bool aclTaken = true;
      try {
        // No base served the page as it was, so the same object is written again asking for public
        // read. A lasting refusal here only rules out acl mode, and the probe goes on to the
        // policy question.
        store_.put(keys.page, probePage(),
                   storage::PutOptions{.contentType = "text/html; charset=utf-8", .publicRead = true});
      } catch (const storage::StoreException& error) {
        if (error.retryable()) throw;
        aclTaken = false;
      }
      if (aclTaken) {
        if (auto base = findBase(keys.page)) return judge(LinkAccessMode::acl, *base, keys);
      }
      return needsPolicy();
    }();
    deleteProbeObjects(keys);
    return result;
  } catch (...) {
    deleteProbeObjects(keys);
    throw;
  }
}

// Runs the checks in order and stops at the first that fails. In policy mode an unreadable page or
// copy means pending, because a new policy can take time to reach every request. In acl mode the
// same answer is a refusal, as there is nothing to wait for.
LinkProbeResult LinkAccessProber::judge(LinkAccessMode mode, const std::string& base, const Keys& keys) {
  bool policy = mode == LinkAccessMode::policy;
  auto page = access_.anonymousGet(at(base, keys.page));
  if (!probeOk(page.status)) {
    if (policy) return LinkProbePending{};
    return LinkProbeRefused{LinkRefusal::noPublicAccess, std::nullopt};
  }
  if (!servesInlineHtml(page.headers)) return LinkProbeRefused{LinkRefusal::htmlNotInline, std::nullopt};
  try {
    // The last argument is true only in acl mode, where access comes with each object and not from
    // a policy on links/.
    store_.copy(keys.source, keys.copy, static_cast<int64_t>(kProbePage.size()), !policy);
  } catch (const storage::StoreException& error) {
    if (error.retryable()) throw;
    return LinkProbeRefused{LinkRefusal::noCopy, probeDetail(error)};
  }
  auto copy = access_.anonymousGet(at(base, keys.copy));
  if (!probeOk(copy.status)) {
    if (policy) return LinkProbePending{};
    return LinkProbeRefused{LinkRefusal::noCopy, std::nullopt};
  }
  // The copy was served, but it must also hold the source's bytes.
  if (!probeIsPage(copy)) return LinkProbeRefused{LinkRefusal::noCopy, std::nullopt};

  auto listingAt = storage::parseUrl(base);
  std::string listing = base;
  if (listingAt) {
    std::string path = listingAt->path;
    while (path.ends_with("/"))
      path.pop_back();
    // Leaves exactly one slash at the end of the path, so "/bucket//" becomes "/bucket/" and an
    // empty path becomes "/". The query is then an S3 list request for links/. A base that does
    // not parse is requested as it is.
    listingAt->path = path + "/";
    listingAt->query = "list-type=2&prefix=links%2F";
    listing = listingAt->toString();
  }
  if (probeOk(access_.anonymousGet(listing).status)) {
    return LinkProbeRefused{LinkRefusal::anonymousList, std::nullopt};
  }
  // The source was stored without public read and outside links/, so a stranger who can read it
  // can read more than shared links.
  if (probeOk(access_.anonymousGet(at(base, keys.source)).status)) {
    return LinkProbeRefused{LinkRefusal::bucketOpen, std::nullopt};
  }
  LinkAccess found;
  found.mode = mode;
  found.base = base;
  // The recorded base has no trailing slash, because LinkChecker::at puts its own "/" between base
  // and key.
  while (found.base.ends_with("/"))
    found.base.pop_back();
  found.probedMs = clock_.nowMs();
  // These two tests only describe extras: a failure in them is recorded in the access and does not
  // turn a ready bucket into a refused one.
  found.partCopy = partCopyTest(keys);
  found.postUpload = postTest(base);
  return LinkProbeReady{found};
}

std::optional<bool> LinkAccessProber::partCopyTest(const Keys& keys) {
  try {
    access_.probePartCopy(keys.source, keys.copyPart, static_cast<int64_t>(kProbePage.size()));
    return true;
  } catch (const storage::StoreException& error) {
    // Empty means not known, since a temporary error proves nothing about what the provider
    // supports; false is a definite no.
    if (error.retryable()) return std::nullopt;
    return false;
  }
}

// Gives true only if a form upload inside the prefix is stored and one outside it is turned away.
// Empty means the test could not be finished, through no answer or a temporary error.
std::optional<bool> LinkAccessProber::postTest(const std::string& base) {
  std::string prefix = "inbox/probe-" + probeToken() + "/";
  std::string object = prefix + probeToken();
  std::string outside = "probe/" + probeToken() + "-post";
  auto result = [&]() -> std::optional<bool> {
    try {
      // The expiry is 900,000 ms, or 15 minutes, after the clock's present time.
      auto policy = access_.createPostPolicy(clock_.nowMs() + 900'000, prefix, 1024);
      auto post = [&](const std::string& key) {
        // Both posts use a copy of the same signed fields and differ only in the key, so a
        // different outcome comes from the prefix rule.
        storage::FormFields fields = policy.fields;
        fields.emplace_back("key", key);
        return access_.anonymousPost(uploadBaseOf(base), fields, probePage());
      };
      auto first = post(object);
      if (first.status == 0) return std::nullopt;
      if (!probeOk(first.status)) return false;
      // A success status is not enough: the object must be there with the page's full 42 bytes.
      auto stored = store_.head(object);
      if (!stored || stored->size != static_cast<int64_t>(kProbePage.size())) return false;
      auto second = post(outside);
      if (second.status == 0) return std::nullopt;
      if (probeOk(second.status)) return false;
      // Even after a refusal the store is asked, in case the object was written anyway.
      return !store_.head(outside).has_value();
    } catch (const storage::StoreException& error) {
      if (error.retryable()) return std::nullopt;
      return false;
    }
  }();
  // Both names are tried, because the outside upload may have been accepted. Errors are dropped so
  // that cleanup cannot change the result.
  for (const std::string* key : {&object, &outside}) {
    try {
      store_.deleteObject(*key);
    } catch (const storage::StoreException&) {
    }
  }
  return result;
}

LinkProbeResult LinkAccessProber::needsPolicy() {
  std::optional<std::string> current;
  try {
    current = access_.getBucketPolicy();
  } catch (const storage::StoreException& error) {
    // A temporary error must not be reported as a bucket without public access, so it goes to the
    // caller.
    if (error.retryable()) throw;
    return LinkProbeRefused{LinkRefusal::noPublicAccess, probeDetail(error)};
  }
  try {
    return LinkProbeNeedsPolicy{linksPolicy(access_.bucketName(), current), current};
  } catch (const storage::FormatError&) {
    return LinkProbeRefused{LinkRefusal::noPublicAccess, "policy not understood"};
  }
}

LinkProbeResult LinkAccessProber::applyAndProbe(const LinkProbeNeedsPolicy&) {
  // The policy may have changed since it was read for the question: merge into what is there now.
  try {
    std::string merged;
    try {
      merged = linksPolicy(access_.bucketName(), access_.getBucketPolicy());
    } catch (const storage::FormatError&) {
      return LinkProbeRefused{LinkRefusal::noPublicAccess, "policy not understood"};
    }
    access_.putBucketPolicy(merged);
  } catch (const storage::StoreException& error) {
    if (error.retryable()) throw;
    return LinkProbeRefused{LinkRefusal::noPublicAccess, probeDetail(error)};
  }
  Keys keys = newKeys();
  LinkProbeResult result;
  try {
    putProbeObjects(keys);
    auto base = findBase(keys.page);
    // One look comes before the loop and one after each wait, so at most five in all, and a base
    // found early ends the waiting.
    for (auto wait : kPolicyWaits) {
      if (base) break;
      clock_.sleepFor(wait);
      base = findBase(keys.page);
    }
    // Pending keeps the statement in the bucket, so a later probe can find it in effect.
    result = base ? judge(LinkAccessMode::policy, *base, keys) : LinkProbeResult{LinkProbePending{}};
  } catch (...) {
    deleteProbeObjects(keys);
    // The policy is already written by now, so an error has to undo it before it is passed on.
    removeOurStatement();
    throw;
  }
  deleteProbeObjects(keys);
  if (std::holds_alternative<LinkProbeRefused>(result)) removeOurStatement();
  return result;
}

// Swallows store and format errors, because it runs while another error or a refusal is being
// reported and must not replace it.
void LinkAccessProber::removeOurStatement() {
  // Statements others added meanwhile stay; only ours goes.
  try {
    auto current = access_.getBucketPolicy();
    if (!current) return;
    auto rest = withoutLinksStatement(*current);
    if (rest)
      access_.putBucketPolicy(*rest);
    else
      access_.deleteBucketPolicy();
  } catch (const storage::StoreException&) {
  } catch (const storage::FormatError&) {
  }
}

// Makes the same edit as removeOurStatement, but here it is the caller's request, so errors reach
// the caller.
void LinkAccessProber::takeBack() {
  auto current = access_.getBucketPolicy();
  if (!current) return;
  auto rest = withoutLinksStatement(*current);
  if (rest)
    access_.putBucketPolicy(*rest);
  else
    access_.deleteBucketPolicy();
}

}  // namespace ombrel::links
