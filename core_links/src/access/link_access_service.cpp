/*
 * Runs the prober and the link checker for one bucket and keeps what they find in the records
 * under the bucket's id. Without public access, the calls answer with a fixed refusal or do
 * nothing. A ready probe saves the access and clears the trouble; later failures are stored as
 * trouble only for a bucket that has a saved access. checkLink needs that saved access, so a
 * successful probe has to come first.
 */
#include "core_links/src/access/link_access_service.h"

namespace ombrel::links {

namespace {

LinkProbeResult serviceNoAccess() {
  return LinkProbeRefused{LinkRefusal::noPublicAccess, std::nullopt};
}

}  // namespace

LinkProblem linkProblemOf(LinkRefusal refusal) {
  switch (refusal) {
    case LinkRefusal::noPublicAccess:
      return LinkProblem::noPublicAccess;
    case LinkRefusal::htmlNotInline:
      return LinkProblem::htmlNotInline;
    case LinkRefusal::noCopy:
      return LinkProblem::noCopy;
    case LinkRefusal::anonymousList:
      return LinkProblem::anonymousList;
    case LinkRefusal::bucketOpen:
      return LinkProblem::bucketOpen;
  }
  // Reached only by a value outside the enumerators.
  return LinkProblem::noPublicAccess;
}

// Records, crypto and clock are held by reference and the bucket's two pointers are not owned, so
// all of them must outlive the service.
LinkAccessService::LinkAccessService(Bucket bucket, const AppLinkRecords& records, const LinkCrypto& crypto,
                                     Clock& clock, std::function<int64_t()> serverNowMs)
    : bucket_(std::move(bucket)),
      records_(records),
      crypto_(crypto),
      clock_(clock),
      serverNowMs_(std::move(serverNowMs)) {}

// Dereferences both pointers, so callers test bucket_.access first.
LinkAccessProber LinkAccessService::prober() {
  return LinkAccessProber(*bucket_.store, *bucket_.access, clock_);
}

LinkProbeResult LinkAccessService::probeAccess() {
  if (!bucket_.access) return serviceNoAccess();
  return recordProbe(prober().probe());
}

LinkProbeResult LinkAccessService::applyPolicy(const LinkProbeNeedsPolicy& needs) {
  if (!bucket_.access) return serviceNoAccess();
  return recordProbe(prober().applyAndProbe(needs));
}

LinkProbeResult LinkAccessService::checkPolicy() {
  if (!bucket_.access) return serviceNoAccess();
  return prober().needsPolicy();
}

void LinkAccessService::takeBackPolicy() {
  if (!bucket_.access) return;
  prober().takeBack();
  // Only a pending policy is settled by taking the policy back; trouble of another kind stays
  // recorded.
  auto trouble = records_.trouble(bucket_.access->bucketId());
  if (trouble && trouble->problem == LinkProblem::policyPending)
    records_.setTrouble(bucket_.access->bucketId(), std::nullopt);
}

LinkProbeResult LinkAccessService::recordProbe(LinkProbeResult result) {
  if (!bucket_.access) return result;
  if (auto* ready = std::get_if<LinkProbeReady>(&result)) {
    records_.saveAccess(bucket_.access->bucketId(), ready->access);
    records_.setTrouble(bucket_.access->bucketId(), std::nullopt);
    return result;
  }
  // A bucket that never worked leaves no trace.
  if (!records_.linkAccess(bucket_.access->bucketId())) return result;
  LinkTrouble trouble;
  // Trouble is stamped with the server's time, not with clock_, which paces the probes.
  trouble.ms = serverNowMs_();
  if (auto* refused = std::get_if<LinkProbeRefused>(&result)) {
    trouble.problem = linkProblemOf(refused->refusal);
    trouble.code = refused->detail;
  } else if (std::holds_alternative<LinkProbePending>(result)) {
    trouble.problem = LinkProblem::policyPending;
  } else {
    // What remains is a bucket that needs a policy: it worked before and strangers can no longer
    // read it.
    trouble.problem = LinkProblem::noPublicAccess;
  }
  records_.setTrouble(bucket_.access->bucketId(), trouble);
  return result;
}

std::optional<LinkAccess> LinkAccessService::access() const {
  if (!bucket_.access) return std::nullopt;
  return records_.linkAccess(bucket_.access->bucketId());
}

LinkCheckResult LinkAccessService::checkLink(const LinkConfig& config, LinkChecker::PageDigest pageDigest) {
  auto known = access();
  // access() is also empty when there is no public access, so past this line the pointer is known
  // to be set.
  if (!known) return LinkCheckResult{.problem = LinkProblem::noPublicAccess};
  LinkCheckResult result =
      LinkChecker(*bucket_.store, *bucket_.access, crypto_, std::move(pageDigest)).check(config, *known);
  // A missing object or no answer is returned but not stored, since it says nothing lasting about
  // the bucket.
  if (result.refused()) {
    records_.setTrouble(bucket_.access->bucketId(),
                        LinkTrouble{*result.problem, serverNowMs_(), result.providerSaid});
  }
  return result;
}

}  // namespace ombrel::links
