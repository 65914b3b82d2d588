/*
 * Gives files with a weak capture time a likelier one, taken from dated files beside them or from
 * a year in the folder's name. DateEstimator::run reads the library, groups the files by directory
 * and hands each group to estimateFolder, which sorts it by name and returns the estimates worth
 * writing. The writer then applies each through weakDatePatch, which looks at the source once
 * more, so a better date set in the meantime stays.
 */
#include "features/folder_import/scan/date_estimation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "core_sync/src/db/query_rows.h"
#include "features/folder_import/scan/scan_rules.h"

namespace ombrel::folder_import {
namespace {

using sync::db::DbContext;
using sync::db::DbValue;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "img12b" gives "img", "12" and "b". No run is empty, so callers may look at its first character.
// The runs are views into the text, which has to outlive them.
std::vector<std::string_view> runsOf(std::string_view text) {
  std::vector<std::string_view> runs;
  size_t start = 0;
  while (start < text.size()) {
    bool digits = isDigit(text[start]);
    size_t end = start;
    while (end < text.size() && isDigit(text[end]) == digits)
      ++end;
    runs.push_back(text.substr(start, end - start));
    start = end;
  }
  return runs;
}

// Compares two digit runs as numbers of any length.
int compareNumbers(std::string_view a, std::string_view b) {
  // Drops leading zeros but keeps the last digit, so "000" becomes "0" and not an empty text.
  auto strip = [](std::string_view s) {
    size_t i = 0;
    while (i + 1 < s.size() && s[i] == '0')
      ++i;
    return s.substr(i);
  };
  a = strip(a);
  b = strip(b);
  // Without leading zeros the longer number is the larger, and for equal lengths text order is
  // number order. "007" against "12" compares "7" with "12" and is smaller by length.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

bool isSeparator(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '(' ||
         c == ')';
}

// Noon on 1 July in the computer's time zone, in milliseconds. Months count from 0, so 6 is July,
// and -1 lets mktime find out whether summer time applies.
int64_t julyFirstNoon(int year) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = 6;
  time.tm_mday = 1;
  time.tm_hour = 12;
  time.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&time)) * 1000;
}

std::optional<int> yearIn(std::string_view part, int currentYear) {
  for (size_t i = 0; i < part.size();) {
    if (!isDigit(part[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < part.size() && isDigit(part[end]))
      ++end;
    // Only a run of exactly four digits can be a year: "Trip 2019" gives 2019, while "20190704" is
    // one run of eight and is passed over.
    if (end - i == 4) {
      int year = std::atoi(std::string(part.substr(i, 4)).c_str());
      if (year >= 1970 && year <= 2049 && year <= currentYear) return year;
    }
    i = end;
  }
  // An apostrophe, straight or typographic, and two digits not followed by a third: '98.
  for (size_t i = 0; i < part.size(); ++i) {
    size_t digits = 0;
    if (part[i] == '\'')
      digits = i + 1;
    else if (part.substr(i).starts_with("\xE2\x80\x99"))
      digits = i + 3;
    else
      continue;
    // The length is tested first, so neither digit is read past the end.
    if (digits + 2 > part.size() || !isDigit(part[digits]) || !isDigit(part[digits + 1])) continue;
    if (digits + 2 < part.size() && isDigit(part[digits + 2])) continue;
    int two = (part[digits] - '0') * 10 + (part[digits + 1] - '0');
    // '05 becomes 2005 and '98 becomes 1998. '69 becomes 2069, which is refused as long as it lies
    // after the current year.
    int year = two < 70 ? 2000 + two : 1900 + two;
    if (year <= currentYear) return year;
  }
  return std::nullopt;
}

// Searches outwards from position i, one step further on both sides each round, for the nearest
// file with a strong date that accept allows. At equal distance the earlier file wins.
std::optional<DateEstimate> fromNeighbours(const std::vector<DatedFile>& files, size_t i,
                                           const std::function<bool(const DatedFile&)>& accept) {
  auto count = static_cast<int64_t>(files.size());
  auto at = static_cast<int64_t>(i);
  for (int64_t k = 1; k < count; ++k) {
    for (int64_t position : {at - k, at + k}) {
      if (position < 0 || position >= count) continue;
      const auto& other = files[static_cast<size_t>(position)];
      // Weak dates are passed over, so no estimate is built on another guess.
      if (other.weak() || !accept(other)) continue;
      // One second for each place between the two files keeps their name order in time: a
      // neighbour two places earlier at 10000 gives 12000, one two places later gives 8000.
      int64_t shift = k * 1000;
      return DateEstimate{position < at ? other.captureMs + shift : other.captureMs - shift,
                          other.tzOffsetMin};
    }
  }
  return std::nullopt;
}

int localYearNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

bool covers(const std::string& folder, const std::string& path) {
  if (path == folder) return true;
  // The closing slash keeps "/home/u/Cam" from covering "/home/u/Camera/a.jpg".
  std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  return path.starts_with(prefix);
}

// Returns an empty patch unless the metadata names one of the three guessed sources. This is
// narrower than isWeakCaptureSource: a missing source is weak there but is not overwritten here.
// Since "estimated" is accepted, a later run can replace an earlier estimate.
Json patchIfWeak(const Json& meta, int64_t captureMs, std::optional<int64_t> tz, const char* source) {
  auto current = meta.is_object() ? jsonText(meta, "captureSource") : std::nullopt;
  if (!current || (*current != "fileMtime" && *current != "importTime" && *current != "estimated"))
    return Json::object();
  Json patch = Json::object();
  patch["captureMs"] = captureMs;
  patch["tzOffsetMin"] = tz ? Json(*tz) : Json(nullptr);
  patch["captureSource"] = source;
  return patch;
}

}  // namespace

// Lists the strong sources, so a missing or unknown one counts as weak.
bool isWeakCaptureSource(const std::optional<std::string>& source) {
  static const std::set<std::string> strong{"manual", "exif", "video", "filename", "sidecar", "message"};
  return !source || !strong.count(*source);
}

// Ignores ASCII case and compares digit runs as numbers, so "IMG_9" comes before "img_10". "a1"
// and "a01" are equal, and a stable sort leaves them in the order they came.
bool naturalLess(std::string_view a, std::string_view b) {
  std::string left = lowerAscii(a);
  std::string right = lowerAscii(b);
  auto x = runsOf(left);
  auto y = runsOf(right);
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    int order = isDigit(x[i][0]) && isDigit(y[i][0]) ? compareNumbers(x[i], y[i])
                                                     : (x[i] < y[i]   ? -1
                                                        : x[i] > y[i] ? 1
                                                                      : 0);
    if (order != 0) return order < 0;
  }
  return x.size() < y.size();
}

// Cuts the extension, a closing number and the separators around it: "IMG_0012.jpg" gives "img"
// and "Trip (3).jpg" gives "trip". A name of digits only gives an empty stem.
std::string nameStem(std::string_view name) {
  auto dot = name.rfind('.');
  // A dot at the very start does not begin an extension, so ".hidden" keeps its name.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string stem = lowerAscii(name);
  size_t end = stem.size();
  while (end > 0 && isSeparator(stem[end - 1]))
    --end;
  size_t digitsEnd = end;
  while (end > 0 && isDigit(stem[end - 1]))
    --end;
  // With no closing number the stem is returned whole, including any separators at its end.
  if (end == digitsEnd) return stem;
  while (end > 0 && isSeparator(stem[end - 1]))
    --end;
  return stem.substr(0, end);
}

std::optional<int64_t> folderYearEstimate(std::string_view directory, int currentYear) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= directory.size()) {
    size_t slash = directory.find('/', start);
    if (slash == std::string_view::npos) slash = directory.size();
    if (slash > start) parts.push_back(directory.substr(start, slash - start));
    start = slash + 1;
  }
  // The innermost folder is asked first: "/2010/Trip 2015" gives 2015.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    if (auto year = yearIn(*it, currentYear)) return julyFirstNoon(*year);
  return std::nullopt;
}

std::vector<std::pair<std::string, DateEstimate>> estimateFolder(std::vector<DatedFile> files,
                                                                 std::string_view directory,
                                                                 int currentYear) {
  std::stable_sort(files.begin(), files.end(),
                   [](const DatedFile& a, const DatedFile& b) { return naturalLess(a.name, b.name); });
  std::vector<std::pair<std::string, DateEstimate>> out;
  // The outer optional tells whether the folder name was looked at, the inner one whether it held
  // a year. That way the search is done at most once for a directory, even when it finds nothing.
  std::optional<std::optional<int64_t>> folderYear;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    if (!file.weak()) continue;
    std::string stem = nameStem(file.name);
    // A neighbour of the same name series comes first, so an "img" file prefers a distant "img" to
    // a "dsc" right beside it. An empty stem is left out, as it says nothing about a series.
    auto estimate = fromNeighbours(
        files, i, [&](const DatedFile& other) { return !stem.empty() && nameStem(other.name) == stem; });
    if (!estimate) estimate = fromNeighbours(files, i, [](const DatedFile&) { return true; });
    if (!estimate) {
      if (!folderYear) folderYear = folderYearEstimate(directory, currentYear);
      if (*folderYear) estimate = DateEstimate{**folderYear, std::nullopt};
    }
    // An estimate too close to the time the file already has is not worth a write and is left out.
    if (estimate && std::llabs(estimate->captureMs - file.captureMs) >= kMinEstimateShiftMs)
      out.emplace_back(file.fileId, *estimate);
  }
  return out;
}

Json weakDatePatch(const Json& meta, const DateEstimate& estimate) {
  return patchIfWeak(meta, estimate.captureMs, estimate.tzOffsetMin, "estimated");
}

// The source becomes "video", which is strong, so a repaired file can later serve as a neighbour
// for estimates. No time zone offset is given with it.
Json aviDatePatch(const Json& meta, int64_t recordedMs) {
  return patchIfWeak(meta, recordedMs, std::nullopt, "video");
}

DateEstimator::DateEstimator(sync::db::LibraryDb& db, MetadataWriter& writer,
                             std::function<int()> currentYear)
    : db_(db), writer_(writer), currentYear_(currentYear ? std::move(currentYear) : localYearNow) {}

int64_t DateEstimator::run(const std::vector<std::string>& folderPaths) {
  if (folderPaths.empty()) return 0;
  auto rows = db_.call([&](DbContext& context) {
    return context.select(
        "SELECT s.source_id AS source_id, f.id AS file_id, f.capture_ms AS capture_ms, f.tz_offset_min AS "
        "tz, "
        "json_extract(f.meta_json, '$.captureSource') AS source FROM source_items s JOIN files f ON "
        "f.id = s.file_id WHERE s.source_kind = ? AND f.deleted_hlc IS NULL AND f.meta_json IS NOT NULL AND "
        "f.capture_ms IS NOT NULL AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))",
        {DbValue(std::string("macos_file"))});
  });
  std::vector<std::string> order;
  std::map<std::string, std::vector<DatedFile>> byDirectory;
  // A file recorded several times in one directory is taken once, so it is not its own neighbour.
  // In another directory it is taken again.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& row : rows) {
    std::string path = sync::db::convertText(row.at(0));
    if (std::none_of(folderPaths.begin(), folderPaths.end(), [&](const auto& f) { return covers(f, path); }))
      continue;
    auto slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "" : path.substr(0, slash);
    DatedFile file;
    file.fileId = sync::db::convertText(row.at(1));
    if (!seen.insert({file.fileId, directory}).second) continue;
    file.name = slash == std::string::npos ? path : path.substr(slash + 1);
    file.captureMs = sync::db::convertInteger(row.at(2), "capture_ms");
    file.tzOffsetMin = sync::db::optionalInteger(row.at(3), "tz");
    if (!sync::db::isNull(row.at(4)) && std::holds_alternative<std::string>(row.at(4)))
      file.source = std::get<std::string>(row.at(4));
    // Remembers the directories in the order the rows first name them, because the map sorts by
    // path.
    auto [it, added] = byDirectory.try_emplace(directory);
    if (added) order.push_back(directory);
    it->second.push_back(std::move(file));
  }
  int64_t written = 0;
  int year = currentYear_();
  for (const auto& directory : order) {
    auto& files = byDirectory[directory];
    if (std::none_of(files.begin(), files.end(), [](const DatedFile& f) { return f.weak(); })) continue;
    // Moving the list out is fine because each directory appears once in order and its files are
    // not used again.
    for (const auto& [fileId, estimate] : estimateFolder(std::move(files), directory, year)) {
      bool changed = false;
      writer_.update(fileId, [&, estimate = estimate](const Json& meta) {
        Json patch = weakDatePatch(meta, estimate);
        // Stays false when the metadata no longer has a guessed source at the time of writing, so
        // only real changes are counted.
        changed = !patch.empty();
        return patch;
      });
      if (changed) ++written;
    }
  }
  return written;
}

}  // namespace ombrel::folder_import
