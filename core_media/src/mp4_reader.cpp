/*
 * Reads creation date, duration, picture size, position and camera make and model from an MP4 or
 * QuickTime container by walking its tree of atoms. Walker descends from the top level, and visit
 * routes the atoms it knows to handlers that fill member fields; run then settles which source
 * wins. Track data is gathered per trak and committed by finishTrack. A keys atom has to come
 * before the ilst that uses it, because items name their key by index. The public parse functions
 * turn position and date texts into values and serve the walk as well.
 */
#include "core_media/src/mp4_reader.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core_base/src/decimal_text.h"
#include "core_media/src/local_time.h"
#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// Counts headers over the whole file, ilst items and their children included. Once it is passed,
// header fails on each later call, so the enclosing loops end too.
constexpr int kMaxAtoms = 0x4000;
constexpr int kMaxDepth = 9;
// A longer payload is cut to 4 MiB, not refused, so handlers must check sizes against the buffer
// they get.
constexpr uint64_t kMaxPayload = 4 << 20;
// Seconds from 1904-01-01, where mvhd times start, to 1970-01-01.
constexpr uint64_t kMacToUnix = 2082844800ULL;
constexpr uint64_t kUnixTo2200 = 7258118400ULL;

// start and end are offsets in the source, end exclusive; headerSize is 8, or 16 when the atom
// carries a 64-bit size.
struct Atom {
  char type[4];
  uint64_t start;
  uint64_t headerSize;
  uint64_t end;
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
  uint64_t payload() const { return start + headerSize; }
};

// Text of bytes[offset, offset + count): trailing NULs dropped, UTF-8 with replacements, trimmed.
std::string mp4TextAt(const Bytes& bytes, size_t offset, int64_t count) {
  size_t end = static_cast<size_t>(std::min<uint64_t>(offset + static_cast<uint64_t>(count), bytes.size()));
  if (offset >= end) return "";
  while (end > offset && bytes[end - 1] == 0)
    --end;
  if (end == offset) return "";
  return trimText(
      sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), end - offset)));
}

// Handles two layouts: a nested "data" atom, whose text follows 16 bytes of size, name, type and
// locale, or the QuickTime form with a 2-byte length and a 2-byte language code before the text.
std::optional<std::string> itemText(const Bytes& p) {
  if (p.size() < 4) return std::nullopt;
  if (p.size() >= 16 && std::memcmp(p.data() + 4, "data", 4) == 0) {
    // The stored size includes those 16 bytes, so a size of 28 leaves 12 bytes of text; a size
    // beyond the buffer is cut to it first.
    int64_t count = static_cast<int64_t>(std::min<uint64_t>(readU32Be(p.data()), p.size())) - 16;
    if (count <= 0) return std::nullopt;
    return mp4TextAt(p, 16, count);
  }
  int64_t count = std::min<int64_t>(readU16Be(p.data()), static_cast<int64_t>(p.size()) - 4);
  if (count <= 0) return std::nullopt;
  return mp4TextAt(p, 4, count);
}

// Good for one run, since the fields accumulate and are not reset. The source is held by reference
// and must outlive the walker.
class Walker {
 public:
  explicit Walker(const ByteSource& src) : src_(src) {}

  Mp4Info run() {
    walk(0, src_.length(), 0);
    // Gives a tkhd that lay outside any trak its chance to supply the size.
    finishTrack();
    Mp4Info info;
    // The keyed date wins over the day atom, and both win over mvhd, which has no zone and so
    // leaves tzOffsetMin empty.
    if (keyedDate_) {
      info.creationMs = keyedDate_->epochMs;
      info.tzOffsetMin = keyedDate_->tzOffsetMin;
    } else if (dayDate_) {
      info.creationMs = dayDate_->epochMs;
      info.tzOffsetMin = dayDate_->tzOffsetMin;
    } else {
      info.creationMs = creationMs_;
    }
    if (width_ && height_) {
      // The stored size is the one before rotation: 1920 x 1080 turned by 90 is reported as 1080 x
      // 1920.
      bool swap = rotation_ == 90 || rotation_ == 270;
      info.width = swap ? height_ : width_;
      info.height = swap ? width_ : height_;
    }
    info.durationMs = durationMs_;
    info.lat = lat_;
    info.lon = lon_;
    info.alt = alt_;
    info.make = make_;
    info.model = model_;
    return info;
  }

 private:
  // Reads the atom header at a; b is the parent's end and serves only an atom of size 0, which
  // runs up to it. The result may still reach past b, so callers compare end themselves.
  std::optional<Atom> header(uint64_t a, uint64_t b) {
    if (++atomCount_ > kMaxAtoms) return std::nullopt;
    uint8_t h[16];
    size_t n = src_.readInto(a, h, 16);
    if (n < 8) return std::nullopt;
    Atom atom{};
    std::memcpy(atom.type, h + 4, 4);
    atom.start = a;
    uint64_t size = readU32Be(h);
    atom.headerSize = 8;
    // Size 1 means that the real size follows as 64 bits, which makes the header 16 bytes long.
    if (size == 1) {
      if (n < 16) return std::nullopt;
      size = readU64Be(h + 8);
      atom.headerSize = 16;
    } else if (size == 0) {
      size = b - a;
    }
    // Ensures that an atom is at least as long as its header, so loops that continue at end move
    // forward; the next test keeps a + size from wrapping round.
    if (size < atom.headerSize) return std::nullopt;
    if (size > UINT64_MAX - a) return std::nullopt;
    atom.end = a + size;
    return atom;
  }

  Bytes payload(const Atom& atom) {
    if (atom.end <= atom.payload()) return {};
    return src_.read(atom.payload(), static_cast<size_t>(std::min(atom.end - atom.payload(), kMaxPayload)));
  }

  void walk(uint64_t a, uint64_t b, int depth) {
    if (depth >= kMaxDepth) return;
    // Testing b >= 8 first keeps b - 8 from wrapping. Fewer than 8 bytes left over cannot hold a
    // header and are ignored.
    while (b >= 8 && a <= b - 8) {
      auto atom = header(a, b);
      // Without a sound size the next sibling cannot be found, so the rest of this level is given
      // up while the parent level goes on.
      if (!atom || atom->end > b) return;
      try {
        visit(*atom, depth);
      } catch (const std::logic_error&) {
        // A malformed atom is dropped; its neighbours are still read.
      }
      a = atom->end;
    }
  }

  void visit(const Atom& atom, int depth) {
    if (atom.is("trak")) {
      // Settles any earlier track data before the fields are cleared. The reset also drops a
      // handler left by a hdlr outside this track.
      finishTrack();
      trackWidth_.reset();
      trackHeight_.reset();
      trackHandler_.reset();
      trackRotation_ = 0;
      walk(atom.payload(), atom.end, depth + 1);
      // Committing waits until the whole trak is read, because size and handler come from
      // different atoms.
      finishTrack();
    } else if (atom.is("meta")) {
      walk(atom.payload() + metaChildrenOffset(atom), atom.end, depth + 1);
    } else if (atom.is("mvhd")) {
      movieHeader(payload(atom));
    } else if (atom.is("tkhd")) {
      trackHeader(payload(atom));
    } else if (atom.is("hdlr")) {
      Bytes p = payload(atom);
      // The handler type stands after 4 bytes of version and flags and 4 more bytes.
      if (p.size() >= 12) trackHandler_ = std::string(reinterpret_cast<const char*>(p.data() + 8), 4);
    } else if (atom.is("keys")) {
      keyList(payload(atom));
    } else if (atom.is("ilst")) {
      itemList(atom);
    } else if (atom.is("\xA9xyz")) {
      if (auto text = itemText(payload(atom))) {
        if (auto pos = Mp4Reader::parseIso6709(*text)) {
          // Fills gaps only, while apply overwrites, so a keyed location wins whichever of the two
          // comes first.
          if (!lat_) lat_ = pos->lat;
          if (!lon_) lon_ = pos->lon;
          if (!alt_) alt_ = pos->alt;
        }
      }
    } else if (atom.is("\xA9"
                       "day")) {
      // The name above is split into two literals because a hex escape swallows all hex digits
      // after it, and "d" and "a" are hex digits.
      if (auto text = itemText(payload(atom))) {
        if (auto date = Mp4Reader::parseDate(*text)) dayDate_ = date;
      }
    } else if (atom.is("\xA9mak")) {
      if (!make_) make_ = itemText(payload(atom));
    } else if (atom.is("\xA9mod")) {
      if (!model_) model_ = itemText(payload(atom));
    } else if (atom.is("moov") || atom.is("mdia") || atom.is("udta")) {
      walk(atom.payload(), atom.end, depth + 1);
    }
  }

  // Finds where the children of a meta atom begin: after 4 bytes of version and flags in the ISO
  // form, at once in the QuickTime form. Without those 4 bytes the first child's name lies at 4,
  // with them at 8. The answer is 0 only for a known name at 4 and none at 8, or when fewer than
  // 12 bytes can be read.
  uint64_t metaChildrenOffset(const Atom& atom) {
    uint8_t h[12];
    if (atom.end < atom.payload() + 12 || src_.readInto(atom.payload(), h, 12) < 12) return 0;
    auto known = [](const uint8_t* t) {
      for (const char* k : {"hdlr", "keys", "ilst", "pitm", "iinf", "iloc", "iprp"}) {
        if (std::memcmp(t, k, 4) == 0) return true;
      }
      return false;
    };
    if (!known(h + 8) && known(h + 4)) return 0;
    return 4;
  }

  // The first video track with a nonzero size wins and later ones are ignored. Without a handler,
  // a positive size alone marks a track as video.
  void finishTrack() {
    if (videoFound_ || !trackWidth_ || !trackHeight_) return;
    bool video = trackHandler_ == "vide" || (!trackHandler_ && *trackWidth_ > 0 && *trackHeight_ > 0);
    if (video && *trackWidth_ != 0 && *trackHeight_ != 0) {
      width_ = trackWidth_;
      height_ = trackHeight_;
      rotation_ = trackRotation_;
      videoFound_ = true;
    }
  }

  void movieHeader(const Bytes& p) {
    if (p.size() < 4) return;
    uint64_t creation, scale, duration;
    // Version 1 stores creation, modification and duration as 64 bits, which shifts the time scale
    // from 12 to 20 and the duration from 16 to 24.
    if (p[0] == 1) {
      if (p.size() < 32) return;
      creation = readU64Be(p.data() + 4);
      scale = readU32Be(p.data() + 20);
      duration = readU64Be(p.data() + 24);
    } else {
      if (p.size() < 20) return;
      creation = readU32Be(p.data() + 4);
      scale = readU32Be(p.data() + 12);
      duration = readU32Be(p.data() + 16);
    }
    // A zero creation time, or one before 1970 or after 2200, counts as absent.
    if (!creationMs_ && creation > kMacToUnix && creation <= kMacToUnix + kUnixTo2200) {
      creationMs_ = static_cast<int64_t>(creation - kMacToUnix) * 1000;
    }
    // All ones in 32 bits stands for an unknown duration; anything from 366 days and a second
    // upwards is dropped as well.
    if (!durationMs_ && scale > 0 && duration > 0 && duration != 0xFFFFFFFFULL &&
        duration / scale <= 31622400ULL) {
      // Splitting quotient and remainder avoids overflow in the multiplication: 6301 units at 600
      // a second give 10 * 1000 + 301000 / 600 = 10501 ms.
      durationMs_ = static_cast<int64_t>((duration / scale) * 1000 + ((duration % scale) * 1000) / scale);
    }
  }

  void trackHeader(const Bytes& p) {
    if (p.size() < 4) return;
    // Offset of the transformation matrix, later in version 1 because of its 64-bit times. 36
    // bytes of matrix and two 4-byte sizes follow, hence the m + 44 below.
    size_t m = p[0] == 1 ? 52 : 40;
    if (p.size() < m + 44) return;
    double a = static_cast<int32_t>(readU32Be(p.data() + m)) / 65536.0;
    double b = static_cast<int32_t>(readU32Be(p.data() + m + 4)) / 65536.0;
    // The first two matrix entries are the cosine and sine of the rotation in 16.16 fixed point,
    // so a = 0 and b = 1 give 90 degrees.
    double degrees = std::atan2(b, a) * 180.0 / M_PI;
    int64_t turns = static_cast<int64_t>(std::round(degrees / 90.0));
    // Brings the nearest quarter turn into 0..270: -1 turn becomes -90, then 270.
    trackRotation_ = static_cast<int>(((turns * 90) % 360 + 360) % 360);
    // Takes the upper half of a 16.16 number, the whole pixels.
    trackWidth_ = readU16Be(p.data() + m + 36);
    trackHeight_ = readU16Be(p.data() + m + 40);
  }

  void keyList(const Bytes& p) {
    if (p.size() < 8) return;
    uint64_t count = readU32Be(p.data() + 4);
    std::vector<std::string> keys;
    size_t at = 8;
    for (uint64_t i = 0; i < count; ++i) {
      // at never passes p.size(), so the subtraction cannot wrap. The stored count is only an
      // upper limit: a cut-off list keeps the keys read so far.
      if (p.size() - at < 8) break;
      uint64_t size = readU32Be(p.data() + at);
      if (size < 8 || size > p.size() - at) break;
      // An entry's size covers its own 4 bytes and a 4-byte namespace, so the name is 8 shorter.
      keys.emplace_back(reinterpret_cast<const char*>(p.data() + at + 8), static_cast<size_t>(size - 8));
      at += static_cast<size_t>(size);
    }
    keys_ = std::move(keys);
  }

  void itemList(const Atom& list) {
    uint64_t a = list.payload();
    while (a < list.end) {
      auto item = header(a, list.end);
      if (!item || item->end > list.end) return;
      // In a keyed list the four type bytes are a number counting from 1, so 1 means keys_[0]. A
      // character name such as "\xA9nam" reads as a number above 2.8 billion and falls outside the
      // list.
      uint32_t index = readU32Be(reinterpret_cast<const uint8_t*>(item->type));
      if (index != 0 && index <= keys_.size()) {
        const std::string& key = keys_[index - 1];
        if (key.rfind("com.apple.quicktime.", 0) == 0) {
          if (auto value = keyedValue(*item)) apply(key, *value);
        }
      }
      a = item->end;
    }
  }

  std::optional<std::string> keyedValue(const Atom& item) {
    uint64_t a = item.payload();
    while (a < item.end) {
      auto child = header(a, item.end);
      if (!child || child->end > item.end) return std::nullopt;
      if (child->is("data") && child->end - child->payload() >= 8) {
        Bytes p = payload(*child);
        if (p.size() < 8) return std::nullopt;
        // The low 24 bits give the value type; 1 is UTF-8 text and 0 is read as text too, while
        // numbers and pictures are refused.
        uint32_t type = readU32Be(p.data()) & 0xFFFFFF;
        if (type != 1 && type != 0) return std::nullopt;
        return mp4TextAt(p, 8, static_cast<int64_t>(p.size()) - 8);
      }
      a = child->end;
    }
    return std::nullopt;
  }

  void apply(const std::string& key, const std::string& value) {
    if (key == "com.apple.quicktime.location.ISO6709") {
      if (auto pos = Mp4Reader::parseIso6709(value)) {
        lat_ = pos->lat;
        lon_ = pos->lon;
        // A position without altitude keeps the altitude found earlier.
        if (pos->alt) alt_ = pos->alt;
      }
    } else if (key == "com.apple.quicktime.creationdate") {
      if (auto date = Mp4Reader::parseDate(value)) keyedDate_ = date;
    } else if (key == "com.apple.quicktime.make" || key == "com.apple.quicktime.model") {
      std::string text = trimText(value);
      // A blank value must not wipe out a make or model already found.
      if (!text.empty()) (key == "com.apple.quicktime.make" ? make_ : model_) = text;
    }
  }

  const ByteSource& src_;
  int atomCount_ = 0;
  std::optional<int64_t> creationMs_, durationMs_, width_, height_;
  int rotation_ = 0;
  bool videoFound_ = false;
  std::optional<double> lat_, lon_, alt_;
  std::optional<std::string> make_, model_;
  std::optional<ContainerDate> keyedDate_, dayDate_;
  // Pending values of the track being read; finishTrack copies them to width_, height_ and
  // rotation_.
  std::optional<int64_t> trackWidth_, trackHeight_;
  int trackRotation_ = 0;
  std::optional<std::string> trackHandler_;
  std::vector<std::string> keys_;
};

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || (s[i] >= 9 && s[i] <= 13)))
    ++i;
  return i;
}

// One signed group of an ISO 6709 text: sign, digits, optional fraction. Answers its end, or npos.
size_t scanGroup(std::string_view s, size_t i, std::string_view& group) {
  if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return std::string_view::npos;
  size_t j = i + 1;
  while (j < s.size() && isAsciiDigit(s[j]))
    ++j;
  if (j == i + 1) return std::string_view::npos;
  // The point belongs to the group only if a digit follows; "+12." ends before it.
  if (j + 1 < s.size() && s[j] == '.' && isAsciiDigit(s[j + 1])) {
    ++j;
    while (j < s.size() && isAsciiDigit(s[j]))
      ++j;
  }
  group = s.substr(i, j - i);
  return j;
}

// Tells the notation by the digits before the point. With two degree digits, "+4851.5" has four
// and means 48 + 51.5 / 60, and "+485130" has six and means 48 + 51 / 60 + 30 / 3600, both about
// 48.8583. Other lengths, such as three for a latitude, give nothing.
std::optional<double> groupDegrees(std::string_view group, size_t degreeDigits) {
  double sign = group[0] == '-' ? -1 : 1;
  const std::string_view rest = group.substr(1);
  const double value = readDecimal(rest).value_or(0);
  size_t point = rest.find('.');
  size_t n = point == std::string_view::npos ? rest.size() : point;
  double deg;
  if (n <= degreeDigits) {
    deg = value;
  } else if (n == degreeDigits + 2) {
    double d = std::trunc(value / 100);
    deg = d + (value - d * 100) / 60;
  } else if (n == degreeDigits + 4) {
    double d = std::trunc(value / 10000);
    double m = std::trunc((value - d * 10000) / 100);
    double sec = value - d * 10000 - m * 100;
    deg = d + m / 60 + sec / 3600;
  } else {
    return std::nullopt;
  }
  return sign * deg;
}

bool twoDigits(std::string_view s, size_t at, int& out) {
  if (s.size() < at + 2 || !isAsciiDigit(s[at]) || !isAsciiDigit(s[at + 1])) return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

}  // namespace

std::optional<Iso6709Position> Mp4Reader::parseIso6709(std::string_view s) {
  size_t i = skipSpace(s, 0);
  std::string_view latText, lonText, altText;
  i = scanGroup(s, i, latText);
  if (i == std::string_view::npos) return std::nullopt;
  i = scanGroup(s, i, lonText);
  if (i == std::string_view::npos) return std::nullopt;
  // Altitude is optional, so a failed scan here does not spoil the position.
  bool hasAlt = scanGroup(s, i, altText) != std::string_view::npos;
  auto lat = groupDegrees(latText, 2);
  auto lon = groupDegrees(lonText, 3);
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::abs(*lat) > 90 ||
      std::abs(*lon) > 180) {
    return std::nullopt;
  }
  Iso6709Position pos{*lat, *lon, std::nullopt};
  if (hasAlt) {
    if (const auto alt = readDecimal(altText)) pos.alt = *alt;
  }
  return pos;
}

std::optional<ContainerDate> Mp4Reader::parseDate(std::string_view s) {
  size_t i = skipSpace(s, 0);
  s = s.substr(i);
  LocalDateTime d;
  int y1, y2;
  // The length test has to come before the direct reads of s[4] and beyond.
  if (!twoDigits(s, 0, y1) || !twoDigits(s, 2, y2) || s.size() < 16 || s[4] != '-' ||
      !twoDigits(s, 5, d.month) || s[7] != '-' || !twoDigits(s, 8, d.day) || (s[10] != 'T' && s[10] != ' ') ||
      !twoDigits(s, 11, d.hour) || s[13] != ':' || !twoDigits(s, 14, d.minute)) {
    return std::nullopt;
  }
  d.year = y1 * 100 + y2;
  size_t at = 16;
  d.second = 0;
  if (at < s.size() && s[at] == ':' && twoDigits(s, at + 1, d.second)) {
    at += 3;
    if (at + 1 < s.size() && s[at] == '.' && isAsciiDigit(s[at + 1])) {
      size_t j = at + 1;
      std::string digits;
      while (j < s.size() && isAsciiDigit(s[j]))
        digits.push_back(s[j++]);
      // Pads or cuts the fraction to milliseconds: ".5" becomes 500, ".1239" becomes 123.
      while (digits.size() < 3)
        digits.push_back('0');
      d.millisecond = std::stoi(digits.substr(0, 3));
      at = j;
    }
  } else {
    d.second = 0;
  }
  // Second 60 is let through for leap seconds.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 23 || d.minute > 59 ||
      d.second > 60 || d.year < 1970 || d.year > 2200) {
    return std::nullopt;
  }
  at = skipSpace(s, at);
  std::optional<int64_t> offset;
  if (at < s.size() && s[at] == 'Z') {
    offset = 0;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int hh, mm;
    // Minutes start one place later when the zone has a colon, as in "+02:00" against "+0200".
    size_t m = at + 3 < s.size() && s[at + 3] == ':' ? at + 4 : at + 3;
    // Offsets reach up to 14 hours. A zone that fails here leaves offset empty, and the text is
    // then read as local time.
    if (twoDigits(s, at + 1, hh) && twoDigits(s, m, mm) && mm <= 59 && hh * 60 + mm <= 840) {
      offset = (s[at] == '-' ? -1 : 1) * static_cast<int64_t>(hh * 60 + mm);
    }
  }
  // Subtracting the offset gives UTC: 10:20:30+0200 is 08:20:30 UTC with an offset of 120.
  if (offset) return ContainerDate{utcToEpochMs(d) - *offset * 60000, offset};
  return ContainerDate{localToEpochMs(d), std::nullopt};
}

Mp4Info Mp4Reader::read(const ByteSource& source) {
  try {
    // An exception that gets past walk discards the fields gathered so far as well.
    return Walker(source).run();
  } catch (const std::exception&) {
    return Mp4Info();
  }
}

Mp4Info Mp4Reader::read(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return Mp4Info();
  return read(*file);
}

}  // namespace ombrel::media
