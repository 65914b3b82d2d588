/*
 * Defines pack ids, their storage keys and the JSON form of a pack index. toBytes writes an index
 * without checking it; parse checks each value it takes and either returns a complete index or
 * throws. Its two exception types matter to callers: readIndex marks a malformed index unusable
 * for good, but only skips one of an unknown version.
 */
#include "features/library/packs/thumb_pack_index.h"

#include "core_crypto/src/library_setup.h"

#include <limits>
#include <unordered_set>

namespace ombrel::library {

namespace {

constexpr int64_t kMaxInt = std::numeric_limits<int64_t>::max();

// The integer value of a JSON number written without a fraction, when it fits in 64 bits.
std::optional<int64_t> integerOf(const Json& value) {
  // Must come before the signed test, which also accepts unsigned numbers: 2^63 would pass there
  // and turn negative. A value such as 1.0 is a float and gives nothing.
  if (value.is_number_unsigned()) {
    auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(kMaxInt)) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

}  // namespace

bool isPackId(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    // Leaves out '/', so an id stays one segment of a key. The ranges are spelled out so that the
    // locale has no say.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The prefix must match kPackPrefix, which listPackIds strips to get the id back; the same holds
// for thumbIndexKey and kIndexPrefix.
std::string thumbPackKey(std::string_view packId) {
  return "thumbs/packs/" + std::string(packId);
}

std::string thumbIndexKey(std::string_view packId) {
  return "thumbs/index/" + std::string(packId);
}

std::string newPackId() {
  return crypto::newLibraryId();
}

UnknownThumbIndexVersion::UnknownThumbIndexVersion(std::optional<Json> version)
    : std::runtime_error("unknown thumbnail index version"), version_(std::move(version)) {}

Bytes ThumbPackIndex::toBytes(const ThumbPackIndex& index) {
  Json files = Json::array();
  // A slot becomes a three-item array, for example ["f2",20,10].
  for (const auto& slot : index.files)
    files.push_back(Json::array({slot.fileId, slot.byteOffset, slot.byteLength}));
  Json root = Json::object();
  root["v"] = 1;
  root["size"] = index.size;
  root["replaces"] = index.replaces;
  root["files"] = std::move(files);
  std::string text = compactJson(root);
  return Bytes(text.begin(), text.end());
}

ThumbPackIndex ThumbPackIndex::parse(const Bytes& bytes) {
  if (static_cast<int64_t>(bytes.size()) > kMaxPackIndexBytes) throw ThumbIndexFormatError("index too large");
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto json = parseJson(text, JsonLimits{.maxBytes = static_cast<size_t>(kMaxPackIndexBytes), .maxDepth = 8});
  if (!json) throw ThumbIndexFormatError("index is not JSON");
  if (!json->is_object()) throw ThumbIndexFormatError("index is not an object");
  auto v = json->find("v");
  // The version is settled before any other member is looked at, so a newer layout is not taken
  // for a malformed one. A missing "v", 1.0 or "1" all count as unknown versions.
  if (v == json->end()) throw UnknownThumbIndexVersion(std::nullopt);
  if (integerOf(*v) != 1) throw UnknownThumbIndexVersion(*v);

  ThumbPackIndex index;
  auto size = json->find("size");
  std::optional<int64_t> sizeValue = size == json->end() ? std::nullopt : integerOf(*size);
  if (!sizeValue || *sizeValue < 0) throw ThumbIndexFormatError("bad pack size");
  index.size = *sizeValue;

  auto replaces = json->find("replaces");
  auto files = json->find("files");
  if (replaces == json->end() || files == json->end() || !replaces->is_array() || !files->is_array()) {
    throw ThumbIndexFormatError("index lacks its lists");
  }
  for (const auto& item : *replaces) {
    // The type test must come first, because get_ref throws a JSON error of its own on anything
    // but a string.
    if (!item.is_string() || !isPackId(item.get_ref<const std::string&>())) {
      throw ThumbIndexFormatError("bad replaced pack id");
    }
    index.replaces.push_back(item.get<std::string>());
  }
  std::unordered_set<std::string> seen;
  for (const auto& item : *files) {
    if (!item.is_array() || item.size() != 3 || !item[0].is_string() ||
        item[0].get_ref<const std::string&>().empty()) {
      throw ThumbIndexFormatError("bad slot");
    }
    auto offset = integerOf(item[1]);
    auto length = integerOf(item[2]);
    // Offset and length are each at most the size, so their sum cannot overflow.
    if (!offset || !length || *offset < 0 || *length < 1 || *length > kMaxPackSlotBytes ||
        *offset > index.size || *length > index.size - *offset) {
      throw ThumbIndexFormatError("bad slot");
    }
    std::string fileId = item[0].get<std::string>();
    // One repeated file rejects the whole index. The set keeps its own copy, so the id can still
    // be moved into the slot below.
    if (!seen.insert(fileId).second) throw ThumbIndexFormatError("file listed twice");
    index.files.push_back(PackSlotRow{std::move(fileId), *offset, *length});
  }
  return index;
}

}  // namespace ombrel::library
