#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "core_base/src/clock.h"
#include "core_links/src/formats/link_access.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/public_access.h"

namespace ombrel::links {

enum class LinkRefusal { noPublicAccess, htmlNotInline, noCopy, anonymousList, bucketOpen };

struct LinkProbeReady {
  LinkAccess access;
  bool operator==(const LinkProbeReady&) const = default;
};
struct LinkProbeRefused {
  LinkRefusal refusal = LinkRefusal::noPublicAccess;
  std::optional<std::string> detail;
  bool operator==(const LinkProbeRefused&) const = default;
};
struct LinkProbeNeedsPolicy {
  std::string policy;                  // the policy to apply
  std::optional<std::string> current;  // the bucket's policy when asked; none: it had none
  bool operator==(const LinkProbeNeedsPolicy&) const = default;
};
struct LinkProbePending {
  bool operator==(const LinkProbePending&) const = default;
};
using LinkProbeResult =
    std::variant<LinkProbeReady, LinkProbeRefused, LinkProbeNeedsPolicy, LinkProbePending>;

// "<16 lower-case hex digits>" from the secure random generator.
std::string probeToken();
// The base text with "/" appended unless it ends in one: where browser uploads go.
std::string uploadBaseOf(const std::string& base);
// With lower-case header names: an HTML page that a browser shows in place, not a download or a sandbox.
bool servesInlineHtml(const std::map<std::string, std::string>& headers);

// Finds out with small test objects whether and how the bucket serves links to strangers, and puts or
// takes back the bucket policy that opens links/. Blocking; the waits sleep on the clock. Every probe
// object is deleted on every path. Temporary store errors propagate; refusals are results.
class LinkAccessProber {
 public:
  LinkAccessProber(storage::ObjectStore& store, storage::PublicAccess& access, Clock& clock);

  static std::string at(const std::string& base, const std::string& key);

  LinkProbeResult probe();
  // The policy that would open links/, computed from the bucket's current one.
  LinkProbeResult needsPolicy();
  // Adds the links statement to the bucket's policy as it is now, then probes, trying for 37 s while
  // the policy is not yet in effect. A refusal takes our statement out again and leaves the rest.
  LinkProbeResult applyAndProbe(const LinkProbeNeedsPolicy& needs);
  // Removes the links statement; a policy left empty is deleted.
  void takeBack();

 private:
  struct Keys {
    std::string token, page, source, copy, copyPart;
  };
  Keys newKeys() const;
  void putProbeObjects(const Keys& keys);
  void deleteProbeObjects(const Keys& keys);
  std::optional<std::string> findBase(const std::string& key);
  LinkProbeResult judge(LinkAccessMode mode, const std::string& base, const Keys& keys);
  std::optional<bool> partCopyTest(const Keys& keys);
  std::optional<bool> postTest(const std::string& base);
  void removeOurStatement();

  storage::ObjectStore& store_;
  storage::PublicAccess& access_;
  Clock& clock_;
};

}  // namespace ombrel::links
