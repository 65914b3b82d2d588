/*
 * Follows a shared link in the order a visitor needs its parts: viewer page, lock if the link has
 * a salt, manifest, then one preview image. The first part that fails sets the problem and ends
 * the check, so later fields stay empty. Status 0 from an anonymous request counts as no answer,
 * not as a refusal. For the page, lock and manifest, a signed head decides whether a failed read
 * was refused or the object is missing.
 */
#include "core_links/src/access/link_checker.h"

#include "core_base/src/json.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_links/src/access/link_access_prober.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

bool checkOk(int status) {
  return status >= 200 && status < 300;
}

}  // namespace

// Missing objects, no answer and a manifest that cannot be opened are not counted, because they do
// not show that the bucket turns strangers away.
bool LinkCheckResult::refused() const {
  if (!problem) return false;
  switch (*problem) {
    case LinkProblem::pageRefused:
    case LinkProblem::lockRefused:
    case LinkProblem::manifestRefused:
    case LinkProblem::previewRefused:
    case LinkProblem::htmlNotInline:
      return true;
    default:
      return false;
  }
}

// Item order wins over size: if the first item has neither, the second only l = "b" and the third
// s = "c", the result is "b".
std::optional<std::string> previewKeyOf(const LinkManifest& manifest) {
  for (const LinkItem& item : manifest.items) {
    if (item.s) return item.s;
    if (item.l) return item.l;
  }
  return std::nullopt;
}

LinkChecker::LinkChecker(storage::ObjectStore& store, storage::PublicAccess& access, const LinkCrypto& crypto,
                         PageDigest pageDigest)
    : store_(store), access_(access), crypto_(crypto), pageDigest_(std::move(pageDigest)) {}

// Expects a base without a trailing slash, which is how the prober records it.
std::string LinkChecker::at(const LinkAccess& access, const std::string& key) {
  return access.base + "/" + key;
}

// The head is made with the store's own access, so it can see an object that strangers cannot.
LinkProblem LinkChecker::refusedOrMissing(const std::string& key, LinkProblem refused, LinkProblem missing) {
  return store_.head(key) ? refused : missing;
}

LinkCheckResult LinkChecker::check(const LinkConfig& config, const LinkAccess& access) {
  LinkCheckResult result;
  // Fills in the problem and the status text, such as "403", and returns the result with all that
  // was found so far. Without a missing value no head is sent and the problem is always the
  // refused one.
  auto failed = [&](const storage::AnonymousResponse& answer, const std::string& key, LinkProblem refused,
                    std::optional<LinkProblem> missing) {
    result.problem = missing ? refusedOrMissing(key, refused, *missing) : refused;
    result.providerSaid = std::to_string(answer.status);
    return result;
  };

  std::string pageKey = viewerPageKey(config.viewer);
  auto page = access_.anonymousGet(at(access, pageKey));
  if (page.status == 0) {
    result.page = false;
    result.problem = LinkProblem::noAnswer;
    return result;
  }
  if (!checkOk(page.status)) {
    result.page = false;
    return failed(page, pageKey, LinkProblem::pageRefused, LinkProblem::pageMissing);
  }
  if (!servesInlineHtml(page.headers)) {
    result.page = false;
    result.problem = LinkProblem::htmlNotInline;
    return result;
  }
  result.page = true;
  auto cacheControl = page.headers.find("cache-control");
  std::string cache = cacheControl == page.headers.end() ? std::string() : cacheControl->second;
  // Lower-cased first, so that "No-Cache" is found as well.
  for (char& c : cache)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  result.noCache = cache.find("no-cache") != std::string::npos;
  // Code served to visitors must be ours: a changed page could read the key from the address.
  if (pageDigest_) {
    // A different page only sets pageMatches to false; no problem is set and the check goes on.
    // Without an expected digest the field stays empty.
    if (auto expected = pageDigest_(pageKey)) result.pageMatches = storage::sha256Hex(page.body) == *expected;
  }

  std::string folder = "links/" + config.id + "/";
  // Only a link with a salt has a lock to fetch; for others result.lock stays empty.
  if (config.salt) {
    std::string lockKey = folder + "lock";
    auto lock = access_.anonymousGet(at(access, lockKey));
    if (lock.status == 0) {
      result.problem = LinkProblem::noAnswer;
      return result;
    }
    result.lock = checkOk(lock.status);
    if (!*result.lock) return failed(lock, lockKey, LinkProblem::lockRefused, LinkProblem::lockMissing);
  }

  std::string manifestKey = folder + "manifest";
  auto sealed = access_.anonymousGet(at(access, manifestKey));
  if (sealed.status == 0) {
    result.problem = LinkProblem::noAnswer;
    return result;
  }
  if (!checkOk(sealed.status)) {
    result.manifest = false;
    return failed(sealed, manifestKey, LinkProblem::manifestRefused, LinkProblem::manifestMissing);
  }
  std::optional<LinkManifest> manifest;
  try {
    // Opening takes both the link's key and its id. Failures to decrypt or to parse leave manifest
    // empty and are handled together below.
    manifest = LinkManifest::parseText(crypto_.openManifest(sealed.body, config.key, config.id));
  } catch (const UnsupportedManifest&) {
    // The manifest is there but in a form this code does not support, so it counts as found, with
    // no problem and no item count.
    result.manifest = true;
    return result;
  } catch (const crypto::CryptoFailure&) {
  } catch (const storage::FormatError&) {
  } catch (const Json::exception&) {
  }
  if (!manifest) {
    // Sealed under a key this device does not have: another device changed the link.
    result.manifest = false;
    result.problem = LinkProblem::manifestSealed;
    return result;
  }
  result.manifest = true;
  result.items = static_cast<int64_t>(manifest->items.size());
  auto preview = previewKeyOf(*manifest);
  // With no thumbnail named there is nothing to fetch, and preview stays empty instead of false.
  if (!preview) return result;

  std::string previewKey = folder + *preview;
  auto thumb = access_.anonymousGet(at(access, previewKey));
  if (thumb.status == 0) {
    result.problem = LinkProblem::noAnswer;
    return result;
  }
  result.preview = checkOk(thumb.status);
  if (!*result.preview) return failed(thumb, previewKey, LinkProblem::previewRefused, std::nullopt);
  return result;
}

}  // namespace ombrel::links
