/*
 * Reads the item tables of a HEIF file's meta box and serves lookups on them. read scans the
 * top-level boxes for the meta box, loads its payload into memory and has readMeta hand each child
 * box to the parser for its table. The parsers check lengths before they call readN, which does no
 * checking itself, and stop at the first entry that does not fit, keeping what they had stored.
 * Positions in these tables are offsets into meta_, while data also goes back to the source for
 * items stored elsewhere in the file.
 */
#include "core_media/src/heif_items.h"

#include <algorithm>
#include <cstring>

namespace ombrel::media {

namespace {

// Limits on memory and loop counts, since sizes and counts come from the file; the meta payload
// may be at most 8 MiB.
constexpr uint64_t kMaxMetaBox = 8 << 20;
constexpr int kMaxTopBoxes = 256;
constexpr int kMaxChildBoxes = 4096;
constexpr uint64_t kMaxHeifItems = 65536;
constexpr uint64_t kMaxExtents = 1024;

// payload and end are offsets into the walked buffer, with end one past the box's last byte.
struct HeifBox {
  size_t payload;
  size_t end;
  char type[4];
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The boxes in bytes[a, b).
template <typename Visit>
void eachBox(const Bytes& bytes, size_t a, size_t b, Visit&& visit) {
  // Testing b >= 8 first keeps b - 8 from wrapping around.
  for (int i = 0; i < kMaxChildBoxes && b >= 8 && a <= b - 8; ++i) {
    // The size counts the header too: a box at 100 with size 24 has its payload at 108 and the
    // next box at 124. Size 1 means a 64-bit size follows the type, and size 0 means the box runs
    // to the end of the range.
    uint64_t size = readU32Be(&bytes[a]);
    size_t header = 8;
    if (size == 1) {
      if (a + 16 > b) return;
      size = readU64Be(&bytes[a + 8]);
      header = 16;
    } else if (size == 0) {
      size = b - a;
    }
    // A size below the header would put the payload past the box's end, and a larger one than the
    // range would lead reads out of bounds.
    if (size < header || size > b - a) return;
    HeifBox box{a + header, a + static_cast<size_t>(size), {}};
    std::memcpy(box.type, &bytes[a + 4], 4);
    visit(box);
    a = box.end;
  }
}

}  // namespace

std::optional<HeifItems> HeifItems::read(const ByteSource& source) {
  uint64_t len = source.length();
  uint64_t pos = 0;
  for (int i = 0; i < kMaxTopBoxes && len >= 8 && pos <= len - 8; ++i) {
    uint8_t h[16];
    size_t n = source.readInto(pos, h, 16);
    // Near the end of the file fewer than 16 bytes may remain; 8 are enough unless the 64-bit size
    // is needed.
    if (n < 8) return std::nullopt;
    uint64_t size = readU32Be(h);
    uint64_t header = 8;
    if (size == 1) {
      if (n < 16) return std::nullopt;
      size = readU64Be(h + 8);
      header = 16;
    } else if (size == 0) {
      size = len - pos;
    }
    if (size < header || size > len - pos) return std::nullopt;
    if (std::memcmp(h + 4, "meta", 4) == 0) {
      // The payload must hold at least the 4 bytes of version and flags that readMeta skips.
      if (size - header > kMaxMetaBox || size - header < 4) return std::nullopt;
      HeifItems items(source);
      items.meta_ = source.read(pos + header, static_cast<size_t>(size - header));
      if (items.meta_.size() != size - header) return std::nullopt;
      items.readMeta();
      return items;
    }
    pos += size;
  }
  return std::nullopt;
}

// Reads a big-endian number, so bytes 01 02 give 258. A width of 0 gives 0, which readLocations
// relies on for fields the file omits. The caller must have checked the range.
uint64_t HeifItems::readN(size_t at, int bytes) const {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = v << 8 | meta_[at + i];
  return v;
}

void HeifItems::readMeta() {
  // The child boxes may come in any order, because each fills its own table and the tables are
  // joined only at lookup.
  eachBox(meta_, 4, meta_.size(), [&](const HeifBox& box) {
    if (box.is("pitm") && box.payload + 4 <= box.end) {
      const int idBytes = meta_[box.payload] == 0 ? 2 : 4;
      if (box.payload + 4 + idBytes <= box.end)
        primary_ = static_cast<uint32_t>(readN(box.payload + 4, idBytes));
    } else if (box.is("iinf")) {
      readItemInfo(box.payload, box.end);
    } else if (box.is("iloc")) {
      readLocations(box.payload, box.end);
    } else if (box.is("iref")) {
      readReferences(box.payload, box.end);
    } else if (box.is("iprp")) {
      readProperties(box.payload, box.end);
    } else if (box.is("idat")) {
      idatA_ = box.payload;
      idatB_ = box.end;
    }
  });
}

void HeifItems::readItemInfo(size_t a, size_t b) {
  if (a + 4 > b) return;
  // Steps over the entry count, 2 or 4 bytes wide by version; the walk is bounded by the box
  // instead.
  const size_t start = a + 4 + (meta_[a] == 0 ? 2 : 4);
  if (start > b) return;
  eachBox(meta_, start, b, [&](const HeifBox& infe) {
    // Item types came with version 2 of the entry.
    if (!infe.is("infe") || infe.payload + 4 > infe.end || meta_[infe.payload] < 2) return;
    const size_t idBytes = meta_[infe.payload] == 2 ? 2 : 4;
    const size_t p = infe.payload + 4;
    // After the id come a 2-byte protection index and the 4-byte type. With a version 2 payload at
    // 100, the id is at 104 and the type at 108.
    if (p + idBytes + 2 + 4 > infe.end) return;
    const auto id = static_cast<uint32_t>(readN(p, static_cast<int>(idBytes)));
    // emplace keeps the first entry when an id is repeated.
    types_.emplace(id, std::string(reinterpret_cast<const char*>(&meta_[p + idBytes + 2]), 4));
  });
}

void HeifItems::readLocations(size_t a, size_t b) {
  if (a + 4 + 2 > b) return;
  const uint8_t version = meta_[a];
  if (version > 2) return;
  size_t p = a + 4;
  // Each half byte is a field width: 0x44 means 4-byte offsets and 4-byte lengths.
  const int offsetSize = meta_[p] >> 4, lengthSize = meta_[p] & 15;
  const int baseSize = meta_[p + 1] >> 4, indexSize = version >= 1 ? (meta_[p + 1] & 15) : 0;
  p += 2;
  auto validSize = [](int s) { return s == 0 || s == 4 || s == 8; };
  if (!validSize(offsetSize) || !validSize(lengthSize) || !validSize(baseSize) || !validSize(indexSize))
    return;
  const int idBytes = version < 2 ? 2 : 4;
  if (p + idBytes > b) return;
  const uint64_t itemCount = readN(p, idBytes);
  p += idBytes;
  for (uint64_t i = 0; i < itemCount && i < kMaxHeifItems; ++i) {
    if (p + idBytes > b) return;
    const auto id = static_cast<uint32_t>(readN(p, idBytes));
    p += idBytes;
    Location location;
    if (version >= 1) {
      if (p + 2 > b) return;
      location.method = static_cast<int>(readN(p, 2) & 15);
      p += 2;
    }
    if (p + 2 + baseSize + 2 > b) return;
    p += 2;  // data reference index
    const uint64_t base = readN(p, baseSize);
    p += baseSize;
    const uint64_t extents = readN(p, 2);
    p += 2;
    const size_t extentBytes = static_cast<size_t>(indexSize + offsetSize + lengthSize);
    // Checks the whole extent list at once, so the loop below can read unchecked. Three extents
    // with 4-byte offsets and lengths and no index need 24 bytes.
    if (extents * extentBytes > b - p) return;
    for (uint64_t k = 0; k < extents; ++k) {
      p += indexSize;
      Extent extent{readN(p, offsetSize), 0};
      p += offsetSize;
      extent.length = readN(p, lengthSize);
      p += lengthSize;
      // Rejects an offset whose sum with base would overflow 64 bits.
      if (extent.offset > UINT64_MAX - base) return;
      extent.offset += base;
      if (k < kMaxExtents) location.extents.push_back(extent);
    }
    locations_.emplace(id, std::move(location));
  }
}

void HeifItems::readReferences(size_t a, size_t b) {
  if (a + 4 > b) return;
  const int idBytes = meta_[a] == 0 ? 2 : 4;
  // Each child box is one source item with a list of targets, and its box type is the reference
  // type. The list is flattened to one Reference per target, in file order.
  eachBox(meta_, a + 4, b, [&](const HeifBox& box) {
    size_t p = box.payload;
    if (p + idBytes + 2 > box.end) return;
    const auto from = static_cast<uint32_t>(readN(p, idBytes));
    const uint64_t count = readN(p + idBytes, 2);
    p += idBytes + 2;
    if (count * idBytes > box.end - p) return;
    for (uint64_t k = 0; k < count; ++k, p += idBytes)
      references_.push_back({std::string(box.type, 4), from, static_cast<uint32_t>(readN(p, idBytes))});
  });
}

void HeifItems::readProperties(size_t a, size_t b) {
  eachBox(meta_, a, b, [&](const HeifBox& box) {
    if (box.is("ipco")) {
      eachBox(meta_, box.payload, box.end, [&](const HeifBox& property) {
        std::optional<HeifExtent> extent;
        if (property.is("ispe") && property.payload + 12 <= property.end)
          extent =
              HeifExtent{readU32Be(&meta_[property.payload + 4]), readU32Be(&meta_[property.payload + 8])};
        // Properties other than ispe are stored as empty slots, because associations refer to
        // properties by position.
        properties_.push_back(extent);
      });
    } else if (box.is("ipma") && box.payload + 8 <= box.end) {
      const uint8_t version = meta_[box.payload];
      const bool wideIndex = (meta_[box.payload + 3] & 1) != 0;
      const int idBytes = version < 1 ? 2 : 4;
      const uint64_t entries = readN(box.payload + 4, 4);
      size_t p = box.payload + 8;
      for (uint64_t i = 0; i < entries && i < kMaxHeifItems; ++i) {
        if (p + idBytes + 1 > box.end) return;
        const auto id = static_cast<uint32_t>(readN(p, idBytes));
        const uint8_t count = meta_[p + idBytes];
        p += idBytes + 1;
        const size_t each = wideIndex ? 2 : 1;
        if (size_t{count} * each > box.end - p) return;
        std::vector<uint16_t>& list = associations_[id];
        // The top bit is a flag, not part of the index: 0x83 and, in the wide form, 0x8003 both
        // mean property 3.
        for (uint8_t k = 0; k < count; ++k, p += each)
          list.push_back(static_cast<uint16_t>(wideIndex ? readN(p, 2) & 0x7fff : meta_[p] & 0x7f));
      }
    }
  });
}

std::string HeifItems::type(uint32_t item) const {
  auto it = types_.find(item);
  return it == types_.end() ? std::string() : it->second;
}

std::optional<uint32_t> HeifItems::firstOfType(std::string_view type) const {
  // The map is ordered by id, so this finds the lowest matching id, not the first in the file.
  for (const auto& [id, itemType] : types_)
    if (itemType == type) return id;
  return std::nullopt;
}

std::vector<uint32_t> HeifItems::references(uint32_t from, std::string_view type) const {
  std::vector<uint32_t> out;
  for (const Reference& r : references_)
    if (r.from == from && r.type == type) out.push_back(r.to);
  return out;
}

std::vector<uint32_t> HeifItems::referencing(uint32_t to, std::string_view type) const {
  std::vector<uint32_t> out;
  for (const Reference& r : references_)
    if (r.to == to && r.type == type && std::find(out.begin(), out.end(), r.from) == out.end())
      out.push_back(r.from);
  return out;
}

std::optional<HeifExtent> HeifItems::spatialExtent(uint32_t item) const {
  auto it = associations_.find(item);
  if (it == associations_.end()) return std::nullopt;
  // Indexes start at 1, and 0 means no property. For the list 1, 2 with an empty first slot, the
  // answer is properties_[1].
  for (uint16_t index : it->second)
    if (index >= 1 && index <= properties_.size() && properties_[index - 1]) return properties_[index - 1];
  return std::nullopt;
}

std::optional<Bytes> HeifItems::data(uint32_t item, uint64_t maxBytes) const {
  auto it = locations_.find(item);
  if (it == locations_.end()) return std::nullopt;
  Bytes out;
  for (const Extent& extent : it->second.extents) {
    // out never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100 and 60 bytes
    // gathered, an extent of 50 is refused before it is read.
    if (extent.length > maxBytes - out.size()) return std::nullopt;
    if (it->second.method == 0) {
      Bytes part = source_->read(extent.offset, static_cast<size_t>(extent.length));
      if (part.size() < extent.length) return std::nullopt;
      out.insert(out.end(), part.begin(), part.end());
    } else if (it->second.method == 1) {
      // Comparing the offset first keeps the second subtraction from wrapping. Without an idat box
      // both bounds are 0, so only an empty extent at offset 0 passes.
      if (extent.offset > idatB_ - idatA_ || extent.length > idatB_ - idatA_ - extent.offset)
        return std::nullopt;
      const auto from = meta_.begin() + static_cast<ptrdiff_t>(idatA_ + extent.offset);
      out.insert(out.end(), from, from + static_cast<ptrdiff_t>(extent.length));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace ombrel::media
