// Makes the application's geo assets from their published sources:
//   geo_gen CITIES_PBF ISO_3166_JSON LAND_110M COUNTRIES_110M LAND_50M COUNTRIES_50M LAND_10M COUNTRIES_10M
//   OUT_DIR
// writes OUT_DIR/places.csv, OUT_DIR/countries.csv and OUT_DIR/world_outline.bin.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/geo_gen/geo_sources.h"

namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeWhole(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::cerr << "usage: geo_gen CITIES_PBF ISO_3166_JSON LAND_110M COUNTRIES_110M LAND_50M COUNTRIES_50M "
                 "LAND_10M COUNTRIES_10M OUT_DIR\n";
    return 2;
  }
  try {
    using namespace ombrel::geo;
    std::string out = argv[9];
    LatinFold fold;
    writeWhole(out + "/places.csv", placesCsv(readCitiesPbf(readWhole(argv[1])), fold));
    writeWhole(out + "/countries.csv", countriesCsv(readWhole(argv[2])));
    // Coarse land from zoom 0, finer from 3 and 6, in smaller tiles as the detail grows.
    std::vector<OutlineSource> details{
        {0, readWhole(argv[3]), readWhole(argv[4]), 30},
        {3, readWhole(argv[5]), readWhole(argv[6]), 10},
        {6, readWhole(argv[7]), readWhole(argv[8]), 5},
    };
    auto outline = worldOutlineBytes(details);
    writeWhole(out + "/world_outline.bin", std::string(outline.begin(), outline.end()));
  } catch (const std::exception& e) {
    std::cerr << "geo_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
