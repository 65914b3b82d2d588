/*
 * Converts published map and place data into the application's assets: a town table into a CSV of
 * places, ISO country data into a CSV of names, and TopoJSON land and country shapes into tiled
 * binary outlines. For the outlines, arcs become points in whole hundredths of a degree, are
 * joined into rings or border lines, cut to a grid of tiles and written as deltas. Town positions
 * use a finer unit, hundred-thousandths of a degree, so the two must not be mixed. Broken input
 * throws instead of giving a partial result.
 */
#include "tools/geo_gen/geo_sources.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "features/map/outline/outline_writer.h"

namespace ombrel::geo {
namespace {

using nlohmann::json;

// A forward-only cursor over bytes it does not own, so the buffer must outlive the reader and the
// views it returns. `pos_` never passes the end, which the subtraction in `bytes` relies on.
class PbfReader {
 public:
  explicit PbfReader(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return pos_ >= bytes_.size(); }
  size_t pos() const { return pos_; }

  // Seven bits a byte, lowest group first, with the high bit set on every byte but the last: 0xAC
  // 0x02 gives 44 + (2 << 7) = 300. Ten bytes without an end are an error.
  uint64_t varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (done()) throw std::runtime_error("town table ends inside a number");
      auto b = static_cast<uint8_t>(bytes_[pos_++]);
      value |= static_cast<uint64_t>(b & 127) << shift;
      if (b < 128) return value;
    }
    throw std::runtime_error("town table number too long");
  }
  // Undoes zigzag coding, where the lowest bit carries the sign: 3 becomes 1 ^ -1 = -2, and 4
  // becomes 2.
  int64_t svarint() {
    uint64_t v = varint();
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  std::string_view bytes(size_t n) {
    // Compares with what is left instead of adding to `pos_`, as a huge length could overflow the
    // sum.
    if (n > bytes_.size() - pos_) throw std::runtime_error("town table ends inside a record");
    auto out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Hundredths of a degree.
struct GeoPoint {
  int64_t lon = 0;
  int64_t lat = 0;
  bool operator==(const GeoPoint&) const = default;
};
using GeoRing = std::vector<GeoPoint>;

// In hundredths of a degree, like the points. The box of an unwrapped ring can reach beyond
// ±18000.
struct GeoBox {
  int64_t west, south, east, north;
};

// Prints without floating point, so no digit is lost: 3872509 gives "38.72509" and -50000 gives
// "-0.5". The fraction is padded to five digits before its trailing zeros go, or 5 would read as
// 0.5 instead of 0.00005.
std::string fixedDegrees(int64_t hundredThousandths) {
  std::string sign = hundredThousandths < 0 ? "-" : "";
  uint64_t magnitude =
      static_cast<uint64_t>(hundredThousandths < 0 ? -hundredThousandths : hundredThousandths);
  std::string fraction = std::to_string(magnitude % 100000);
  fraction.insert(0, 5 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  std::string whole = std::to_string(magnitude / 100000);
  if (whole == "0" && fraction.empty()) sign.clear();
  return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

// Rounding to hundredths can make neighbouring points equal. With `closed`, the repeat of the
// first point at the end goes too, since the later steps treat a ring as closed by itself.
void dropRepeats(GeoRing& ring, bool closed) {
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  if (closed) {
    while (ring.size() > 1 && ring.front() == ring.back())
      ring.pop_back();
  }
}

std::vector<GeoRing> topologyArcs(const json& topology) {
  const auto& transform = topology.at("transform");
  double sx = transform.at("scale")[0], sy = transform.at("scale")[1];
  double tx = transform.at("translate")[0], ty = transform.at("translate")[1];
  std::vector<GeoRing> arcs;
  for (const auto& arc : topology.at("arcs")) {
    GeoRing points;
    int64_t x = 0, y = 0;
    for (const auto& step : arc) {
      // Arc points are stored as integer steps from the one before. The sum stays in integers and
      // each position is rounded on its own, so rounding errors don't build up along an arc.
      x += step[0].get<int64_t>();
      y += step[1].get<int64_t>();
      double lon = std::clamp((static_cast<double>(x) * sx + tx) * 100, -18000.0, 18000.0);
      double lat = std::clamp((static_cast<double>(y) * sy + ty) * 100, -9000.0, 9000.0);
      points.push_back({std::llround(lon), std::llround(lat)});
    }
    arcs.push_back(std::move(points));
  }
  return arcs;
}

// A negative index means the arc is walked backwards, and its complement is the arc's number: -1
// is arc 0 and -3 is arc 2.
size_t arcNumber(int64_t index) {
  return static_cast<size_t>(index < 0 ? ~index : index);
}

GeoRing ringOfArcs(const std::vector<GeoRing>& arcs, const json& indexes) {
  GeoRing ring;
  for (const auto& value : indexes) {
    int64_t index = value.get<int64_t>();
    GeoRing arc = arcs.at(arcNumber(index));
    if (index < 0) std::reverse(arc.begin(), arc.end());
    // Consecutive arcs share their joint, so the first point of each later arc is left out.
    ring.insert(ring.end(), arc.begin() + (ring.empty() || arc.empty() ? 0 : 1), arc.end());
  }
  return ring;
}

// The polygons' rings of a geometry, each as its list of arc indexes.
void forEachRing(const json& geometry, const std::function<void(const json&)>& visit) {
  // Geometry types without areas match no branch and are skipped.
  const std::string type = geometry.value("type", "");
  if (type == "GeometryCollection") {
    for (const auto& part : geometry.at("geometries"))
      forEachRing(part, visit);
  } else if (type == "Polygon") {
    for (const auto& ring : geometry.at("arcs"))
      visit(ring);
  } else if (type == "MultiPolygon") {
    for (const auto& polygon : geometry.at("arcs")) {
      for (const auto& ring : polygon)
        visit(ring);
    }
  }
}

// An empty ring would give an inverted box, so callers pass at least one point.
GeoBox boxOf(const GeoRing& ring) {
  GeoBox box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const auto& p : ring) {
    box.west = std::min(box.west, p.lon);
    box.east = std::max(box.east, p.lon);
    box.south = std::min(box.south, p.lat);
    box.north = std::max(box.north, p.lat);
  }
  return box;
}

// A ring with its longitudes made continuous: an edge that jumps more than half the world crosses the
// antimeridian, so the points after it move a world over. A ring that winds around a pole (its way back
// to the start lands a world off) is closed along that pole.
GeoRing unwrappedRing(const GeoRing& ring) {
  GeoRing out;
  if (ring.empty()) return out;
  int64_t offset = 0;
  out.push_back(ring[0]);
  for (size_t i = 1; i < ring.size(); ++i) {
    // From 17900 to -17900 the step is -35800, so the offset grows by 36000 and the second point
    // lands at 18100, next to the first.
    int64_t step = ring[i].lon - ring[i - 1].lon;
    if (step > 18000) offset -= 36000;
    if (step < -18000) offset += 36000;
    out.push_back({ring[i].lon + offset, ring[i].lat});
  }
  // The closing edge counts as well. After it, an ordinary ring is back at offset 0, while one
  // around a pole is a whole world off.
  int64_t back = ring[0].lon - ring.back().lon;
  if (back > 18000) offset -= 36000;
  if (back < -18000) offset += 36000;
  if (offset != 0) {
    // The sign of the summed latitudes picks the pole. The added points finish the last edge, go
    // to the pole and return along it to the starting longitude; the ring's implicit closing edge
    // does the rest.
    int64_t sum = 0;
    for (const auto& p : ring)
      sum += p.lat;
    int64_t pole = sum < 0 ? -9000 : 9000;
    out.push_back({ring[0].lon + offset, ring[0].lat});
    out.push_back({ring[0].lon + offset, pole});
    out.push_back({ring[0].lon, pole});
  }
  return out;
}

GeoRing shiftedRing(const GeoRing& ring, int64_t by) {
  GeoRing out = ring;
  for (auto& p : out)
    p.lon += by;
  return out;
}

// The pieces of an open line between its antimeridian crossings.
std::vector<GeoRing> splitAtAntimeridian(const GeoRing& line) {
  std::vector<GeoRing> pieces(1);
  for (size_t i = 0; i < line.size(); ++i) {
    // The edge that crosses is dropped, not cut at the meridian. A piece can be a single point,
    // which the caller discards.
    if (i > 0 && std::llabs(line[i].lon - line[i - 1].lon) > 18000) pieces.emplace_back();
    pieces.back().push_back(line[i]);
  }
  return pieces;
}

// One edge of the tile box: which side of it a point lies on, and where a segment crosses it.
struct ClipEdge {
  int axis;  // 0: longitude, 1: latitude
  int64_t at;
  bool keepAbove;
  // Points exactly on the edge count as inside, for both tiles that share it.
  bool inside(const GeoPoint& p) const {
    int64_t v = axis == 0 ? p.lon : p.lat;
    return keepAbove ? v >= at : v <= at;
  }
  // Needs one point on each side of the edge, or the division could be by zero. The clipped
  // coordinate is set to `at` itself, so cut points lie exactly on the tile border.
  GeoPoint cross(const GeoPoint& a, const GeoPoint& b) const {
    double av = static_cast<double>(axis == 0 ? a.lon : a.lat),
           bv = static_cast<double>(axis == 0 ? b.lon : b.lat);
    double t = (static_cast<double>(at) - av) / (bv - av);
    if (axis == 0)
      return {at, std::llround(static_cast<double>(a.lat) + t * static_cast<double>(b.lat - a.lat))};
    return {std::llround(static_cast<double>(a.lon) + t * static_cast<double>(b.lon - a.lon)), at};
  }
};

// One pass of a filled ring's clip to a box: its part on the kept side of one edge. Cut edges run along
// the box and only ever fill.
void clipByEdge(const GeoRing& in, const ClipEdge& edge, GeoRing& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    const GeoPoint& current = in[i];
    // For the first point this is the last one, which brings in the closing edge that the ring
    // doesn't store.
    const GeoPoint& previous = in[(i + in.size() - 1) % in.size()];
    bool currentIn = edge.inside(current), previousIn = edge.inside(previous);
    if (currentIn) {
      if (!previousIn) out.push_back(edge.cross(previous, current));
      out.push_back(current);
    } else if (previousIn) {
      out.push_back(edge.cross(previous, current));
    }
  }
}

// The pieces of an open line inside the box.
std::vector<GeoRing> clipLine(const GeoRing& line, const GeoBox& box) {
  std::vector<GeoRing> pieces;
  GeoRing piece;
  auto flush = [&] {
    dropRepeats(piece, false);
    if (piece.size() >= 2) pieces.push_back(std::move(piece));
    piece.clear();
  };
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    double x0 = static_cast<double>(line[i].lon), y0 = static_cast<double>(line[i].lat);
    double dx = static_cast<double>(line[i + 1].lon) - x0, dy = static_cast<double>(line[i + 1].lat) - y0;
    // t0 and t1 bound the visible part of the segment as fractions of its length. From longitude 0
    // to 200 in a box from 50 to 150, the west side raises t0 to 0.25 and the east side lowers t1
    // to 0.75, so the part from 50 to 150 remains.
    double t0 = 0, t1 = 1;
    bool visible = true;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - static_cast<double>(box.west), static_cast<double>(box.east) - x0,
                         y0 - static_cast<double>(box.south), static_cast<double>(box.north) - y0};
    for (int k = 0; k < 4 && visible; ++k) {
      // The segment runs parallel to this side, so it is either wholly beyond it or not limited by
      // it.
      if (p[k] == 0) {
        if (q[k] < 0) visible = false;
      } else {
        double t = q[k] / p[k];
        if (p[k] < 0)
          t0 = std::max(t0, t);
        else
          t1 = std::min(t1, t);
        if (t0 > t1) visible = false;
      }
    }
    if (!visible) {
      flush();
      continue;
    }
    GeoPoint a{std::llround(x0 + t0 * dx), std::llround(y0 + t0 * dy)};
    GeoPoint b{std::llround(x0 + t1 * dx), std::llround(y0 + t1 * dy)};
    // A start that differs from the last end means the line left the box and came back, so a new
    // piece begins.
    if (!piece.empty() && !(piece.back() == a)) flush();
    if (piece.empty()) piece.push_back(a);
    piece.push_back(b);
    if (t1 < 1) flush();
  }
  flush();
  return pieces;
}

// `areas` are rings to fill, closed implicitly; `lines` are open border pieces.
struct TileContent {
  std::vector<GeoRing> areas;
  std::vector<GeoRing> lines;
};

void appendPathSet(std::vector<uint8_t>& out, const std::vector<GeoRing>& rings) {
  appendOutlineVarint(out, rings.size());
  for (const auto& ring : rings) {
    appendOutlineVarint(out, ring.size());
    // Restarts for each ring, so the first point is written as its absolute position and the
    // others as differences.
    GeoPoint last{0, 0};
    for (const auto& p : ring) {
      appendOutlineZigzag(out, p.lon - last.lon);
      appendOutlineZigzag(out, p.lat - last.lat);
      last = p;
    }
  }
}

void appendDetail(std::vector<uint8_t>& out, const OutlineSource& source) {
  // With 30-degree tiles the step is 3000, giving 12 columns and 6 rows. The tile size has to
  // divide 180 evenly, or the integer division leaves a strip of the world without tiles. Rows
  // count from the north, columns from the west.
  const int64_t step = source.tileDegrees * 100;
  const int64_t columns = 36000 / step, rows = 18000 / step;
  std::vector<TileContent> tiles(static_cast<size_t>(columns * rows));
  auto tileBox = [&](int64_t row, int64_t column) {
    int64_t north = 9000 - row * step;
    int64_t west = -18000 + column * step;
    return GeoBox{west, north - step, west + step, north};
  };
  // Tiles a box meets, as column and row ranges.
  auto tilesOf = [&](const GeoBox& box) {
    // The clamp handles the far edges, where longitude 18000 would give one column too many, and
    // unwrapped rings that reach outside the world.
    return std::array<int64_t, 4>{std::clamp((box.west + 18000) / step, int64_t{0}, columns - 1),
                                  std::clamp((box.east + 18000) / step, int64_t{0}, columns - 1),
                                  std::clamp((9000 - box.north) / step, int64_t{0}, rows - 1),
                                  std::clamp((9000 - box.south) / step, int64_t{0}, rows - 1)};
  };
  auto forTilesOf = [&](const GeoBox& box, const std::function<void(int64_t, int64_t)>& visit) {
    auto [c0, c1, r0, r1] = tilesOf(box);
    for (int64_t r = r0; r <= r1; ++r) {
      for (int64_t c = c0; c <= c1; ++c)
        visit(r, c);
    }
  };

  json land = json::parse(source.landJson);
  auto landArcs = topologyArcs(land);
  forEachRing(land.at("objects").at("land"), [&](const json& indexes) {
    GeoRing raw = ringOfArcs(landArcs, indexes);
    dropRepeats(raw, true);
    // So small at this resolution that it has no area left.
    if (raw.size() < 3) return;
    GeoRing unwrapped = unwrappedRing(raw);
    // An unwrapped ring can hang over the edge of the world, so copies a world to either side
    // bring that part back. A ring from 17900 to 18100 shifted by -36000 covers -18100 to -17900,
    // and the clip keeps what lies east of -18000.
    for (int64_t shift : {int64_t{-36000}, int64_t{0}, int64_t{36000}}) {
      GeoRing ring = shift == 0 ? unwrapped : shiftedRing(unwrapped, shift);
      GeoBox box = boxOf(ring);
      if (shift != 0 && (box.east <= -18000 || box.west >= 18000)) continue;
      // A tile's clip takes its west and east edges first, so the ring is cut to each column once and
      // the column's strip to each of its tiles: the same points as clipping the whole ring per tile.
      auto [c0, c1, r0, r1] = tilesOf(box);
      GeoRing half, strip, part;
      for (int64_t c = c0; c <= c1; ++c) {
        GeoBox column = tileBox(r0, c);
        clipByEdge(ring, {0, column.west, true}, half);
        if (half.empty()) continue;
        clipByEdge(half, {0, column.east, false}, strip);
        if (strip.empty()) continue;
        for (int64_t r = r0; r <= r1; ++r) {
          GeoBox tile = tileBox(r, c);
          // `half` is free to reuse once `strip` is made, but `strip` must stay whole for the
          // column's remaining rows.
          clipByEdge(strip, {1, tile.south, true}, half);
          if (half.empty()) continue;
          clipByEdge(half, {1, tile.north, false}, part);
          dropRepeats(part, true);
          if (part.size() >= 3) tiles[static_cast<size_t>(r * columns + c)].areas.push_back(part);
        }
      }
    }
  });

  // Borders: the arcs that two countries share.
  json countries = json::parse(source.countriesJson);
  auto countryArcs = topologyArcs(countries);
  // Arc number to the geometries that use it. Neighbours usually walk a shared arc in opposite
  // directions, as 5 and -6, which `arcNumber` maps to one key. The set counts a country once even
  // if it uses an arc twice.
  std::map<size_t, std::set<size_t>> users;
  const auto& geometries = countries.at("objects").at("countries").at("geometries");
  for (size_t g = 0; g < geometries.size(); ++g) {
    forEachRing(geometries[g], [&](const json& indexes) {
      for (const auto& index : indexes)
        users[arcNumber(index.get<int64_t>())].insert(g);
    });
  }
  for (const auto& [arc, owners] : users) {
    // An arc with a single owner is coast, not a border.
    if (owners.size() < 2) continue;
    // Splitting comes before the box is taken, as a line across the antimeridian would otherwise
    // seem to span the whole world.
    for (GeoRing line : splitAtAntimeridian(countryArcs.at(arc))) {
      dropRepeats(line, false);
      if (line.size() < 2) continue;
      // The box may cover tiles the line itself misses; `clipLine` returns no pieces for those.
      forTilesOf(boxOf(line), [&](int64_t r, int64_t c) {
        for (auto& piece : clipLine(line, tileBox(r, c))) {
          tiles[static_cast<size_t>(r * columns + c)].lines.push_back(std::move(piece));
        }
      });
    }
  }

  // Buffered apart because the number of non-empty tiles is written ahead of them.
  std::vector<uint8_t> records;
  uint64_t written = 0;
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < columns; ++c) {
      const auto& tile = tiles[static_cast<size_t>(r * columns + c)];
      if (tile.areas.empty() && tile.lines.empty()) continue;
      GeoBox box = tileBox(r, c);
      // Corners are written in whole degrees, moved to start at zero: west -180 becomes 0 and
      // north 90 becomes 180.
      appendOutlineVarint(records, static_cast<uint64_t>((box.west + 18000) / 100));
      appendOutlineVarint(records, static_cast<uint64_t>((box.south + 9000) / 100));
      appendOutlineVarint(records, static_cast<uint64_t>((box.east + 18000) / 100));
      appendOutlineVarint(records, static_cast<uint64_t>((box.north + 9000) / 100));
      appendPathSet(records, tile.areas);
      appendPathSet(records, tile.lines);
      ++written;
    }
  }
  // The level takes one byte, so it has to fit in 0 to 255.
  out.push_back(static_cast<uint8_t>(source.level));
  appendOutlineVarint(out, written);
  out.insert(out.end(), records.begin(), records.end());
}

}  // namespace

std::vector<SourceCity> readCitiesPbf(std::string_view bytes) {
  std::vector<SourceCity> cities;
  PbfReader reader(bytes);
  // Positions are stored as differences from the record before, so these totals run across all
  // records and none may be skipped while reading: steps of 100 and -30 give 100 and 70. A record
  // without a coordinate keeps the previous one.
  int64_t lat = 0, lon = 0;
  while (!reader.done()) {
    size_t length = static_cast<size_t>(reader.varint());
    PbfReader record(reader.bytes(length));
    SourceCity city;
    while (!record.done()) {
      uint64_t key = record.varint();
      // The low three bits tell how the value is stored and the rest is the field number: key 18
      // is field 2, length-prefixed.
      uint64_t tag = key >> 3, wire = key & 7;
      if (wire == 2) {
        // Read even when the field is not wanted, so that the reader lands on the next key.
        auto text = std::string(record.bytes(static_cast<size_t>(record.varint())));
        if (tag == 2)
          city.name = std::move(text);
        else if (tag == 3)
          city.country = std::move(text);
        else if (tag == 7)
          city.featureCode = std::move(text);
      } else if (wire == 0) {
        if (tag == 9)
          city.population = static_cast<int64_t>(record.varint());
        else if (tag == 10)
          lon += record.svarint();
        else if (tag == 11)
          lat += record.svarint();
        else
          record.varint();
      } else {
        throw std::runtime_error("town table field of an unknown kind");
      }
    }
    city.lat = lat;
    city.lon = lon;
    cities.push_back(std::move(city));
  }
  return cities;
}

struct LatinFold::State {
  std::unique_ptr<icu::Transliterator> transliterator;
};

LatinFold::LatinFold() : state_(new State) {
  UErrorCode status = U_ZERO_ERROR;
  // The order matters: other scripts become Latin letters first, and only then are accents and
  // special letters reduced to ASCII, as in "Łódź" to "Lodz".
  state_->transliterator.reset(
      icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
  if (U_FAILURE(status) || !state_->transliterator) {
    // The destructor doesn't run when the constructor throws, so the state is freed here.
    delete state_;
    throw std::runtime_error("the Latin transliterator is not available");
  }
}

LatinFold::~LatinFold() {
  delete state_;
}

std::string LatinFold::operator()(const std::string& text) const {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
  state_->transliterator->transliterate(wide);
  std::string out;
  wide.toUTF8String(out);
  return out;
}

// Quotes only where a separator, quote or line break requires it, and doubles inner quotes: a"b
// becomes "a""b".
std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string placesCsv(const std::vector<SourceCity>& cities, const LatinFold& fold) {
  std::string out = "name,ascii,country,lat,lon,population\n";
  for (const auto& city : cities) {
    if (city.featureCode == "PPLH" || city.featureCode == "PPLQ" || city.featureCode == "PPLW") continue;
    std::string ascii = fold(city.name);
    // An empty column means that folding changed nothing.
    if (ascii == city.name) ascii.clear();
    out += csvField(city.name) + "," + csvField(ascii) + "," + csvField(city.country) + "," +
           fixedDegrees(city.lat) + "," + fixedDegrees(city.lon) + "," + std::to_string(city.population) +
           "\n";
  }
  return out;
}

std::string countriesCsv(std::string_view isoJson) {
  json iso = json::parse(isoJson);
  // Sorted by code, which keeps the output order independent of the source. A repeated code takes
  // the later name.
  std::map<std::string, std::string> names;
  for (const auto& entry : iso.at("3166-1")) {
    std::string code = entry.value("alpha_2", "");
    if (code.empty()) continue;
    // The common name wins over the formal one, and the code itself stands in when there is
    // neither.
    names[code] = entry.contains("common_name") ? entry.at("common_name").get<std::string>()
                                                : entry.value("name", code);
  }
  // Kosovo has a user-assigned code outside the standard.
  names.emplace("XK", "Kosovo");
  std::string out = "code,name\n";
  for (const auto& [code, name] : names)
    out += csvField(code) + "," + csvField(name) + "\n";
  return out;
}

std::vector<uint8_t> worldOutlineBytes(const std::vector<OutlineSource>& details) {
  // The number of details is stored in a single byte of the header.
  if (details.size() > 255) throw std::runtime_error("too many outline details");
  std::vector<uint8_t> out{'Z', 'V', 'W', 'O', 1, static_cast<uint8_t>(details.size())};
  for (const auto& detail : details)
    appendDetail(out, detail);
  return out;
}

}  // namespace ombrel::geo
