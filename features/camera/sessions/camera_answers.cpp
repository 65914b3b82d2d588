/*
 * Turns the text and JSON that cameras answer with into CameraFile and CameraInfo records, without
 * sending a request. Line lists are split, trimmed and checked field by field; JSON values go
 * through member, which gives a null for a missing key, and then nonEmptyText or wholeNumber,
 * which turn an unfit value into none. An unfit entry is skipped while the rest of its list goes
 * on, but goProFiles throws when a listing grows too long. The OM, GoPro and Ricoh readers fill
 * CameraFile::order on different scales, so orders compare only within one camera's listing.
 */
#include "features/camera/sessions/camera_answers.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace ombrel::camera {

namespace {

// A GoPro listing never makes more files than this, however its groups are written.
constexpr size_t kMostListedFiles = 1'000'000;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's characters, so it is valid only as long as they are.
std::string_view trimView(std::string_view text) {
  while (!text.empty() && isSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// A decimal integer with an optional sign; none on anything else or on overflow.
std::optional<int64_t> decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  // The magnitude is gathered unsigned, because the lowest int64_t, -2^63, has one more unit than
  // the highest, 2^63 - 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value * 10 + digit cannot pass the limit. With the positive
    // limit 9223372036854775807 and 922337203685477580 read so far, a next digit 7 fits and an 8
    // gives none.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // 2^63 has no positive int64_t to negate, so the minimum is returned directly.
  if (negative)
    return value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

// Gives at least one part, even for empty text, and keeps empty parts: "a,,b" becomes "a", "" and
// "b". The parts are views into the text.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool isListedFolder(std::string_view folder) {
  // One to four components of 1 to 32 letters, digits, "_" or "-", each after a "/".
  if (folder.empty() || folder[0] != '/') return false;
  // Empty parts survive the split, so "/", a doubled "/" and a trailing "/" are all refused by the
  // size test below.
  auto parts = splitAt(folder.substr(1), '/');
  if (parts.size() > 4) return false;
  for (auto part : parts) {
    if (part.empty() || part.size() > 32) return false;
    for (char c : part)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-'))
        return false;
  }
  return true;
}

// Calendar fields with overflowing parts rolled into the next minute, day or month.
media::LocalDateTime rolledOver(int year, int month, int day, int64_t hour, int64_t minute, int64_t second) {
  using namespace std::chrono;
  // Counting starts at the first of the month, so the day need not exist in it: 30 February 2023
  // is 1 February plus 29 days, which is 2 March. The month itself must be 1 to 12, since it is
  // not rolled.
  sys_days start = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                  std::chrono::day{1}};
  sys_seconds moment = start + days{day - 1} + hours{hour} + minutes{minute} + seconds{second};
  // Floor rather than truncation puts moments before 1970 on the right date and leaves a time of
  // day that is not negative.
  sys_days date = floor<days>(moment);
  year_month_day ymd{date};
  hh_mm_ss clock{moment - date};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count()),
          0};
}

// The month indexes the table, so callers must have checked that it is 1 to 12.
int monthDays(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly count digits and moves pos past them only on success. On failure out may hold part
// of the number, so callers must not use it then.
bool digitsInto(std::string_view text, size_t& pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  pos += count;
  return true;
}

// Pads to at least four digits, the width that goProGroupFiles cuts from the name: 7 becomes
// "0007", while 12345 keeps its five.
std::string paddedIndex(int64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

}  // namespace

std::string latin1Text(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      // A byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 with the top two bits,
      // 3) and 0xA9 (0x80 with the low six bits, 0x29).
      out += static_cast<char>(0xC0 | b >> 6);
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Each line is a folder, a name and four numbers, separated by commas. The numbers are counted
// from the end because the name may hold commas itself: "/DCIM/100A,a,b.jpg,10,0,1,2" has seven
// parts, and parts 1 and 2 are joined again as "a,b.jpg".
std::vector<OmEntry> parseOmList(std::string_view text) {
  std::vector<OmEntry> entries;
  for (std::string_view raw : splitAt(text, '\n')) {
    // Also takes off the "\r" of a CRLF line end, which would otherwise make decimal refuse the
    // last number.
    std::string_view line = trimView(raw);
    if (line.empty() || line.starts_with("VER_")) continue;
    auto parts = splitAt(line, ',');
    if (parts.size() < 6) continue;
    size_t n = parts.size();
    auto size = decimal(parts[n - 4]);
    auto attribute = decimal(parts[n - 3]);
    auto date = decimal(parts[n - 2]);
    auto time = decimal(parts[n - 1]);
    if (!size || !attribute || !date || !time) continue;
    std::string name;
    for (size_t i = 1; i < n - 4; ++i) {
      if (i > 1) name += ',';
      name += parts[i];
    }
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') continue;
    if (!isListedFolder(parts[0])) continue;
    // These characters have a meaning of their own in a URL or as a path separator, so a name with
    // one of them is left out rather than passed on.
    if (name.find_first_of("?#%@:\\") != std::string::npos) continue;
    entries.push_back({std::string(parts[0]), name, *size, *attribute, *date, *time});
  }
  return entries;
}

// The date holds years since 1980 in 7 bits, the month in 4 and the day in 5; the time holds the
// hour in 5 bits, the minute in 6 and half the seconds in 5. Date 23151 is 45, 3, 15, so 15 March
// 2025; time 21450 is 10, 30, 10, so 10:30:20.
std::optional<media::LocalDateTime> packedDateTime(int64_t date, int64_t time) {
  int month = static_cast<int>(date >> 5 & 0xF);
  int day = static_cast<int>(date & 0x1F);
  int minute = static_cast<int>(time >> 5 & 0x3F);
  // 0xC000 is 24 shifted left by 11, so this refuses hours from 24 up. A day past the month's end,
  // or a seconds field of 30 or 31, is not refused but rolled over below.
  if (month == 0 || month > 12 || day == 0 || time >= 0xC000 || minute > 59) return std::nullopt;
  int year = 1980 + static_cast<int>(date >> 9 & 0x7F);
  return rolledOver(year, month, day, time >> 11 & 0x1F, minute, (time & 0x1F) * 2);
}

CameraFile cameraFileFromOmEntry(const OmEntry& entry) {
  CameraFile file;
  file.folder = entry.folder;
  file.name = entry.name;
  file.size = entry.size;
  // Stamp and order come from the raw numbers, so an entry whose date cannot be read still has
  // both, and only takenAt stays empty.
  file.stamp = std::to_string(entry.date) + "|" + std::to_string(entry.time);
  // The date goes above the 16 bits of the time, so comparing orders compares dates first and
  // times second. The shift is done unsigned because the numbers come from the camera and may be
  // negative.
  file.order =
      static_cast<int64_t>(static_cast<uint64_t>(entry.date) << 16 | static_cast<uint64_t>(entry.time));
  file.takenAt = packedDateTime(entry.date, entry.time);
  return file;
}

// Matches only an opening tag without attributes, in the same letter case. The value runs to the
// next "<".
std::optional<std::string> omTag(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    size_t start = at + open.size();
    size_t end = text.find('<', start);
    if (end == std::string_view::npos) return std::nullopt;
    // Something other than the closing tag follows, such as a nested element, so the search goes
    // on with the next opening tag. An empty value, in contrast, ends the search with none.
    if (text.substr(end, close.size()) != close) continue;
    std::string_view value = trimView(text.substr(start, end - start));
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

CameraInfo omCameraInfo(std::string_view text) {
  return {omTag(text, "model"), omTag(text, "Serial1")};
}

std::set<std::string> omCommandNames(std::string_view text) {
  static constexpr std::string_view kOpen = "<cgi name=\"";
  std::set<std::string> names;
  for (size_t at = text.find(kOpen); at != std::string_view::npos; at = text.find(kOpen, at + 1)) {
    size_t start = at + kOpen.size();
    size_t end = start;
    while (end < text.size() &&
           ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z') ||
            (text[end] >= '0' && text[end] <= '9') || text[end] == '_'))
      ++end;
    // A name counts only when the closing quote directly follows its letters, digits and
    // underscores; one cut off by the end of the text or holding another character is left out.
    if (end > start && end < text.size() && text[end] == '"') names.emplace(text.substr(start, end - start));
  }
  return names;
}

std::optional<std::string> nonEmptyText(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = trimView(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Takes integers, floats and decimal strings, as the same field may come in any of these forms. A
// fraction is cut toward zero, so 3.9 gives 3 and -3.9 gives -3; strings are not trimmed, so " 5"
// gives none.
std::optional<int64_t> wholeNumber(const Json& value) {
  if (value.is_number_integer()) {
    // A larger unsigned value would turn negative when read as int64_t.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      return std::nullopt;
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Casting a double outside the int64_t range is undefined behaviour. The bound 9.2e18 lies a
    // little below 2^63, about 9.223e18, so whatever passes can be cast.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::trunc(d));
  }
  if (value.is_string()) return decimal(value.get_ref<const std::string&>());
  return std::nullopt;
}

namespace {
// Returns a reference into the object, or to one shared null when the key is missing or the value
// is no object. Callers can therefore chain lookups without checks, but must keep the object alive
// while they use the result.
const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}
}  // namespace

media::LocalDateTime goProLocalTime(int64_t seconds) {
  // Beyond years 1 to 9999 a camera's clock means nothing; the fields stay within the calendar.
  seconds = std::clamp<int64_t>(seconds, -62'135'596'800, 253'402'300'799);
  // The seconds are counted from 1970 and no time zone is applied. A count of -1 gives 31 December
  // 1969, 23:59:59.
  return rolledOver(1970, 1, 1, 0, 0, seconds);
}

namespace {

// The first and last index and the missing indices of a numbered group; none when the entry is no group
// that can be expanded.
struct GoProGroup {
  int64_t first = 0;
  int64_t last = 0;
  std::set<int64_t> missing;
  // Counts without building names. Missing indices outside the range take nothing away: first 1,
  // last 5 and missing 3 and 9 leave 4 files.
  size_t count() const {
    size_t gaps = 0;
    for (int64_t index : missing)
      if (index >= first && index <= last) ++gaps;
    return static_cast<size_t>(last - first + 1) - gaps;
  }
};

std::optional<GoProGroup> goProGroup(const Json& entry, const std::string& name) {
  auto first = wholeNumber(member(entry, "b"));
  auto last = wholeNumber(member(entry, "l"));
  size_t dot = name.rfind('.');
  // The name needs at least four characters before its last dot, because goProGroupFiles replaces
  // those four with the index. One group spans at most 10000 indices, and "g" only has to be
  // present; its value is not read.
  if (!entry.is_object() || !entry.contains("g") || !first || !last || dot == std::string::npos || dot <= 3 ||
      *last < *first || *last - *first >= 10000)
    return std::nullopt;
  GoProGroup group{*first, *last, {}};
  const Json& gaps = member(entry, "m");
  if (gaps.is_array())
    for (const auto& gap : gaps)
      if (auto index = wholeNumber(gap)) group.missing.insert(*index);
  return group;
}

}  // namespace

std::vector<std::pair<std::string, int64_t>> goProGroupFiles(const Json& entry, const std::string& name,
                                                             int64_t size) {
  auto group = goProGroup(entry, name);
  // An entry that is no group stands for itself and keeps its own size.
  if (!group) return {{name, size}};
  size_t dot = name.rfind('.');
  // For "G0010001.JPG" with "b" 1, "l" 3 and "m" [2], the prefix is "G001" and the ending ".JPG",
  // which gives "G0010001.JPG" and "G0010003.JPG". Each gets size -1, the default of CameraFile,
  // since the entry's size is not that of a single file.
  std::string prefix = name.substr(0, dot - 4);
  std::string ending = name.substr(dot);
  std::vector<std::pair<std::string, int64_t>> out;
  for (int64_t index = group->first; index <= group->last; ++index)
    if (!group->missing.count(index)) out.emplace_back(prefix + paddedIndex(index) + ending, -1);
  return out;
}

std::optional<std::vector<CameraFile>> goProFiles(const Json& answer) {
  const Json& media = member(answer, "media");
  if (!media.is_array()) return std::nullopt;
  std::vector<CameraFile> files;
  // Runs across all directories and counts dropped files too, so many small groups meet the same
  // limit as a few large ones.
  size_t made = 0;
  for (const auto& directory : media) {
    auto folder = nonEmptyText(member(directory, "d"));
    const Json& entries = member(directory, "fs");
    if (!folder || folder->find('/') != std::string::npos || !entries.is_array()) continue;
    for (const auto& entry : entries) {
      auto name = nonEmptyText(member(entry, "n"));
      auto size = wholeNumber(member(entry, "s"));
      if (!name || !size || name->find('/') != std::string::npos) continue;
      auto time = wholeNumber(member(entry, "cre"));
      // "mod" stands in only when "cre" is missing or unreadable. With neither, the time is 0: the
      // file is still listed, but takenAt stays empty.
      if (!time) time = wholeNumber(member(entry, "mod"));
      int64_t seconds = time.value_or(0);
      CameraFile probe;
      probe.name = *name;
      if (!isCameraMediaExtension(probe.extension())) {
        // A group shares its name's extension: none of its files is kept, so they are only counted.
        auto group = goProGroup(entry, *name);
        made += group ? group->count() : 1;
        if (made > kMostListedFiles) throw CameraLinkError(camera_texts::kNoCard, "no_list");
        continue;
      }
      for (auto& [fileName, fileSize] : goProGroupFiles(entry, *name, *size)) {
        // Counted before the file is stored, so the listing stops at the first file over the
        // limit.
        if (++made > kMostListedFiles) throw CameraLinkError(camera_texts::kNoCard, "no_list");
        CameraFile file;
        file.name = std::move(fileName);
        if (!isCameraMediaExtension(file.extension())) continue;
        file.folder = *folder;
        file.size = fileSize;
        file.stamp = std::to_string(seconds);
        file.order = seconds;
        if (seconds != 0) file.takenAt = goProLocalTime(seconds);
        files.push_back(std::move(file));
      }
    }
  }
  return files;
}

std::optional<CameraInfo> goProInfo(const Json& answer) {
  const Json& inner = member(answer, "info");
  // The fields may sit under "info" or at the top level of the answer; an "info" that is no object
  // counts as absent.
  const Json& object = inner.is_object() ? inner : answer;
  auto model = nonEmptyText(member(object, "model_name"));
  if (!model) return std::nullopt;
  if (model->starts_with("HERO")) model = "GoPro " + *model;
  return CameraInfo{model, nonEmptyText(member(object, "serial_number"))};
}

// Unlike goProInfo, an answer without a model still gives a record, with that field empty; none
// means there was no answer.
std::optional<CameraInfo> jsonCameraInfo(const std::optional<Json>& answer) {
  if (!answer) return std::nullopt;
  return CameraInfo{nonEmptyText(member(*answer, "model")), nonEmptyText(member(*answer, "serialNo"))};
}

std::optional<std::vector<std::pair<std::string, std::string>>> ricohCandidates(const Json& answer) {
  const Json& dirs = member(answer, "dirs");
  if (!dirs.is_array()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& directory : dirs) {
    auto folder = nonEmptyText(member(directory, "name"));
    const Json& files = member(directory, "files");
    if (!folder || folder->find('/') != std::string::npos || !files.is_array()) continue;
    for (const auto& element : files) {
      if (!element.is_string()) continue;
      // File names are kept exactly as listed, while the folder name is trimmed. An empty name has
      // no extension and drops out below.
      const std::string& name = element.get_ref<const std::string&>();
      if (name.find('/') != std::string::npos || name.starts_with(".")) continue;
      CameraFile probe;
      probe.name = name;
      if (isCameraMediaExtension(probe.extension())) out.emplace_back(*folder, name);
    }
  }
  return out;
}

// Reads "2024-05-06T07:08:09" as well as "20240506T070809". The time may be absent or stop after
// the hour or minute, and what is left out counts as 0.
std::optional<media::LocalDateTime> isoLocalDateTime(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digitsInto(text, pos, 4, year)) return std::nullopt;
  bool dashed = pos < text.size() && text[pos] == '-';
  if (dashed) ++pos;
  if (!digitsInto(text, pos, 2, month)) return std::nullopt;
  // A dash after the year makes the one after the month required; the test itself steps over it.
  if (dashed && (pos >= text.size() || text[pos++] != '-')) return std::nullopt;
  if (!digitsInto(text, pos, 2, day)) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    ++pos;
    if (!digitsInto(text, pos, 2, hour)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') ++pos;
    if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (!digitsInto(text, pos, 2, minute)) return std::nullopt;
      if (pos < text.size() && text[pos] == ':') ++pos;
      if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (!digitsInto(text, pos, 2, second)) return std::nullopt;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
          size_t start = ++pos;
          while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
          // The fraction needs at least one digit, but its value is dropped.
          if (pos == start) return std::nullopt;
        }
      }
    }
  }
  std::optional<int> offsetMinutes;
  if (pos < text.size()) {
    if (text[pos] == 'Z' || text[pos] == 'z') {
      offsetMinutes = 0;
      ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
      int sign = text[pos++] == '-' ? -1 : 1;
      int hours = 0, minutes = 0;
      if (!digitsInto(text, pos, 2, hours)) return std::nullopt;
      if (pos < text.size() && text[pos] == ':') ++pos;
      if (pos < text.size() && !digitsInto(text, pos, 2, minutes)) return std::nullopt;
      offsetMinutes = sign * (hours * 60 + minutes);
    }
  }
  if (pos != text.size()) return std::nullopt;
  // Runs before any rolling, so 30 February is refused here, unlike in packedDateTime. The month
  // is tested first because monthDays uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > monthDays(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  if (!offsetMinutes) return media::LocalDateTime{year, month, day, hour, minute, second, 0};
  // Taking the offset from the minutes may leave them negative, and rolledOver carries that into
  // the date: 2024-01-01T00:30+02:00 has minute 30 - 120 = -90, which gives 2023-12-31 22:30.
  return rolledOver(year, month, day, hour, minute - *offsetMinutes, second);
}

std::optional<CameraFile> ricohFile(const std::string& folder, const std::string& name,
                                    const std::optional<Json>& info) {
  if (!info) return std::nullopt;
  auto size = wholeNumber(member(*info, "size"));
  if (!size) return std::nullopt;
  CameraFile file;
  file.folder = folder;
  file.name = name;
  file.size = *size;
  auto stamp = nonEmptyText(member(*info, "datetime"));
  // The stamp keeps the camera's text even when it cannot be read as a date; takenAt is then empty
  // and the order 0.
  file.stamp = stamp.value_or("");
  if (stamp) file.takenAt = isoLocalDateTime(*stamp);
  file.order = file.takenAt ? media::localToEpochMs(*file.takenAt) : 0;
  return file;
}

std::optional<std::string> ptpCameraName(std::string_view manufacturer, std::string_view model) {
  std::string_view trimmedModel = trimView(model);
  if (trimmedModel.empty()) return std::nullopt;
  std::string_view maker = trimView(manufacturer);
  // When the maker holds no space, find_first_of gives npos, and the minimum takes the whole text.
  std::string_view word = maker.substr(0, std::min(maker.size(), maker.find_first_of(" \t\r\n\f\v")));
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  };
  // Compared without regard to ASCII case: maker "Acme Corp" with model "X1" gives "Acme X1",
  // while model "ACME X1" stays as it is.
  if (!word.empty() && lower(trimmedModel).find(lower(word)) == std::string::npos)
    return std::string(word) + " " + std::string(trimmedModel);
  return std::string(trimmedModel);
}

// Month, day and time are padded to two digits, so 5 March 2024, 07:08:09 gives "20240305T070809".
std::string ptpDateStamp(const media::LocalDateTime& when) {
  char text[40];
  std::snprintf(text, sizeof text, "%d%02d%02dT%02d%02d%02d", when.year, when.month, when.day, when.hour,
                when.minute, when.second);
  return text;
}

}  // namespace ombrel::camera
