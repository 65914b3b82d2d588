/*
 * Builds the signed form fields for a POST upload into a bucket and vets the key prefixes such
 * uploads may use. The conditions become compact JSON, then base64, and that base64 text is what
 * gets signed. buildPostPolicy does not look at the prefix itself, so checkUploadPrefix has to run
 * before it.
 */
#include "core_storage/src/public_access.h"

#include <stdexcept>

#include "core_base/src/base64.h"
#include "core_storage/src/digest.h"
#include "core_storage/src/http_time.h"

namespace ombrel::storage {

const std::string* PostPolicy::field(const std::string& name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return &v;
  }
  return nullptr;
}

void checkUploadPrefix(const std::string& prefix) {
  const std::string links = "links/";
  // The closing slash is required because the policy matches by plain text: a prefix "link" would
  // also admit "links/x".
  if (prefix.empty() || prefix.back() != '/' || prefix.starts_with(links) || links.starts_with(prefix)) {
    throw StoreException("uploads may not reach links/", std::nullopt, "PublicUploadPrefix");
  }
}

PostPolicy buildPostPolicy(const S3Config& config, int64_t expirationMs, const std::string& keyPrefix,
                           int64_t maxBytes, int64_t signingTimeMs) {
  if (maxBytes < 1) throw std::invalid_argument("maxBytes: must be at least 1");
  std::string date = amzDate(signingTimeMs);
  // Credential scope, date and signing key must come from the same signingTimeMs, or the signature
  // does not verify.
  std::string credential = config.accessKey() + "/" + signingScope(signingTimeMs, config.region());
  Json conditions = Json::array();
  conditions.push_back(Json{{"bucket", config.bucket()}});
  conditions.push_back(Json::array({"starts-with", "$key", keyPrefix}));
  // The lower bound of 1 refuses empty uploads.
  conditions.push_back(Json::array({"content-length-range", 1, maxBytes}));
  conditions.push_back(Json{{"Content-Type", "application/octet-stream"}});
  conditions.push_back(Json{{"x-amz-algorithm", "AWS4-HMAC-SHA256"}});
  conditions.push_back(Json{{"x-amz-credential", credential}});
  conditions.push_back(Json{{"x-amz-date", date}});
  Json document = Json::object();
  document["expiration"] = isoSeconds(expirationMs);
  document["conditions"] = conditions;
  std::string policy = base64Encode(asBytes(compactJson(document)));
  Bytes key = signingKey(config.secretKey(), dateStamp(signingTimeMs), config.region());
  std::string signature = toHex(hmacSha256(key, asBytes(policy)));
  PostPolicy result;
  // The uploader still adds the key, which must start with keyPrefix, and the file.
  result.fields = {{"policy", policy},
                   {"x-amz-algorithm", "AWS4-HMAC-SHA256"},
                   {"x-amz-credential", credential},
                   {"x-amz-date", date},
                   {"x-amz-signature", signature},
                   {"Content-Type", "application/octet-stream"}};
  return result;
}

}  // namespace ombrel::storage
