/*
 * Recognizes a pasted storage address by matching its host against provider patterns, then
 * rebuilds the plain endpoint and takes bucket and region out of the host or the path. A host that
 * fits no pattern still yields an endpoint, marked as not known. The field validators trim their
 * input first, and bucketProblem runs the same parser to catch an address typed where a name
 * belongs.
 */
#include "features/onboarding/flow/pasted_endpoint.h"

#include <array>
#include <functional>
#include <regex>
#include <vector>

#include "core_storage/src/common/answer_text.h"

namespace ombrel {

namespace {

using storage::lowerAscii;
using storage::trimSpace;

// Longer texts are no endpoint anyone pastes, and they would only feed the patterns below.
constexpr size_t kLongestText = 2048;
// The longest host name DNS allows.
constexpr size_t kLongestHost = 253;

// The providers' published S3 domains.
constexpr std::string_view kHetznerDomain = "your-objectstorage.com";
constexpr std::string_view kBackblazeDomain = "backblazeb2.com";
constexpr std::string_view kIdriveDomain = "idrivee2.com";
constexpr std::string_view kAmazonDomain = "amazonaws.com";
constexpr std::string_view kR2Domain = "r2.cloudflarestorage.com";

// Dots are the only pattern characters in these domains; left as they are, each would match any
// character.
std::string escaped(std::string_view domain) {
  std::string out;
  for (char c : domain) {
    if (c == '.') out += '\\';
    out += c;
  }
  return out;
}

// Every pattern starts with an optional bucket label group; the groups after it are the provider's.
std::regex hostPattern(std::string_view shape, std::string_view domain) {
  // Group 1 may hold dots itself, so the bucket "my.pics" comes out whole. The provider's own
  // groups therefore start at 2, which the build functions rely on; a new shape must not put
  // another group before them.
  return std::regex("^(?:(.+)\\.)?" + std::string(shape) + "\\." + escaped(domain) + "$");
}

struct HostShape {
  std::regex pattern;
  // The endpoint host and region from the provider's groups.
  std::function<std::pair<std::string, std::optional<std::string>>(const std::smatch&)> build;
};

const std::vector<HostShape>& hostShapes() {
  // Static, so the lambda below can use it without a capture and it outlives this call.
  static const std::regex idriveRegion("^[a-z]{2}-[a-z]+-[0-9]+$");
  static const std::vector<HostShape> shapes = {
      {hostPattern("([a-z]+[0-9]+)", kHetznerDomain),
       [](const std::smatch& m) {
         return std::pair{m.str(2) + "." + std::string(kHetznerDomain), std::optional<std::string>(m.str(2))};
       }},
      {hostPattern("s3\\.([a-z]+-[a-z]+-[0-9]+)", kBackblazeDomain),
       [](const std::smatch& m) {
         return std::pair{"s3." + m.str(2) + "." + std::string(kBackblazeDomain),
                          std::optional<std::string>(m.str(2))};
       }},
      {hostPattern("s3\\.([a-z0-9-]+)", kIdriveDomain),
       [](const std::smatch& m) {
         std::string code = m.str(2);
         std::optional<std::string> region;
         // A code such as "us-west-1" is also the region; any other, such as "a1b2", still gives
         // the host but leaves the region unset.
         if (std::regex_match(code, idriveRegion)) region = code;
         return std::pair{"s3." + code + "." + std::string(kIdriveDomain), region};
       }},
      {hostPattern("s3[.-]([a-z]{2}-[a-z]+-[0-9])", kAmazonDomain),
       [](const std::smatch& m) {
         // Hosts written with a dash, "s3-eu-west-1", come out in the dotted form "s3.eu-west-1"
         // too.
         return std::pair{"s3." + m.str(2) + "." + std::string(kAmazonDomain),
                          std::optional<std::string>(m.str(2))};
       }},
      {hostPattern("s3", kAmazonDomain),
       [](const std::smatch&) {
         return std::pair{"s3." + std::string(kAmazonDomain), std::optional<std::string>("us-east-1")};
       }},
      {hostPattern("([0-9a-f]{32}(?:\\.[a-z]+)?)", kR2Domain),
       [](const std::smatch& m) {
         // Group 2 includes the optional label after the 32 hex digits, so that label stays part
         // of the endpoint host.
         return std::pair{m.str(2) + "." + std::string(kR2Domain), std::optional<std::string>("auto")};
       }},
  };
  return shapes;
}

// The byte length of a Unicode space starting at the text's position, 0 for none.
size_t spaceAt(std::string_view text, size_t at) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  std::string_view rest = text.substr(at);
  // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
  static constexpr std::array<std::string_view, 20> kWide = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
      "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
      "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
      "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80", "\xef\xbb\xbf"};
  for (std::string_view wide : kWide) {
    if (rest.starts_with(wide)) return wide.size();
  }
  return 0;
}

bool containsSpace(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Stepping byte by byte can't hit a false match inside another character of valid UTF-8,
    // because lead bytes and continuation bytes never share values.
    if (spaceAt(text, i) > 0) return true;
  }
  return false;
}

// The text as an address, "https://" in front when it names no scheme; none when it carries a user or
// a password, which the parser would otherwise drop without a word.
std::optional<storage::Url> addressOf(std::string_view trimmed) {
  std::string text(trimmed);
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto url = storage::parseUrl(text);
  if (!url || url->host.empty()) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(text.find("://") + 3);
  // Only the part before the first '/', '?' or '#' can carry a user, so an '@' later in the path
  // is accepted.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  return url;
}

std::vector<std::string> pathSegments(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty pieces are skipped: "/photos//2024/" gives "photos" and "2024".
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

}  // namespace

std::optional<PastedEndpoint> parsePastedEndpoint(std::string_view text) {
  std::string_view trimmed = trimSpace(text);
  if (trimmed.empty() || trimmed.size() > kLongestText || containsSpace(trimmed)) return std::nullopt;
  auto url = addressOf(trimmed);
  if (!url || url->host.size() > kLongestHost) return std::nullopt;
  std::vector<std::string> segments = pathSegments(url->path);
  std::optional<std::string> pathBucket;
  if (!segments.empty()) pathBucket = segments.front();

  PastedEndpoint result;
  result.endpoint.scheme = url->scheme;
  result.endpoint.port = url->port;
  // The patterns are written in lower case, so a host pasted with capitals would match none of
  // them.
  const std::string host = lowerAscii(url->host);
  for (const HostShape& shape : hostShapes()) {
    std::smatch match;
    if (!std::regex_match(host, match, shape.pattern)) continue;
    auto [endpointHost, region] = shape.build(match);
    result.endpoint.host = endpointHost;
    result.known = true;
    // A bucket in the host wins over the path: with "pics.s3.eu-west-1" in front of Amazon's
    // domain and the path "/2024/a.jpg", the bucket is "pics" and the path is ignored. With no
    // bucket in the host, the first path segment is taken.
    result.bucket = match[1].matched ? std::optional<std::string>(match.str(1)) : pathBucket;
    result.region = region;
    return result;
  }
  result.endpoint.host = url->host;
  // On an unknown host the path is ambiguous. "/pics" is read as the bucket "pics" and left out of
  // the endpoint, while "/store/pics" is kept whole as the endpoint's path and no bucket is set.
  if (segments.size() >= 2) result.endpoint.path = url->path;
  if (segments.size() == 1) result.bucket = segments.front();
  return result;
}

bool hasWhitespace(std::string_view text) {
  return containsSpace(trimSpace(text));
}

std::optional<storage::Url> normalizeWebDavUrl(std::string_view text) {
  std::string_view trimmed = trimSpace(text);
  if (trimmed.empty()) return std::nullopt;
  auto url = addressOf(trimmed);
  if (!url) return std::nullopt;
  if (url->path == "/") url->path.clear();
  return url;
}

std::optional<std::string> bucketProblem(std::string_view value) {
  std::string_view trimmed = trimSpace(value);
  if (trimmed.empty()) return "Required";
  if (containsSpace(trimmed)) return "A bucket name has no spaces.";
  if (trimmed.find('/') != std::string_view::npos) return "Only the name goes here, not the address.";
  // Catches a provider's host typed without any slash. A dotted name such as "my.bucket" is not a
  // known host and passes.
  if (auto pasted = parsePastedEndpoint(trimmed); pasted && pasted->known) {
    return "Only the name goes here, not the address.";
  }
  return std::nullopt;
}

std::optional<std::string> secretKeyProblem(std::string_view value) {
  std::string_view trimmed = trimSpace(value);
  if (trimmed.empty()) return "Required";
  if (containsSpace(trimmed)) return "Remove the spaces from the key.";
  return std::nullopt;
}

std::optional<std::string> accessKeyProblem(std::string_view value, std::string_view secretKey, bool strict) {
  std::string_view trimmed = trimSpace(value);
  if (trimmed.empty()) return "Required";
  if (containsSpace(trimmed)) return "Remove the spaces from the key.";
  if (strict) {
    // Tested before looksLikeSecretKey, which is also true for two equal keys holding a '/' and
    // would give the less exact message.
    if (trimmed == trimSpace(secretKey)) return "The same value is in both key fields.";
    if (looksLikeSecretKey(trimmed, secretKey)) {
      return "This looks like the secret key. The access key ID is the shorter of the two.";
    }
  }
  return std::nullopt;
}

bool looksLikeSecretKey(std::string_view accessKey, std::string_view secretKey) {
  std::string_view access = trimSpace(accessKey);
  std::string_view secret = trimSpace(secretKey);
  if (access.empty()) return false;
  // These characters decide without the secret key, so the check works while that field is still
  // empty.
  if (access.find_first_of("/+") != std::string_view::npos || access.ends_with('=')) return true;
  if (secret.empty()) return false;
  // Equal lengths don't count: 40 characters against 20 is true, 20 against 20 is false.
  return access.size() > secret.size();
}

}  // namespace ombrel
