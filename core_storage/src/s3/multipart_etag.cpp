/*
 * Computes a multipart ETag as the MD5 of the parts' binary digests joined in part order, followed
 * by a dash and the part count, so three parts end in "-3".
 */
#include "core_storage/src/s3/multipart_etag.h"

#include <algorithm>
#include <cctype>

#include "core_storage/src/common/digest.h"

namespace ombrel::storage {

std::optional<std::string> multipartEtag(std::vector<PartEtag> parts) {
  if (parts.empty()) return std::nullopt;
  std::stable_sort(parts.begin(), parts.end(),
                   [](const PartEtag& a, const PartEtag& b) { return a.partNumber < b.partNumber; });
  Bytes digests;
  digests.reserve(parts.size() * 16);
  for (const auto& part : parts) {
    std::string hex = normalizeEtag(part.etag);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
    // A part ETag of another length is no plain MD5, and hashing it would give a wrong result.
    if (hex.size() != 32) return std::nullopt;
    auto bytes = fromHex(hex);
    if (!bytes || bytes->size() != 16) return std::nullopt;
    digests.insert(digests.end(), bytes->begin(), bytes->end());
  }
  return md5Hex(digests) + "-" + std::to_string(parts.size());
}

}  // namespace ombrel::storage
