#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "core_base/src/bytes.h"
#include "core_media/src/raster_image.h"
#include "core_media/tests/media_builders.h"

// Small images made in the tests with the codec libraries themselves.
namespace ombrel::media::testimages {

// Every pixel the same colour; channels 3 (alpha ignored) or 4.
RasterImage solid(int width, int height, int channels, std::array<uint8_t, 4> rgba);
// Left half `left`, right half `right`: shows which way an image was turned.
RasterImage halves(int width, int height, std::array<uint8_t, 3> left, std::array<uint8_t, 3> right);

Bytes jpegOf(const RasterImage& image, int quality = 90);
Bytes pngOf(const RasterImage& image);
Bytes webpOf(const RasterImage& image);  // lossless
Bytes tiffOf(const RasterImage& image);
// Uncompressed, bottom-up; 32 bits a pixel for a 4-channel image.
Bytes bmpOf(const RasterImage& image);
Bytes heicOf(const RasterImage& image);
Bytes avifOf(const RasterImage& image);
// A GIF whose logical screen is screenWidth x screenHeight and whose first frame is a frameWidth x
// frameHeight block of palette colour 1 (red) at the top left; palette colour 0 is transparent.
Bytes gifOf(int screenWidth, int screenHeight, int frameWidth, int frameHeight);
// A JPEG with an EXIF block carrying `orientation`, placed right after the start marker.
Bytes withExifOrientation(const Bytes& jpeg, int orientation);

using ::ombrel::media::testing::writeFile;

// Decodes a JPEG to RGB; fails the test when it cannot.
RasterImage decodeJpeg(const Bytes& jpeg);
bool hasExif(const Bytes& jpeg);
// The pixel at (x, y) of an RGB or RGBA image.
std::array<uint8_t, 3> pixelAt(const RasterImage& image, int x, int y);

}  // namespace ombrel::media::testimages
