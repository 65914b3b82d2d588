#include "tools/geo_gen/geo_sources.h"

#include <gtest/gtest.h>

#include "features/map/outline/world_outline.h"

namespace ombrel::geo {
namespace {

// A gazetteer record in the protocol-buffer layout of the town package.
struct PbfCity {
  std::string name, country, code;
  uint64_t population;
  int64_t dLon, dLat;
};

void pbfVarint(std::string& out, uint64_t v) {
  while (v >= 128) {
    out.push_back(static_cast<char>((v & 127) | 128));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void pbfString(std::string& out, int tag, const std::string& text) {
  pbfVarint(out, static_cast<uint64_t>(tag) << 3 | 2);
  pbfVarint(out, text.size());
  out += text;
}

void pbfSigned(std::string& out, int tag, int64_t v) {
  pbfVarint(out, static_cast<uint64_t>(tag) << 3);
  pbfVarint(out, v >= 0 ? static_cast<uint64_t>(v) * 2 : static_cast<uint64_t>(-v) * 2 - 1);
}

std::string pbfOf(const std::vector<PbfCity>& cities) {
  std::string out;
  for (const auto& city : cities) {
    std::string record;
    pbfSigned(record, 1, 42);
    pbfString(record, 2, city.name);
    pbfString(record, 3, city.country);
    pbfString(record, 7, city.code);
    pbfString(record, 8, "01");
    if (city.population) {
      pbfVarint(record, 9 << 3);
      pbfVarint(record, city.population);
    }
    pbfSigned(record, 10, city.dLon);
    pbfSigned(record, 11, city.dLat);
    pbfVarint(out, record.size());
    out += record;
  }
  return out;
}

TEST(GeoSources, TownsBecomePlacesCsv) {
  std::string pbf = pbfOf({
      {"Bonn", "DE", "PPLA3", 313125, 709549, 5073438},
      {"Łódź", "PL", "PPLA", 0, 1947395 - 709549, 5177058 - 5073438},
      {"Gone", "DE", "PPLH", 10, 1, 1},
      {"Ville \"A\", Sud", "FR", "PPL", 1200, -1947397, -5177059},
      {"東京", "JP", "PPLC", 8336599, 13969172, 3568950},
  });
  auto cities = readCitiesPbf(pbf);
  ASSERT_EQ(cities.size(), 5u);
  LatinFold fold;
  EXPECT_EQ(placesCsv(cities, fold),
            "name,ascii,country,lat,lon,population\n"
            "Bonn,,DE,50.73438,7.09549,313125\n"
            "Łódź,Lodz,PL,51.77058,19.47395,0\n"
            "\"Ville \"\"A\"\", Sud\",,FR,0,-0.00001,1200\n"
            "東京,dong jing,JP,35.6895,139.69171,8336599\n");
  EXPECT_THROW(readCitiesPbf(pbf.substr(0, pbf.size() - 1)), std::runtime_error);
}

TEST(GeoSources, CountryNamesPreferTheCommonName) {
  const char* iso = R"({"3166-1": [
      {"alpha_2": "BO", "name": "Bolivia, Plurinational State of", "common_name": "Bolivia"},
      {"alpha_2": "DE", "name": "Germany"},
      {"name": "No code"}]})";
  EXPECT_EQ(countriesCsv(iso), "code,name\nBO,Bolivia\nDE,Germany\nXK,Kosovo\n");
}

// A square of land from 1..2 degrees east and north, as a quantized topology in whole degrees.
const char* const kSquareLand = R"({"type": "Topology", "transform": {"scale": [1, 1], "translate": [0, 0]},
    "arcs": [[[1, 1], [1, 0], [0, 1], [-1, 0], [0, -1]]],
    "objects": {"land": {"type": "GeometryCollection", "geometries": [{"type": "Polygon", "arcs": [[0]]}]}}})";
const char* const kNoCountries = R"({"type": "Topology", "transform": {"scale": [1, 1], "translate": [0, 0]},
    "arcs": [], "objects": {"countries": {"type": "GeometryCollection", "geometries": []}}})";

TEST(GeoSources, OutlineOfOneSquareByteForByte) {
  auto bytes = worldOutlineBytes({{0, kSquareLand, kNoCountries, 30}});
  const std::vector<uint8_t> expected{
      'Z',  'V',  'W',  'O',  1,    1,     // magic, version, one detail
      0,    1,                             // level 0, one tile
      0xB4, 0x01, 0x5A, 0xD2, 0x01, 0x78,  // 0..30 E, 0..30 N
      1,    4,                             // one ring of four points
      0xC8, 0x01, 0xC8, 0x01,              // (1, 1)
      0xC8, 0x01, 0x00,                    // +1 east
      0x00, 0xC8, 0x01,                    // +1 north
      0xC7, 0x01, 0x00,                    // -1 east
      0,                                   // no lines
  };
  EXPECT_EQ(bytes, expected);
}

TEST(GeoSources, RingsAreCutIntoTilesAndSharedArcsBecomeLines) {
  // Land from 25 to 35 degrees east, over two 30-degree tiles; two countries share the arc at 30 E.
  const char* land = R"({"type": "Topology", "transform": {"scale": [1, 1], "translate": [0, 0]},
      "arcs": [[[25, 10], [10, 0], [0, 10], [-10, 0], [0, -10]]],
      "objects": {"land": {"type": "GeometryCollection", "geometries": [{"type": "Polygon", "arcs": [[0]]}]}}})";
  const char* countries = R"({"type": "Topology", "transform": {"scale": [1, 1], "translate": [0, 0]},
      "arcs": [[[30, 10], [0, 10]], [[30, 20], [-5, 0], [0, -10], [5, 0]], [[30, 10], [5, 0], [0, 10], [-5, 0]]],
      "objects": {"countries": {"type": "GeometryCollection", "geometries": [
          {"type": "Polygon", "arcs": [[0, 1]]}, {"type": "Polygon", "arcs": [[2, -1]]}]}}})";
  auto outline = WorldOutline::parse(worldOutlineBytes({{3, land, countries, 30}}));
  ASSERT_EQ(outline.details.size(), 1u);
  EXPECT_EQ(outline.details[0].level, 3);
  const auto& tiles = outline.details[0].tiles;
  ASSERT_EQ(tiles.size(), 2u);
  for (const auto& tile : tiles) {
    ASSERT_EQ(tile.areaEnds.size(), 1u);
    float width = static_cast<float>((tile.x1 - tile.x0) * 65536);
    for (size_t i = 0; i < tile.areas.size(); i += 2) {
      EXPECT_GE(tile.areas[i], -0.01f);
      EXPECT_LE(tile.areas[i], width + 0.01f);
    }
  }
  // The shared arc lies on the tiles' common edge: both tiles draw it, as one line of two points.
  size_t lines = 0;
  for (const auto& tile : tiles)
    lines += tile.lineEnds.size();
  EXPECT_GE(lines, 1u);
  EXPECT_EQ(tiles[0].lineEnds.empty() ? tiles[1].lineEnds.at(0) : tiles[0].lineEnds.at(0), 2);
}

TEST(GeoSources, ARingOverFourTilesFillsOnlyTheTilesItReaches) {
  // An L from 20 to 40 degrees east and north, over the corner of four 30-degree tiles: its arm north
  // and its arm east each reach a tile of their own, and the tile between the arms stays empty.
  const char* land = R"({"type": "Topology", "transform": {"scale": [1, 1], "translate": [0, 0]},
      "arcs": [[[20, 20], [20, 0], [0, 5], [-15, 0], [0, 15], [-5, 0], [0, -20]]],
      "objects": {"land": {"type": "GeometryCollection", "geometries": [{"type": "Polygon", "arcs": [[0]]}]}}})";
  auto outline = WorldOutline::parse(worldOutlineBytes({{0, land, kNoCountries, 30}}));
  const auto& tiles = outline.details.at(0).tiles;
  ASSERT_EQ(tiles.size(), 3u);
  // Rows from the north: the northern arm, then the corner (cut on two edges) and the eastern arm.
  std::vector<int32_t> points;
  for (const auto& tile : tiles) {
    ASSERT_EQ(tile.areaEnds.size(), 1u);
    points.push_back(tile.areaEnds[0]);
  }
  EXPECT_EQ(points, (std::vector<int32_t>{4, 6, 4}));
  EXPECT_DOUBLE_EQ(tiles[0].x0, tiles[1].x0);
  EXPECT_DOUBLE_EQ(tiles[1].x1, tiles[2].x0);
  EXPECT_DOUBLE_EQ(tiles[1].y0, tiles[2].y0);
}

TEST(GeoSources, ARingAcrossTheAntimeridianFillsBothEndsOnly) {
  // An island from 175 E to 175 W: its ring jumps from +180 to -180 and back.
  const char* land = R"({"type": "Topology", "transform": {"scale": [1, 1], "translate": [0, 0]},
      "arcs": [[[175, 10], [5, 0], [-360, 0], [5, 0], [0, 5], [-5, 0], [360, 0], [-5, 0], [0, -5]]],
      "objects": {"land": {"type": "GeometryCollection", "geometries": [{"type": "Polygon", "arcs": [[0]]}]}}})";
  auto outline = WorldOutline::parse(worldOutlineBytes({{0, land, kNoCountries, 30}}));
  const auto& tiles = outline.details.at(0).tiles;
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_DOUBLE_EQ(tiles[0].x0, 0.0);
  EXPECT_DOUBLE_EQ(tiles[1].x1, 1.0);
  for (const auto& tile : tiles) {
    float width = static_cast<float>((tile.x1 - tile.x0) * 65536);
    float widest = 0, narrowest = width;
    for (size_t i = 0; i < tile.areas.size(); i += 2) {
      widest = std::max(widest, tile.areas[i]);
      narrowest = std::min(narrowest, tile.areas[i]);
    }
    // Five degrees of land in each tile, against its outer edge.
    EXPECT_NEAR(widest - narrowest, 5.0 / 360 * 65536, 1);
  }
}

TEST(GeoSources, CsvFieldsAreQuotedOnlyWhenNeeded) {
  EXPECT_EQ(csvField("plain"), "plain");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("two\nlines"), "\"two\nlines\"");
}

}  // namespace
}  // namespace ombrel::geo
