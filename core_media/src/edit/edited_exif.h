#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"

// The camera facts a rendered JPEG carries, and the EXIF block that carries them.
namespace ombrel::media {

struct EditedExif {
  std::optional<int64_t> captureMs = std::nullopt;
  // The capture's offset from UTC in minutes.
  std::optional<int> tzOffsetMin = std::nullopt;
  std::optional<std::string> cameraMake = std::nullopt;
  std::optional<std::string> cameraModel = std::nullopt;
  std::optional<std::string> lensModel = std::nullopt;
  std::optional<double> fNumber = std::nullopt;
  std::optional<double> exposureSeconds = std::nullopt;
  std::optional<int64_t> iso = std::nullopt;
  std::optional<double> focalMm = std::nullopt;
  // Degrees, north and east positive.
  std::optional<double> lat = std::nullopt;
  std::optional<double> lon = std::nullopt;
};

// The body of one APP1 segment ("Exif\0\0" and a little-endian TIFF structure): Orientation 1 always, the
// camera facts that are present and sound. Texts are cut to 255 bytes at a character boundary.
Bytes buildExif(const EditedExif& exif);

// `jpeg` with `exifBody` as an APP1 segment right after its start marker.
Bytes withExifSegment(const Bytes& jpeg, const Bytes& exifBody);

// The EXIF date text "YYYY:MM:DD HH:MM:SS" of an instant, at `offsetMin` from UTC or in the device's zone;
// nothing outside the years 1..9999 or when the offset overflows.
std::optional<std::string> exifDateText(int64_t captureMs, std::optional<int> offsetMin);

}  // namespace ombrel::media
