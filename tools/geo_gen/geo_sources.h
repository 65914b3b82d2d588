#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The converters behind geo_gen: the town table, the country names and the world outline, each from
// the text of its published source, with the same bytes out for the same bytes in.
namespace ombrel::geo {

struct SourceCity {
  std::string name;
  std::string country;
  std::string featureCode;
  int64_t population = 0;
  // Hundred-thousandths of a degree.
  int64_t lat = 0;
  int64_t lon = 0;
};

// The records of the town gazetteer's protocol-buffer file; throws std::runtime_error when it is cut.
std::vector<SourceCity> readCitiesPbf(std::string_view bytes);

// Removes non-Latin scripts and accents for typed matching ("Łódź" → "Lodz").
class LatinFold {
 public:
  LatinFold();
  ~LatinFold();
  LatinFold(const LatinFold&) = delete;
  LatinFold& operator=(const LatinFold&) = delete;
  std::string operator()(const std::string& text) const;

 private:
  struct State;
  State* state_;
};

// places.csv: name, ASCII name (when it differs), country, lat, lon, population; gone places left out.
std::string placesCsv(const std::vector<SourceCity>& cities, const LatinFold& fold);

// countries.csv from the ISO 3166-1 JSON of iso-codes: common name, else name, and Kosovo.
std::string countriesCsv(std::string_view isoJson);

// One detail of the outline: the smallest zoom it serves, its sources and the size of its tiles.
struct OutlineSource {
  int level = 0;
  std::string landJson;
  std::string countriesJson;
  int tileDegrees = 30;
};

// The world outline asset (magic "ZVWO", version 1).
std::vector<uint8_t> worldOutlineBytes(const std::vector<OutlineSource>& details);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(std::string_view text);

}  // namespace ombrel::geo
