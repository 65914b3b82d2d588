/*
 * Recognises an image's format from its first bytes, reads its size, and decodes it to 8-bit RGB
 * or RGBA pixels with a library for each format. sniffImageFormat gives the format that
 * probeImageDimensions and decodeImage then dispatch on. JPEG has further entry points that write
 * into a caller's buffer, fit to a size while decoding, or decode a part; they share one TurboJPEG
 * handle per thread. Failures come back as an empty result or false, but only decodeImage also
 * turns failed allocations into one.
 */
#include "core_media/src/image_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core_base/src/large_buffers.h"
#include "core_media/src/heif_items.h"
#include "core_media/src/hevc_decoder.h"
#include "core_media/src/image_ops.h"
#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// Refuses a zero side; a maxPixels of 0 means no limit. The product is made in 64 bits, so two
// sides of up to 32 bits cannot overflow it: 4000 x 3000 is compared as 12,000,000.
bool withinLimit(uint64_t width, uint64_t height, uint64_t maxPixels) {
  return width > 0 && height > 0 && (maxPixels == 0 || width * height <= maxPixels);
}

// ---- JPEG (TurboJPEG) ----

struct TjHandle {
  // Null when TurboJPEG could not make one, so users test it before the first call.
  tjhandle handle = tjInitDecompress();
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

// The size is the stored one, before any scaling. The colour space matters to callers because CMYK
// and YCCK files need their own path or are refused.
struct JpegHeader {
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
};

std::optional<JpegHeader> readJpegHeader(tjhandle handle, ByteView bytes) {
  JpegHeader h;
  if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &h.width, &h.height, &h.subsampling,
                          &h.colorspace) != 0 ||
      h.width <= 0 || h.height <= 0)
    return std::nullopt;
  return h;
}

// The scalings whose inverse transforms TurboJPEG runs in vector code. The others (3/8, 5/8, 3/4, 7/8) run
// plain C, and cost more than decoding at the next of these above them and area-fitting the larger pixels.
bool fastScale(tjscalingfactor factor) {
  return factor.num == 1 &&
         (factor.denom == 1 || factor.denom == 2 || factor.denom == 4 || factor.denom == 8);
}

// The smallest DCT scaling that keeps the image at least the requested size; with `fastOnly`, the smallest
// fast one, unless its pixels would be more than `maxPixels` (0: no limit).
tjscalingfactor pickScale(int width, int height, int minWidth, int minHeight, bool fastOnly = false,
                          uint64_t maxPixels = 0) {
  // Starts from full size and is replaced only by a strictly smaller area, so the factors above 1
  // that TurboJPEG also lists never win. For 4000 x 3000 with a minimum of 1200 x 900, the
  // smallest fit is 3/8 (1500 x 1125) and the smallest fast one 1/2 (2000 x 1500).
  tjscalingfactor best{1, 1};
  // No minimum at all means full size. With only one side given, the other puts no bound on the
  // choice.
  if (minWidth <= 0 && minHeight <= 0) return best;
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  int64_t bestArea = static_cast<int64_t>(width) * height;
  tjscalingfactor fastest{1, 1};
  int64_t fastestArea = bestArea;
  for (int i = 0; factors && i < count; ++i) {
    // TJSCALED rounds up: 1001 at 1/8 gives 126.
    int w = TJSCALED(width, factors[i]);
    int h = TJSCALED(height, factors[i]);
    if (w < minWidth || h < minHeight) continue;
    const int64_t area = static_cast<int64_t>(w) * h;
    if (area < bestArea) {
      bestArea = area;
      best = factors[i];
    }
    if (fastScale(factors[i]) && area < fastestArea) {
      fastestArea = area;
      fastest = factors[i];
    }
  }
  // In the example above, a limit of 2,000,000 pixels rules out the 3,000,000 of 1/2, and 3/8 with
  // 1,687,500 is returned. The scale returned may still be over the limit, so callers check its
  // size again.
  if (fastOnly && (maxPixels == 0 || static_cast<uint64_t>(fastestArea) <= maxPixels)) return fastest;
  return best;
}

// TurboJPEG also returns nonzero for mere warnings, such as data that ends early; the pixels are
// kept then. The code describes the handle's last failure, so it has to be asked for before the
// handle is used again.
bool decompressed(tjhandle handle, int rc) {
  return rc == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
}

// Decodes to at least the requested minimum, not to exactly that size. CMYK and YCCK pictures are
// decoded to four channels and then folded to RGB in the same buffer.
std::optional<RasterImage> decodeJpeg(ByteView bytes, const DecodeRequest& request) {
  TjHandle tj;
  if (!tj.handle) return std::nullopt;
  auto header = readJpegHeader(tj.handle, bytes);
  if (!header) return std::nullopt;
  // What is decoded here is fitted down afterwards, so the faster scale wins over the fewer pixels.
  tjscalingfactor scale =
      pickScale(header->width, header->height, request.minWidth, request.minHeight, true, request.maxPixels);
  int width = TJSCALED(header->width, scale);
  int height = TJSCALED(header->height, scale);
  if (!withinLimit(width, height, request.maxPixels)) return std::nullopt;
  const bool cmyk = header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK;
  // With this set TurboJPEG writes RGBA and fills alpha with 255. CMYK pictures stay at three
  // channels even when opaque alpha is asked for.
  const bool rgba = request.opaqueAlpha && !cmyk;
  RasterImage image{width, height, cmyk || rgba ? 4 : 3, {}};
  // The caller's buffer is taken over here, so it is not given back if the decoding then fails.
  if (request.reuse) image.pixels = std::move(*request.reuse);
  resizeLarge(image.pixels,
              static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(image.channels));
  // The pitch of 0 means rows without padding, which matches the size of the buffer above.
  int rc = tjDecompress2(tj.handle, bytes.data(), bytes.size(), image.pixels.data(), width, 0, height,
                         cmyk   ? TJPF_CMYK
                         : rgba ? TJPF_RGBA
                                : TJPF_RGB,
                         0);
  if (!decompressed(tj.handle, rc)) return std::nullopt;
  if (cmyk) {
    // Four-channel JPEGs are written inverted (Adobe convention): ink = 255 - value.
    const size_t pixels = static_cast<size_t>(width) * height;
    uint8_t* p = image.pixels.data();
    // Works front to back in place: pixel i is written at 3i and read at 4i, so a write never
    // reaches a value still to be read. Since the values are inverted, colour times K over 255
    // gives the light left: 200 with K 128 becomes 100.
    for (size_t i = 0; i < pixels; ++i) {
      unsigned k = p[i * 4 + 3];
      p[i * 3] = static_cast<uint8_t>(p[i * 4] * k / 255);
      p[i * 3 + 1] = static_cast<uint8_t>(p[i * 4 + 1] * k / 255);
      p[i * 3 + 2] = static_cast<uint8_t>(p[i * 4 + 2] * k / 255);
    }
    // Cuts off the last quarter, which the packed pixels no longer use; the channel count must
    // change with it.
    image.pixels.resize(pixels * 3);
    image.channels = 3;
  }
  return image;
}

// The libjpeg interface, for decoding a row band at a time: its fatal errors jump back to the call that
// made them instead of ending the process, and its warnings are not printed.
struct JpegFailure {
  // Has to stay the first member: jumpBack gets a pointer to the manager and casts it to the whole
  // struct.
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

// libjpeg requires that its error_exit does not return. The jump lands in the function that last
// called setjmp on this buffer, which must still be running.
[[noreturn]] void jumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

void keepQuiet(j_common_ptr) {}

// Owns one libjpeg decompression, used in the order startRowDecoder, optionally cutRowDecoder,
// then readRows until the rows are done. It cannot be copied, because info points into failure and
// a copy would point into the original.
struct RowDecoder {
  jpeg_decompress_struct info{};
  JpegFailure failure;
  RowDecoder() {
    // jpeg_std_error fills in every handler, so the two replacements have to come after it.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jumpBack;
    failure.manager.output_message = keepQuiet;
    jpeg_create_decompress(&info);
  }
  ~RowDecoder() { jpeg_destroy_decompress(&info); }
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;
};

// Only plain locals here, as a jump back from libjpeg passes no destructor. The output size is checked, since
// libjpeg may settle on another scaling than the one asked for.
bool startRowDecoder(RowDecoder& decoder, ByteView bytes, tjscalingfactor scale, J_COLOR_SPACE space,
                     int width, int height) {
  // Zero on the direct call, nonzero after a jump. Each function that calls libjpeg sets the
  // buffer anew, since a jump into a function that has returned is undefined.
  if (setjmp(decoder.failure.jump)) return false;
  // The source is read in place, not copied, so bytes must stay alive until the last row has been
  // read.
  jpeg_mem_src(&decoder.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&decoder.info, TRUE) != JPEG_HEADER_OK) return false;
  // These settings belong between the header and the start: reading the header resets them to
  // defaults, and starting fixes them.
  decoder.info.scale_num = static_cast<unsigned>(scale.num);
  decoder.info.scale_denom = static_cast<unsigned>(scale.denom);
  decoder.info.out_color_space = space;
  jpeg_calc_output_dimensions(&decoder.info);
  if (static_cast<int>(decoder.info.output_width) != width ||
      static_cast<int>(decoder.info.output_height) != height)
    return false;
  return jpeg_start_decompress(&decoder.info) == TRUE;
}

// Goes on from the row where the last call stopped, so a picture may be read in several bands.
// False means an error or an early stop, with the rows only partly filled.
bool readRows(RowDecoder& decoder, uint8_t* rows, int count, size_t stride) {
  if (setjmp(decoder.failure.jump)) return false;
  constexpr int kAtOnce = 16;
  JSAMPROW pointers[kAtOnce];
  for (int done = 0; done < count;) {
    // At most 16 rows are asked for at a time, so 40 rows take at least three calls. libjpeg may
    // return fewer than asked, and done moves by what it did return.
    const int asked = std::min(kAtOnce, count - done);
    for (int i = 0; i < asked; ++i)
      pointers[i] = rows + static_cast<size_t>(done + i) * stride;
    const JDIMENSION got = jpeg_read_scanlines(&decoder.info, pointers, static_cast<JDIMENSION>(asked));
    // Without this a decoder that makes no progress would keep the loop running for ever.
    if (got == 0) return false;
    done += static_cast<int>(got);
  }
  return true;
}

// One handle a thread: screens decode many small JPEGs one after another.
tjhandle threadJpegHandle() {
  // Destroyed when its thread ends, so the handle must not be passed to another thread or kept
  // beyond it.
  thread_local TjHandle tj;
  return tj.handle;
}

}  // namespace

// Considers all scalings, not just the fast ones: 4000 x 3000 with a minimum of 1200 x 900 gives
// 1500 x 1125, where decodeJpeg would take 2000 x 1500. The result is a size TurboJPEG can produce
// exactly, fit to be passed to decodeJpegBgra or decodeJpegRgba.
std::optional<ImageDimensions> jpegDecodeSize(ByteView bytes, int minWidth, int minHeight) {
  tjhandle handle = threadJpegHandle();
  if (!handle) return std::nullopt;
  auto header = readJpegHeader(handle, bytes);
  if (!header) return std::nullopt;
  tjscalingfactor scale = pickScale(header->width, header->height, minWidth, minHeight);
  return ImageDimensions{TJSCALED(header->width, scale), TJSCALED(header->height, scale)};
}

namespace {

// Writes four bytes a pixel into the caller's memory, which must hold size.height rows of stride
// bytes. TurboJPEG itself picks the largest scaling that fits within size, so a size that matches
// no scaling is not filled completely.
bool decodeJpegInto(ByteView bytes, ImageDimensions size, uint8_t* out, int stride, int pixelFormat) {
  tjhandle handle = threadJpegHandle();
  if (!handle || size.width <= 0 || size.height <= 0) return false;
  auto header = readJpegHeader(handle, bytes);
  // The header is read again for its colour space: TurboJPEG does not convert CMYK or YCCK to the
  // RGB layouts used here.
  if (!header || header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK) return false;
  return decompressed(handle, tjDecompress2(handle, bytes.data(), bytes.size(), out, size.width, stride,
                                            size.height, pixelFormat, 0));
}

}  // namespace

bool decodeJpegBgra(ByteView bytes, ImageDimensions size, uint8_t* out, int stride) {
  return decodeJpegInto(bytes, size, out, stride, TJPF_BGRA);
}

bool decodeJpegRgba(ByteView bytes, ImageDimensions size, uint8_t* out, int stride) {
  return decodeJpegInto(bytes, size, out, stride, TJPF_RGBA);
}

// Gives exactly width x height, and refuses a size larger than the stored picture on either side.
// shortBy is the fraction by which the decoded picture may fall short of the size and be enlarged:
// 0.05 accepts 95% of each side.
std::optional<RasterImage> decodeJpegFitted(ByteView bytes, int width, int height, uint64_t maxPixels,
                                            double shortBy) {
  if (width < 1 || height < 1) return std::nullopt;
  tjhandle handle = threadJpegHandle();
  if (!handle) return std::nullopt;
  auto header = readJpegHeader(handle, bytes);
  if (!header || header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK ||
      width > header->width || height > header->height)
    return std::nullopt;
  // The rows are resized as they come, so the faster scale wins over the fewer pixels, as for a whole decode.
  tjscalingfactor scale = pickScale(header->width, header->height, width, height, true, maxPixels);
  // A fast scale just short of the size, enlarged, instead of one with about four times its pixels.
  for (const tjscalingfactor fast : {tjscalingfactor{1, 2}, tjscalingfactor{1, 4}, tjscalingfactor{1, 8}}) {
    // For 4000 x 3000 fitted to 1040 x 780, pickScale has to take 1/2. With shortBy 0.05 the sides
    // need only reach 988 and 741, so 1/4 with 1000 x 750 is taken and a quarter of the pixels are
    // decoded.
    const int w = TJSCALED(header->width, fast);
    const int h = TJSCALED(header->height, fast);
    // The factors run from large to small, so once one is too short the rest are too.
    if (w < width * (1 - shortBy) || h < height * (1 - shortBy)) break;
    // Only a scale smaller than the one already picked is worth taking; otherwise the loop goes on
    // to the next.
    if (w < TJSCALED(header->width, scale) && withinLimit(w, h, maxPixels)) {
      scale = fast;
      break;
    }
  }
  const int decodedWidth = TJSCALED(header->width, scale);
  const int decodedHeight = TJSCALED(header->height, scale);
  if (!withinLimit(decodedWidth, decodedHeight, maxPixels)) return std::nullopt;
  // When the decoded size is the wanted one, the rows go straight into the result as RGBA with
  // alpha at 255. Otherwise three channels are decoded and passed through the resizer.
  const bool exact = decodedWidth == width && decodedHeight == height;
  // On the heap: the jump buffer stays where it is while libjpeg runs.
  auto decoder = std::make_unique<RowDecoder>();
  if (!startRowDecoder(*decoder, bytes, scale, exact ? JCS_EXT_RGBA : JCS_RGB, decodedWidth, decodedHeight))
    return std::nullopt;
  if (exact) {
    RasterImage image{width, height, 4, {}};
    resizeLarge(image.pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (!readRows(*decoder, image.pixels.data(), height, static_cast<size_t>(width) * 4)) return std::nullopt;
    return image;
  }
  // The resizer draws the rows through the callback, so the decoded picture is not held whole
  // here. libjpeg only moves forward, so the rows must be taken from top to bottom.
  return areaResizeFed(decodedWidth, decodedHeight, 3, width, height, true,
                       [&decoder](uint8_t* rows, int count, size_t stride) {
                         return readRows(*decoder, rows, count, stride);
                       });
}

namespace {

// Only plain locals here, as in startRowDecoder: the columns are cut to whole blocks by libjpeg, which says
// where they start.
bool cutRowDecoder(RowDecoder& decoder, JDIMENSION& left, JDIMENSION& width, JDIMENSION skip) {
  if (setjmp(decoder.failure.jump)) return false;
  // left and width go in as wishes and come out as what libjpeg will deliver. This is allowed only
  // after the decompression has started and before the first row is read or skipped.
  jpeg_crop_scanline(&decoder.info, &left, &width);
  // A smaller count than asked for means the picture ended before the part began.
  return jpeg_skip_scanlines(&decoder.info, skip) == skip;
}

}  // namespace

// Takes the part as fractions of the picture, from 0 to 1, and the minimum size for the whole
// picture. Only the part's rows and columns are returned, together with where they lie in the
// scaled picture.
std::optional<JpegPart> decodeJpegPart(ByteView bytes, int minWidth, int minHeight, double x0, double y0,
                                       double x1, double y1, uint64_t maxPixels) {
  // Written as a negation so that a NaN, for which each comparison is false, is refused as well.
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  tjhandle handle = threadJpegHandle();
  if (!handle) return std::nullopt;
  auto header = readJpegHeader(handle, bytes);
  if (!header || header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK) return std::nullopt;
  const tjscalingfactor scale = pickScale(header->width, header->height, minWidth, minHeight, true);
  const int width = TJSCALED(header->width, scale);
  const int height = TJSCALED(header->height, scale);
  // Near edges round down and far edges up, so the part covers all that was asked for: on a width
  // of 1000, 0.2504 to 0.5001 becomes columns 250 to 501.
  auto edge = [](double fraction, int side, bool up) {
    const double at = std::clamp(fraction, 0.0, 1.0) * side;
    return static_cast<int>(up ? std::ceil(at) : std::floor(at));
  };
  const int left = edge(x0, width, false), right = edge(x1, width, true);
  const int top = edge(y0, height, false), bottom = edge(y1, height, true);
  // Fractions outside the picture are clamped, so a part wholly beyond an edge comes out empty and
  // is refused here. The limit applies to the part, not to the scaled picture it is cut from.
  if (right <= left || bottom <= top || !withinLimit(right - left, bottom - top, maxPixels))
    return std::nullopt;
  auto decoder = std::make_unique<RowDecoder>();
  if (!startRowDecoder(*decoder, bytes, scale, JCS_EXT_RGBA, width, height)) return std::nullopt;
  auto cutLeft = static_cast<JDIMENSION>(left);
  auto cutWidth = static_cast<JDIMENSION>(right - left);
  if (!cutRowDecoder(*decoder, cutLeft, cutWidth, static_cast<JDIMENSION>(top))) return std::nullopt;
  // Uses the column and width libjpeg settled on. With blocks of 16 pixels, a part from column 250
  // that is 251 wide starts at 240 and is 261 wide; the caller needs left, top and the whole size
  // to place it.
  JpegPart part{RasterImage{static_cast<int>(cutWidth), bottom - top, 4, {}}, static_cast<int>(cutLeft), top,
                width, height};
  resizeLarge(part.image.pixels, static_cast<size_t>(cutWidth) * static_cast<size_t>(bottom - top) * 4);
  if (!readRows(*decoder, part.image.pixels.data(), bottom - top, static_cast<size_t>(cutWidth) * 4))
    return std::nullopt;
  return part;
}

namespace {

// ---- PNG (libpng simplified API) ----

struct PngImage {
  png_image image{};
  // libpng refuses a png_image whose version is not set, so this comes before any other call on
  // it.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  // Also right after a failed read, since freeing an image that holds nothing does nothing.
  ~PngImage() { png_image_free(&image); }
};

std::optional<RasterImage> decodePng(ByteView bytes, const DecodeRequest& request) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return std::nullopt;
  // The width is kept to a quarter of the int range so that a row of four-byte pixels still fits
  // an int.
  if (!withinLimit(png.image.width, png.image.height, request.maxPixels) ||
      png.image.width > 0x7fffffff / 4 || png.image.height > 0x7fffffff)
    return std::nullopt;
  const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Setting the format between the two calls makes libpng convert whatever is stored, such as
  // palettes, greys or 16-bit samples, to 8-bit RGB or RGBA.
  png.image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  RasterImage image = RasterImage::blank(static_cast<int>(png.image.width),
                                         static_cast<int>(png.image.height), alpha ? 4 : 3);
  // The row stride of 0 means rows without padding. No background is needed, as alpha is kept
  // whenever the file has it.
  if (!png_image_finish_read(&png.image, nullptr, image.pixels.data(), 0, nullptr)) return std::nullopt;
  return image;
}

// ---- WebP ----

std::optional<RasterImage> decodeWebpFrame(const uint8_t* data, size_t size, int width, int height,
                                           bool alpha, int scaledWidth, int scaledHeight) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::nullopt;
  int outWidth = width, outHeight = height;
  // Scales only when both sides get smaller, and then to exactly the given size without keeping
  // the picture's shape. If just one side would shrink, the frame comes out at full size.
  if (scaledWidth > 0 && scaledHeight > 0 && scaledWidth < width && scaledHeight < height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = outWidth = scaledWidth;
    config.options.scaled_height = outHeight = scaledHeight;
  }
  RasterImage image = RasterImage::blank(outWidth, outHeight, alpha ? 4 : 3);
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  // The library writes straight into image.pixels, so freeing its output buffer below leaves the
  // pixels alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = outWidth * image.channels;
  config.output.u.RGBA.size = image.pixels.size();
  VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::nullopt;
  return image;
}

// The limit is checked on the stored size, even for a picture that is going to be scaled down.
// Only still pictures are scaled; an animation's first frame comes at full size.
std::optional<RasterImage> decodeWebp(ByteView bytes, const DecodeRequest& request) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (!withinLimit(features.width, features.height, request.maxPixels)) return std::nullopt;
  if (!features.has_animation)
    return decodeWebpFrame(bytes.data(), bytes.size(), features.width, features.height,
                           features.has_alpha != 0, request.minWidth, request.minHeight);
  // Animated: the first frame placed on a transparent canvas.
  WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), &WebPDemuxDelete);
  if (!demux) return std::nullopt;
  int canvasWidth = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  int canvasHeight = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  if (!withinLimit(canvasWidth, canvasHeight, request.maxPixels)) return std::nullopt;
  WebPIterator iter;
  // Frames are counted from 1; 0 would mean the last one.
  if (!WebPDemuxGetFrame(demux.get(), 1, &iter)) return std::nullopt;
  // Declared after the demuxer so that it is destroyed first, as the iterator refers to the
  // demuxer's data.
  std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> release(&iter,
                                                                             &WebPDemuxReleaseIterator);
  // Always decoded with alpha, so that its pixels have the same four bytes as the canvas.
  auto frame = decodeWebpFrame(iter.fragment.bytes, iter.fragment.size, iter.width, iter.height, true, 0, 0);
  if (!frame) return std::nullopt;
  RasterImage canvas = RasterImage::blank(canvasWidth, canvasHeight, 4);
  for (int y = 0; y < frame->height; ++y) {
    int cy = iter.y_offset + y;
    // The frame is clipped to the canvas row by row, and pixel by pixel below, so an offset cannot
    // lead to a write outside it.
    if (cy < 0 || cy >= canvasHeight) continue;
    for (int x = 0; x < frame->width; ++x) {
      int cx = iter.x_offset + x;
      if (cx < 0 || cx >= canvasWidth) continue;
      // Copied with its alpha and not blended, since nothing lies under the first frame.
      std::memcpy(&canvas.pixels[(static_cast<size_t>(cy) * canvasWidth + cx) * 4],
                  &frame->pixels[(static_cast<size_t>(y) * frame->width + x) * 4], 4);
    }
  }
  return canvas;
}

// ---- GIF (giflib), first frame on a transparent canvas ----

struct GifSource {
  // What is left to read is bytes from offset on; offset never passes the end.
  ByteView bytes;
  size_t offset = 0;
};

int readGif(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  // A negative length counts as 0, and a read past the end is cut to what is left. giflib takes
  // the short count as a failed read.
  size_t n = std::min(static_cast<size_t>(std::max(length, 0)), source->bytes.size() - source->offset);
  if (n > 0) std::memcpy(out, source->bytes.data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

struct GifFile {
  GifFileType* gif = nullptr;
  ~GifFile() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// Walks the records up to the first image and returns that one. A file that ends before it holds
// an image gives nothing.
std::optional<RasterImage> decodeGif(ByteView bytes, const DecodeRequest& request) {
  GifSource source{bytes, 0};
  GifFile file;
  int error = 0;
  file.gif = DGifOpen(&source, readGif, &error);
  if (!file.gif) return std::nullopt;
  GifFileType* gif = file.gif;
  // Equals no colour index, so without a transparency record every pixel is drawn.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::nullopt;
    if (type == TERMINATE_RECORD_TYPE) return std::nullopt;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::nullopt;
      // block[0] is the length of the data. After it come the flags, whose lowest bit says that
      // there is a transparent colour, and block[4] is that colour's index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
      // The rest of the extension has to be read, or the next record type would be taken from the
      // middle of its data.
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::nullopt;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::nullopt;
    const GifImageDesc& desc = gif->Image;
    // A file without a screen size gets a canvas that just reaches the frame's far edges.
    int canvasWidth = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
    int canvasHeight = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
    // Both are checked because they size different buffers: the frame its indexes and the canvas
    // its pixels. A frame may be larger than its canvas.
    if (desc.Width <= 0 || desc.Height <= 0 || !withinLimit(canvasWidth, canvasHeight, request.maxPixels) ||
        !withinLimit(desc.Width, desc.Height, request.maxPixels))
      return std::nullopt;
    // The frame's own colour table goes before the one shared by the file.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return std::nullopt;
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    std::vector<GifPixelType> indexes(static_cast<size_t>(desc.Width) * desc.Height);
    if (desc.Interlace) {
      // Interlaced rows are stored in four passes. With a height of 10 they arrive as 0, 8, then
      // 4, then 2, 6, then 1, 3, 5, 7, 9, and each is put in its final place.
      static const int starts[] = {0, 4, 2, 1};
      static const int steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < desc.Height; y += steps[pass])
          if (DGifGetLine(gif, &indexes[static_cast<size_t>(y) * desc.Width], desc.Width) == GIF_ERROR)
            return std::nullopt;
    } else {
      for (int y = 0; y < desc.Height; ++y)
        if (DGifGetLine(gif, &indexes[static_cast<size_t>(y) * desc.Width], desc.Width) == GIF_ERROR)
          return std::nullopt;
    }
    RasterImage canvas = RasterImage::blank(canvasWidth, canvasHeight, 4);
    for (int y = 0; y < desc.Height; ++y) {
      int cy = desc.Top + y;
      if (cy < 0 || cy >= canvasHeight) continue;
      for (int x = 0; x < desc.Width; ++x) {
        int cx = desc.Left + x;
        if (cx < 0 || cx >= canvasWidth) continue;
        int index = indexes[static_cast<size_t>(y) * desc.Width + x];
        // The canvas stays transparent here. An index beyond the colour table is treated the same
        // way, which keeps the lookup below inside the table.
        if (index == transparent || index >= map->ColorCount) continue;
        uint8_t* p = &canvas.pixels[(static_cast<size_t>(cy) * canvasWidth + cx) * 4];
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    }
    return canvas;
  }
}

std::optional<ImageDimensions> probeGif(ByteView bytes) {
  if (bytes.size() < 10) return std::nullopt;
  // The screen size is in bytes 6 to 9, low byte first: 64 and 1 make 64 + 256 = 320.
  int width = bytes[6] | (bytes[7] << 8);
  int height = bytes[8] | (bytes[9] << 8);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ImageDimensions{width, height};
}

// ---- TIFF (libtiff over memory) ----

struct TiffSource {
  // The callbacks below get a pointer to this struct as libtiff's file handle.
  ByteView bytes;
  uint64_t offset = 0;
};

tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(handle);
  // tiffSeek accepts positions past the end, so this is tested before the subtraction, which would
  // otherwise wrap.
  if (size <= 0 || source->offset >= source->bytes.size()) return 0;
  size_t n = std::min(static_cast<size_t>(size), static_cast<size_t>(source->bytes.size() - source->offset));
  if (n == 0) return 0;
  std::memcpy(out, source->bytes.data() + source->offset, n);
  source->offset += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  // Any other whence counts from the start. Offsets are unsigned, so a step back arrives as a huge
  // number and the addition wraps to the right place.
  uint64_t base = whence == SEEK_CUR ? source->offset : whence == SEEK_END ? source->bytes.size() : 0;
  source->offset = base + offset;
  return source->offset;
}
int tiffClose(thandle_t) {
  return 0;
}
toff_t tiffSize(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->bytes.size();
}
// Declines to map the file, so libtiff reads through tiffRead.
int tiffMap(thandle_t, void**, toff_t*) {
  return 0;
}
void tiffUnmap(thandle_t, void*, toff_t) {}
// The nonzero answer says the message was dealt with, which keeps libtiff from passing it on to
// its global handlers.
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct Tiff {
  TIFF* tiff = nullptr;
  ~Tiff() {
    if (tiff) TIFFClose(tiff);
  }
};

// libtiff keeps the address of source, so source must outlive the result. On failure the TIFF
// pointer inside is null and callers have to test it.
Tiff openTiff(TiffSource& source) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
  // Caps a single allocation inside libtiff at 256 MiB, whatever sizes the file's tags claim.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, 256 << 20);
  Tiff tiff;
  tiff.tiff = TIFFClientOpenExt("memory", "rm", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                tiffMap, tiffUnmap, options);
  // The options are needed only for the call that opens the file.
  TIFFOpenOptionsFree(options);
  return tiff;
}

std::optional<ImageDimensions> probeTiff(ByteView bytes) {
  TiffSource source{bytes, 0};
  Tiff tiff = openTiff(source);
  uint32_t width = 0, height = 0;
  if (!tiff.tiff || !TIFFGetField(tiff.tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
      width > 0x7fffffff || height > 0x7fffffff)
    return std::nullopt;
  return ImageDimensions{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<RasterImage> decodeTiff(ByteView bytes, const DecodeRequest& request) {
  TiffSource source{bytes, 0};
  Tiff tiff = openTiff(source);
  uint32_t width = 0, height = 0;
  if (!tiff.tiff || !TIFFGetField(tiff.tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.tiff, TIFFTAG_IMAGELENGTH, &height) || width > 0x7fffffff || height > 0x7fffffff ||
      !withinLimit(width, height, request.maxPixels))
    return std::nullopt;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  // Any extra sample counts as alpha, whatever type the file gives it.
  const bool alpha =
      TIFFGetField(tiff.tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0;
  // Keep the stored row order: orientation is applied once, by the caller.
  uint16_t stored = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff.tiff, TIFFTAG_ORIENTATION, &stored);
  // Valid orientations run from 1 to 8; anything else is read as top left. Passing the stored
  // value as the wanted one below is what stops libtiff from flipping the rows.
  if (stored < ORIENTATION_TOPLEFT || stored > ORIENTATION_LEFTBOT) stored = ORIENTATION_TOPLEFT;
  std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
  // The last argument tells libtiff to go on after a read error, so a damaged file can still yield
  // the parts that are readable.
  if (!TIFFReadRGBAImageOriented(tiff.tiff, width, height, raster.data(), stored, 0)) return std::nullopt;
  RasterImage image = RasterImage::blank(static_cast<int>(width), static_cast<int>(height), alpha ? 4 : 3);
  uint8_t* out = image.pixels.data();
  for (uint32_t v : raster) {
    uint8_t a = static_cast<uint8_t>(TIFFGetA(v));
    uint8_t r = static_cast<uint8_t>(TIFFGetR(v)), g = static_cast<uint8_t>(TIFFGetG(v)),
            b = static_cast<uint8_t>(TIFFGetB(v));
    // Zero alpha would divide by zero and 255 needs no change. The half of alpha added rounds to
    // nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour above its alpha is held to
    // 255.
    if (alpha && a != 0 && a != 255) {
      // libtiff hands alpha back premultiplied; straighten it.
      r = static_cast<uint8_t>(std::min(255u, (r * 255u + a / 2) / a));
      g = static_cast<uint8_t>(std::min(255u, (g * 255u + a / 2) / a));
      b = static_cast<uint8_t>(std::min(255u, (b * 255u + a / 2) / a));
    }
    *out++ = r;
    *out++ = g;
    *out++ = b;
    if (alpha) *out++ = a;
  }
  return image;
}

// ---- HEIF / AVIF (libheif) ----

struct HeifContext {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  // The handle comes from the context, so it is released first.
  ~HeifContext() {
    if (handle) heif_image_handle_release(handle);
    if (context) heif_context_free(context);
  }
  // The context reads bytes in place, so they must outlive it. Call it once per object, as a
  // second handle would overwrite the first without releasing it.
  bool open(ByteView bytes) {
    if (!context) return false;
    if (heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
      return false;
    return heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
  }
};

std::optional<ImageDimensions> probeHeif(ByteView bytes) {
  HeifContext heif;
  if (!heif.open(bytes)) return std::nullopt;
  int width = heif_image_handle_get_width(heif.handle);
  int height = heif_image_handle_get_height(heif.handle);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ImageDimensions{width, height};
}

// The images libheif would decode for the primary image (the image, its tiles or layers, its alpha plane)
// and the canvases it would paint, read from the file's own records before anything is decoded. A derived
// image's canvas is what the library allocates, whatever size the file declares for the image.
class HeifBudget {
 public:
  HeifBudget(const HeifItems& items, uint64_t maxPixels) : items_(items), maxPixels_(maxPixels) {}

  // The longest side of them all, or nothing when one is over the pixel limit or the records do not hold
  // together.
  std::optional<uint32_t> longestSide(uint32_t primary) {
    if (!fits(primary, 0)) return std::nullopt;
    // An auxiliary image points to its primary, not the other way round, so these are found by who
    // refers to the primary.
    for (uint32_t aux : items_.referencing(primary, "auxl"))
      if (!fits(aux, 0)) return std::nullopt;
    return longest_;
  }

 private:
  // Levels of derived images below the first, so depths 0 to 4 pass. It also ends the walk when
  // items refer to each other in a circle.
  static constexpr int kMaxDepth = 4;
  static constexpr uint32_t kMaxImages = 70'000;  // a grid has at most 256 x 256 tiles

  bool within(uint64_t width, uint64_t height) {
    // The sides are held to the int range too, because libheif takes them as int. Only sizes that
    // pass count towards longest_.
    if (!withinLimit(width, height, maxPixels_) || width > INT32_MAX || height > INT32_MAX) return false;
    longest_ = std::max<uint32_t>(longest_, static_cast<uint32_t>(std::max(width, height)));
    return true;
  }

  // A canvas larger than the image it makes is what a hostile file uses to make the library allocate more
  // than the image's size suggests.
  bool canvasWithin(uint32_t item, uint64_t width, uint64_t height) {
    auto declared = items_.spatialExtent(item);
    // An item that declares no size is held to the pixel limit alone.
    if (declared && (width > declared->width || height > declared->height)) return false;
    return within(width, height);
  }

  bool fits(uint32_t item, int depth) {
    // Counts visits and not distinct items, so an image used many times costs its share each time
    // and the walk stays bounded.
    if (depth > kMaxDepth || ++images_ > kMaxImages) return false;
    const std::string type = items_.type(item);
    if (type == "grid") return gridFits(item, depth);
    if (type == "iovl") return overlayFits(item, depth);
    if (type == "iden") {
      // An identity item is another view of exactly one image, so the check passes to that image.
      auto source = items_.references(item, "dimg");
      return source.size() == 1 && fits(source[0], depth + 1);
    }
    // A coded picture has to declare its size; without one there is nothing to hold it to.
    auto extent = items_.spatialExtent(item);
    return extent && within(extent->width, extent->height);
  }

  // Version, flags, rows - 1, columns - 1, then the canvas width and height (32 bits with flag 1).
  bool gridFits(uint32_t item, int depth) {
    auto data = items_.data(item, 64);
    // The short form takes 4 + 2 + 2 = 8 bytes and the wide one 4 + 4 + 4 = 12.
    if (!data || data->size() < 8 || (*data)[0] != 0) return false;
    const bool wide = ((*data)[1] & 1) != 0;
    if (wide && data->size() < 12) return false;
    // Stored as one less, so a byte of 7 means 8 and the largest count is 256.
    const uint32_t rows = (*data)[2] + 1u, columns = (*data)[3] + 1u;
    const uint64_t width = wide ? readU32Be(&(*data)[4]) : readU16Be(&(*data)[4]);
    const uint64_t height = wide ? readU32Be(&(*data)[8]) : readU16Be(&(*data)[6]);
    if (!canvasWithin(item, width, height)) return false;
    auto tiles = items_.references(item, "dimg");
    // The grid needs a tile for each cell: 6 rows of 8 columns need exactly 48 references.
    if (tiles.size() != size_t{rows} * columns) return false;
    // There is at least one tile, so this is set once the loop is through. For a canvas of 4032 x
    // 3024 in tiles of 512, 8 columns pass as 7 x 512 = 3584 is under 4032; a ninth would not, as
    // 8 x 512 = 4096.
    std::optional<HeifExtent> tileSize;
    for (uint32_t tile : tiles) {
      auto extent = items_.spatialExtent(tile);
      if (!extent || (tileSize && (extent->width != tileSize->width || extent->height != tileSize->height)))
        return false;
      tileSize = extent;
      if (!fits(tile, depth + 1)) return false;
    }
    // Tiles cover the canvas and may overhang it by less than a tile: a grid cannot make the library decode
    // more than about its canvas.
    return uint64_t{columns - 1} * tileSize->width < width && uint64_t{rows - 1} * tileSize->height < height;
  }

  // Version, flags, four fill values, then the canvas width and height (32 bits with flag 1).
  bool overlayFits(uint32_t item, int depth) {
    auto data = items_.data(item, 1 << 20);
    // Two leading bytes and four fill values of two bytes put the canvas size at byte 10; it ends
    // at byte 14 in the short form and 18 in the wide one.
    if (!data || data->size() < 14 || (*data)[0] != 0) return false;
    const bool wide = ((*data)[1] & 1) != 0;
    if (wide && data->size() < 18) return false;
    const uint64_t width = wide ? readU32Be(&(*data)[10]) : readU16Be(&(*data)[10]);
    const uint64_t height = wide ? readU32Be(&(*data)[14]) : readU16Be(&(*data)[12]);
    if (!canvasWithin(item, width, height)) return false;
    // Layers may differ in size and reach outside the canvas, so each is checked by itself. An
    // overlay without layers passes on its canvas alone.
    for (uint32_t layer : items_.references(item, "dimg"))
      if (!fits(layer, depth + 1)) return false;
    return true;
  }

  const HeifItems& items_;
  uint64_t maxPixels_;
  uint32_t longest_ = 0;
  uint32_t images_ = 0;
};

// Coded HEVC pictures are whole coding blocks (at most 64 pixels) and are cropped after decoding.
constexpr uint32_t kCodedBlock = 64;

// The request's minimum, when it is smaller than the picture and of its shape to within a pixel's rounding:
// the size the caller would fit the picture to.
std::optional<ImageDimensions> shrunkSize(int width, int height, const DecodeRequest& request) {
  // Held in 64 bits because the shape test multiplies sides.
  const int64_t w = request.minWidth, h = request.minHeight;
  if (w <= 0 || h <= 0 || w > width || h > height || (w == width && h == height)) return std::nullopt;
  // Compares the shapes without dividing. For 4000 x 3000, a request of 1000 x 751 differs by
  // 4000, which the longest side just allows; 1000 x 752 differs by 8000 and is refused.
  if (std::llabs(w * height - h * width) > std::max(width, height)) return std::nullopt;
  return ImageDimensions{static_cast<int>(w), static_cast<int>(h)};
}

std::optional<RasterImage> decodeHeif(ByteView bytes, const DecodeRequest& request) {
  // Judges the file's records before libheif sees the file, so one that claims too much is turned
  // away without any decoding.
  auto longest = heifLongestSide(bytes, request.maxPixels);
  if (!longest) return std::nullopt;
  // The plug-in has to be registered before the decoding below, which is when libheif chooses a
  // decoder.
  useThreadedHevcDecoder();
  HeifContext heif;
#if LIBHEIF_HAVE_VERSION(1, 19, 0)
  // Set before the file is opened so that it already holds while the file is parsed. With a
  // maxPixels of 0 the library keeps its own limit.
  if (request.maxPixels && heif.context)
    heif_context_get_security_limits(heif.context)->max_image_size_pixels = request.maxPixels;
#endif
  if (!heif.open(bytes)) return std::nullopt;
  int width = heif_image_handle_get_width(heif.handle);
  int height = heif_image_handle_get_height(heif.handle);
  if (!withinLimit(width, height, request.maxPixels)) return std::nullopt;
  // The library checks each side of every picture and canvas it allocates against this: hold it to what the
  // records above allow, with room for the coded pictures' padding. Some of its checks refuse a side equal to
  // the limit, so a picture whose longest side is a whole number of blocks needs one block more.
  const uint64_t sideLimit = (uint64_t{*longest} + kCodedBlock) / kCodedBlock * kCodedBlock;
  heif_context_set_maximum_image_size_limit(heif.context,
                                            static_cast<int>(std::min<uint64_t>(sideLimit, INT32_MAX)));
  const bool alpha = heif_image_handle_has_alpha_channel(heif.handle) != 0;
  std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
      heif_decoding_options_alloc(), &heif_decoding_options_free);
  // Brings deeper pictures down to 8 bits a channel; the check on the decoded plane below refuses
  // any that stayed deeper.
  if (options) options->convert_hdr_to_8bit = 1;
  heif_image* decoded = nullptr;
  if (heif_decode_image(heif.handle, &decoded, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
          .code != heif_error_Ok)
    return std::nullopt;
  std::unique_ptr<heif_image, decltype(&heif_image_release)> owned(decoded, &heif_image_release);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  // The sizes are taken from the decoded plane, as these are what the copy below relies on, and
  // they are checked against the limit again.
  int planeWidth = heif_image_get_width(decoded, heif_channel_interleaved);
  int planeHeight = heif_image_get_height(decoded, heif_channel_interleaved);
  if (!plane || planeWidth <= 0 || planeHeight <= 0 ||
      heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8 ||
      !withinLimit(planeWidth, planeHeight, request.maxPixels))
    return std::nullopt;
  RasterImage image{planeWidth, planeHeight, alpha ? 4 : 3, {}};
  const size_t row = static_cast<size_t>(planeWidth) * image.channels;
  if (stride < 0 || static_cast<size_t>(stride) < row) return std::nullopt;
  // Fitted straight from the library's picture: its full-size pixels are never copied out.
  if (auto shrunk = shrunkSize(planeWidth, planeHeight, request)) {
    // Points into the library's picture without owning it; owned keeps that alive until the
    // resized copy has been made.
    const PixelView picture{plane, planeWidth, planeHeight, image.channels, static_cast<size_t>(stride)};
    return areaResize(picture, shrunk->width, shrunk->height,
                      request.reuse ? std::move(*request.reuse) : Bytes());
  }
  // Every byte is copied over below: a kept buffer keeps its pages and is not zeroed first.
  if (request.reuse) image.pixels = std::move(*request.reuse);
  resizeLarge(image.pixels, row * static_cast<size_t>(planeHeight));
  for (int y = 0; y < planeHeight; ++y)
    std::memcpy(image.pixels.data() + y * row, plane + static_cast<size_t>(y) * stride, row);
  return image;
}

// ---- BMP (FFmpeg's decoder) ----

uint32_t readLe32(ByteView bytes, size_t at) {
  // Each byte is widened before its shift, as shifting a high byte as an int could reach the sign
  // bit. The caller makes sure that at + 3 is within the data.
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// "BM" and one of the information-header sizes the format's versions use.
bool looksLikeBmp(ByteView bytes) {
  // 26 bytes reach the end of the height field at 22 to 25, the last that probeBmp reads, so it
  // needs no length checks of its own.
  if (bytes.size() < 26 || !hasBytesAt(bytes, 0, "BM")) return false;
  switch (readLe32(bytes, 14)) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

std::optional<ImageDimensions> probeBmp(ByteView bytes) {
  if (!looksLikeBmp(bytes)) return std::nullopt;
  int64_t width, height;
  // The 12-byte header stores its sides in 16 bits, the longer ones in 32 bits with a sign.
  if (readLe32(bytes, 14) == 12) {
    width = bytes[18] | bytes[19] << 8;
    height = bytes[20] | bytes[21] << 8;
  } else {
    width = static_cast<int32_t>(readLe32(bytes, 18));
    height = static_cast<int32_t>(readLe32(bytes, 22));
    // Done in 64 bits: the lowest 32-bit value turns into 2147483648 without overflowing and is
    // then refused by the range check.
    if (height < 0) height = -height;  // rows stored top to bottom
  }
  if (width <= 0 || height <= 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
  return ImageDimensions{static_cast<int>(width), static_cast<int>(height)};
}

// Each pointer may be null when its allocation failed; FFmpeg's free functions accept that.
struct AvDecoder {
  AVCodecContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~AvDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

std::optional<RasterImage> decodeBmp(ByteView bytes, const DecodeRequest& request) {
  auto size = probeBmp(bytes);
  // The header's size is checked before FFmpeg gets the data. The last test is for the packet,
  // whose size is an int.
  if (!size || !withinLimit(size->width, size->height, request.maxPixels) || bytes.size() > INT32_MAX)
    return std::nullopt;
  static std::once_flag quiet;
  // The level holds for the whole process, so it silences FFmpeg's messages for its other users
  // too.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });  // damaged files are reported as nothing
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_BMP);
  AvDecoder av;
  if (!codec || !av.packet || !av.frame) return std::nullopt;
  av.context = avcodec_alloc_context3(codec);
  if (!av.context) return std::nullopt;
  av.context->thread_count = 1;
  if (avcodec_open2(av.context, codec, nullptr) < 0) return std::nullopt;
  // The whole file is one packet; the decoder wants zeroed padding after it, which av_new_packet gives.
  if (av_new_packet(av.packet, static_cast<int>(bytes.size())) < 0) return std::nullopt;
  std::memcpy(av.packet->data, bytes.data(), bytes.size());
  if (avcodec_send_packet(av.context, av.packet) < 0 || avcodec_receive_frame(av.context, av.frame) < 0)
    return std::nullopt;
  const AVFrame* frame = av.frame;
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // The limit was checked against the header's size, so a frame of another size is refused before
  // memory is taken for it.
  if (!format || frame->width != size->width || frame->height != size->height) return std::nullopt;
  const bool alpha = (format->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  // Changes only the pixel layout, since source and target have the same size. Palettes, 16-bit
  // pixels and other layouts all end as RGB or RGBA.
  std::unique_ptr<SwsContext, decltype(&sws_freeContext)> convert(
      sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                     frame->height, alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                     nullptr),
      &sws_freeContext);
  if (!convert) return std::nullopt;
  RasterImage image = RasterImage::blank(frame->width, frame->height, alpha ? 4 : 3);
  uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {frame->width * image.channels, 0, 0, 0};
  // sws_scale returns the number of rows it wrote; fewer would leave part of the picture blank.
  if (sws_scale(convert.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) !=
      frame->height)
    return std::nullopt;
  return image;
}

}  // namespace

std::optional<uint32_t> heifLongestSide(ByteView bytes, uint64_t maxPixels) {
  // Declared before items so that it is destroyed after them.
  MemorySource source(bytes);
  auto items = HeifItems::read(source);
  if (!items || !items->primary()) return std::nullopt;
  return HeifBudget(*items, maxPixels).longestSide(*items->primary());
}

// Judges by content alone, without a file name. Distinct signatures are tried first and BMP last,
// as its two letters say the least.
ImageFormat sniffImageFormat(ByteView bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageFormat::jpeg;
  if (hasBytesAt(bytes, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (hasBytesAt(bytes, 0, "GIF87a") || hasBytesAt(bytes, 0, "GIF89a")) return ImageFormat::gif;
  // RIFF also holds sound and video, so the type at byte 8 has to match as well.
  if (hasBytesAt(bytes, 0, "RIFF") && hasBytesAt(bytes, 8, "WEBP")) return ImageFormat::webp;
  if (hasBytesAt(bytes, 0, "II*") || hasBytesAt(bytes, 0, "MM")) {
    // Completes the four-byte mark in either byte order: II, 42, 0 or MM, 0, 42.
    if (bytes.size() >= 4 &&
        ((bytes[0] == 'I' && bytes[3] == 0) || (bytes[0] == 'M' && bytes[2] == 0 && bytes[3] == 42)))
      return ImageFormat::tiff;
  }
  if (hasBytesAt(bytes, 4, "ftyp")) {
    // "Maybe" is the answer for the generic brands (mif1, msf1): the decoder has the last word.
    const heif_filetype_result kind =
        heif_check_filetype(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
    if (kind == heif_filetype_yes_supported || kind == heif_filetype_maybe) return ImageFormat::heif;
  }
  if (looksLikeBmp(bytes)) return ImageFormat::bmp;
  return ImageFormat::unknown;
}

// Gives the stored size, before any scaling, and applies no pixel limit; a caller with a limit has
// to compare the result itself.
std::optional<ImageDimensions> probeImageDimensions(ImageFormat format, ByteView bytes) {
  switch (format) {
    case ImageFormat::jpeg: {
      TjHandle tj;
      if (!tj.handle) return std::nullopt;
      auto header = readJpegHeader(tj.handle, bytes);
      if (!header) return std::nullopt;
      return ImageDimensions{header->width, header->height};
    }
    case ImageFormat::png: {
      PngImage png;
      if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()) || png.image.width == 0 ||
          png.image.height == 0 || png.image.width > 0x7fffffff || png.image.height > 0x7fffffff)
        return std::nullopt;
      return ImageDimensions{static_cast<int>(png.image.width), static_cast<int>(png.image.height)};
    }
    case ImageFormat::webp: {
      WebPBitstreamFeatures features;
      if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK || features.width <= 0 ||
          features.height <= 0)
        return std::nullopt;
      return ImageDimensions{features.width, features.height};
    }
    case ImageFormat::gif:
      return probeGif(bytes);
    case ImageFormat::tiff:
      return probeTiff(bytes);
    case ImageFormat::heif:
      return probeHeif(bytes);
    case ImageFormat::bmp:
      return probeBmp(bytes);
    case ImageFormat::unknown:
      break;
  }
  return std::nullopt;
}

// maxPixels holds for every format, but the requested minimum only has an effect for JPEG, still
// WebP and HEIF; the others come back at full size. The format is taken as given, so a wrong one
// simply fails in that format's decoder.
std::optional<RasterImage> decodeImage(ImageFormat format, ByteView bytes, const DecodeRequest& request) {
  // A size that passed the limit may still be more than memory allows; the two exceptions caught
  // below come from buffers growing to it. Other exceptions go on to the caller.
  try {
    switch (format) {
      case ImageFormat::jpeg:
        return decodeJpeg(bytes, request);
      case ImageFormat::png:
        return decodePng(bytes, request);
      case ImageFormat::webp:
        return decodeWebp(bytes, request);
      case ImageFormat::gif:
        return decodeGif(bytes, request);
      case ImageFormat::tiff:
        return decodeTiff(bytes, request);
      case ImageFormat::heif:
        return decodeHeif(bytes, request);
      case ImageFormat::bmp:
        return decodeBmp(bytes, request);
      case ImageFormat::unknown:
        break;
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Reached for an unknown format and after a failed allocation.
  return std::nullopt;
}

}  // namespace ombrel::media
