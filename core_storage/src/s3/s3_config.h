#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core_base/src/json.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/s3/sigv4.h"

namespace ombrel::storage {

// One storage offer of the onboarding flow, as far as configurations are matched against it.
struct StorageOffer {
  std::string id;
  std::optional<std::string> s3PresetDomain;  // set for the S3 offers
};

// One bucket of an S3-compatible service. Immutable; the text form never shows the secret.
class S3Config {
 public:
  S3Config(Url endpoint, std::string region, std::string bucket, std::string accessKey, std::string secretKey,
           std::optional<bool> pathStyle = std::nullopt, bool supportsConditionalWrites = true,
           bool supportsIfMatch = true);

  const Url& endpoint() const { return endpoint_; }
  const std::string& region() const { return region_; }
  const std::string& bucket() const { return bucket_; }
  const std::string& accessKey() const { return accessKey_; }
  const std::string& secretKey() const { return secretKey_; }
  bool pathStyle() const { return pathStyle_; }
  bool supportsConditionalWrites() const { return supportsConditionalWrites_; }
  bool supportsIfMatch() const { return supportsIfMatch_; }

  static bool defaultPathStyle(const Url& endpoint);

  // Reads a configuration that came from outside (user input, a synced record): only "http" and
  // "https" endpoints are accepted. Throws FormatError.
  static S3Config fromJson(const Json& json);
  Json toJson() const;
  std::string toString() const;

  S3Config copyWith(std::optional<std::string> accessKey = std::nullopt,
                    std::optional<std::string> secretKey = std::nullopt,
                    std::optional<bool> supportsConditionalWrites = std::nullopt,
                    std::optional<bool> supportsIfMatch = std::nullopt) const;

  using BucketIdentity = std::tuple<std::string, int, std::string, std::string>;  // host, port, path, bucket
  BucketIdentity bucketIdentity() const;
  // "<lower-case host>[:<port>]<path>/<bucket>", the port only when the endpoint names one.
  std::string bucketIdText() const;
  bool sameBucket(const S3Config& other) const { return bucketIdentity() == other.bucketIdentity(); }

  // Addressing of requests.
  std::string requestHost() const;
  std::string requestPath(const std::optional<std::string>& key) const;  // before encoding
  std::string requestUrl(const std::optional<std::string>& key, const QueryParams& query = {}) const;
  std::vector<std::string> publicBaseUrls() const;
  std::string locationLabel() const;

  PresignedRequest presign(const std::string& key, int64_t timeMs, const QueryParams& query = {}) const;

  static std::optional<StorageOffer> storageOption(const S3Config* config,
                                                   const std::vector<StorageOffer>& offers);
  static std::string onboardingPath(const S3Config* config, const std::string& offerId,
                                    const std::vector<StorageOffer>& offers);

  bool operator==(const S3Config&) const = default;

 private:
  Url endpoint_;
  std::string region_;
  std::string bucket_;
  std::string accessKey_;
  std::string secretKey_;
  bool pathStyle_;
  bool supportsConditionalWrites_;
  bool supportsIfMatch_;
};

// The access key with every character after the fourth starred.
std::string maskAccessKey(const std::string& accessKey);

}  // namespace ombrel::storage
