/*
 * Finds the video embedded in a motion photo and reports its byte range and where the still ends.
 * The first bytes choose the route: a JPEG is searched by its trailer and then by its XMP, a file
 * that begins with an ftyp box by its top-level boxes. Offsets and lengths found in the file are
 * only candidates, and each must pass videoCheck before a result is returned. The XMP parser also
 * records where the flags stand in the file, which flagOffsets hands out separately.
 */
#include "core_media/src/motion_photo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// These limits bound loops whose length the file's content would otherwise decide.
constexpr int kMaxMp4Boxes = 256;
constexpr int kMaxSegments = 512;
constexpr int kMaxTrailerBlocks = 4;
// One more than the items kept, since the start of the seventeenth marks the end of the sixteenth.
constexpr size_t kMaxItemStarts = 17;
constexpr size_t kMaxContainerItems = 16;
constexpr size_t kMaxPrefixes = 4;
constexpr size_t kItemTail = 4096;

// The explicit length keeps the closing NUL, which belongs to the signature and at which a plain
// literal would end.
constexpr std::string_view kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kCameraNs = "http://ns.google.com/photos/1.0/camera/";
constexpr std::string_view kContainerNs = "http://ns.google.com/photos/1.0/container/";
constexpr std::string_view kItemNs = "http://ns.google.com/photos/1.0/container/item/";

bool isXmpSpace(char c) {
  return c == ' ' || (c >= 9 && c <= 13) || static_cast<uint8_t>(c) == 0xA0;
}
bool isWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && isXmpSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isXmpSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// The value is a view into the searched text and must not outlive it; position is its index in
// that text.
struct Found {
  std::string_view value;
  size_t position;
};

// Finds name="value" in either quote style. A near miss resumes the search one character further
// on, so a later proper match is still found.
std::optional<Found> attributeForm(std::string_view text, std::string_view name) {
  size_t from = 0;
  while (true) {
    size_t at = text.find(name, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
    // The name must start a word: "Camera:MicroVideo" must not match inside "GCamera:MicroVideo".
    if (at > 0 && !isXmpSpace(text[at - 1]) && text[at - 1] != '"' && text[at - 1] != '\'') continue;
    size_t i = at + name.size();
    while (i < text.size() && isXmpSpace(text[i]))
      ++i;
    // Requiring the equals sign here keeps MicroVideo from matching MicroVideoOffset.
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && isXmpSpace(text[i]))
      ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    char quote = text[i++];
    size_t start = i;
    while (i < text.size() && text[i] != '"' && text[i] != '\'' && text[i] != '<' && text[i] != '>')
      ++i;
    // The scan stops at either quote or an angle bracket, so a value that contains one of these is
    // passed over.
    if (i >= text.size() || text[i] != quote) continue;
    return Found{text.substr(start, i - start), start};
  }
}

// Finds the value written as an element, with or without attributes in the opening tag.
std::optional<Found> elementForm(std::string_view text, std::string_view name) {
  std::string open = joinText({"<", name});
  std::string close = joinText({"</", name, ">"});
  size_t from = 0;
  while (true) {
    size_t at = text.find(open, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
    size_t i = at + open.size();
    if (i >= text.size()) return std::nullopt;
    if (text[i] != '>') {
      // Another character right after the name means a longer name, not this element.
      if (!isXmpSpace(text[i])) continue;
      while (i < text.size() && text[i] != '<' && text[i] != '>')
        ++i;
      if (i >= text.size() || text[i] != '>') continue;
    }
    size_t valueStart = i + 1;
    size_t lt = text.find('<', valueStart);
    if (lt == std::string_view::npos) return std::nullopt;
    // The next tag must be the matching close, so an element with child elements gives no value.
    if (text.compare(lt, close.size(), close) != 0) continue;
    return Found{text.substr(valueStart, lt - valueStart), valueStart};
  }
}

// Prefixes are tried in order, the attribute form before the element form. The first hit is final,
// even if its value later proves not to be a number.
std::optional<Found> readValue(std::string_view text, std::string_view property,
                               const std::vector<std::string>& prefixes) {
  for (const std::string& p : prefixes) {
    std::string name = joinText({p, ":", property});
    if (auto hit = attributeForm(text, name)) return hit;
    if (auto hit = elementForm(text, name)) return hit;
  }
  return std::nullopt;
}

std::optional<int64_t> integerOf(std::string_view raw) {
  std::string_view v = trimAscii(raw);
  // At most 15 characters, sign included, so the sum below cannot overflow int64_t.
  if (v.empty() || v.size() > 15) return std::nullopt;
  size_t i = v[0] == '-' ? 1 : 0;
  if (i == v.size()) return std::nullopt;
  int64_t n = 0;
  for (size_t k = i; k < v.size(); ++k) {
    if (v[k] < '0' || v[k] > '9') return std::nullopt;
    n = n * 10 + (v[k] - '0');
  }
  return i ? -n : n;
}

std::optional<int64_t> readInteger(std::string_view text, std::string_view property,
                                   const std::vector<std::string>& prefixes) {
  auto hit = readValue(text, property, prefixes);
  return hit ? integerOf(hit->value) : std::nullopt;
}

bool isPrefixStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isPrefixChar(char c) {
  return isPrefixStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Maps each namespace URI to the prefixes declared for it, in order of appearance, because a
// writer is free to choose its own prefix. The scan ignores nesting: a declaration anywhere counts
// for the whole text. The transparent comparator lets prefixesOf look up a string_view.
std::map<std::string, std::vector<std::string>, std::less<>> namespacePrefixes(std::string_view text) {
  std::map<std::string, std::vector<std::string>, std::less<>> out;
  size_t from = 0;
  while (true) {
    size_t at = text.find("xmlns:", from);
    if (at == std::string_view::npos) return out;
    from = at + 1;
    size_t i = at + 6;
    if (i >= text.size() || !isPrefixStart(text[i])) continue;
    size_t start = i;
    while (i < text.size() && isPrefixChar(text[i]))
      ++i;
    std::string prefix(text.substr(start, i - start));
    while (i < text.size() && isXmpSpace(text[i]))
      ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && isXmpSpace(text[i]))
      ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    char quote = text[i++];
    size_t uriStart = i;
    while (i < text.size() && text[i] != '"' && text[i] != '\'')
      ++i;
    if (i >= text.size() || text[i] != quote) continue;
    auto& list = out[std::string(text.substr(uriStart, i - uriStart))];
    if (list.size() < kMaxPrefixes && std::find(list.begin(), list.end(), prefix) == list.end()) {
      list.push_back(prefix);
    }
  }
}

// size covers the header too, so the payload is size - header bytes. type has no closing NUL and
// must be compared through is.
struct Mp4Box {
  char type[4];
  uint64_t header;
  uint64_t size;
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// Reads the box header at p, where e is the end of the enclosing range. Absent means that no
// well-formed box starts here.
std::optional<Mp4Box> boxAt(const ByteSource& src, uint64_t p, uint64_t e) {
  if (e < p || e - p < 8) return std::nullopt;
  uint8_t h[16];
  size_t n = src.readInto(p, h, 16);
  // Eight bytes are enough, since a short box may be the last thing in the source.
  if (n < 8) return std::nullopt;
  Mp4Box box{};
  for (int i = 0; i < 4; ++i) {
    if (h[4 + i] < 0x20 || h[4 + i] > 0x7E) return std::nullopt;
  }
  std::memcpy(box.type, h + 4, 4);
  uint64_t size = readU32Be(h);
  box.header = 8;
  // A size of 1 means that a 64-bit size follows the type; 0 means that the box runs to the end of
  // the range.
  if (size == 1) {
    if (n < 16) return std::nullopt;
    size = readU64Be(h + 8);
    box.header = 16;
  } else if (size == 0) {
    size = e - p;
  }
  // Callers advance by size, so this guarantees that they always move forward and never pass e.
  if (size < box.header || size > e - p) return std::nullopt;
  box.size = size;
  return box;
}

// Accepts a range only if its boxes fill it exactly, the first is ftyp and one of them is moov.
// Returns the MIME type, absent on refusal.
std::optional<std::string> videoCheck(const ByteSource& src, int64_t offset, int64_t length) {
  uint64_t fileLength = src.length();
  // Offset 0 is refused, as an embedded video has to follow something.
  if (offset <= 0 || length < 16) return std::nullopt;
  uint64_t off = static_cast<uint64_t>(offset), len = static_cast<uint64_t>(length);
  // Testing len first keeps the subtraction from wrapping, and off + len is never computed before
  // it is known to fit.
  if (len > fileLength || off > fileLength - len) return std::nullopt;
  uint64_t end = off + len, p = off;
  std::string major;
  bool moov = false;
  for (int i = 0; i < kMaxMp4Boxes && p < end; ++i) {
    auto box = boxAt(src, p, end);
    if (!box) return std::nullopt;
    if (i == 0) {
      if (!box->is("ftyp") || box->size < 16) return std::nullopt;
      Bytes brand = src.read(p + 8, 4);
      major = brand.size() == 4 ? toString(brand) : "";
    }
    if (box->is("moov")) moov = true;
    p += box->size;
  }
  // p also falls short of end when the box limit ran out, so such a range is refused.
  if (p != end || !moov) return std::nullopt;
  return major == "qt  " ? "video/quicktime" : "video/mp4";
}

std::optional<MotionPhoto> heifPath(const ByteSource& src) {
  uint64_t len = src.length(), p = 0;
  // len >= 8 is tested first because len - 8 would wrap on a shorter source.
  for (int i = 0; i < kMaxMp4Boxes && len >= 8 && p <= len - 8; ++i) {
    auto box = boxAt(src, p, len);
    if (!box) return std::nullopt;
    if (i == 0 && !box->is("ftyp")) return std::nullopt;
    if (box->is("mpvd")) {
      // The video is the payload of the box, while the still ends where the box starts. An mpvd at
      // 5000 with an 8-byte header and size 2008 gives offset 5008, length 2000 and still 5000.
      int64_t offset = static_cast<int64_t>(p + box->header);
      int64_t length = static_cast<int64_t>(box->size - box->header);
      auto mime = videoCheck(src, offset, length);
      // The first mpvd box decides; no later one is tried.
      if (!mime) return std::nullopt;
      return MotionPhoto{MotionPhotoFormat::heif, offset, length,
                         static_cast<int64_t>(p), *mime,  std::nullopt};
    }
    p += box->size;
  }
  return std::nullopt;
}

// base is the file offset of the first character of text, which lets positions in the text become
// file offsets.
struct XmpPacket {
  std::string text;
  int64_t base;
};

// Walks the JPEG segments from just after the two-byte start marker and returns the first XMP
// packet.
std::optional<XmpPacket> findXmp(const ByteSource& src) {
  uint64_t len = src.length(), pos = 2;
  for (int i = 0; i < kMaxSegments && pos + 4 <= len; ++i) {
    uint8_t h[4];
    if (src.readInto(pos, h, 4) < 4 || h[0] != 0xFF) return std::nullopt;
    uint8_t marker = h[1];
    // A marker may be preceded by extra FF fill bytes, so only one byte is skipped.
    if (marker == 0xFF) {
      pos += 1;
      continue;
    }
    // These markers stand alone and have no length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    // The end of the image or the start of scan data closes the header area, and the walk cannot
    // go on by segment lengths.
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    // The length counts its own two bytes but not the marker. At pos 2 with length 1000 the
    // payload is 998 bytes from offset 6, and the next segment is at 1004.
    uint64_t length = readU16Be(h + 2);
    if (length < 2 || pos + 2 + length > len) return std::nullopt;
    // Exif data uses the same marker, so the signature has to be compared as well.
    if (marker == 0xE1 && length - 2 > kXmpHeader.size()) {
      Bytes payload = src.read(pos + 4, static_cast<size_t>(length - 2));
      if (payload.size() == length - 2 &&
          std::memcmp(payload.data(), kXmpHeader.data(), kXmpHeader.size()) == 0) {
        return XmpPacket{std::string(payload.begin() + kXmpHeader.size(), payload.end()),
                         static_cast<int64_t>(pos + 4 + kXmpHeader.size())};
      }
    }
    pos += 2 + length;
  }
  return std::nullopt;
}

struct TrailerVideo {
  int64_t offset;
  int64_t length;
  int64_t stillEnd;
};

// Reads the directory at the end of the trailer: a 12-byte head with the entry count at byte 8,
// then 12 bytes per entry. Numbers here are little-endian.
std::optional<TrailerVideo> readDirectory(const ByteSource& src, uint64_t dirStart, uint64_t size) {
  Bytes dir = src.read(dirStart, static_cast<size_t>(size));
  if (dir.size() != size || size < 12 || std::memcmp(dir.data(), "SEFH", 4) != 0) return std::nullopt;
  uint64_t count = readUint32Le(dir.data() + 8);
  // The count comes from the file and must fit the bytes read: 36 bytes have room for (36 - 12) /
  // 12 = 2 entries.
  if ((size - 12) / 12 < count) return std::nullopt;
  struct Entry {
    uint16_t type;
    uint64_t start;
    uint64_t dataSize;
  };
  std::vector<Entry> entries;
  uint64_t stillEnd = dirStart;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = dir.data() + 12 + i * 12;
    uint16_t type = readU16Le(e + 2);
    uint64_t distance = readUint32Le(e + 4), dataSize = readUint32Le(e + 8);
    // distance counts back from the directory. With dirStart 9000, distance 3000 and dataSize
    // 2900, the block covers 6000 to 8900. A block that would start before the file, reach into
    // the directory or lack its 8-byte head is ignored.
    if (distance > dirStart || dataSize > distance || dataSize < 8) continue;
    entries.push_back({type, dirStart - distance, dataSize});
    // The still ends at the earliest block of any type, which need not be the one with the video.
    stillEnd = std::min(stillEnd, dirStart - distance);
  }
  for (const Entry& e : entries) {
    uint8_t h[8];
    if (src.readInto(e.start, h, 8) < 8) continue;
    uint64_t nameLength = readUint32Le(h + 4);
    // Also keeps the subtraction of the name and head from dataSize below from wrapping.
    if (nameLength > 64 || e.dataSize < nameLength + 8) continue;
    Bytes name = src.read(e.start + 8, static_cast<size_t>(nameLength));
    if (name.size() != nameLength) continue;
    // Either the name or the type code is enough to select the block.
    if (toString(name) != "MotionPhoto_Data" && e.type != 0x0A30) continue;
    // A block is an 8-byte head, the name and the data. With a 16-character name, a dataSize of
    // 100024 holds 100000 bytes of video from start + 24. A dataSize of 36 leaves just 12 bytes,
    // which are read as a pointer instead.
    if (e.dataSize != nameLength + 20) {
      return TrailerVideo{static_cast<int64_t>(e.start + 8 + nameLength),
                          static_cast<int64_t>(e.dataSize - nameLength - 8), static_cast<int64_t>(stillEnd)};
    }
    Bytes tail = src.read(e.start + 8 + nameLength, 12);
    if (tail.size() != 12 || std::memcmp(tail.data(), "mpv2", 4) != 0) continue;
    // The pointer form gives offset and length in big-endian order, with the offset counted from
    // the start of the file.
    return TrailerVideo{readU32Be(tail.data() + 4), readU32Be(tail.data() + 8),
                        static_cast<int64_t>(stillEnd)};
  }
  return std::nullopt;
}

// Steps backwards over the blocks at the end of the file. Each closes with a 4-byte size and a
// 4-character tag, and the one tagged SEFT holds the directory.
std::optional<TrailerVideo> samsungTrailer(const ByteSource& src) {
  uint64_t end = src.length();
  if (end >= 6) {
    Bytes last = src.read(end - 6, 6);
    // Without the last two letters the file ends in QDIO, which the loop then reads as an ordinary
    // tag.
    if (toString(last) == "QDIOBS") end -= 2;
  }
  for (int i = 0; i < kMaxTrailerBlocks && end >= 8; ++i) {
    uint8_t f[8];
    if (src.readInto(end - 8, f, 8) < 8) return std::nullopt;
    uint64_t size = readUint32Le(f);
    for (int k = 4; k < 8; ++k) {
      if (!isWord(static_cast<char>(f[k]))) return std::nullopt;
    }
    if (size < 4 || size > 65535 || size > end - 8) return std::nullopt;
    // Now the start of this block: from end 10000 a size of 100 leads to 9892. That is the
    // directory's start for SEFT, or the end of the block before.
    end = end - 8 - size;
    if (std::memcmp(f + 4, "SEFT", 4) == 0) return readDirectory(src, end, size);
  }
  return std::nullopt;
}

std::optional<MotionPhoto> jpegPath(const ByteSource& src) {
  auto packet = findXmp(src);
  XmpFacts facts;
  if (packet) {
    facts = XmpFacts::parse(packet->text, packet->base);
    // A flag that is present and not 1 rules out a motion photo, even if a trailer exists.
    // MicroVideo has a say only when MotionPhoto is absent or not a number.
    if (facts.motionPhoto && *facts.motionPhoto != 1) return std::nullopt;
    if (!facts.motionPhoto && facts.microVideo && *facts.microVideo != 1) return std::nullopt;
  }
  // The trailer needs no XMP. If its range fails the check, the XMP routes below still get their
  // turn.
  if (auto trailer = samsungTrailer(src)) {
    if (auto mime = videoCheck(src, trailer->offset, trailer->length)) {
      // A pointer block can lead to a video before the trailer blocks, so the still ends at
      // whichever comes first.
      return MotionPhoto{MotionPhotoFormat::samsung,
                         trailer->offset,
                         trailer->length,
                         std::min(trailer->stillEnd, trailer->offset),
                         *mime,
                         facts.presentationUs};
    }
  }
  if (!packet) return std::nullopt;
  int64_t fileLength = static_cast<int64_t>(src.length());
  auto attempt = [&](MotionPhotoFormat format, int64_t offset, int64_t length) -> std::optional<MotionPhoto> {
    auto mime = videoCheck(src, offset, length);
    if (!mime) return std::nullopt;
    return MotionPhoto{format, offset, length, offset, *mime, facts.presentationUs};
  };
  // Items give lengths, not offsets, so the position is counted from the end of the file. For
  // 10000 bytes, length 3000 and padding 100, 7000 is tried first, then 6900 in case the padding
  // follows the video. Offsets that are not positive are refused by videoCheck.
  for (const auto& [length, padding] : facts.items) {
    if (length <= 0) continue;
    if (auto found = attempt(MotionPhotoFormat::google, fileLength - length, length)) return found;
    if (padding > 0) {
      if (auto found = attempt(MotionPhotoFormat::google, fileLength - length - padding, length))
        return found;
    }
  }
  // This offset counts back from the end of the file, so it is also the length of the video.
  if (facts.microVideo == 1 && facts.microVideoOffset && *facts.microVideoOffset > 0) {
    return attempt(MotionPhotoFormat::microVideo, fileLength - *facts.microVideoOffset,
                   *facts.microVideoOffset);
  }
  return std::nullopt;
}

}  // namespace

// The names go into the JSON of toJson, so changing one changes the record format.
std::string_view motionPhotoFormatName(MotionPhotoFormat format) {
  switch (format) {
    case MotionPhotoFormat::google:
      return "google";
    case MotionPhotoFormat::microVideo:
      return "microVideo";
    case MotionPhotoFormat::samsung:
      return "samsung";
    case MotionPhotoFormat::heif:
      break;
  }
  return "heif";
}

Json MotionPhoto::toJson() const {
  Json j = Json::object();
  j["v"] = 1;
  j["format"] = std::string(motionPhotoFormatName(format));
  j["offset"] = offset;
  j["length"] = length;
  j["still"] = still;
  j["mime"] = mime;
  // An unknown time leaves the key out instead of writing null.
  if (presentationUs) j["presentationUs"] = *presentationUs;
  return j;
}

std::string MotionPhoto::toString() const {
  return joinText({"MotionPhoto(", motionPhotoFormatName(format), ", ", std::to_string(offset), "+",
                   std::to_string(length), ", still ", std::to_string(still), ")"});
}

// base is the file offset of the first character of xmp; it matters only for flagOffsets.
XmpFacts XmpFacts::parse(std::string_view xmp, int64_t base) {
  XmpFacts facts;
  auto namespaces = namespacePrefixes(xmp);
  // Declared prefixes replace the customary ones, which serve only when the text does not declare
  // the namespace.
  auto prefixesOf = [&](std::string_view uri, std::vector<std::string> fallback) {
    auto it = namespaces.find(uri);
    return it != namespaces.end() && !it->second.empty() ? it->second : fallback;
  };
  std::vector<std::string> camera = prefixesOf(kCameraNs, {"GCamera", "Camera"});
  std::vector<std::string> container = prefixesOf(kContainerNs, {"Container", "GContainer"});
  std::vector<std::string> item = prefixesOf(kItemNs, {"Item"});

  auto flag = [&](std::string_view property, std::optional<int64_t>& out) {
    auto hit = readValue(xmp, property, camera);
    if (!hit) return;
    out = integerOf(hit->value);
    // A value such as "01" also reads as 1, but only a lone digit is recorded. With base 100,
    // position 40 and the value " 1", the recorded file offset is 141.
    if (out == 1 && trimAscii(hit->value) == "1") {
      facts.flagOffsets.push_back(base + static_cast<int64_t>(hit->position + hit->value.find('1')));
    }
  };
  flag("MotionPhoto", facts.motionPhoto);
  flag("MicroVideo", facts.microVideo);

  std::vector<size_t> starts;
  for (const std::string& p : container) {
    std::string open = joinText({"<", p, ":Item"});
    size_t from = 0, found = 0;
    while (found < kMaxItemStarts) {
      size_t at = xmp.find(open, from);
      if (at == std::string_view::npos) break;
      from = at + 1;
      size_t after = at + open.size();
      // Skips longer element names that merely begin with Item.
      if (after < xmp.size() && isWord(xmp[after])) continue;
      starts.push_back(at);
      ++found;
    }
  }
  // Starts were gathered prefix by prefix; text order is needed so that each item can end where
  // the next begins.
  std::sort(starts.begin(), starts.end());
  for (size_t i = 0; i < starts.size() && i < kMaxContainerItems; ++i) {
    // The last item has no successor, so its text is cut after kItemTail characters.
    size_t end = i + 1 < starts.size() ? starts[i + 1] : std::min(xmp.size(), starts[i] + kItemTail);
    std::string_view segment = xmp.substr(starts[i], end - starts[i]);
    auto semantic = readValue(segment, "Semantic", item);
    if (!semantic || trimAscii(semantic->value) != "MotionPhoto") continue;
    // A missing length becomes 0, which jpegPath skips.
    facts.items.emplace_back(readInteger(segment, "Length", item).value_or(0),
                             readInteger(segment, "Padding", item).value_or(0));
  }

  facts.microVideoOffset = readInteger(xmp, "MicroVideoOffset", camera);
  facts.presentationUs = readInteger(xmp, "MotionPhotoPresentationTimestampUs", camera);
  // The second property is asked only when the first gives no integer.
  if (!facts.presentationUs)
    facts.presentationUs = readInteger(xmp, "MicroVideoPresentationTimestampUs", camera);
  return facts;
}

// A read that throws counts as no motion photo, so a damaged file does not stop the caller.
std::optional<MotionPhoto> MotionPhotoReader::read(const ByteSource& src) {
  try {
    if (src.length() < 32) return std::nullopt;
    Bytes head = src.read(0, 12);
    if (head.size() < 12) return std::nullopt;
    if (head[0] == 0xFF && head[1] == 0xD8) return jpegPath(src);
    if (std::memcmp(head.data() + 4, "ftyp", 4) == 0) return heifPath(src);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<MotionPhoto> MotionPhotoReader::readFile(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return std::nullopt;
  return read(*file);
}

// Gives the file offsets of the flag digits. Unlike read, it lets exceptions from the source reach
// the caller.
std::vector<int64_t> MotionPhotoReader::flagOffsets(const ByteSource& src) {
  auto packet = findXmp(src);
  if (!packet) return {};
  return XmpFacts::parse(packet->text, packet->base).flagOffsets;
}

std::vector<int64_t> MotionPhotoReader::flagOffsets(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  // Throws where readFile returns nothing, so an empty list means that no flag was found, not that
  // the file could not be opened.
  if (!file) throw MotionPhotoOpenFailure("cannot open " + path.filename().string());
  return flagOffsets(*file);
}

}  // namespace ombrel::media
