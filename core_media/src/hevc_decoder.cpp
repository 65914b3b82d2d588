/*
 * Gives libheif an HEVC decoder backed by libde265. libheif drives it through a table of function
 * pointers: it makes a decoder, pushes size-prefixed NAL units into it, then asks for one picture,
 * which is copied into a libheif image. The count of bytes pushed is the state that links the
 * steps, as it decides at decoding time whether worker threads start. Failures go back as
 * heif_error values, and nothing is thrown on purpose.
 */
#include "core_media/src/hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace ombrel::media {
namespace {

// Below this much coded data (a grid's tile, an alpha plane, a small picture) threads cost more than they
// save; libheif already decodes a grid's tiles side by side.
constexpr size_t kThreadedFromBytes = 256 * 1024;
// An upper bound only: 8 cores give 4 threads, 2 cores give 2, and a single core starts none.
constexpr unsigned kMostThreads = 4;

struct Decoder {
  // Owned by this struct and not null once newDecoder has succeeded.
  de265_decoder_context* context = nullptr;
  // Bytes of the pushes that succeeded, size prefixes included; decodeImage compares it with
  // kThreadedFromBytes.
  size_t pushed = 0;
};

heif_error ok() {
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The error carries the pointer and not a copy, so the message must outlive the call: a literal or
// one of libde265's own texts.
heif_error failed(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

const char* pluginName() {
  return "libde265 on several threads";
}

int supports(heif_compression_format format) {
  // Above the library's own plug-in (100), so this one is chosen.
  return format == heif_compression_HEVC ? 120 : 0;
}

// Writes *out only on success; on failure nothing is left allocated.
heif_error newDecoder(void** out) {
  auto* decoder = new Decoder;
  decoder->context = de265_new_decoder();
  if (!decoder->context) {
    delete decoder;
    return failed("the decoder could not be made");
  }
  *out = decoder;
  return ok();
}

void freeDecoder(void* opaque) {
  auto* decoder = static_cast<Decoder*>(opaque);
  if (!decoder) return;
  de265_free_decoder(decoder->context);
  delete decoder;
}

// The strictness setting has no effect on this decoder.
void setStrict(void*, int) {}

// libheif hands over NAL units, each behind its size in four big-endian bytes.
heif_error pushData(void* opaque, const void* data, size_t size) {
  auto* decoder = static_cast<Decoder*>(opaque);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t at = 0;
  while (at < size) {
    // Subtracting from size cannot wrap, as at never passes size. The prefix 00 00 01 02 gives a
    // length of 258, so the next unit starts 262 bytes further on.
    if (size - at < 4) return failed("a NAL unit's size is cut short");
    const uint32_t length = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
                            uint32_t{bytes[at + 2]} << 8 | uint32_t{bytes[at + 3]};
    at += 4;
    // The second test is for the cast below, since libde265 takes the length as an int.
    if (length > size - at || length > INT32_MAX) return failed("a NAL unit runs past its data");
    if (!de265_isOK(de265_push_NAL(decoder->context, bytes + at, static_cast<int>(length), 0, nullptr)))
      return failed("the decoder refused a NAL unit");
    at += length;
  }
  // Reached only when the whole buffer was taken, so a refused push does not count.
  decoder->pushed += size;
  return ok();
}

heif_chroma chromaOf(de265_chroma chroma) {
  switch (chroma) {
    case de265_chroma_mono:
      return heif_chroma_monochrome;
    case de265_chroma_420:
      return heif_chroma_420;
    case de265_chroma_422:
      return heif_chroma_422;
    case de265_chroma_444:
      return heif_chroma_444;
  }
  // Reached by a value outside the enumeration; copyPicture turns it into an error.
  return heif_chroma_undefined;
}

// Copies the decoder's picture into a libheif image of the same planes and depths.
heif_error copyPicture(const de265_image* picture, heif_image** out) {
  const heif_chroma chroma = chromaOf(de265_get_chroma_format(picture));
  if (chroma == heif_chroma_undefined) return failed("unknown chroma format");
  const int width = de265_get_image_width(picture, 0);
  const int height = de265_get_image_height(picture, 0);
  if (width <= 0 || height <= 0) return failed("the picture is empty");
  // Owned here until it is handed to *out, so each failure after its creation has to release it.
  heif_image* image = nullptr;
  const heif_colorspace space =
      chroma == heif_chroma_monochrome ? heif_colorspace_monochrome : heif_colorspace_YCbCr;
  if (heif_image_create(width, height, space, chroma, &image).code != heif_error_Ok)
    return failed("no memory for the picture");
  const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  const int planes = chroma == heif_chroma_monochrome ? 1 : 3;
  for (int c = 0; c < planes; ++c) {
    // Sizes are asked for plane by plane: a 4:2:0 picture of 4000 x 3000 has Cb and Cr planes of
    // 2000 x 1500.
    const int planeWidth = de265_get_image_width(picture, c);
    const int planeHeight = de265_get_image_height(picture, c);
    const int depth = de265_get_bits_per_pixel(picture, c);
    int sourceStride = 0;
    const uint8_t* source = de265_get_image_plane(picture, c, &sourceStride);
    if (!source || planeWidth <= 0 || planeHeight <= 0 || depth < 1 || depth > 16) {
      heif_image_release(image);
      return failed("the picture has a broken plane");
    }
    if (heif_image_add_plane(image, channels[c], planeWidth, planeHeight, depth).code != heif_error_Ok) {
      heif_image_release(image);
      return failed("no memory for the picture");
    }
    int targetStride = 0;
    uint8_t* target = heif_image_get_plane(image, channels[c], &targetStride);
    // Samples deeper than 8 bits take two bytes, so 4000 of them at 10 bits make a row of 8000.
    // Both strides may be longer than that, which is why the copy goes row by row.
    const size_t row = static_cast<size_t>(planeWidth) * (depth > 8 ? 2 : 1);
    if (!target || sourceStride < 0 || static_cast<size_t>(sourceStride) < row || targetStride < 0 ||
        static_cast<size_t>(targetStride) < row) {
      heif_image_release(image);
      return failed("the picture has a broken plane");
    }
    for (int y = 0; y < planeHeight; ++y)
      std::memcpy(target + static_cast<size_t>(y) * targetStride,
                  source + static_cast<size_t>(y) * sourceStride, row);
  }
  *out = image;
  return ok();
}

heif_error decodeImage(void* opaque, heif_image** out) {
  auto* decoder = static_cast<Decoder*>(opaque);
  if (decoder->pushed >= kThreadedFromBytes) {
    // hardware_concurrency may answer 0 when the count is unknown; that becomes 1, and no threads
    // start.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::min(kMostThreads, cores);
    // Without threads the decoder still works on this one: a failed start only costs the speed.
    if (threads > 1) de265_start_worker_threads(decoder->context, static_cast<int>(threads));
  }
  // Marks the end of the input. Without it the decoder would wait for more data instead of giving
  // out its last picture.
  if (!de265_isOK(de265_flush_data(decoder->context))) return failed("the coded data could not be ended");
  int more = 1;
  while (more) {
    more = 0;
    const de265_error error = de265_decode(decoder->context, &more);
    // Looked for before the error is judged, so a picture that is ready is returned even if this
    // step also reported a problem. Only the first picture is taken.
    if (const de265_image* picture = de265_peek_next_picture(decoder->context)) {
      const heif_error copied = copyPicture(picture, out);
      // The picture belongs to the decoder, so it may be released only after the copy.
      de265_release_next_picture(decoder->context);
      return copied;
    }
    if (!de265_isOK(error) && error != DE265_ERROR_WAITING_FOR_INPUT_DATA)
      return failed(de265_get_error_text(error));
    if (error == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
  }
  return failed("the coded data held no picture");
}

// libheif keeps the pointer to this table, so it needs static storage. The two null entries are
// the optional hooks for setting up and tearing down the plug-in.
const heif_decoder_plugin kPlugin = {
    3,
    pluginName,
    nullptr,
    nullptr,
    supports,
    newDecoder,
    freeDecoder,
    pushData,
    decodeImage,
    setStrict,
    kThreadedHevcDecoderId,
};

}  // namespace

void useThreadedHevcDecoder() {
  static std::once_flag once;
  // Callers that arrive during the first call wait for it, so the plug-in is registered by the
  // time any of them goes on to decode.
  std::call_once(once, [] { heif_register_decoder_plugin(&kPlugin); });
}

}  // namespace ombrel::media
