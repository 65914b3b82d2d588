/*
 * Builds signed upload forms for browsers and checks such forms when they come back, and finds the
 * publishing interface behind wrapped stores. buildPostPolicy writes conditions into a JSON
 * document, encodes it as base64, signs that text and returns the form fields. checkPostForm
 * derives the same key from the form's date, verifies the signature and only then reads the policy
 * and holds the form against its conditions. The two must stay in step: a field added to the form
 * also needs a condition, or the check refuses it.
 */
#include "core_storage/src/common/public_access.h"

#include <algorithm>
#include <stdexcept>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/fallback_read_store.h"
#include "core_storage/src/common/http_time.h"

namespace ombrel::storage {

PublicAccess* publicAccessOf(ObjectStore& store) {
  // Wrappers may be nested, so the search calls itself until it reaches a store that is neither
  // kind. The wrapper tests come before the direct cast, so the innermost store's interface is the
  // one returned.
  if (auto* wrapper = dynamic_cast<FallbackReadStore*>(&store)) return publicAccessOf(wrapper->primary());
  if (auto* wrapper = dynamic_cast<ReadingWrapper*>(&store)) return publicAccessOf(wrapper->wrapped());
  return dynamic_cast<PublicAccess*>(&store);
}

const std::string* PostPolicy::field(const std::string& name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return &v;
  }
  return nullptr;
}

void checkUploadPrefix(const std::string& prefix) {
  const std::string links = "links/";
  // "photos/" is accepted, while "", "photos", "links/" and "links/a/" are refused. The final
  // slash keeps a prefix from also matching sibling names such as "photos-old".
  if (prefix.empty() || prefix.back() != '/' || prefix.starts_with(links) || links.starts_with(prefix)) {
    throw StoreException("uploads may not reach links/", std::nullopt, "PublicUploadPrefix");
  }
}

PostPolicy buildPostPolicy(const S3Config& config, int64_t expirationMs, const std::string& keyPrefix,
                           int64_t maxBytes, int64_t signingTimeMs) {
  if (maxBytes < 1) throw std::invalid_argument("maxBytes: must be at least 1");
  // The date, the credential scope and the signing key all come from signingTimeMs. They have to
  // agree, because checkPostForm derives its key from the date field alone.
  std::string date = amzDate(signingTimeMs);
  std::string credential = config.accessKey() + "/" + signingScope(signingTimeMs, config.region());
  Json conditions = Json::array();
  conditions.push_back(Json{{"bucket", config.bucket()}});
  conditions.push_back(Json::array({"starts-with", "$key", keyPrefix}));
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
  // The signature covers the base64 text and not the JSON, so the policy field must be sent
  // exactly as it is here.
  std::string signature = toHex(hmacSha256(key, asBytes(policy)));
  PostPolicy result;
  result.fields = {{"policy", policy},
                   {"x-amz-algorithm", "AWS4-HMAC-SHA256"},
                   {"x-amz-credential", credential},
                   {"x-amz-date", date},
                   {"x-amz-signature", signature},
                   {"Content-Type", "application/octet-stream"}};
  return result;
}

namespace {

std::optional<int64_t> readAmzDate(const std::string& text) {
  // The length check keeps index 14 within bounds. Index 8 holds the "T", which is why the digit
  // loop below leaves it out.
  if (text.size() < 15 || text[8] != 'T') return std::nullopt;
  for (size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u, 12u, 13u, 14u}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  std::string iso = text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2) + "T" +
                    text.substr(9, 2) + ":" + text.substr(11, 2) + ":" + text.substr(13, 2) + "Z";
  return parseIso8601(iso);
}

std::string conditionText(const Json& value) {
  // Strings are compared without their JSON quotes, and other values by their compact JSON, so the
  // number 5 matches a form value of "5".
  return value.is_string() ? value.get<std::string>() : compactJson(value);
}

}  // namespace

// Stops at the first rule that fails, so the order decides which status is returned. Broken
// structure mostly gives 400, while a wrong signature, an expired policy or an unmet field
// condition gives 403. A size outside the signed range gives 400.
int checkPostForm(const S3Config& config, const FormFields& fields, int64_t size, int64_t nowMs) {
  const std::string* policy = formField(fields, "policy");
  const std::string* date = formField(fields, "x-amz-date");
  if (!formField(fields, "key") || !policy || !date) return (400);
  auto signedAt = readAmzDate(*date);
  if (!signedAt) return (400);
  Bytes signingKeyBytes = signingKey(config.secretKey(), dateStamp(*signedAt), config.region());
  std::string expected = toHex(hmacSha256(signingKeyBytes, asBytes(*policy)));
  const std::string* signature = formField(fields, "x-amz-signature");
  // The signature is compared before the policy is decoded, so the JSON below is parsed only if it
  // was signed with this store's key.
  if (!signature || *signature != expected) return (403);
  auto decoded = base64Decode(*policy);
  if (!decoded) return (400);
  std::string text = ombrel::toString(*decoded);
  if (!isValidUtf8(text)) return (400);
  auto document = parseJson(text);
  if (!document || !document->is_object()) return (400);
  auto expiration = document->find("expiration");
  if (expiration == document->end()) return (403);
  auto expiresAt = parseIso8601(conditionText(*expiration));
  // A policy that expires at exactly nowMs is already refused.
  if (!expiresAt || *expiresAt <= nowMs) return (403);
  auto conditions = document->find("conditions");
  if (conditions == document->end() || !conditions->is_array()) return (400);
  // These two fields cannot be named by the conditions they carry or sign, so they are allowed
  // from the start.
  std::vector<std::string> allowed = {"policy", "x-amz-signature"};
  for (const auto& condition : *conditions) {
    if (condition.is_object()) {
      for (const auto& [name, value] : condition.items()) {
        allowed.push_back(name);
        // The bucket is not a form field, so its condition is compared with the configured bucket
        // name instead.
        const std::string* actual = name == "bucket" ? nullptr : formField(fields, name);
        std::string actualText = name == "bucket" ? config.bucket() : (actual ? *actual : std::string());
        if ((name != "bucket" && !actual) || actualText != conditionText(value)) return (403);
      }
    } else if (condition.is_array() && !condition.empty() && condition[0] == "starts-with") {
      if (condition.size() < 3 || !condition[1].is_string() || !condition[2].is_string()) return (403);
      std::string name = condition[1].get<std::string>();
      // Drops the leading "$", so "$key" becomes the field name "key".
      if (!name.empty()) name.erase(0, 1);
      allowed.push_back(name);
      const std::string* actual = formField(fields, name);
      // A missing field counts as empty text, which passes only when the required prefix is empty
      // too.
      if (!(actual ? *actual : std::string()).starts_with(condition[2].get<std::string>())) return (403);
    } else if (condition.is_array() && !condition.empty() && condition[0] == "content-length-range") {
      if (condition.size() < 3 || !condition[1].is_number_integer() || !condition[2].is_number_integer()) {
        return (400);
      }
      // Both ends are inclusive. With the range from buildPostPolicy, which starts at 1, an empty
      // file is refused.
      if (size < condition[1].get<int64_t>() || size > condition[2].get<int64_t>()) return (400);
    }
  }
  // Extra fields are refused, so a form cannot carry settings that the signer did not agree to. A
  // repeated name passes here if it is allowed.
  for (const auto& [name, value] : fields) {
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return (403);
  }
  return 0;
}

}  // namespace ombrel::storage
