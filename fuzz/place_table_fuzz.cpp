// Place tables as a damaged asset may hold them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/places/places/place_csv.h"
#include "features/places/places/place_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto index = ombrel::PlaceIndex::parse(text);
  for (size_t i = 0; i < index.length(); ++i) {
    // The comparisons are negated so that NaN traps too: it fails every ordered comparison, so a
    // plain `> 90` would let it through.
    if (!(std::fabs(index.lats()[i]) <= 90) || !(std::fabs(index.lons()[i]) <= 180)) __builtin_trap();
    if (index.name(i).empty()) __builtin_trap();
  }
  // The last cell start must equal the row count; back() also needs one entry to exist when no row
  // was kept.
  if (index.cellStarts().back() != static_cast<int32_t>(index.length())) __builtin_trap();
  if (index.length() > 0) {
    auto place = index.nearest(index.lats()[0], index.lons()[0]);
    if (!place || place->distanceKm > 8) __builtin_trap();
    index.boxesFor(index.name(0).substr(0, 3));
  }
  ombrel::parseCountries(text);
  return 0;
}
