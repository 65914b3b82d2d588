#pragma once

#include <QByteArray>
#include <optional>

namespace ombrel {

inline constexpr const char* kPlacesAsset = ":/assets/geo/places.csv";
inline constexpr const char* kCountriesAsset = ":/assets/geo/countries.csv";
inline constexpr const char* kWorldOutlineAsset = ":/assets/geo/world_outline.bin";

// The bytes of a bundled asset, or none when the bundle lacks it.
std::optional<QByteArray> readGeoAsset(const char* path);

}  // namespace ombrel
