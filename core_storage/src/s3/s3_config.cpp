/*
 * Holds one bucket's address and keys and derives from them the forms other code needs: host and
 * path for signed requests, full URLs, an identity for comparison and texts for display.
 * pathStyle_ decides whether the bucket stands in the path or in the host name; requestHost and
 * requestPath both follow it, and requestUrl and presign join their results. Stored records come
 * in through fromJson and go out through toJson.
 */
#include "core_storage/src/s3/s3_config.h"

#include <algorithm>
#include <cctype>

#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

namespace {

// The leading dot keeps a host such as "myamazonaws.com" from matching.
constexpr std::string_view kAmazonSuffix = ".amazonaws.com";
// Six days, below the seven-day limit of Signature Version 4 for presigned URLs.
constexpr int64_t kPresignSeconds = 518'400;

// Removes a single slash, so "/a//" becomes "/a/"; the identity methods strip them all.
std::string withoutOneTrailingSlash(std::string path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// An IPv6 address needs brackets, or its colons would be read as the start of a port.
std::string hostText(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The result refers into json and is valid only as long as that object lives.
const Json& member(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end()) throw FormatError(std::string("configuration lacks \"") + name + "\"");
  return *it;
}

std::string textMember(const Json& json, const char* name) {
  const Json& value = member(json, name);
  if (!value.is_string()) throw FormatError(std::string("configuration \"") + name + "\" is not text");
  return value.get<std::string>();
}

// A missing or null flag gives no value, which leaves the default to the caller; a text such as
// "true" is an error.
std::optional<bool> flagMember(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw FormatError(std::string("configuration \"") + name + "\" is not a flag");
  return it->get<bool>();
}

}  // namespace

std::string maskAccessKey(const std::string& accessKey) {
  // Showing the first four characters of so short a key would show all of it.
  if (accessKey.size() <= 4) return std::string(accessKey.size(), '*');
  return accessKey.substr(0, 4) + std::string(accessKey.size() - 4, '*');
}

// The default path style is computed from endpoint_, not from the parameter, which has been moved
// from by then. This relies on endpoint_ being declared before pathStyle_.
S3Config::S3Config(Url endpoint, std::string region, std::string bucket, std::string accessKey,
                   std::string secretKey, std::optional<bool> pathStyle, bool supportsConditionalWrites,
                   bool supportsIfMatch)
    : endpoint_(std::move(endpoint)),
      region_(std::move(region)),
      bucket_(std::move(bucket)),
      accessKey_(std::move(accessKey)),
      secretKey_(std::move(secretKey)),
      pathStyle_(pathStyle.value_or(defaultPathStyle(endpoint_))),
      supportsConditionalWrites_(supportsConditionalWrites),
      supportsIfMatch_(supportsIfMatch) {}

bool S3Config::defaultPathStyle(const Url& endpoint) {
  std::string host = lowerAscii(endpoint.host);
  // Only hosts under the Amazon suffix put the bucket into the host name by default; other
  // services get path style.
  return !(host.size() >= kAmazonSuffix.size() && host.ends_with(kAmazonSuffix));
}

S3Config S3Config::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("configuration is not an object");
  std::string endpointText = textMember(json, "endpoint");
  auto endpoint = parseUrl(endpointText);
  if (!endpoint) throw FormatError("configuration endpoint is not an address");
  if (endpoint->scheme == "memory") {
    // Bytes sent there would vanish at exit while uploads report success.
    throw FormatError("a memory endpoint cannot be configured; it exists for tests only");
  }
  if (endpoint->scheme != "http" && endpoint->scheme != "https") {
    throw FormatError("configuration endpoint must be an http or https address");
  }
  std::string region = textMember(json, "region");
  std::string bucket = textMember(json, "bucket");
  std::string accessKey = textMember(json, "accessKey");
  std::string secretKey = textMember(json, "secretKey");
  auto pathStyle = flagMember(json, "pathStyle");
  auto conditional = flagMember(json, "conditionalWrites");
  auto ifMatch = flagMember(json, "ifMatch");
  // A missing pathStyle is settled by the constructor from the host, while the two
  // conditional-write flags count as supported when missing.
  return S3Config(std::move(*endpoint), std::move(region), std::move(bucket), std::move(accessKey),
                  std::move(secretKey), pathStyle, conditional.value_or(true), ifMatch.value_or(true));
}

// The secret key is written in plain text, so the result belongs only where secrets may be kept.
// pathStyle is stored as resolved, which pins it for later reads.
Json S3Config::toJson() const {
  Json json = Json::object();
  json["endpoint"] = endpoint_.toString();
  json["region"] = region_;
  json["bucket"] = bucket_;
  json["accessKey"] = accessKey_;
  json["secretKey"] = secretKey_;
  json["pathStyle"] = pathStyle_;
  json["conditionalWrites"] = supportsConditionalWrites_;
  json["ifMatch"] = supportsIfMatch_;
  return json;
}

std::string S3Config::toString() const {
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return "S3Config(endpoint: " + endpoint_.toString() + ", region: " + region_ + ", bucket: " + bucket_ +
         ", accessKey: " + maskAccessKey(accessKey_) +
         ", secretKey: <redacted>, pathStyle: " + flag(pathStyle_) +
         ", conditionalWrites: " + flag(supportsConditionalWrites_) + ", ifMatch: " + flag(supportsIfMatch_) +
         ")";
}

// Arguments left out keep the present values. Endpoint, region, bucket and path style cannot be
// changed here, so the copy still addresses the same bucket.
S3Config S3Config::copyWith(std::optional<std::string> accessKey, std::optional<std::string> secretKey,
                            std::optional<bool> supportsConditionalWrites,
                            std::optional<bool> supportsIfMatch) const {
  S3Config copy = *this;
  if (accessKey) copy.accessKey_ = std::move(*accessKey);
  if (secretKey) copy.secretKey_ = std::move(*secretKey);
  if (supportsConditionalWrites) copy.supportsConditionalWrites_ = *supportsConditionalWrites;
  if (supportsIfMatch) copy.supportsIfMatch_ = *supportsIfMatch;
  return copy;
}

// Brings both addressing forms to one value: over https with bucket "Photos", the hosts
// "photos.store" and "store" both give ("store", 443, "", "photos"). Region and keys are left out,
// so configurations that differ only there count as the same bucket.
S3Config::BucketIdentity S3Config::bucketIdentity() const {
  std::string bucket = lowerAscii(bucket_);
  std::string host = lowerAscii(endpoint_.host);
  // Comparing with the dot keeps bucket "a" from cutting into a host such as "abc.store".
  if (host.starts_with(bucket + ".")) host = host.substr(bucket.size() + 1);
  int port = endpoint_.port ? *endpoint_.port : (endpoint_.scheme == "http" ? 80 : 443);
  std::string path = endpoint_.path;
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  return {host, port, path, bucket};
}

// Not interchangeable with bucketIdentity: the bucket keeps its case, a bucket name inside the
// host stays, and a port that is not named is not filled in.
std::string S3Config::bucketIdText() const {
  std::string text = lowerAscii(endpoint_.host);
  if (endpoint_.port) text += ":" + std::to_string(*endpoint_.port);
  std::string path = endpoint_.path;
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  return text + path + "/" + bucket_;
}

std::string S3Config::requestHost() const {
  std::string host = hostText(endpoint_.host);
  if (!pathStyle_) host = bucket_ + "." + host;
  // The host is part of the signature, so it must equal what is sent: port 443 over https is
  // dropped, port 9000 is kept.
  int defaultPort = endpoint_.scheme == "https" ? 443 : 80;
  int port = endpoint_.port.value_or(defaultPort);
  if (port != defaultPort) {
    host += ':';
    host += std::to_string(port);
  }
  return host;
}

// With bucket "photos", endpoint path "/base/" and key "a.jpg", path style gives
// "/base/photos/a.jpg" and the other form "/a.jpg". Without a key the other form is empty.
std::string S3Config::requestPath(const std::optional<std::string>& key) const {
  if (pathStyle_) {
    std::string path = withoutOneTrailingSlash(endpoint_.path) + "/" + bucket_;
    if (key) {
      path += '/';
      path += *key;
    }
    return path;
  }
  std::string path;
  if (key) {
    path += '/';
    path += *key;
  }
  return path;
}

std::string S3Config::requestUrl(const std::optional<std::string>& key, const QueryParams& query) const {
  // The path is encoded by the same function that prepares it for signing, so the URL and the
  // signature agree.
  std::string url = endpoint_.scheme + "://" + requestHost() + canonicalPath(requestPath(key));
  if (!query.empty()) {
    url += '?';
    url += queryText(query);
  }
  return url;
}

std::vector<std::string> S3Config::publicBaseUrls() const {
  std::string scheme = endpoint_.scheme + "://";
  std::string port;
  if (endpoint_.port) {
    port += ':';
    port += std::to_string(*endpoint_.port);
  }
  std::string pathForm =
      scheme + hostText(endpoint_.host) + port + withoutOneTrailingSlash(endpoint_.path) + "/" + bucket_;
  std::string virtualForm = scheme + bucket_ + "." + endpoint_.host + port;
  bool ipv4 = !endpoint_.host.empty() &&
              std::all_of(endpoint_.host.begin(), endpoint_.host.end(),
                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
  // A bucket name with a dot, an endpoint path or a numeric address rules out the form with the
  // bucket in the host.
  bool virtualPossible = bucket_.find('.') == std::string::npos && endpoint_.path.empty() && !ipv4 &&
                         endpoint_.host.find(':') == std::string::npos;
  std::vector<std::string> urls;
  if (virtualPossible) urls.push_back(virtualForm);
  // The path form is left out only when the configuration uses the host form and that form is
  // possible. A path-style configuration can therefore get both, host form first, and the list has
  // at least one entry.
  if (!(!pathStyle_ && virtualPossible)) urls.push_back(pathForm);
  return urls;
}

std::string S3Config::locationLabel() const {
  std::string label = lowerAscii(endpoint_.host);
  if (endpoint_.port) {
    label += ':';
    label += std::to_string(*endpoint_.port);
  }
  return label + endpoint_.path + "/" + bucket_;
}

PresignedRequest S3Config::presign(const std::string& key, int64_t timeMs, const QueryParams& query) const {
  // The method is part of the signature, so the URL serves only for PUT.
  std::string url = presignUrl(endpoint_.scheme, requestHost(), "PUT", canonicalPath(requestPath(key)), query,
                               accessKey_, secretKey_, region_, timeMs, kPresignSeconds);
  return {"PUT", url};
}

std::optional<StorageOffer> S3Config::storageOption(const S3Config* config,
                                                    const std::vector<StorageOffer>& offers) {
  if (!config) return std::nullopt;
  std::string host = lowerAscii(config->endpoint_.host);
  for (const auto& offer : offers) {
    if (!offer.s3PresetDomain) continue;
    const std::string& domain = *offer.s3PresetDomain;
    // The dot limits matches to real subdomains. Only the host is lowered, so preset domains must
    // be given in lower case. The first matching offer wins.
    if (host == domain || host.ends_with("." + domain)) return offer;
  }
  return std::nullopt;
}

std::string S3Config::onboardingPath(const S3Config* config, const std::string& offerId,
                                     const std::vector<StorageOffer>& offers) {
  std::optional<StorageOffer> offer;
  for (const auto& candidate : offers) {
    // The requested offer counts only if it is an S3 offer; otherwise the configured host decides,
    // and "s3" remains as the last resort.
    if (candidate.id == offerId && candidate.s3PresetDomain) offer = candidate;
  }
  if (!offer) offer = storageOption(config, offers);
  return "/onboarding/storage/" + (offer ? offer->id : std::string("s3"));
}

}  // namespace ombrel::storage
