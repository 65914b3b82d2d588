/*
 * Computes AWS Signature Version 4, either as request headers (signRequest) or inside an address
 * (presignUrl). Both write the request in a canonical text, hash that into a string to sign, and
 * sign it with a key derived from the secret, the day, the region and the service. The server
 * rebuilds the same text from what it receives, so the path, query, host and headers sent must
 * match the ones given here byte for byte. The functions keep no state, and the time comes from
 * the caller.
 */
#include "core_storage/src/s3/sigv4.h"

#include <algorithm>
#include <cctype>

#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/http_time.h"

namespace ombrel::storage {

namespace {

// Cuts white space at both ends and shrinks runs of spaces inside to one, as the canonical header
// form asks: "  a   b " becomes "a b". Tabs inside the value stay as they are.
std::string trimAndSqueeze(std::string_view value) {
  size_t begin = 0, end = value.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(value[begin])))
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(value[end - 1])))
    --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) {
    if (value[i] == ' ' && !out.empty() && out.back() == ' ') continue;
    out += value[i];
  }
  return out;
}

std::string hmacHex(ByteView key, std::string_view text) {
  return toHex(hmacSha256(key, asBytes(text)));
}

}  // namespace

// Works on bytes, not characters, so a two-byte UTF-8 letter becomes two escapes. SigV4 wants
// upper-case hex digits; lower-case ones would change the signature.
std::string canonicalEncode(std::string_view text, bool encodeSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (c == '/' && !encodeSlash)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Takes the plain path, not an encoded one: "a b/c" becomes "/a%20b/c", while a "%20" already in
// the text would become "%2520".
std::string canonicalPath(std::string_view requestPath) {
  std::string encoded = canonicalEncode(requestPath, false);
  if (encoded.empty()) return "/";
  if (encoded.front() != '/') encoded.insert(encoded.begin(), '/');
  return encoded;
}

std::string canonicalQuery(const QueryParams& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query)
    encoded.emplace_back(canonicalEncode(name), canonicalEncode(value));
  // Sorted after encoding, because the signature is defined over the order of the encoded names.
  // Pairs compare by name and then by value, which also settles the order of repeated names.
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

std::string queryText(const QueryParams& query) {
  std::string canonical = canonicalQuery(query);
  std::string out;
  for (size_t i = 0; i < canonical.size(); ++i) {
    // An "=" inside a name or value has already become "%3D", so each one seen here is a
    // separator. "uploads=&prefix=a" becomes "uploads&prefix=a".
    if (canonical[i] == '=' && (i + 1 == canonical.size() || canonical[i + 1] == '&')) continue;
    out += canonical[i];
  }
  return out;
}

std::string signingScope(int64_t timeMs, std::string_view region, std::string_view service) {
  return dateStamp(timeMs) + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
}

// Each step keys the next HMAC with the last result, so the order of date, region and service is
// fixed and the key fits one day, region and service. The same values must stand in the signing
// scope.
Bytes signingKey(std::string_view secretKey, std::string_view date, std::string_view region,
                 std::string_view service) {
  std::string first = "AWS4" + std::string(secretKey);
  Bytes k1 = hmacSha256(asBytes(first), asBytes(date));
  Bytes k2 = hmacSha256(k1, asBytes(region));
  Bytes k3 = hmacSha256(k2, asBytes(service));
  return hmacSha256(k3, asBytes("aws4_request"));
}

// Most arguments are string views, so two swapped ones still compile; check their order at every
// call.
SigV4Result signRequest(std::string_view accessKey, const HeaderMap& headers, std::string_view host,
                        std::string_view method, std::string_view canonicalPathText, std::string_view payload,
                        const QueryParams& query, std::string_view region, std::string_view secretKey,
                        int64_t timeMs, SigV4Trace* trace, std::string_view service) {
  HeaderMap canonical;
  // The map sorts by lower-case name, which is the order the signature needs. Names that differ
  // just in case fall together, and the one read last wins.
  for (const auto& [name, value] : headers)
    canonical[lowerAscii(trimAndSqueeze(name))] = trimAndSqueeze(value);
  std::string date = amzDate(timeMs);
  // Set after the caller's headers so that these three replace any values given for them.
  canonical["host"] = std::string(host);
  canonical["x-amz-content-sha256"] = std::string(payload);
  canonical["x-amz-date"] = date;
  std::string signedHeaders;
  std::string headerLines;
  for (const auto& [name, value] : canonical) {
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += name;
    headerLines += name + ":" + value + "\n";
  }
  std::string upperMethod(method);
  std::transform(upperMethod.begin(), upperMethod.end(), upperMethod.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  // Every header line ends in a line feed already, so the one added after them makes the blank
  // line that the canonical form requires before the list of signed names.
  std::string canonicalRequest = upperMethod + "\n" + std::string(canonicalPathText) + "\n" +
                                 canonicalQuery(query) + "\n" + headerLines + "\n" + signedHeaders + "\n" +
                                 std::string(payload);
  std::string scope = signingScope(timeMs, region, service);
  std::string stringToSign =
      "AWS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + sha256Hex(asBytes(canonicalRequest));
  std::string signature = hmacHex(signingKey(secretKey, dateStamp(timeMs), region, service), stringToSign);
  // Added once the signed names are complete, because the signature cannot cover the header that
  // carries it.
  canonical["authorization"] = "AWS4-HMAC-SHA256 Credential=" + std::string(accessKey) + "/" + scope +
                               ", SignedHeaders=" + signedHeaders + ", Signature=" + signature;
  if (trace) *trace = {canonicalRequest, stringToSign, signature, signedHeaders};
  return {std::move(canonical)};
}

std::string presignUrl(std::string_view scheme, std::string_view host, std::string_view method,
                       std::string_view canonicalPathText, const QueryParams& query,
                       std::string_view accessKey, std::string_view secretKey, std::string_view region,
                       int64_t timeMs, int64_t expiresSeconds, SigV4Trace* trace) {
  // A copy takes the signing parameters, which have to be sorted in among the caller's own before
  // anything is hashed.
  QueryParams params = query;
  std::string scope = signingScope(timeMs, region);
  params.emplace_back("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
  params.emplace_back("X-Amz-Credential", std::string(accessKey) + "/" + scope);
  params.emplace_back("X-Amz-Date", amzDate(timeMs));
  params.emplace_back("X-Amz-Expires", std::to_string(expiresSeconds));
  params.emplace_back("X-Amz-SignedHeaders", "host");
  std::string query2 = canonicalQuery(params);
  // The method goes in as written, while signRequest raises it to upper case, so callers pass
  // "GET" and not "get". Host is the one signed header, and the fixed payload text stands where a
  // body hash would be.
  std::string canonicalRequest = std::string(method) + "\n" + std::string(canonicalPathText) + "\n" + query2 +
                                 "\nhost:" + std::string(host) + "\n\nhost\n" + std::string(kUnsignedPayload);
  std::string stringToSign =
      "AWS4-HMAC-SHA256\n" + amzDate(timeMs) + "\n" + scope + "\n" + sha256Hex(asBytes(canonicalRequest));
  std::string signature = hmacHex(signingKey(secretKey, dateStamp(timeMs), region), stringToSign);
  if (trace) *trace = {canonicalRequest, stringToSign, signature, "host"};
  // The signature follows the sorted query, since it is the one parameter that was not signed.
  return std::string(scheme) + "://" + std::string(host) + std::string(canonicalPathText) + "?" + query2 +
         "&X-Amz-Signature=" + signature;
}

std::string payloadHash(ByteView body) {
  if (body.empty()) return std::string(kEmptySha256);
  return sha256Hex(body);
}

}  // namespace ombrel::storage
