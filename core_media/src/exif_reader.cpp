/*
 * Pulls EXIF tags out of a photo's container and turns them into typed capture facts.
 * ExifReader::readTags picks a container walker from the first 12 bytes, and the walker finds a
 * TIFF block for TiffParser, which fills a TagMap with keys such as "EXIF FNumber". infoFromTags
 * then queries that map through tagText, intOf, realOf and degreesOf, listing keys in order of
 * preference. The walkers return quietly on malformed structure, so a broken file yields few tags
 * or none rather than an error.
 */
#include "core_media/src/exif_reader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core_media/src/heif_items.h"
#include "core_media/src/image_header.h"
#include "core_media/src/local_time.h"
#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// Bounds of the walk over a file's EXIF structures.
constexpr size_t kMaxIfdEntries = 1024;
// Longer values are cut to these limits in readValue, not rejected: the first for byte-like types,
// the second for the count of numbers.
constexpr uint64_t kMaxTextBytes = 64 * 1024;
constexpr uint64_t kMaxNumbers = 64;
// 4 MiB. PNG, WebP and CR3 blocks above it are skipped, and the HEIF reader passes it on as its
// limit.
constexpr uint64_t kMaxExifBlock = 4 << 20;
constexpr int kMaxJpegSegments = 512;
constexpr int kMaxRiffPngChunks = 1024;
constexpr int kMaxCr3Boxes = 256;

struct TagName {
  uint16_t tag;
  const char* name;
};

// Also lists tags that normally sit in the Exif IFD, such as 0x9003 and 0x829D, because some files
// put them in the first IFD; infoFromTags falls back to those "Image ..." keys.
constexpr std::array<TagName, 12> kImageTags{{
    {0x0100, "ImageWidth"},
    {0x0101, "ImageLength"},
    {0x010F, "Make"},
    {0x0110, "Model"},
    {0x0112, "Orientation"},
    {0x0132, "DateTime"},
    {0x9003, "DateTimeOriginal"},
    {0xA434, "LensModel"},
    {0x829D, "FNumber"},
    {0x829A, "ExposureTime"},
    {0x8827, "ISOSpeedRatings"},
    {0x920A, "FocalLength"},
}};

// These names become the second half of the map keys, and infoFromTags spells the same strings, so
// a rename has to happen in both places.
constexpr std::array<TagName, 15> kExifTags{{
    {0x9003, "DateTimeOriginal"},
    {0x9004, "DateTimeDigitized"},
    {0x9010, "OffsetTime"},
    {0x9011, "OffsetTimeOriginal"},
    {0x9012, "OffsetTimeDigitized"},
    {0x9290, "SubSecTime"},
    {0x9291, "SubSecTimeOriginal"},
    {0x9292, "SubSecTimeDigitized"},
    {0xA434, "LensModel"},
    {0x829D, "FNumber"},
    {0x829A, "ExposureTime"},
    {0x8827, "ISOSpeedRatings"},
    {0x920A, "FocalLength"},
    {0xA002, "ExifImageWidth"},
    {0xA003, "ExifImageLength"},
}};

// Numbers this low have these meanings only inside the GPS IFD, which is why each group has its
// own table.
constexpr std::array<TagName, 6> kGpsTags{{
    {0x0001, "GPSLatitudeRef"},
    {0x0002, "GPSLatitude"},
    {0x0003, "GPSLongitudeRef"},
    {0x0004, "GPSLongitude"},
    {0x0005, "GPSAltitudeRef"},
    {0x0006, "GPSAltitude"},
}};

// Null for a tag that is not listed; readIfd then drops the entry without reading its value.
template <size_t N>
const char* nameOf(const std::array<TagName, N>& table, uint16_t tag) {
  for (const auto& t : table) {
    if (t.tag == tag) return t.name;
  }
  return nullptr;
}

// A window [offset, offset + length) of another source.
class SliceSource final : public ByteSource {
 public:
  // Holds a reference, so `inner` must outlive the slice. The range is not checked here; readRaf
  // checks it before building one.
  SliceSource(const ByteSource& inner, uint64_t offset, uint64_t length)
      : inner_(inner), offset_(offset), length_(length) {}
  uint64_t length() const override { return length_; }
  size_t readInto(uint64_t offset, uint8_t* out, size_t count) const override {
    if (offset >= length_) return 0;
    // Keeps a read inside the window: with length 100, offset 96 and count 10, 4 bytes are read.
    // The test above keeps the subtraction from wrapping.
    count = static_cast<size_t>(std::min<uint64_t>(count, length_ - offset));
    return inner_.readInto(offset_ + offset, out, count);
  }

 private:
  const ByteSource& inner_;
  uint64_t offset_;
  uint64_t length_;
};

// Reads one TIFF structure. Offsets in it count from the start of the source, so the source must
// begin at the "II" or "MM" header. Both the source and the map are held by reference.
class TiffParser {
 public:
  TiffParser(const ByteSource& src, TagMap& out) : src_(src), out_(out) {}

  // A block whose first IFD is of another group (Canon CR3 keeps the Exif and GPS IFDs in blocks of their
  // own).
  void parseAs(const char* group) {
    uint8_t head[8];
    if (src_.readInto(0, head, 8) < 8 || !setOrder(head)) return;
    // Null pointers mean that Exif and GPS links are not followed, since the block holds a single
    // group.
    readIfd(u32(head + 4), group, nullptr, nullptr);
  }

  void parse() {
    uint8_t head[8];
    if (src_.readInto(0, head, 8) < 8 || !setOrder(head)) return;
    uint32_t ifd0 = u32(head + 4);
    uint32_t exifIfd = 0, gpsIfd = 0;
    // An IFD link that is absent leaves its variable at 0, which the checks below take as "none".
    readIfd(ifd0, "Image", &exifIfd, &gpsIfd);
    // The comparisons stop one directory from being read again under a second group name when
    // links point back to it.
    if (exifIfd != 0 && exifIfd != ifd0) readIfd(exifIfd, "EXIF", nullptr, nullptr);
    if (gpsIfd != 0 && gpsIfd != ifd0 && gpsIfd != exifIfd) readIfd(gpsIfd, "GPS", nullptr, nullptr);
  }

 private:
  // Must succeed before u16 or u32 is used, as they depend on `little_`. The magic number after
  // the two letters is not tested, which lets in raws such as ORF and RW2 that use another value
  // than plain TIFF.
  bool setOrder(const uint8_t* head) {
    if (head[0] == 'I' && head[1] == 'I') {
      little_ = true;
    } else if (head[0] == 'M' && head[1] == 'M') {
      little_ = false;
    } else {
      return false;
    }
    return true;
  }

  uint16_t u16(const uint8_t* p) const { return little_ ? readU16Le(p) : readU16Be(p); }
  uint32_t u32(const uint8_t* p) const { return little_ ? readUint32Le(p) : readU32Be(p); }

  // An IFD is a 2-byte count followed by 12-byte entries: tag (2), type (2), count (4), then the
  // value itself or its offset (4).
  void readIfd(uint32_t offset, const char* group, uint32_t* exifIfd, uint32_t* gpsIfd) {
    uint8_t countBytes[2];
    if (src_.readInto(offset, countBytes, 2) < 2) return;
    size_t count = std::min<size_t>(u16(countBytes), kMaxIfdEntries);
    // Widened to 64 bits so that an offset near 4 GiB cannot wrap round to the start of the file.
    Bytes entries = src_.read(uint64_t{offset} + 2, count * 12);
    // A short read keeps the whole entries that arrived: 100 bytes out of 120 give 8 entries, and
    // the last 4 bytes are ignored.
    count = entries.size() / 12;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = entries.data() + i * 12;
      uint16_t tag = u16(e);
      if (exifIfd && tag == 0x8769) *exifIfd = u32(e + 8);
      if (gpsIfd && tag == 0x8825) *gpsIfd = u32(e + 8);
      const char* name = nullptr;
      if (std::strcmp(group, "Image") == 0) {
        name = nameOf(kImageTags, tag);
      } else if (std::strcmp(group, "EXIF") == 0) {
        name = nameOf(kExifTags, tag);
      } else {
        name = nameOf(kGpsTags, tag);
      }
      if (!name) continue;
      std::string key = std::string(group) + " " + name;
      // The first value decoded for a key wins. Testing before readValue also saves the read; an
      // entry that failed to decode leaves the key open for a later duplicate.
      if (out_.count(key)) continue;
      if (auto value = readValue(e)) out_.emplace(std::move(key), std::move(*value));
    }
  }

  // `e` points at a full 12-byte entry. Returns nothing for an unknown type, a zero count or data
  // that cannot be read in full.
  std::optional<TagValue> readValue(const uint8_t* e) {
    uint16_t type = u16(e + 2);
    uint64_t count = u32(e + 4);
    // Indexed by TIFF type code, giving bytes per element. Slot 0 is a filler, as no type has code
    // 0; `sizeof` equals the number of slots because each is one byte.
    static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    if (type == 0 || type >= sizeof kSizes || count == 0) return std::nullopt;
    uint64_t unit = kSizes[type];
    bool byteLike = type == 1 || type == 2 || type == 6 || type == 7;
    uint64_t keep = std::min<uint64_t>(count, byteLike ? kMaxTextBytes : kMaxNumbers);
    // Uses the full count, not `keep`, because the real size decides whether the field holds the
    // value or an offset. 100 shorts make 200 bytes, so the offset is followed, but only 64 of
    // them (128 bytes) are read.
    uint64_t total = count * unit;
    Bytes data;
    if (total <= 4) {
      // At most 4 bytes in total means at most 4 elements, so `keep` equals `count` here and the
      // copy stays within the entry.
      data.assign(e + 8, e + 8 + keep * unit);
    } else {
      data = src_.read(u32(e + 8), static_cast<size_t>(keep * unit));
      if (data.size() < keep * unit) return std::nullopt;
    }
    TagValue v;
    switch (type) {
      case 2: {
        std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        // Text ends at the first NUL; without one, find returns npos and substr keeps everything.
        text = text.substr(0, text.find('\0'));
        v.kind = TagKind::text;
        std::string s(text);
        // If sanitizing would change the text it was not valid UTF-8, so the bytes are taken as
        // Latin-1 instead.
        v.printable = sanitizeUtf8(s) == s ? s : latin1ToUtf8(s);
        break;
      }
      case 1:
      case 6:
      case 7:
        v.kind = TagKind::bytes;
        v.bytes = data;
        // Only the printable form stops at 16 bytes; `v.bytes` keeps them all. Type 6 is signed,
        // so 0xFF prints as -1 there and as 255 for the others.
        for (size_t i = 0; i < data.size() && i < 16; ++i) {
          v.printable += (i ? ", " : "") + std::to_string(type == 6 ? static_cast<int8_t>(data[i]) : data[i]);
        }
        break;
      case 3:
      case 8:
      case 4:
      case 9:
        v.kind = TagKind::integers;
        for (size_t i = 0; i + unit <= data.size(); i += unit) {
          int64_t n;
          if (type == 3)
            n = u16(&data[i]);
          else if (type == 8)
            n = static_cast<int16_t>(u16(&data[i]));
          else if (type == 4)
            n = u32(&data[i]);
          else
            n = static_cast<int32_t>(u32(&data[i]));
          v.integers.push_back(n);
        }
        // One number prints bare, as "6"; several print as a list, as "[8, 8, 8]".
        v.printable = v.integers.size() == 1 ? std::to_string(v.integers[0]) : joined(v.integers);
        break;
      case 5:
      case 10:
        v.kind = TagKind::ratios;
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
          Ratio r;
          // The unsigned type must not pass through int32_t: 0xFFFFFFFF is 4294967295 for type 5
          // and -1 for type 10. Zero denominators are kept, so whoever divides has to test for
          // them.
          if (type == 5) {
            r = {static_cast<int64_t>(u32(&data[i])), static_cast<int64_t>(u32(&data[i + 4]))};
          } else {
            r = {static_cast<int32_t>(u32(&data[i])), static_cast<int32_t>(u32(&data[i + 4]))};
          }
          v.ratios.push_back(r);
          v.printable += (i ? ", " : "") + std::to_string(r.numerator) + "/" + std::to_string(r.denominator);
        }
        break;
      default:
        // Floating-point types and type 13 land here. The tag is recorded as present, but its data
        // is not decoded.
        v.kind = TagKind::other;
        break;
    }
    return v;
  }

  static std::string joined(const std::vector<int64_t>& values) {
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i)
      s += (i ? ", " : "") + std::to_string(values[i]);
    return s + "]";
  }

  const ByteSource& src_;
  TagMap& out_;
  bool little_ = true;
};

void parseTiffBytes(const Bytes& block, TagMap& out) {
  MemorySource mem(block);
  TiffParser(mem, out).parse();
}

// Walks the segments from just after the two-byte start marker, which the caller must have
// checked, and stops at the first Exif segment.
void readJpeg(const ByteSource& src, TagMap& out) {
  uint64_t len = src.length();
  uint64_t pos = 2;
  for (int i = 0; i < kMaxJpegSegments && pos + 4 <= len; ++i) {
    uint8_t h[4];
    if (src.readInto(pos, h, 4) < 4 || h[0] != 0xFF) return;
    uint8_t marker = h[1];
    if (marker == 0xFF) {
      // A marker may be preceded by extra 0xFF fill bytes. Moving by one turns FF FF E1 into FF E1
      // on the next turn.
      pos += 1;
      continue;
    }
    // These markers stand alone with no length field, so reading one would misplace every later
    // segment.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    // End of image or start of scan: compressed data follows the latter, so there are no more
    // header segments to walk.
    if (marker == 0xD9 || marker == 0xDA) return;
    uint16_t segLen = readU16Be(h + 2);
    // The length counts its own two bytes but not the marker, so less than 2 is malformed.
    if (segLen < 2 || pos + 2 + segLen > len) return;
    // Above 8 means that something is left after the length (2) and the "Exif" prefix (6). APP1
    // also carries XMP, which fails the prefix test and is stepped over.
    if (marker == 0xE1 && segLen > 8) {
      Bytes head = src.read(pos + 4, 6);
      if (hasBytesAt(head, 0, std::string_view("Exif\0\0", 6))) {
        // Starts after marker (2), length (2) and prefix (6). A segment length of 100 leaves a
        // 92-byte TIFF block.
        Bytes block = src.read(pos + 10, segLen - 8);
        parseTiffBytes(block, out);
        return;
      }
    }
    pos += 2 + segLen;
  }
}

void readPng(const ByteSource& src, TagMap& out) {
  uint64_t pos = 8;
  for (int i = 0; i < kMaxRiffPngChunks; ++i) {
    uint8_t h[8];
    if (src.readInto(pos, h, 8) < 8) return;
    uint32_t size = readU32Be(h);
    if (std::memcmp(h + 4, "eXIf", 4) == 0) {
      if (size > kMaxExifBlock) return;
      parseTiffBytes(src.read(pos + 8, size), out);
      return;
    }
    if (std::memcmp(h + 4, "IEND", 4) == 0) return;
    // Length, type and checksum take 12 bytes around the data: a 13-byte IHDR at 8 leads to 33.
    // The 64-bit sum cannot wrap, and a position past the end makes the next read come up short
    // and ends the walk.
    pos += 12 + uint64_t{size};
  }
}

void readWebp(const ByteSource& src, TagMap& out) {
  uint64_t pos = 12;
  for (int i = 0; i < kMaxRiffPngChunks; ++i) {
    uint8_t h[8];
    if (src.readInto(pos, h, 8) < 8) return;
    uint32_t size = readUint32Le(h + 4);
    if (std::memcmp(h, "EXIF", 4) == 0) {
      if (size > kMaxExifBlock) return;
      Bytes block = src.read(pos + 8, size);
      // Some files keep the JPEG-style prefix in this chunk. It has to go, because TIFF offsets
      // count from the "II" or "MM" header.
      if (hasBytesAt(block, 0, std::string_view("Exif\0\0", 6)))
        block.erase(block.begin(), block.begin() + 6);
      parseTiffBytes(block, out);
      return;
    }
    // RIFF pads odd chunks to an even size, so a 5-byte chunk takes 8 + 5 + 1 = 14 bytes.
    pos += 8 + uint64_t{size} + (size & 1);
  }
}

// ISO base media: the item of type "Exif" in the top-level "meta" box.
void readHeif(const ByteSource& src, TagMap& out) {
  auto items = HeifItems::read(src);
  if (!items) return;
  auto item = items->firstOfType("Exif");
  if (!item) return;
  auto data = items->data(*item, kMaxExifBlock);
  if (!data || data->size() < 4) return;
  // The item opens with a 4-byte distance from the end of that field to the TIFF header: a value
  // of 6 gives 10. Adding in 64 bits keeps a huge value from wrapping to a small one that would
  // pass the test below.
  uint64_t skip = uint64_t{readU32Be(data->data())} + 4;
  if (skip < data->size() && (hasBytesAt(*data, skip, "II") || hasBytesAt(*data, skip, "MM"))) {
    parseTiffBytes(Bytes(data->begin() + static_cast<ptrdiff_t>(skip), data->end()), out);
    return;
  }
  // Some writers leave the offset at 0 and put the "Exif" prefix first.
  if (hasBytesAt(*data, 4, std::string_view("Exif\0\0", 6))) {
    parseTiffBytes(Bytes(data->begin() + 10, data->end()), out);
  }
}

// Canon CR3: moov holds a "uuid" box of Canon's whose CMT1, CMT2 and CMT4 boxes are TIFF blocks for IFD0, the
// Exif IFD and the GPS IFD.
void readCr3(const ByteSource& src, TagMap& out) {
  static constexpr uint8_t kCanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                             0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  // Visits the boxes in [a, b), passing type, body start and body end. The visitor returns true to
  // go on to the next box and false to stop.
  auto boxes = [&](uint64_t a, uint64_t b, auto&& visit) {
    // `b >= 8` comes first because `b - 8` is unsigned and would wrap for a tiny range.
    for (int i = 0; i < kMaxCr3Boxes && b >= 8 && a <= b - 8; ++i) {
      uint8_t h[16];
      size_t n = src.readInto(a, h, 16);
      if (n < 8) return;
      uint64_t size = readU32Be(h), header = 8;
      // Size 1 means that a 64-bit size follows the type, and size 0 means that the box runs to
      // the end of its parent.
      if (size == 1) {
        if (n < 16) return;
        size = readU64Be(h + 8);
        header = 16;
      } else if (size == 0) {
        size = b - a;
      }
      // The lower bound makes each step move forward by at least 8 bytes; the upper one keeps a
      // box inside its parent.
      if (size < header || size > b - a) return;
      if (!visit(std::string_view(reinterpret_cast<const char*>(h + 4), 4), a + header, a + size)) return;
      a += size;
    }
  };
  boxes(0, src.length(), [&](std::string_view type, uint64_t start, uint64_t end) {
    if (type != "moov") return true;
    boxes(start, end, [&](std::string_view inner, uint64_t p, uint64_t e) {
      if (inner != "uuid" || e - p < 16) return true;
      Bytes id = src.read(p, 16);
      if (id.size() < 16 || std::memcmp(id.data(), kCanonUuid, 16) != 0) return true;
      boxes(p + 16, e, [&](std::string_view block, uint64_t bp, uint64_t be) {
        const char* group = block == "CMT1"   ? "Image"
                            : block == "CMT2" ? "EXIF"
                            : block == "CMT4" ? "GPS"
                                              : nullptr;
        if (group && be - bp <= kMaxExifBlock) {
          Bytes tiff = src.read(bp, static_cast<size_t>(be - bp));
          MemorySource mem(tiff);
          TiffParser(mem, out).parseAs(group);
        }
        // Goes on so that all three CMT blocks are collected, whereas the visitors outside stop
        // once the Canon box, or the first moov, has been handled.
        return true;
      });
      return false;
    });
    return false;
  });
}

// Fujifilm raw: a header naming an embedded JPEG that carries the EXIF.
void readRaf(const ByteSource& src, TagMap& out) {
  Bytes h = src.read(84, 8);
  if (h.size() < 8) return;
  uint64_t offset = readU32Be(h.data()), length = readU32Be(h.data() + 4);
  // The offset is tested first so that the subtraction cannot wrap.
  if (offset >= src.length() || length > src.length() - offset) return;
  SliceSource jpeg(src, offset, length);
  Bytes soi = jpeg.read(0, 2);
  // readJpeg starts at byte 2 without looking at the first two, so they are checked here.
  if (soi.size() == 2 && soi[0] == 0xFF && soi[1] == 0xD8) readJpeg(jpeg, out);
}

// Dates, numbers and the conversions of tag values.

const TagValue* find(const TagMap& tags, const std::string& key) {
  auto it = tags.find(key);
  return it == tags.end() ? nullptr : &it->second;
}

// Returns the first key whose text is not blank after trimming; a blank value falls through to the
// next key.
std::optional<std::string> tagText(const TagMap& tags, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const TagValue* v = find(tags, key);
    if (!v) continue;
    std::string raw;
    // The printable form of bytes is a number list such as "48, 49", so text stored as bytes is
    // rebuilt from the raw data, without its NULs.
    if (v->kind == TagKind::bytes) {
      std::string bytes;
      for (uint8_t b : v->bytes) {
        if (b != 0) bytes.push_back(static_cast<char>(b));
      }
      raw = latin1ToUtf8(bytes);
    } else {
      for (char c : v->printable) {
        if (c != '\0') raw.push_back(c);
      }
    }
    std::string text = trimText(raw);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

// Only the first element counts, and ratios are truncated toward zero, so 7/2 gives 3. A zero
// denominator moves on to the next key.
std::optional<int64_t> intOf(const TagMap& tags, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const TagValue* v = find(tags, key);
    if (!v) continue;
    if (v->kind == TagKind::bytes && !v->bytes.empty()) return v->bytes[0];
    if (v->kind == TagKind::integers && !v->integers.empty()) return v->integers[0];
    if (v->kind == TagKind::ratios && !v->ratios.empty() && v->ratios[0].denominator != 0) {
      return v->ratios[0].numerator / v->ratios[0].denominator;
    }
  }
  return std::nullopt;
}

std::optional<double> realOf(const TagMap& tags, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const TagValue* v = find(tags, key);
    if (!v) continue;
    if (v->kind == TagKind::ratios && !v->ratios.empty() && v->ratios[0].denominator != 0) {
      double q = static_cast<double>(v->ratios[0].numerator) / static_cast<double>(v->ratios[0].denominator);
      if (std::isfinite(q)) return q;
    }
    if (v->kind == TagKind::integers && !v->integers.empty()) return static_cast<double>(v->integers[0]);
  }
  return std::nullopt;
}

// On failure `value` may hold the digits read so far, so a caller that carries on must reset it.
bool digitsAt(std::string_view s, size_t at, size_t count, int& value) {
  if (s.size() < at + count) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool isSeparator(char c) {
  return c == ':' || c == '-' || c == '/' || c == '.';
}

std::optional<LocalDateTime> parseExifDate(std::string_view raw) {
  std::string t = trimText(raw);
  std::string_view s = t;
  LocalDateTime d;
  // The order matters: the size test has to come before any direct indexing up to s[13].
  // "2024:05:01 12:30" is exactly the 16 characters required.
  if (!digitsAt(s, 0, 4, d.year) || s.size() < 16 || !isSeparator(s[4]) || !digitsAt(s, 5, 2, d.month) ||
      !isSeparator(s[7]) || !digitsAt(s, 8, 2, d.day) || (s[10] != ' ' && s[10] != 'T') ||
      !digitsAt(s, 11, 2, d.hour) || s[13] != ':' || !digitsAt(s, 14, 2, d.minute)) {
    return std::nullopt;
  }
  d.second = 0;
  // Seconds are optional. A bad pair such as "5x" would leave 5 behind, hence the reset to 0.
  if (s.size() >= 19 && s[16] == ':' && !digitsAt(s, 17, 2, d.second)) d.second = 0;
  // A blank clock written as "0000:00:00 00:00:00" passes the digit tests but fails here, which
  // lets infoFromTags try its next candidate. Second 60 admits a leap second.
  if (d.year < 1970 || d.year > 2200 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 ||
      d.hour > 23 || d.minute > 59 || d.second > 60) {
    return std::nullopt;
  }
  return d;
}

// Minutes east of UTC: "+05:30" gives 330 and "-0330" gives -210.
std::optional<int64_t> parseOffset(std::string_view raw) {
  std::string t = trimText(raw);
  if (t == "Z" || t == "z") return 0;
  std::string_view s = t;
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return std::nullopt;
  int hours, minutes;
  if (!digitsAt(s, 1, 2, hours)) return std::nullopt;
  size_t m = s.size() > 3 && s[3] == ':' ? 4 : 3;
  if (!digitsAt(s, m, 2, minutes)) return std::nullopt;
  // 840 minutes is 14 hours, the largest offset accepted in either direction.
  if (minutes > 59 || hours * 60 + minutes > 840) return std::nullopt;
  int64_t total = hours * 60 + minutes;
  return s[0] == '-' ? -total : total;
}

// Degrees, minutes and seconds as ratios; missing parts count as 0. 40/1, 26/1, 4614/100 gives 40
// + 0.43333 + 0.01282, about 40.44615. A zero denominator voids the whole value.
std::optional<double> degreesOf(const TagValue* v) {
  if (!v || v->kind != TagKind::ratios || v->ratios.empty()) return std::nullopt;
  double parts[3] = {0, 0, 0};
  for (size_t i = 0; i < v->ratios.size(); ++i) {
    const Ratio& r = v->ratios[i];
    if (r.denominator == 0) return std::nullopt;
    double q = static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
    if (!std::isfinite(q)) return std::nullopt;
    if (i < 3) parts[i] = q;
  }
  double deg = parts[0] + parts[1] / 60 + parts[2] / 3600;
  if (!std::isfinite(deg)) return std::nullopt;
  return deg;
}

}  // namespace

std::optional<int64_t> ExifInfo::displayWidth() const {
  // Orientations 5 to 8 include a quarter turn, which swaps the sides: 4000 x 3000 stored with
  // orientation 6 shows as 3000 wide. The measured size is preferred to the one in the tags.
  bool turned = orientation && *orientation >= 5 && *orientation <= 8;
  if (turned) return pixelHeight ? pixelHeight : exifHeight;
  return pixelWidth ? pixelWidth : exifWidth;
}

std::optional<int64_t> ExifInfo::displayHeight() const {
  bool turned = orientation && *orientation >= 5 && *orientation <= 8;
  if (turned) return pixelWidth ? pixelWidth : exifWidth;
  return pixelHeight ? pixelHeight : exifHeight;
}

TagMap ExifReader::readTags(const ByteSource& src) {
  TagMap out;
  Bytes head = src.read(0, 12);
  if (head.size() < 12) return out;
  if (head[0] == 0xFF && head[1] == 0xD8) {
    readJpeg(src, out);
  } else if (hasBytesAt(head, 0, "II") || hasBytesAt(head, 0, "MM")) {
    // TIFF and the TIFF-based raws (DNG, CR2, NEF, ARW, PEF, ORF, RW2).
    TiffParser(src, out).parse();
  } else if (hasBytesAt(head, 0, "\x89PNG")) {
    readPng(src, out);
  } else if (hasBytesAt(head, 0, "RIFF") && hasBytesAt(head, 8, "WEBP")) {
    readWebp(src, out);
  } else if (hasBytesAt(head, 4, "ftyp") && hasBytesAt(head, 8, "crx ")) {
    // This brand has to be tested before the general "ftyp" branch, which would otherwise send CR3
    // files to the HEIF reader.
    readCr3(src, out);
  } else if (hasBytesAt(head, 4, "ftyp")) {
    readHeif(src, out);
  } else if (hasBytesAt(head, 0, "FUJIFILM")) {
    readRaf(src, out);
  }
  return out;
}

TagMap ExifReader::readTags(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return {};
  return readTags(*file);
}

ExifInfo ExifReader::infoFromTags(const TagMap& tags, std::optional<int64_t> pixelWidth,
                                  std::optional<int64_t> pixelHeight) {
  ExifInfo info;
  struct Candidate {
    const char* date;
    const char* offset;
    const char* subSec;
  };
  // Best date first. Each row ties a date to its own offset and sub-second tags, so the parts of
  // different timestamps are not mixed.
  static constexpr Candidate kCandidates[] = {
      {"EXIF DateTimeOriginal", "EXIF OffsetTimeOriginal", "EXIF SubSecTimeOriginal"},
      {"Image DateTimeOriginal", "EXIF OffsetTimeOriginal", "EXIF SubSecTimeOriginal"},
      {"EXIF DateTimeDigitized", "EXIF OffsetTimeDigitized", "EXIF SubSecTimeDigitized"},
      {"Image DateTime", "EXIF OffsetTime", "EXIF SubSecTime"},
  };
  for (const Candidate& c : kCandidates) {
    auto text = tagText(tags, {c.date});
    if (!text) continue;
    auto date = parseExifDate(*text);
    // A date that does not parse is treated like a missing one, and the next row gets its turn.
    if (!date) continue;
    std::string digits;
    if (auto sub = tagText(tags, {c.subSec})) {
      for (char ch : *sub) {
        if (ch >= '0' && ch <= '9') digits.push_back(ch);
      }
    }
    if (!digits.empty()) {
      // The digits are a decimal fraction, so they are padded on the right: "5" means 500 ms, and
      // "1234" is cut to 123. Three digits at most also keep stoi within range.
      while (digits.size() < 3)
        digits.push_back('0');
      date->millisecond = std::stoi(digits.substr(0, 3));
    }
    std::optional<int64_t> offset;
    if (auto off = tagText(tags, {c.offset})) offset = parseOffset(*off);
    if (offset) {
      // The clock reading is taken as if it were UTC and the offset removed: 12:00 at +120 minutes
      // becomes 10:00 UTC.
      info.captureMs = utcToEpochMs(*date) - *offset * 60000;
      info.tzOffsetMin = offset;
    } else {
      // With no usable offset the reading goes through localToEpochMs, and `tzOffsetMin` stays
      // unset to show that the zone was not recorded.
      info.captureMs = localToEpochMs(*date);
    }
    break;
  }

  auto lat = degreesOf(find(tags, "GPS GPSLatitude"));
  auto lon = degreesOf(find(tags, "GPS GPSLongitude"));
  if (lat && lon) {
    std::string latRef = asciiLower(tagText(tags, {"GPS GPSLatitudeRef"}).value_or("N"));
    std::string lonRef = asciiLower(tagText(tags, {"GPS GPSLongitudeRef"}).value_or("E"));
    if (!latRef.empty() && latRef[0] == 's') *lat = -*lat;
    if (!lonRef.empty() && lonRef[0] == 'w') *lon = -*lon;
    // Checked after the signs are applied. Exactly 0, 0 is treated as no position, and altitude is
    // only looked up once the position has been accepted.
    if (std::abs(*lat) <= 90 && std::abs(*lon) <= 180 && !(*lat == 0 && *lon == 0)) {
      info.lat = lat;
      info.lon = lon;
      if (find(tags, "GPS GPSAltitude")) {
        info.alt = realOf(tags, {"GPS GPSAltitude"});
        // Reference 1 means below sea level. A missing reference compares unequal to 1, so the
        // altitude stays positive.
        if (info.alt && intOf(tags, {"GPS GPSAltitudeRef"}) == 1) *info.alt = -*info.alt;
      }
    }
  }

  info.make = tagText(tags, {"Image Make"});
  info.model = tagText(tags, {"Image Model"});
  info.lens = tagText(tags, {"EXIF LensModel", "Image LensModel"});
  info.fNumber = realOf(tags, {"EXIF FNumber", "Image FNumber"});
  info.exposureSeconds = realOf(tags, {"EXIF ExposureTime", "Image ExposureTime"});
  info.iso = intOf(tags, {"EXIF ISOSpeedRatings", "Image ISOSpeedRatings", "EXIF PhotographicSensitivity"});
  info.focalMm = realOf(tags, {"EXIF FocalLength", "Image FocalLength"});
  auto orientation = intOf(tags, {"Image Orientation"});
  // Any other value leaves the orientation unset, which the display size methods treat as not
  // turned.
  if (orientation && *orientation >= 1 && *orientation <= 8) info.orientation = orientation;
  info.exifWidth = intOf(tags, {"EXIF ExifImageWidth", "Image ImageWidth"});
  info.exifHeight = intOf(tags, {"EXIF ExifImageLength", "Image ImageLength"});
  info.pixelWidth = pixelWidth;
  info.pixelHeight = pixelHeight;
  return info;
}

ExifInfo ExifReader::read(const ByteSource& source) {
  TagMap tags;
  // Tags and pixel size are guarded separately, so a failure in one does not cost the other.
  try {
    tags = readTags(source);
  } catch (const std::exception&) {
    tags.clear();
  }
  std::optional<int64_t> width, height;
  try {
    // A size is taken only when both sides are positive; otherwise both stay unset and the display
    // size falls back to the tag values.
    if (auto size = sniffPixelSize(source); size && size->width > 0 && size->height > 0) {
      width = size->width;
      height = size->height;
    }
  } catch (const std::exception&) {
    // An unreadable header leaves the size unknown.
  }
  return infoFromTags(tags, width, height);
}

ExifInfo ExifReader::read(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return infoFromTags({}, std::nullopt, std::nullopt);
  // The walkers and the size sniffing make many small reads of the same header, so they share a
  // cache. It must not outlive `file`, which is declared before it.
  CachedSource cached(*file);
  return read(cached);
}

// Returns 1, the upright orientation, when the file cannot be opened, the tag is absent or out of
// range, or parsing throws a standard exception. It reads only tags, without the size sniffing
// that ExifReader::read does.
int readExifOrientation(const std::filesystem::path& path) {
  try {
    auto orientation = intOf(ExifReader::readTags(path), {"Image Orientation"});
    if (orientation && *orientation >= 1 && *orientation <= 8) return static_cast<int>(*orientation);
  } catch (const std::exception&) {
    return 1;
  }
  return 1;
}

}  // namespace ombrel::media
