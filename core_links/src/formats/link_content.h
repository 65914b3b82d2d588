#pragma once
// What a publication of a link would put into the bucket, and its fingerprint.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_links/src/formats/link_access.h"
#include "core_links/src/formats/link_config.h"
#include "core_links/src/formats/link_details.h"
#include "core_links/src/formats/link_edit.h"
#include "core_links/src/formats/link_manifest.h"
#include "core_storage/src/common/public_access.h"

namespace ombrel::links {

// The facts of one file as a link publishes it; absent facts are none.
struct LinkFile {
  std::string id;
  std::optional<std::string> kind;
  std::optional<std::string> mime;
  std::optional<std::string> fileName;
  std::optional<int64_t> captureMs;
  std::optional<std::string> caption;
  std::optional<int64_t> w;
  std::optional<int64_t> h;
  std::optional<int64_t> dur;
  int quarterTurns = 0;
  std::optional<LinkEdit> edit;
  std::optional<int64_t> size;
  std::optional<int64_t> encVersion;
  std::optional<int64_t> sBytes;
  std::optional<int64_t> lBytes;
  std::optional<int64_t> oBytes;
  bool elsewhere = false;
  std::vector<std::string> up;
  std::optional<LinkDetails> details;
};

struct LinkSection {
  std::optional<std::string> title;
  std::vector<std::string> fileIds;
};

struct LinkContent {
  std::vector<LinkSection> sections;
  std::map<std::string, LinkFile> files;
};

// Contributions join the album without review: an album link with a collection, a password and an add
// block that is on and automatic.
bool autoAddOn(const LinkConfig& config);

// 64 lower-case hexadecimal characters; equal for two publications that would put the same into the
// bucket. `adding`: the link can take uploads.
std::string linkDigest(const LinkConfig& config, const LinkContent& content, bool adding,
                       const std::optional<std::string>& signer, int64_t waiting);

// When a fresh upload window closes: three days on, or the link's expiry when sooner, to the whole second.
int64_t uploadWindowEnd(const LinkConfig& config, int64_t nowMs);
// The window closing at `untilMs` must be renewed: the link now expires before it, or less than 36 hours
// remain and a fresh window would close later.
bool needsNewWindow(const LinkConfig& config, int64_t untilMs, int64_t nowMs);

// The link takes contributions now: its add block is on, the bucket's POST uploads stay in their prefix,
// and the link store can publish.
bool canTakeUploads(const LinkConfig& config, const std::optional<LinkAccess>& access,
                    const storage::PublicAccess* publicAccess);

// The access key id that signs the link's upload form; none when the form names no credential. A change
// of the bucket's credentials changes it, and so the digest of every link that takes uploads.
std::optional<std::string> postSigner(const LinkConfig& config, storage::PublicAccess& access, int64_t nowMs);

// The manifest's add block of a link that takes uploads: the previous block with the new waiting count
// while its key, prefix, size limit and signer hold and its window needs no renewal, else a new window
// with a fresh upload form. Fails with storage::FormatError "link add" for a link without an add block.
ManifestAdd addBlock(const LinkConfig& config, const std::optional<ManifestAdd>& previous, int waiting,
                     const std::optional<std::string>& signer, storage::PublicAccess& access, int64_t nowMs);

}  // namespace ombrel::links
