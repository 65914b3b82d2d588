#pragma once

#include <functional>
#include <optional>

#include "core_media/src/raster_image.h"

namespace ombrel::media {

// Resizes by area averaging: every output pixel is the mean of the source area it covers, with partial
// source pixels weighted by how much of them it covers.
// `reuse` lends its memory to the result (a buffer kept from an earlier image saves mapping fresh pages).
RasterImage areaResize(const RasterImage& image, int width, int height, Bytes reuse = {});

// Pixels laid out as a RasterImage's, `stride` bytes from one row to the next, owned elsewhere (a decoder's
// picture, say).
struct PixelView {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int channels = 0;
  size_t stride = 0;
};

// areaResize from pixels where they lie, without copying them into an image first.
RasterImage areaResize(const PixelView& source, int width, int height, Bytes reuse = {});

// areaResize to four channels: three come with alpha 255 added as they are written, saving a pass and a
// buffer; four are resized as they are.
RasterImage areaResizeWithAlpha(const RasterImage& image, int width, int height);

// Writes the next `count` rows of a picture (top to bottom), `stride` bytes apart, from `rows`; false when
// they cannot be had.
using RowFeed = std::function<bool(uint8_t* rows, int count, size_t stride)>;

// areaResize of a picture of sourceWidth x sourceHeight that arrives from the top down through `feed`, with
// the same pixels: only the few rows under one output row are held, never the whole picture. Three channels
// come out with alpha 255 added when `withAlpha`. Nothing when the feed fails.
std::optional<RasterImage> areaResizeFed(int sourceWidth, int sourceHeight, int channels, int width,
                                         int height, bool withAlpha, const RowFeed& feed);

// Turns stored pixels upright for an EXIF orientation (1 to 8); other values leave the image as it is.
RasterImage orientUpright(RasterImage image, int orientation);

// True when an EXIF orientation swaps width and height.
bool orientationSwapsAxes(int orientation);

// Drops the alpha channel (4 to 3 channels); a 3-channel image is returned as it is.
RasterImage dropAlpha(RasterImage image);

// Adds an opaque alpha channel (3 to 4 channels); a 4-channel image is returned as it is.
RasterImage addOpaqueAlpha(RasterImage image);

}  // namespace ombrel::media
