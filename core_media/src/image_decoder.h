#pragma once

#include <cstdint>
#include <optional>

#include "core_base/src/bytes.h"
#include "core_media/src/raster_image.h"

namespace ombrel::media {

enum class ImageFormat { unknown, jpeg, png, webp, gif, tiff, heif, bmp };

// The format by the file's leading bytes, never by its name.
ImageFormat sniffImageFormat(ByteView bytes);

// The stored pixel size of the first frame, read from the headers without decoding pixels; nothing when the
// headers are unreadable or state a size of zero.
std::optional<ImageDimensions> probeImageDimensions(ImageFormat format, ByteView bytes);

// For a HEIF file: the longest side of every picture and canvas the decoder would allocate for the primary
// image (its tiles or layers and its alpha plane too), read from the file's records without decoding. Nothing
// when one of them holds more than maxPixels (0: no limit), a canvas is larger than the image it makes, or
// the records do not hold together.
std::optional<uint32_t> heifLongestSide(ByteView bytes, uint64_t maxPixels);

struct DecodeRequest {
  // Decoders that can shrink while decoding (JPEG DCT scaling, WebP) may answer a smaller image than stored,
  // never smaller than this; 0 asks for the stored size. HEIF answers this size itself when it has the
  // picture's shape.
  int minWidth = 0;
  int minHeight = 0;
  // A decoded buffer of more pixels than this is refused before it is allocated.
  uint64_t maxPixels = 0;
  // Memory the pixels may go into (JPEG and HEIF); the decoded image then owns it.
  Bytes* reuse = nullptr;
  // JPEG answers four channels with alpha 255 as it decodes, saving a pass and a second buffer; other
  // formats answer their own channels.
  bool opaqueAlpha = false;
};

// The size a JPEG decodes to at the smallest DCT scale that keeps it at least minWidth by minHeight (0 for
// both: its stored size); nothing when its headers do not read.
std::optional<ImageDimensions> jpegDecodeSize(ByteView bytes, int minWidth, int minHeight);

// Decodes a JPEG at a size that jpegDecodeSize gave, straight into 32-bit pixels stored B, G, R, 255 (on a
// little-endian machine, the opaque ARGB words that screens draw), `stride` bytes a row. False when it does
// not decode, CMYK JPEGs included.
bool decodeJpegBgra(ByteView bytes, ImageDimensions size, uint8_t* out, int stride);
// The same stored R, G, B, 255: the straight RGBA a tone works on, and opaque, drawn as it is.
bool decodeJpegRgba(ByteView bytes, ImageDimensions size, uint8_t* out, int stride);

// Decodes a JPEG to exactly width x height (no larger than stored) as straight RGBA with alpha 255: at the
// fastest DCT scale that keeps it at least that size, area-resized a band of rows at a time as they are
// decoded, so the picture is never held at its decoded size. The same pixels as decodeImage at that size
// then areaResize. With `shortBy` above 0, a fast scale whose picture is smaller by at most that fraction on
// each side is decoded instead and area-enlarged to the size. Nothing when it does not decode, its decoded
// size holds more than maxPixels (0: no limit), or it is CMYK.
std::optional<RasterImage> decodeJpegFitted(ByteView bytes, int width, int height, uint64_t maxPixels,
                                            double shortBy = 0);

// A part of a JPEG, decoded at the fastest DCT scale that keeps the whole picture at least minWidth by
// minHeight: `image` (straight RGBA, alpha 255) holds the rows and columns covering the asked part, which
// start at (left, top) of the picture decoded whole at that scale, `width` by `height`.
struct JpegPart {
  RasterImage image;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
// The part runs from (x0, y0) to (x1, y1), fractions of the picture's sides. The rows below it are never
// decoded and the columns beside it are not turned into pixels. Nothing when it does not decode, the part is
// empty, the decoded part would hold more than maxPixels (0: no limit), or the JPEG is CMYK.
std::optional<JpegPart> decodeJpegPart(ByteView bytes, int minWidth, int minHeight, double x0, double y0,
                                       double x1, double y1, uint64_t maxPixels);

// Decodes the first frame: 3 channels when the image is opaque, 4 (straight RGBA) when it has alpha or
// transparency. Pixels are in stored order (no orientation applied). Nothing on any failure.
std::optional<RasterImage> decodeImage(ImageFormat format, ByteView bytes, const DecodeRequest& request);

}  // namespace ombrel::media
