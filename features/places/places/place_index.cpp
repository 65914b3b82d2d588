/*
 * Loads a table of places into parallel arrays and answers which place a point belongs to and
 * which places a typed name means. parse() packs the names into one text with offsets, then orders
 * the place numbers by one-degree cell. nearest() looks up the cells around a point through that
 * order, while matches() tests the names one by one and boxesFor() turns its hits into search
 * boxes. A place is the same index in each per-place array, so a kept row must be appended to all
 * of them.
 */
#include "features/places/places/place_index.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "core_base/src/decimal_text.h"
#include "features/places/places/place_csv.h"

namespace ombrel {
namespace {

// One degree along the sphere that greatCircleKm uses: 12742.0176 * pi / 360 is about 111.195.
constexpr double kKmPerDegree = 111.195;
constexpr double kPi = 3.14159265358979323846;

std::string_view trimmedView(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && space(text.back()))
    text.remove_suffix(1);
  return text;
}

// A finite decimal number, white space around it ignored.
std::optional<double> placeDecimal(std::string_view text) {
  text = trimmedView(text);
  // from_chars does not accept a leading plus, so it is taken off here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The end check refuses trailing text such as "12x"; the finite check is needed because
  // from_chars reads "inf" and "nan" as numbers.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Text that is not a whole number, or does not fit 32 bits (3000000000), counts as 0, so a bad
// population lowers a place's rank but does not lose the place.
int32_t placePopulation(std::string_view text) {
  text = trimmedView(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

double radians(double degrees) {
  return degrees * kPi / 180;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Digits and letters of scripts without case have no separate upper form, so they don't count as
// lower case.
bool isLowerLetter(UChar32 c) {
  return u_tolower(c) == c && u_toupper(c) != c;
}

// The query's matching rule on UTF-16 text, for names outside ASCII.
bool placeNameMatchesWide(const icu::UnicodeString& name, const icu::UnicodeString& q, bool queryHasSpace) {
  // Lengths are in UTF-16 units. `q` has to be lower-cased already; only the name's prefix is
  // lowered here.
  int32_t n = q.length();
  if (name.length() < n) return false;
  icu::UnicodeString prefix = name.tempSubString(0, n);
  prefix.toLower(icu::Locale::getRoot());
  if (prefix != q) return false;
  if (name.length() == n) return true;
  if (name.charAt(n) != u' ' || name.length() < n + 2) return false;
  if (queryHasSpace) return true;
  UChar32 next = name.char32At(n + 1);
  return next == u'(' || isLowerLetter(next);
}

}  // namespace

std::string Place::label() const {
  return name + ", " + countryCode;
}

std::string Place::toString() const {
  return label() + " (" + fixedDecimals(distanceKm, 1) + " km)";
}

// Zero and negative zero compare equal, so both are hashed as 0.0. The distance is not part of the
// hash, so one place seen from two points hashes the same.
size_t PlaceHash::operator()(const Place& place) const {
  size_t h = std::hash<std::string>()(place.name);
  h = h * 31 + std::hash<std::string>()(place.countryCode);
  h = h * 31 + std::hash<double>()(place.lat == 0 ? 0.0 : place.lat);
  h = h * 31 + std::hash<double>()(place.lon == 0 ? 0.0 : place.lon);
  return h;
}

double greatCircleKm(double lat1, double lon1, double lat2, double lon2) {
  double p1 = radians(lat1), p2 = radians(lat2);
  double dLat = p2 - p1, dLon = radians(lon2 - lon1);
  double sLat = std::sin(dLat / 2), sLon = std::sin(dLon / 2);
  // Rounding can push the sum slightly past 1, where asin would give NaN.
  double h = std::min(1.0, sLat * sLat + std::cos(p1) * std::cos(p2) * sLon * sLon);
  return 12742.0176 * std::asin(std::sqrt(h));
}

// Near the poles the cosine is held at 0.01 so that the width stays finite. A box over the 180th
// meridian is split in two: 60 km around latitude 60, longitude 179.5 is 1.08 degrees each way,
// giving 178.42 to 180 and -180 to -179.42.
std::vector<sync::db::PlaceBox> placeBox(double lat, double lon, double radiusKm) {
  double cosLat = std::max(std::cos(radians(lat)), 0.01);
  double dLat = radiusKm / kKmPerDegree;
  double south = std::max(lat - dLat, -90.0);
  double north = std::min(lat + dLat, 90.0);
  double dLon = radiusKm / (cosLat * kKmPerDegree);
  // PlaceBox takes its values as east, north, south, west; all are doubles, so a swap would still
  // compile.
  auto box = [&](double west, double east) { return sync::db::PlaceBox{east, north, south, west}; };
  if (dLon >= 180) return {box(-180, 180)};
  double west = lon - dLon, east = lon + dLon;
  if (west < -180) return {box(west + 360, 180), box(-180, east)};
  if (east > 180) return {box(west, 180), box(-180, east - 360)};
  return {box(west, east)};
}

// Expects `q` trimmed and lower-cased, as matches() prepares it. The name must equal it or go on
// after a space; a query without a space also needs "(" or a lower-case letter next. So
// "frankfurt" finds "Frankfurt am Main" and "Frankfurt (Oder)", "new" does not find "New York",
// and "new york" does find "New York City".
bool placeNameMatches(std::string_view name, std::string_view q, bool queryHasSpace) {
  // Byte lengths settle the matter only for ASCII names, since changing case can change the length
  // of other UTF-8 text.
  if (name.size() < q.size() && isAscii(name)) return false;
  if (q.empty()) return false;
  auto first = static_cast<unsigned char>(name.empty() ? 0 : name[0]);
  // Refuses most names on their first byte, before any conversion to UTF-16.
  if (first < 128 && asciiLower(static_cast<char>(first)) != q[0]) return false;
  if (isAscii(name) && isAscii(q)) {
    for (size_t i = 0; i < q.size(); ++i) {
      if (asciiLower(name[i]) != q[i]) return false;
    }
    if (name.size() == q.size()) return true;
    if (name[q.size()] != ' ' || name.size() < q.size() + 2) return false;
    if (queryHasSpace) return true;
    char next = name[q.size() + 1];
    return next == '(' || (next >= 'a' && next <= 'z');
  }
  return placeNameMatchesWide(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size())),
                              icu::UnicodeString::fromUTF8(icu::StringPiece(q.data(), q.size())),
                              queryHasSpace);
}

// Numbers the one-degree cells row by row from the south-west: latitude 48.8, longitude 2.3 gives
// (48 + 90) * 360 + (2 + 180) = 49862. Clamping puts latitude 90 and longitude 180 into the last
// row and column. nearest() repeats this formula, so the two must change together.
int32_t PlaceIndex::cellKey(double lat, double lon) {
  int32_t row = static_cast<int32_t>(std::clamp(std::floor(lat), -90.0, 89.0));
  int32_t column = static_cast<int32_t>(std::clamp(std::floor(lon), -180.0, 179.0));
  return (row + 90) * 360 + (column + 180);
}

PlaceIndex PlaceIndex::parse(std::string_view text) {
  PlaceIndex index;
  auto rows = parseCsv(text);
  // A first pass for the reserves only; it also counts rows refused later, so the reserves may be
  // too large.
  size_t kept = 0, textBytes = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].size() < 6) continue;
    ++kept;
    textBytes += rows[i][0].size() + rows[i][1].size();
  }
  index.text_.reserve(std::min<size_t>(textBytes, UINT32_MAX));
  index.nameStarts_.reserve(kept + 1);
  index.altStarts_.reserve(kept);
  index.codeOf_.reserve(kept);
  index.lats_.reserve(kept);
  index.lons_.reserve(kept);
  index.populations_.reserve(kept);
  std::unordered_map<std::string, uint16_t> codes;
  for (size_t i = 1; i < rows.size(); ++i) {
    auto& row = rows[i];
    if (row.size() < 6 || row[0].empty()) continue;
    auto lat = placeDecimal(row[3]);
    auto lon = placeDecimal(row[4]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) continue;
    // Another name equal to the main one is stored as empty, which matches no query.
    std::string_view alt = row[1] == row[0] ? std::string_view() : std::string_view(row[1]);
    // Offsets are 32-bit and codes 16-bit: a table past either (a real one is far below) loses its tail.
    if (index.text_.size() + row[0].size() + alt.size() > UINT32_MAX) break;
    auto code = codes.find(row[2]);
    if (code == codes.end()) {
      // Only rows that bring a new code are skipped here; rows with a known code are still kept.
      if (index.codes_.size() > UINT16_MAX) continue;
      code = codes.emplace(row[2], static_cast<uint16_t>(index.codes_.size())).first;
      index.codes_.push_back(row[2]);
    }
    index.codeOf_.push_back(code->second);
    // The name of place i runs from nameStarts_[i] to altStarts_[i], and its other name from there
    // to nameStarts_[i + 1].
    index.nameStarts_.push_back(static_cast<uint32_t>(index.text_.size()));
    index.text_ += row[0];
    index.altStarts_.push_back(static_cast<uint32_t>(index.text_.size()));
    index.text_ += alt;
    index.lats_.push_back(*lat);
    index.lons_.push_back(*lon);
    index.populations_.push_back(placePopulation(row[5]));
  }
  // One extra start, so the last place's other name has an end as well.
  index.nameStarts_.push_back(static_cast<uint32_t>(index.text_.size()));
  // Lets go of the parsed strings before the remaining arrays are built.
  rows = {};
  index.text_.shrink_to_fit();
  index.codes_.shrink_to_fit();
  index.lats_.shrink_to_fit();
  index.lons_.shrink_to_fit();
  index.nameStarts_.shrink_to_fit();
  index.altStarts_.shrink_to_fit();
  index.codeOf_.shrink_to_fit();
  index.populations_.shrink_to_fit();
  size_t count = index.lats_.size();
  index.cosLats_.resize(count);
  for (size_t i = 0; i < count; ++i)
    index.cosLats_[i] = std::cos(radians(index.lats_[i]));
  std::vector<int32_t> keys(count);
  for (size_t i = 0; i < count; ++i)
    keys[i] = cellKey(index.lats_[i], index.lons_[i]);
  index.order_.resize(count);
  std::iota(index.order_.begin(), index.order_.end(), 0);
  // Being stable, it keeps table order inside a cell, so nearest() settles full ties the same way
  // each time.
  std::stable_sort(index.order_.begin(), index.order_.end(),
                   [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
  // Keys 5, 5, 9 give cellKeys_ {5, 9} and cellStarts_ {0, 2, 3}; the closing count lets the last
  // cell be read like the others.
  for (size_t position = 0; position < count; ++position) {
    int32_t key = keys[index.order_[position]];
    if (index.cellKeys_.empty() || index.cellKeys_.back() != key) {
      index.cellKeys_.push_back(key);
      index.cellStarts_.push_back(static_cast<int32_t>(position));
    }
  }
  index.cellStarts_.push_back(static_cast<int32_t>(count));
  index.cellKeys_.shrink_to_fit();
  index.cellStarts_.shrink_to_fit();
  return index;
}

std::optional<Place> PlaceIndex::nearest(double lat, double lon) const {
  // Written as negated comparisons so that NaN is refused too.
  if (lats_.empty() || !(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180)) return std::nullopt;
  // Columns needed on each side to cover 60 km: 1 at the equator, 2 at latitude 60 (1.08 rounded
  // up), and up to 180 near a pole, where a column may be visited twice without changing the
  // result.
  double k = std::ceil(60 / (std::max(std::cos(radians(lat)), 0.000001) * kKmPerDegree));
  int kColumns = static_cast<int>(std::clamp(k, 1.0, 180.0));
  int baseRow = static_cast<int>(std::floor(lat));
  int baseColumn = static_cast<int>(std::floor(lon));
  // Places are compared by the haversine term h, which grows with the distance; only the chosen one's
  // distance is worked out. A place more than 60 km north or south is passed over before any of it.
  const double phi = radians(lat), cosPhi = std::cos(phi), lambda = radians(lon);
  const double maxDegrees = 60 / kKmPerDegree;
  // The inverse of greatCircleKm: the haversine term of a distance, so the limits can be compared
  // without a square root or arcsine.
  auto termOf = [](double km) {
    double s = std::sin(km / 12742.0176);
    return s * s;
  };
  const double within60 = termOf(60), within8 = termOf(8);
  int32_t nearestPlace = -1, mainTown = -1;
  double nearestTerm = 0, mainTerm = 0;
  // One row each way is enough, as 60 km is about 0.54 degrees of latitude.
  for (int r = baseRow - 1; r <= baseRow + 1; ++r) {
    if (r < -90 || r > 89) continue;
    for (int j = -kColumns; j <= kColumns; ++j) {
      int c = baseColumn + j;
      // Columns wrap at the 180th meridian: one step east of 179 is -180.
      if (c < -180) c += 360;
      if (c >= 180) c -= 360;
      c = std::clamp(c, -180, 179);
      int32_t key = (r + 90) * 360 + (c + 180);
      auto found = std::lower_bound(cellKeys_.begin(), cellKeys_.end(), key);
      if (found == cellKeys_.end() || *found != key) continue;
      size_t cell = static_cast<size_t>(found - cellKeys_.begin());
      for (int32_t at = cellStarts_[cell]; at < cellStarts_[cell + 1]; ++at) {
        auto place = static_cast<size_t>(order_[at]);
        if (std::fabs(lats_[place] - lat) > maxDegrees) continue;
        double sLat = std::sin((radians(lats_[place]) - phi) / 2);
        double sLon = std::sin((radians(lons_[place]) - lambda) / 2);
        double h = std::min(1.0, sLat * sLat + cosPhi * cosLats_[place] * sLon * sLon);
        if (h > within60) continue;
        if (nearestPlace < 0 || h < nearestTerm) {
          nearestPlace = static_cast<int32_t>(place);
          nearestTerm = h;
        }
        // Within 8 km the largest population wins, and the nearer place on equal populations.
        if (h <= within8 && (mainTown < 0 || populations_[place] > populations_[mainTown] ||
                             (populations_[place] == populations_[mainTown] && h < mainTerm))) {
          mainTown = static_cast<int32_t>(place);
          mainTerm = h;
        }
      }
    }
  }
  // A town of 500,000 at 6 km is chosen over a village at 1 km. The plain nearest place counts
  // only when nothing lies within 8 km.
  int32_t chosen = mainTown >= 0 ? mainTown : nearestPlace;
  if (chosen < 0) return std::nullopt;
  return Place{std::string(name(chosen)), countryCode(chosen), lats_[chosen], lons_[chosen],
               greatCircleKm(lat, lon, lats_[chosen], lons_[chosen])};
}

std::vector<int32_t> PlaceIndex::matches(std::string_view query) const {
  std::string q(trimmedView(query));
  if (q.empty()) return {};
  if (isAscii(q)) {
    for (char& c : q)
      c = asciiLower(c);
  } else {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(q);
    wide.toLower(icu::Locale::getRoot());
    q.clear();
    wide.toUTF8String(q);
  }
  // Looked up after trimming, so a space typed at the end does not loosen the matching rule.
  bool hasSpace = q.find(' ') != std::string::npos;
  std::vector<int32_t> found;
  for (size_t i = 0; i < length(); ++i) {
    if (placeNameMatches(name(i), q, hasSpace) || placeNameMatches(altName(i), q, hasSpace)) {
      found.push_back(static_cast<int32_t>(i));
    }
  }
  // Places of equal population stay in table order, which decides who makes the cut to five.
  std::stable_sort(found.begin(), found.end(),
                   [&](int32_t a, int32_t b) { return populations_[a] > populations_[b]; });
  if (found.size() > 5) found.resize(5);
  return found;
}

std::vector<sync::db::PlaceBox> PlaceIndex::boxesFor(std::string_view query) const {
  std::vector<sync::db::PlaceBox> boxes;
  for (int32_t place : matches(query)) {
    // The radius is 8 km up to a million people and then grows with the square root: 4 million
    // gives 16 km, and the 60 km cap is reached at 56.25 million.
    double radius = std::min(60.0, 8 * std::max(1.0, std::sqrt(populations_[place] / 1000000.0)));
    for (const auto& box : placeBox(lats_[place], lons_[place], radius))
      boxes.push_back(box);
  }
  return boxes;
}

// An unknown code is shown as it is, so label() still has something after the comma.
std::string PlaceResolver::countryName(const std::string& code) const {
  auto found = countries_.find(code);
  return found == countries_.end() ? code : found->second;
}

std::string PlaceResolver::label(const Place& place) const {
  return place.name + ", " + countryName(place.countryCode);
}

}  // namespace ombrel
