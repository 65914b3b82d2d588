/*
 * Holds the helpers that object stores and their callers share: key and ETag rules, byte ranges,
 * part sizes, in-memory streams, URL comparison and a running CRC-32. Most are free functions
 * without state, and invalid input is reported as a StoreException or FormatError. The streams and
 * the checksum do keep a position or register between calls, so one instance serves one sequence
 * of bytes.
 */
#include "core_storage/src/common/object_store.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/url.h"

namespace ombrel::storage {

std::string ObjectInfo::toString() const {
  return "ObjectInfo(" + key + ", " + std::to_string(size) + " bytes)";
}

Json PartEtag::toJson() const {
  Json json = Json::object();
  json["n"] = partNumber;
  json["e"] = etag;
  return json;
}

// Types are checked before the values are read, and the range is checked in 64 bits before
// narrowing to int. Otherwise 4,294,967,297 could pass as part 1.
PartEtag PartEtag::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("part is not an object");
  auto n = json.find("n");
  auto e = json.find("e");
  if (n == json.end() || !n->is_number_integer() || e == json.end() || !e->is_string()) {
    throw FormatError("part lacks its number or ETag");
  }
  int64_t number = n->get<int64_t>();
  if (number < 1 || number > 1'000'000) throw FormatError("part number out of range");
  return {static_cast<int>(number), e->get<std::string>()};
}

namespace {
std::string optionalText(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}
}  // namespace

std::string StoreSpace::toString() const {
  return "StoreSpace(used: " + optionalText(used) + ", free: " + optionalText(free) + ")";
}

std::string StoreCapabilities::toString() const {
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  std::string text = "StoreCapabilities(create: " + flag(create) + ", replace: " + flag(replace) +
                     ", multipart: " + flag(multipart);
  if (fixedPartSize) text += " of " + std::to_string(*fixedPartSize);
  return text + ", streaming: " + flag(streaming) + ")";
}

// A fixed part size is returned unchanged once the rounded-up part count fits: 25 bytes in parts
// of 10 make 3 parts. Otherwise the result is at least 8 MiB and minPartSize, and grows so that
// the object fills about nine tenths of maxParts at most. With the defaults, 100 GiB needs
// 11,930,465 bytes a part, which rounds up to 12 MiB and makes 8,534 parts.
int64_t StoreCapabilities::partSizeFor(int64_t size) const {
  if (fixedPartSize) {
    int64_t parts = (size + *fixedPartSize - 1) / *fixedPartSize;
    if (parts > maxParts)
      throw StoreException("object too large for this store", std::nullopt, "EntityTooLarge");
    return *fixedPartSize;
  }
  constexpr int64_t kMiB = 1'048'576;
  int64_t base = std::max<int64_t>(minPartSize, 8 * kMiB);
  // size / (0.9 * maxParts), rounded up, in integers: ceil(size * 10 / (9 * maxParts)).
  __int128 numerator = static_cast<__int128>(size) * 10;
  // 128 bits keep size * 10 from overflowing for very large sizes.
  __int128 denominator = static_cast<__int128>(maxParts) * 9;
  int64_t need = static_cast<int64_t>((numerator + denominator - 1) / denominator);
  if (base < need) return (need + kMiB - 1) / kMiB * kMiB;
  return base;
}

BytesStream::BytesStream(Bytes bytes, size_t sliceSize) : bytes_(std::move(bytes)), sliceSize_(sliceSize) {}

// Serves from the held piece and fetches another only when that one is used up, so a call may
// return less than asked: a 10-byte piece read 4 bytes at a time gives 4, 4 and 2. The loop skips
// empty pieces, because returning 0 for one would look like the end. An empty out also gives 0, so
// callers should pass room for at least one byte.
size_t ByteStream::readInto(std::span<uint8_t> out) {
  while (heldOffset_ >= held_.size()) {
    auto piece = next();
    if (!piece) return 0;
    if (!held_.empty()) giveBack(std::move(held_));
    held_ = std::move(*piece);
    heldOffset_ = 0;
  }
  const size_t n = std::min(out.size(), held_.size() - heldOffset_);
  std::memcpy(out.data(), held_.data() + heldOffset_, n);
  heldOffset_ += n;
  return n;
}

// Gives copies of consecutive slices: 150,000 bytes in slices of 65,536 come as 65,536, 65,536 and
// 18,928. The slice size must be positive, or offset_ would never advance and the stream would
// never end.
std::optional<Bytes> BytesStream::next() {
  if (offset_ >= bytes_.size()) return std::nullopt;
  size_t n = std::min(sliceSize_, bytes_.size() - offset_);
  Bytes slice(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
  offset_ += n;
  return slice;
}

std::optional<Bytes> ViewStream::next() {
  if (offset_ >= bytes_.size()) return std::nullopt;
  ByteView slice = bytes_.subspan(offset_, std::min(sliceSize_, bytes_.size() - offset_));
  offset_ += slice.size();
  return Bytes(slice.begin(), slice.end());
}

// The cast goes sideways between two unrelated interfaces, so it succeeds only when the store's
// own class also implements DescribedStore. A wrapper that does not implement it gets the
// defaults, whatever the store inside could say.
StoreCapabilities capabilitiesOf(ObjectStore& store) {
  if (auto* described = dynamic_cast<DescribedStore*>(&store)) return described->capabilities();
  return StoreCapabilities::defaults();
}

std::optional<StoreSpace> spaceOf(ObjectStore& store) {
  if (auto* described = dynamic_cast<DescribedStore*>(&store)) return described->space();
  return std::nullopt;
}

// Only whole segments are compared: "a/../b" is refused, while "a/..b" and "a//b" pass. Dot
// segments have a special meaning in URL paths, where resolving them would lead to a different
// object.
void validateObjectKey(std::string_view key) {
  if (key.empty()) throw StoreException("empty object key", std::nullopt, "InvalidKey");
  size_t start = 0;
  while (true) {
    size_t slash = key.find('/', start);
    std::string_view segment = key.substr(start, slash == std::string_view::npos ? key.npos : slash - start);
    if (segment == "." || segment == "..") {
      throw StoreException("object key contains a dot segment", std::nullopt, "InvalidKey");
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
}

void checkPublicKey(std::string_view key) {
  // The length test refuses the bare prefix "links/", which names no object below it.
  if (key.size() > 6 && key.starts_with("links/")) return;
  throw StoreException("only objects under links/ may be public", std::nullopt, "NotPublicPrefix");
}

// The comparison treats chars as unsigned, so bytes from 0x80 up sort after ASCII.
int compareObjectKeys(std::string_view a, std::string_view b) {
  // Code-point order equals the byte order of UTF-8.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The order matters: outer spaces go first, then the weak mark, then one pair of quotes, so
// W/"abc" and "abc" both become abc. A lone quote is kept.
std::string normalizeEtag(std::string_view etag) {
  while (!etag.empty() && std::isspace(static_cast<unsigned char>(etag.front())))
    etag.remove_prefix(1);
  while (!etag.empty() && std::isspace(static_cast<unsigned char>(etag.back())))
    etag.remove_suffix(1);
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
  return std::string(etag);
}

std::string quoteEtag(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

// A missing ETag matches nothing, not even another missing one, so two unknown versions do not
// count as equal.
bool sameEtag(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return false;
  return normalizeEtag(*a) == normalizeEtag(*b);
}

void checkReadLength(int64_t got, int64_t expected) {
  if (got != expected) {
    throw StoreException("read " + std::to_string(got) + " of " + std::to_string(expected) + " bytes");
  }
}

// Both ends are inclusive, as in HTTP: 100 and 199 give "bytes=100-199", which is 100 bytes. A
// missing start becomes 0 and a missing end leaves the range open.
std::optional<std::string> rangeHeader(std::optional<int64_t> start, std::optional<int64_t> end) {
  if (!start && !end) return std::nullopt;
  return "bytes=" + std::to_string(start.value_or(0)) + "-" + (end ? std::to_string(*end) : std::string());
}

// Follows the same inclusive ends and cuts an end past the data: 10 bytes with start 5 and end 20
// give bytes 5 to 9. A start at or past the length throws 416, and so does empty input, even
// without a range.
Bytes sliceRange(ByteView bytes, std::optional<int64_t> start, std::optional<int64_t> end) {
  int64_t length = static_cast<int64_t>(bytes.size());
  int64_t first = start.value_or(0);
  int64_t last = end ? std::min(*end, length - 1) : length - 1;
  if (last >= first && first < length && first >= 0) {
    return Bytes(bytes.begin() + first, bytes.begin() + last + 1);
  }
  throw StoreException("range not satisfiable", 416);
}

bool bytesEqual(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::string parentOfKey(std::string_view key) {
  auto slash = key.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash));
}

// Compares whole decoded segments, so "a%20b" matches "a b" but "photos" does not match "photos2".
// A segment that cannot be decoded is compared as written.
bool segmentsStartWith(const std::vector<std::string>& prefix, const std::vector<std::string>& path) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    auto a = percentDecode(prefix[i]);
    auto b = percentDecode(path[i]);
    if (a.value_or(prefix[i]) != b.value_or(path[i])) return false;
  }
  return true;
}

// A URL that does not parse has no origin in common with anything, even with itself.
bool sameOrigin(std::string_view a, std::string_view b) {
  auto x = parseUrl(a);
  auto y = parseUrl(b);
  if (!x || !y) return false;
  auto lowerHost = [](std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
  };
  return x->scheme == y->scheme && lowerHost(x->host) == lowerHost(y->host) &&
         x->effectivePort() == y->effectivePort();
}

ObjectInfo objectInfoFromHeaders(const std::string& key, const std::map<std::string, std::string>& headers) {
  ObjectInfo info;
  info.key = key;
  if (auto it = headers.find("content-length"); it != headers.end()) {
    info.size = decimalDigits(it->second).value_or(0);  // longer or non-digit text is no length
  }
  if (auto it = headers.find("etag"); it != headers.end()) info.etag = it->second;
  if (auto it = headers.find("last-modified"); it != headers.end())
    info.modifiedMs = parseHttpDate(it->second);
  return info;
}

// The table holds the effect of eight shift steps for each low byte, so each input byte costs one
// lookup. The register carries over between calls, so "1234" then "56789" gives the same
// 0xCBF43926 as "123456789" at once. The final inversion happens in value(), which leaves the
// register ready for more data.
void Crc32::update(ByteView bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (uint8_t b : bytes)
    crc_ = table[(crc_ ^ b) & 0xFF] ^ (crc_ >> 8);
}

}  // namespace ombrel::storage
