#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core_base/src/clock.h"
#include "core_links/src/access/link_access_prober.h"
#include "core_links/src/access/link_checker.h"
#include "core_links/src/records/link_records.h"

namespace ombrel::links {

// The bucket's side of shared links as blocking calls: probing, the links policy, checks of single links,
// and what they found remembered in the library settings for every device.
class LinkAccessService {
 public:
  struct Bucket {
    storage::ObjectStore* store = nullptr;
    storage::PublicAccess* access = nullptr;  // none: the link store cannot serve links
  };
  LinkAccessService(Bucket bucket, const AppLinkRecords& records, const LinkCrypto& crypto, Clock& clock,
                    std::function<int64_t()> serverNowMs);

  LinkProbeResult probeAccess();
  LinkProbeResult applyPolicy(const LinkProbeNeedsPolicy& needs);
  // The policy question alone, not recorded.
  LinkProbeResult checkPolicy();
  void takeBackPolicy();
  // Remembers a ready bucket, or a failure of a bucket known before; gives the result back.
  LinkProbeResult recordProbe(LinkProbeResult result);
  // The bucket's recorded access; none without public access or a readable record.
  std::optional<LinkAccess> access() const;
  // A refusal is remembered as the bucket's trouble.
  LinkCheckResult checkLink(const LinkConfig& config, LinkChecker::PageDigest pageDigest = {});

 private:
  LinkAccessProber prober();

  Bucket bucket_;
  const AppLinkRecords& records_;
  const LinkCrypto& crypto_;
  Clock& clock_;
  std::function<int64_t()> serverNowMs_;
};

LinkProblem linkProblemOf(LinkRefusal refusal);

}  // namespace ombrel::links
