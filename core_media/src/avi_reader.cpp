/*
 * Checks for a RIFF AVI signature, then walks the chunk tree and collects the main header's
 * duration and frame size together with the first readable date of two kinds. The date text goes
 * from the walk to parseDate, which tries the ctime-like form first and the numeric one second,
 * then turns local time into epoch milliseconds. A field that cannot be read stays empty, and a
 * standard exception during the read gives an empty result.
 */
#include "core_media/src/avi_reader.h"

#include <array>
#include <cstring>

#include "core_media/src/local_time.h"
#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// Shared by all nesting levels through count_, so it bounds the whole walk and not just one list.
constexpr int kMaxAviChunks = 4096;

class Walk {
 public:
  explicit Walk(const ByteSource& src) : src_(src) {}

  // Walks the chunks in [a, b). Testing b >= 8 first keeps b - 8 from wrapping below zero.
  void chunks(uint64_t a, uint64_t b, int depth) {
    while (b >= 8 && a <= b - 8) {
      if (count_ >= kMaxAviChunks) return;
      ++count_;
      uint8_t h[12];
      // Twelve bytes take in a list's type as well; a last plain chunk may yield fewer, and 8 are
      // enough for it.
      size_t n = src_.readInto(a, h, 12);
      if (n < 8) return;
      uint64_t size = readUint32Le(h + 4);
      uint64_t dataStart = a + 8;
      // A child chunk is cut to its parent's range, whatever size it declares.
      uint64_t dataEnd = std::min(b, dataStart + size);
      if (std::memcmp(h, "LIST", 4) == 0) {
        // The movi list holds the stream data, so it is stepped over rather than searched.
        // Contents start after the 4-byte list type, hence a + 12.
        if (n == 12 && std::memcmp(h + 8, "movi", 4) != 0 && depth < 3) chunks(a + 12, dataEnd, depth + 1);
      } else if (std::memcmp(h, "avih", 4) == 0) {
        mainHeader(dataStart, dataEnd);
      } else if (std::memcmp(h, "IDIT", 4) == 0) {
        // An unreadable date chunk leaves the way open for a later one of the same kind.
        if (!idit_) idit_ = dateOf(dataStart, dataEnd);
      } else if (std::memcmp(h, "ICRD", 4) == 0) {
        if (!icrd_) icrd_ = dateOf(dataStart, dataEnd);
      }
      // Chunks are padded to even length: size 5 takes 6 bytes, so the next header is at a + 14.
      a = dataStart + size + (size & 1);
    }
  }

  Mp4Info result() const {
    Mp4Info info;
    // IDIT wins over ICRD whichever comes first in the file.
    info.creationMs = idit_ ? idit_ : icrd_;
    info.durationMs = durationMs_;
    info.width = width_;
    info.height = height_;
    return info;
  }

 private:
  void mainHeader(uint64_t a, uint64_t b) {
    if (b < a + 40) return;
    uint8_t h[40];
    if (src_.readInto(a, h, 40) < 40) return;
    uint64_t usPerFrame = readUint32Le(h), frames = readUint32Le(h + 16);
    uint64_t width = readUint32Le(h + 32), height = readUint32Le(h + 36);
    // The cap is 366 days in microseconds. For example, 40000 us a frame and 250 frames give 10000
    // ms. A later avih replaces all three values, clearing those it cannot supply.
    if (usPerFrame > 0 && frames > 0 && frames <= 31622400000000ULL / usPerFrame) {
      durationMs_ = static_cast<int64_t>(usPerFrame * frames / 1000);
    } else {
      durationMs_.reset();
    }
    width_ = width > 0 && width <= 65536 ? std::optional<int64_t>(width) : std::nullopt;
    height_ = height > 0 && height <= 65536 ? std::optional<int64_t>(height) : std::nullopt;
  }

  std::optional<int64_t> dateOf(uint64_t a, uint64_t b) {
    Bytes data = src_.read(a, static_cast<size_t>(std::min<uint64_t>(64, b > a ? b - a : 0)));
    std::string text;
    for (uint8_t c : data) {
      if (c == 0) break;
      text.push_back(static_cast<char>(c));
    }
    return AviReader::parseDate(latin1ToUtf8(text));
  }

  // Held by reference, so the source must outlive the walk.
  const ByteSource& src_;
  int count_ = 0;
  std::optional<int64_t> idit_, icrd_, durationMs_, width_, height_;
};

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads 1 to max digits at i.
bool number(std::string_view s, size_t& i, size_t minDigits, size_t maxDigits, int& out) {
  // i moves on even when too few digits are found, so a caller that carries on after a failure
  // must go back itself.
  size_t start = i;
  out = 0;
  while (i < s.size() && i - start < maxDigits && isAsciiDigit(s[i]))
    out = out * 10 + (s[i++] - '0');
  return i - start >= minDigits;
}

bool spaces(std::string_view s, size_t& i) {
  size_t start = i;
  while (i < s.size() && isAsciiSpace(s[i]))
    ++i;
  return i > start;
}

// Nothing means the text has another form; month 0 means the form fits but the month name is
// unknown, which stops parseDate from trying numericForm.
std::optional<LocalDateTime> ctimeForm(std::string_view s) {
  if (s.size() < 3 || !isAlpha(s[0]) || !isAlpha(s[1]) || !isAlpha(s[2])) return std::nullopt;
  size_t i = 3;
  if (!spaces(s, i)) return std::nullopt;
  if (i + 3 > s.size() || !isAlpha(s[i]) || !isAlpha(s[i + 1]) || !isAlpha(s[i + 2])) return std::nullopt;
  std::string month = asciiLower(s.substr(i, 3));
  i += 3;
  LocalDateTime d;
  if (!spaces(s, i) || !number(s, i, 1, 2, d.day) || !spaces(s, i) || !number(s, i, 1, 2, d.hour) ||
      i >= s.size() || s[i++] != ':' || !number(s, i, 2, 2, d.minute) || i >= s.size() || s[i++] != ':' ||
      !number(s, i, 2, 2, d.second) || !spaces(s, i) || !number(s, i, 4, 4, d.year)) {
    return std::nullopt;
  }
  static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  d.month = 0;
  for (size_t m = 0; m < kMonths.size(); ++m) {
    if (kMonths[m] == month) d.month = static_cast<int>(m) + 1;
  }
  if (d.month == 0) return LocalDateTime{0, 0, 0, 0, 0, 0, 0};
  return d;
}

bool isDateSeparator(char c) {
  return c == '-' || c == ':' || c == '/' || c == '.';
}

// The time is optional and defaults to midnight: "2005-08-13T10:20" gives 10:20:00.
std::optional<LocalDateTime> numericForm(std::string_view s) {
  LocalDateTime d;
  size_t i = 0;
  if (!number(s, i, 4, 4, d.year) || i >= s.size() || !isDateSeparator(s[i++]) ||
      !number(s, i, 1, 2, d.month) || i >= s.size() || !isDateSeparator(s[i++]) ||
      !number(s, i, 1, 2, d.day)) {
    return std::nullopt;
  }
  // A 4-digit year followed by more digits is no match of the year group.
  d.hour = d.minute = d.second = 0;
  size_t j = i;
  while (j < s.size() && (s[j] == '/' || s[j] == 'T' || isAsciiSpace(s[j])))
    ++j;
  if (j > i) {
    size_t k = j;
    int hour, minute, second = 0;
    if (number(s, k, 1, 2, hour) && k < s.size() && s[k] == ':' && (++k, number(s, k, 2, 2, minute))) {
      size_t save = k;
      if (k < s.size() && s[k] == ':' && (++k, number(s, k, 2, 2, second))) {
      } else {
        k = save;
        // number stores what it read even when it fails: for "10:20:5" second holds 5 here and
        // must be cleared.
        second = 0;
      }
      d.hour = hour, d.minute = minute, d.second = second;
    }
  }
  return d;
}

}  // namespace

std::optional<int64_t> AviReader::parseDate(std::string_view raw) {
  std::string t = trimText(raw);
  std::optional<LocalDateTime> d = ctimeForm(t);
  if (d && d->month == 0) return std::nullopt;
  if (!d) {
    // The year must be exactly four digits at the start.
    if (t.size() >= 5 && isAsciiDigit(t[4])) return std::nullopt;
    d = numericForm(t);
  }
  if (!d || d->year < 1970 || d->year > 2200) return std::nullopt;
  int64_t ms = localToEpochMs(*d);
  // A date that does not exist, such as 31 February, cannot read back with the same month and day,
  // so it is refused.
  LocalDateTime back = localFieldsOf(ms);
  if (back.month != d->month || back.day != d->day || back.hour != d->hour) return std::nullopt;
  return ms;
}

Mp4Info AviReader::read(const ByteSource& src) {
  try {
    Bytes head = src.read(0, 12);
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "AVI ", 4) != 0) {
      return Mp4Info();
    }
    Walk walk(src);
    // The first chunk follows the 12 signature bytes; the source's length, not the RIFF size
    // field, sets the end.
    walk.chunks(12, src.length(), 0);
    return walk.result();
  } catch (const std::exception&) {
    return Mp4Info();
  }
}

Mp4Info AviReader::read(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return Mp4Info();
  return read(*file);
}

}  // namespace ombrel::media
