#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::storage {

// Query parameters in the order given; names may repeat.
using QueryParams = std::vector<std::pair<std::string, std::string>>;
using HeaderMap = std::map<std::string, std::string>;

inline constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";

// Every header the request must carry, lower-case names (authorization included).
struct SigV4Result {
  HeaderMap headers;
};

struct PresignedRequest {
  std::string method;
  std::string url;
  // The address carries the signature and is never printed.
  std::string toString() const { return "PresignedRequest(" + method + ", <redacted>)"; }
};

std::string canonicalEncode(std::string_view text, bool encodeSlash = true);
std::string canonicalPath(std::string_view requestPath);
std::string canonicalQuery(const QueryParams& query);
// The query text of a request address: empty values lose their "=" (no leading "?").
std::string queryText(const QueryParams& query);

std::string signingScope(int64_t timeMs, std::string_view region, std::string_view service = "s3");
Bytes signingKey(std::string_view secretKey, std::string_view dateStamp, std::string_view region,
                 std::string_view service = "s3");

// The pieces of a signature, exposed so they can be checked one by one.
struct SigV4Trace {
  std::string canonicalRequest;
  std::string stringToSign;
  std::string signature;
  std::string signedHeaders;
};

SigV4Result signRequest(std::string_view accessKey, const HeaderMap& headers, std::string_view host,
                        std::string_view method, std::string_view canonicalPathText,
                        std::string_view payloadHash, const QueryParams& query, std::string_view region,
                        std::string_view secretKey, int64_t timeMs, SigV4Trace* trace = nullptr,
                        std::string_view service = "s3");

// A presigned address (query-string signature over "host" only, unsigned payload).
std::string presignUrl(std::string_view scheme, std::string_view host, std::string_view method,
                       std::string_view canonicalPathText, const QueryParams& query,
                       std::string_view accessKey, std::string_view secretKey, std::string_view region,
                       int64_t timeMs, int64_t expiresSeconds, SigV4Trace* trace = nullptr);

// Lower-case hex SHA-256 of a body, the empty-body hash without hashing.
std::string payloadHash(ByteView body);

}  // namespace ombrel::storage
