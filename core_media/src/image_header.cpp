/*
 * Finds an image's stored width and height from a few header bytes, without decoding pixels.
 * readPixelSize opens the file and hands it to sniffPixelSize, which picks a parser by the leading
 * bytes; PNG and GIF are answered from those bytes, while the JPEG, WebP and box-based parsers
 * read more from the same source. Failure travels back as an empty optional, and readPixelSize
 * also turns exceptions from reading into one.
 */
#include "core_media/src/image_header.h"

#include <cstring>

namespace ombrel::media {

namespace {

bool codeAt(const Bytes& b, size_t at, const char* code) {
  return b.size() >= at + 4 && std::memcmp(b.data() + at, code, 4) == 0;
}

// Hops from marker to marker, starting after the two-byte start marker, until a frame header gives
// the size. The round limit bounds the reads on a file made of tiny segments.
std::optional<PixelSize> jpegSize(const ByteSource& src) {
  uint64_t len = src.length();
  uint64_t pos = 2;
  for (int round = 0; round < 512 && pos + 4 <= len; ++round) {
    uint8_t buf[9];
    size_t n = src.readInto(pos, buf, sizeof buf);
    if (n < 4 || buf[0] != 0xFF) return std::nullopt;
    size_t j = 1;
    // A marker may be preceded by extra 0xFF fill bytes; j ends on the marker code.
    while (buf[j] == 0xFF && j + 1 < n)
      ++j;
    uint8_t marker = buf[j];
    // These markers stand alone, with no length field to skip by.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += j + 1;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (n < j + 3) return std::nullopt;
    uint32_t segLen = readU16Be(buf + j + 1);
    // C4, C8 and CC lie in the frame header range but are not frame headers.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (n >= j + 8) return PixelSize{readU16Be(buf + j + 6), readU16Be(buf + j + 4)};
      uint8_t more[5];
      if (src.readInto(pos + j + 3, more, 5) < 5) return std::nullopt;
      return PixelSize{readU16Be(more + 3), readU16Be(more + 1)};
    }
    if (segLen <= 1) return std::nullopt;
    // The length counts its own two bytes: at pos 2 with j 1 and segLen 16, the next marker is at
    // 20.
    pos += j + 1 + segLen;
  }
  return std::nullopt;
}

std::optional<PixelSize> webpSize(const ByteSource& src) {
  Bytes b = src.read(12, 18);
  if (b.size() < 18) return std::nullopt;
  if (codeAt(b, 0, "VP8 ")) {
    if (b[11] != 0x9D || b[12] != 0x01 || b[13] != 0x2A) return std::nullopt;
    // The top two bits of each field are a scaling hint, not size.
    return PixelSize{readU16Le(b.data() + 14) & 0x3FFF, readU16Le(b.data() + 16) & 0x3FFF};
  }
  if (codeAt(b, 0, "VP8L")) {
    if (b[8] != 0x2F) return std::nullopt;
    int64_t b1 = b[9], b2 = b[10], b3 = b[11], b4 = b[12];
    // Two 14-bit values, each stored less one: bytes FF C1 3F 00 give 512 by 256.
    return PixelSize{(((b2 & 0x3F) << 8) | b1) + 1, (((b4 & 0x0F) << 10) | (b3 << 2) | (b2 >> 6)) + 1};
  }
  if (codeAt(b, 0, "VP8X")) {
    auto u24 = [&](size_t at) { return static_cast<int64_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16); };
    return PixelSize{u24(12) + 1, u24(15) + 1};
  }
  return std::nullopt;
}

// Walks sibling boxes in [a, b), descending into containers. The largest area wins, since tiles
// and thumbnails carry sizes too.
void visitBoxes(const Bytes& data, size_t a, size_t b, int depth, std::optional<PixelSize>& best) {
  if (depth >= 7) return;
  while (b >= a + 8) {
    uint64_t size = readU32Be(data.data() + a);
    const uint8_t* type = data.data() + a + 4;
    size_t header = 8;
    if (size == 1) {
      if (b - a < 16) return;
      size = readU64Be(data.data() + a + 8);
      header = 16;
    } else if (size == 0) {
      size = b - a;
    }
    // A size below its header would stall the walk or step into the header.
    if (size < header) return;
    size_t end = size > b - a ? b : a + static_cast<size_t>(size);
    size_t payload = a + header;
    if (std::memcmp(type, "meta", 4) == 0) {
      // Skips the version and flags that precede the children of "meta".
      if (payload + 4 <= end) visitBoxes(data, payload + 4, end, depth + 1, best);
    } else if (std::memcmp(type, "iprp", 4) == 0 || std::memcmp(type, "ipco", 4) == 0) {
      visitBoxes(data, payload, end, depth + 1, best);
    } else if (std::memcmp(type, "ispe", 4) == 0 && end - payload >= 12) {
      PixelSize s{readU32Be(data.data() + payload + 4), readU32Be(data.data() + payload + 8)};
      // Both sides are 32-bit values: compare their areas unsigned, where the product cannot overflow.
      auto area = [](const PixelSize& p) {
        return static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height);
      };
      if (!best || area(s) > area(*best)) best = s;
    }
    a = end;
  }
}

std::optional<PixelSize> isoBmffSize(const ByteSource& src) {
  // Size boxes beyond the first mebibyte are not found.
  Bytes data = src.read(0, static_cast<size_t>(std::min<uint64_t>(src.length(), 1 << 20)));
  std::optional<PixelSize> best;
  visitBoxes(data, 0, data.size(), 0, best);
  return best;
}

}  // namespace

std::optional<PixelSize> sniffPixelSize(const ByteSource& src) {
  Bytes head = src.read(0, 32);
  if (head.size() < 12) return std::nullopt;
  if (head[0] == 0xFF && head[1] == 0xD8) return jpegSize(src);
  if (head[0] == 0x89 && head[1] == 0x50 && head[2] == 0x4E) {
    if (head.size() < 24 || !codeAt(head, 12, "IHDR")) return std::nullopt;
    return PixelSize{readU32Be(head.data() + 16), readU32Be(head.data() + 20)};
  }
  if (head[0] == 0x47 && head[1] == 0x49 && head[2] == 0x46) {
    return PixelSize{readU16Le(head.data() + 6), readU16Le(head.data() + 8)};
  }
  if (codeAt(head, 0, "RIFF") && codeAt(head, 8, "WEBP")) return webpSize(src);
  if (codeAt(head, 4, "ftyp")) return isoBmffSize(src);
  return std::nullopt;
}

std::optional<PixelSize> readPixelSize(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return std::nullopt;
  std::optional<PixelSize> size;
  try {
    size = sniffPixelSize(*file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!size || size->width <= 0 || size->height <= 0) return std::nullopt;
  return size;
}

}  // namespace ombrel::media
