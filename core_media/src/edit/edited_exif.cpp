/*
 * Builds the EXIF block of a rendered JPEG from the camera facts at hand and splices it in after
 * the start marker. buildExif gathers the facts into three directories (IFD0, Exif, GPS) as lists
 * of entries, leaving out what is absent or out of range. Their sizes are worked out before a byte
 * is written, because IFD0 holds the offsets of the other two. writeIfd then appends them in that
 * same order, so sizeOf and writeIfd must agree on the layout to the byte. withExifSegment adds
 * the marker and length around the finished body.
 */
#include "core_media/src/edit/edited_exif.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core_media/src/local_time.h"

namespace ombrel::media {
namespace {

constexpr uint16_t kAscii = 2;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
// A segment's length field counts 2 bytes of its own; the body must stay well inside it.
constexpr size_t kMostSegmentBody = 65533;
constexpr size_t kMostTextBytes = 255;

// One directory entry before layout. `count` is a number of values, not of bytes: three rationals
// have count 3 and 24 bytes of data.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  Bytes data;  // little-endian value bytes
};

void put16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(uint8_t(v >> (8 * i)));
}

// Up to its first NUL, at most 255 bytes, never ending inside a UTF-8 sequence.
std::string cutText(const std::string& text) {
  std::string cut = text.substr(0, text.find('\0'));
  if (cut.size() <= kMostTextBytes) return cut;
  // cut[255] is the first byte that would be dropped. While it is a continuation byte its
  // character began earlier, so the end moves back to the lead byte: a two-byte character at 254
  // and 255 leaves 254 bytes.
  size_t end = kMostTextBytes;
  while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
    --end;
  return cut.substr(0, end);
}

void addText(std::vector<Entry>& ifd, uint16_t tag, const std::optional<std::string>& text) {
  if (!text) return;
  const std::string cut = cutText(*text);
  if (cut.empty()) return;
  // The count includes the closing NUL, as EXIF's ASCII type asks. An absent or empty text leaves
  // no entry at all.
  Entry entry{tag, kAscii, uint32_t(cut.size() + 1), Bytes(cut.begin(), cut.end())};
  entry.data.push_back(0);
  ifd.push_back(std::move(entry));
}

void addRationals(std::vector<Entry>& ifd, uint16_t tag,
                  std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
  Entry entry{tag, kRational, uint32_t(values.size()), {}};
  for (const auto& [numerator, denominator] : values) {
    put32(entry.data, numerator);
    put32(entry.data, denominator);
  }
  ifd.push_back(std::move(entry));
}

void addShort(std::vector<Entry>& ifd, uint16_t tag, uint16_t value) {
  Entry entry{tag, kShort, 1, {}};
  put16(entry.data, value);
  ifd.push_back(std::move(entry));
}

size_t sizeOf(const std::vector<Entry>& ifd) {
  // Two bytes of entry count, 12 per entry, four for the link to a next directory, then each long
  // value padded to an even length. One short entry alone gives 2 + 12 + 4 = 18.
  size_t size = 2 + 12 * ifd.size() + 4;
  for (const Entry& entry : ifd)
    if (entry.data.size() > 4) size += entry.data.size() + (entry.data.size() & 1);
  return size;
}

// Writes an IFD, and the values longer than 4 bytes after it, at `out`'s end.
void writeIfd(Bytes& out, const std::vector<Entry>& ifd) {
  const size_t start = out.size() - 6;  // offsets count from the TIFF header, after "Exif\0\0"
  // Long values begin right after the directory's fixed part, so an entry's offset is this plus
  // what `extra` already holds.
  size_t data = start + 2 + 12 * ifd.size() + 4;
  put16(out, uint32_t(ifd.size()));
  Bytes extra;
  for (const Entry& entry : ifd) {
    put16(out, entry.tag);
    put16(out, entry.type);
    put32(out, entry.count);
    if (entry.data.size() <= 4) {
      Bytes value = entry.data;
      value.resize(4, 0);
      out.insert(out.end(), value.begin(), value.end());
    } else {
      put32(out, uint32_t(data + extra.size()));
      extra.insert(extra.end(), entry.data.begin(), entry.data.end());
      // TIFF wants values at even offsets. The pad byte is not part of the entry's count, but
      // sizeOf has to include it.
      if (extra.size() & 1) extra.push_back(0);
    }
  }
  put32(out, 0);
  out.insert(out.end(), extra.begin(), extra.end());
}

std::pair<uint32_t, uint32_t> exposureRational(double t) {
  if (t < 1) {
    // Under 1/50 s the rounding error of at most 0.5 is within 1% of n, so short times come out as
    // 1/n: 0.0167 gives 59.88 and is written 1/60. A time of 0.7 gives 1.43, too far from 1, and
    // is written 7000/10000.
    const double n = std::round(1 / t);
    if (std::abs(1 / t - n) <= n * 0.01) return {1, uint32_t(n)};
  }
  return {uint32_t(std::round(t * 10000)), 10000};
}

// Degrees, minutes and hundredths of seconds of a coordinate's size.
void dms(double a, std::pair<uint32_t, uint32_t> (&parts)[3]) {
  // For 48.8584 this gives 48 degrees, 51 minutes (of 51.504) and 3024 hundredths, or 30.24
  // seconds.
  const double d = std::floor(a);
  const double m = std::floor((a - d) * 60);
  const double s = std::round(((a - d) * 60 - m) * 60 * 100);
  parts[0] = {uint32_t(d), 1};
  parts[1] = {uint32_t(m), 1};
  parts[2] = {uint32_t(s), 100};
}

std::string twoDigits(int v) {
  // `v` must lie in 0..99, or the characters are not digits.
  return std::string(1, char('0' + v / 10)) + char('0' + v % 10);
}

}  // namespace

std::optional<std::string> exifDateText(int64_t captureMs, std::optional<int> offsetMin) {
  LocalDateTime wall;
  if (offsetMin) {
    const int64_t shift = int64_t(*offsetMin) * 60'000;
    int64_t shifted = 0;
    if (__builtin_add_overflow(captureMs, shift, &shifted)) return std::nullopt;
    using namespace std::chrono;
    // Whole days first, so no instant in range overflows the clock's own type.
    const int64_t dayMs = 86'400'000;
    // Rounds down rather than towards zero, so the time within the day is never negative: -1 ms is
    // day -1 at 23:59:59. Adding 1 before negating keeps the smallest int64 from overflowing.
    const int64_t days = shifted >= 0 ? shifted / dayMs : -((-(shifted + 1)) / dayMs) - 1;
    if (days < -800'000'000 || days > 800'000'000) return std::nullopt;
    const int64_t inDay = shifted - days * dayMs;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    wall = {int(date.year()),
            int(unsigned(date.month())),
            int(unsigned(date.day())),
            int(inDay / 3'600'000),
            int(inDay / 60'000 % 60),
            int(inDay / 1000 % 60),
            0};
  } else {
    // Past every calendar the zone rules know, the date is not worth writing.
    if (captureMs < -62'135'596'800'000 - 86'400'000 || captureMs > 253'402'300'799'000 + 86'400'000)
      return std::nullopt;
    // The day of margin on both sides leaves room for the zone's offset; the year test below has
    // the last word.
    wall = localFieldsOf(captureMs);
  }
  if (wall.year < 1 || wall.year > 9999) return std::nullopt;
  std::string year = std::to_string(wall.year);
  // The year is 1..9999 here, so the padding count cannot go below zero: 987 becomes "0987".
  year.insert(0, 4 - year.size(), '0');
  return year + ":" + twoDigits(wall.month) + ":" + twoDigits(wall.day) + " " + twoDigits(wall.hour) + ":" +
         twoDigits(wall.minute) + ":" + twoDigits(wall.second);
}

Bytes buildExif(const EditedExif& exif) {
  std::vector<Entry> ifd0, sub, gps;
  // Within each directory the entries are added in ascending tag order, which TIFF requires and
  // nothing sorts later. A new fact has to be inserted at its tag's place.
  addText(ifd0, 0x010F, exif.cameraMake);
  addText(ifd0, 0x0110, exif.cameraModel);
  addShort(ifd0, 0x0112, 1);

  // The bounds keep the rational within 32 bits (3600 s is 36,000,000/10000), and NaN fails them,
  // so it is left out.
  if (exif.exposureSeconds && *exif.exposureSeconds >= 0.000001 && *exif.exposureSeconds <= 3600) {
    const auto [numerator, denominator] = exposureRational(*exif.exposureSeconds);
    addRationals(sub, 0x829A, {{numerator, denominator}});
  }
  if (exif.fNumber && *exif.fNumber > 0 && *exif.fNumber <= 1000)
    addRationals(sub, 0x829D, {{uint32_t(std::round(*exif.fNumber * 100)), 100}});
  // Capped before narrowing, since a larger value would wrap round to a wrong small one.
  if (exif.iso && *exif.iso > 0) addShort(sub, 0x8827, uint16_t(std::min<int64_t>(*exif.iso, 65535)));
  if (exif.captureMs) {
    if (auto date = exifDateText(*exif.captureMs, exif.tzOffsetMin)) {
      addText(sub, 0x9003, *date);
      if (exif.tzOffsetMin) {
        const int offset = *exif.tzOffsetMin;
        const int size = std::abs(offset);
        // An offset of -330 is written "-05:30". The offset goes in only beside a date, as it
        // means nothing alone.
        addText(
            sub, 0x9011,
            std::string(offset >= 0 ? "+" : "-") + twoDigits(size / 60 % 100) + ":" + twoDigits(size % 60));
      }
    }
  }
  if (exif.focalMm && *exif.focalMm > 0 && *exif.focalMm <= 100000)
    addRationals(sub, 0x920A, {{uint32_t(std::round(*exif.focalMm * 1000)), 1000}});
  addText(sub, 0xA434, exif.lensModel);

  if (exif.lat && exif.lon && std::isfinite(*exif.lat) && std::isfinite(*exif.lon) &&
      std::abs(*exif.lat) <= 90 && std::abs(*exif.lon) <= 180) {
    std::pair<uint32_t, uint32_t> lat[3], lon[3];
    dms(std::abs(*exif.lat), lat);
    dms(std::abs(*exif.lon), lon);
    addText(gps, 1, std::string(*exif.lat >= 0 ? "N" : "S"));
    addRationals(gps, 2, {lat[0], lat[1], lat[2]});
    addText(gps, 3, std::string(*exif.lon >= 0 ? "E" : "W"));
    addRationals(gps, 4, {lon[0], lon[1], lon[2]});
  }

  // The pointers' places are known once the sizes are: IFD0 at 8, then the Exif directory, then GPS.
  const size_t ifd0Size = sizeOf(ifd0) + 12 * ((sub.empty() ? 0 : 1) + (gps.empty() ? 0 : 1));
  const size_t subAt = 8 + ifd0Size;
  const size_t gpsAt = subAt + (sub.empty() ? 0 : sizeOf(sub));
  if (!sub.empty()) {
    Entry pointer{0x8769, kLong, 1, {}};
    put32(pointer.data, uint32_t(subAt));
    ifd0.push_back(std::move(pointer));
  }
  if (!gps.empty()) {
    Entry pointer{0x8825, kLong, 1, {}};
    put32(pointer.data, uint32_t(gpsAt));
    ifd0.push_back(std::move(pointer));
  }

  // "II" declares the little-endian order that put16 and put32 write, and the first directory
  // follows the 8-byte TIFF header.
  Bytes out{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  put32(out, 8);
  writeIfd(out, ifd0);
  if (!sub.empty()) writeIfd(out, sub);
  if (!gps.empty()) writeIfd(out, gps);
  // Five texts of 255 bytes and the numbers come to far less; a longer block would be a fault here.
  if (out.size() > kMostSegmentBody) throw std::logic_error("EXIF block too long");
  return out;
}

Bytes withExifSegment(const Bytes& jpeg, const Bytes& exifBody) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::invalid_argument("not a JPEG");
  if (exifBody.size() > kMostSegmentBody) throw std::invalid_argument("EXIF block too long");
  Bytes out;
  out.reserve(jpeg.size() + exifBody.size() + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  // The length counts its own two bytes and, unlike the body, is big-endian: a body of 100 bytes
  // is written as 0, 102.
  const size_t length = exifBody.size() + 2;
  out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
  out.insert(out.end(), exifBody.begin(), exifBody.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace ombrel::media
