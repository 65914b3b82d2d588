/*
 * Runs the generator at GEO_GEN into a temporary folder and compares its three files byte for byte
 * with those in GEO_ASSET_DIR. The other tests parse the files of GEO_ASSET_DIR with the place,
 * country and outline readers and check their content. No test uses another's result, so their
 * order is free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "features/map/outline/world_outline.h"
#include "features/places/places/place_csv.h"
#include "features/places/places/place_index.h"

namespace ombrel {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string geoFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps spaces and dollar signs literal in the shell; the text must hold no single quote itself.
std::string shellQuoted(const std::string& text) {
  return "'" + text + "'";
}

TEST(GeoAssets, TwoRunsMakeTheSameBytes) {
  auto dir = std::filesystem::temp_directory_path() / ("geo_gen_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string command = shellQuoted(GEO_GEN);
  std::stringstream inputs(GEO_INPUTS);
  for (std::string input; std::getline(inputs, input, '|');)
    command += " " + shellQuoted(input);
  command += " " + shellQuoted(dir.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"places.csv", "countries.csv", "world_outline.bin"}) {
    auto again = geoFile(dir / name);
    // Without this check, two unreadable files would compare equal as empty strings.
    EXPECT_FALSE(again.empty()) << name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the name, not both files.
    EXPECT_TRUE(again == geoFile(std::filesystem::path(GEO_ASSET_DIR) / name)) << name;
  }
  std::filesystem::remove_all(dir);
}

TEST(GeoAssets, PlacesNameBonnAndEveryCodeHasACountry) {
  auto places = std::make_shared<const PlaceIndex>(
      PlaceIndex::parse(geoFile(std::filesystem::path(GEO_ASSET_DIR) / "places.csv")));
  auto countries = parseCountries(geoFile(std::filesystem::path(GEO_ASSET_DIR) / "countries.csv"));
  // An exact count, so it changes with the town data.
  EXPECT_EQ(places->length(), 135195u);
  PlaceResolver resolver(places, countries);
  auto bonn = resolver.placeAt(50.7374, 7.0982);
  ASSERT_TRUE(bonn);
  EXPECT_EQ(resolver.label(*bonn), "Bonn, Germany");
  std::set<std::string> missing;
  for (size_t i = 0; i < places->length(); ++i) {
    if (!countries.contains(places->countryCode(i))) missing.insert(places->countryCode(i));
  }
  // The message is evaluated only on failure, when the set has a first element.
  EXPECT_TRUE(missing.empty()) << *missing.begin();
}

TEST(GeoAssets, OutlineHasThreeDetailsOfLand) {
  auto bytes = geoFile(std::filesystem::path(GEO_ASSET_DIR) / "world_outline.bin");
  auto outline = WorldOutline::parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_EQ(outline.details.size(), 3u);
  EXPECT_EQ(outline.details[0].level, 0);
  EXPECT_EQ(outline.details[1].level, 3);
  EXPECT_EQ(outline.details[2].level, 6);
  for (const auto& detail : outline.details) {
    size_t lines = 0;
    for (const auto& tile : detail.tiles)
      lines += tile.lineEnds.size();
    EXPECT_GT(detail.tiles.size(), 10u);
    EXPECT_GT(lines, 100u);
  }
}

}  // namespace
}  // namespace ombrel
