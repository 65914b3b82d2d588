// Any bytes, as the image paths would read them from a file: the slow path must answer a set or nothing, the
// scaled decoders pixels or nothing, never reading out of bounds, crashing or hanging.
#include <cstddef>
#include <cstdint>

#include "core_base/src/loose_threads.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/image_decoder.h"
#include "core_media/src/thumbnailer.h"

namespace {

// The decoders and the render run in workers of their own. The leak check that may follow an input sees the
// other threads frozen mid-step, and a worker still ending moves its entry between lists: joined before the
// input returns, none is seen lost.
struct WorkersJoined {
  ~WorkersJoined() { ombrel::awaitLooseThreads(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const WorkersJoined joined;
  const ombrel::ByteView bytes(data, size);
  // Huge stated sizes only repeat the same paths over more memory (the size limits have their own tests);
  // keep them small so the run explores instead of filling pages.
  auto format = ombrel::media::sniffImageFormat(bytes);
  auto stated = ombrel::media::probeImageDimensions(format, bytes);
  if (stated && static_cast<uint64_t>(stated->width) * static_cast<uint64_t>(stated->height) > 4'000'000)
    return 0;
  // The orientation comes with the file in real use; vary it with the input so every turn is exercised.
  int orientation = static_cast<int>(size % 9);
  auto set = ombrel::media::fallbackThumbnailsFromBytes(bytes, 320, orientation);
  if (set && (set->large().empty() || set->small().empty() || set->width() < 1 || set->height() < 1))
    __builtin_trap();

  // The decoders as the fast path drives them: shrinking while decoding where the format allows.
  auto scaled = ombrel::media::decodeImage(format, bytes, ombrel::media::DecodeRequest{40, 30, 4'000'000});
  if (scaled && !scaled->isValid()) __builtin_trap();

  // Resized as it decodes, to a size taken from the input, a scale just short of it enlarged or not: exactly
  // that size or nothing.
  if (format == ombrel::media::ImageFormat::jpeg && stated && stated->width > 0 && stated->height > 0) {
    const int width = 1 + static_cast<int>(size % static_cast<size_t>(stated->width));
    const int height = 1 + static_cast<int>((size / 7) % static_cast<size_t>(stated->height));
    auto fitted = ombrel::media::decodeJpegFitted(bytes, width, height, 4'000'000, (size % 2) * 0.01);
    if (fitted &&
        (!fitted->isValid() || fitted->width != width || fitted->height != height || fitted->channels != 4))
      __builtin_trap();
  }

  // The render of a smaller copy, with an edit and turns taken from the input too.
  const ombrel::media::PhotoEdit edit({0.1, 0, 0.9, 1}, double(size % 91) - 45, (size % 3) * 0.5 - 0.5,
                                      ombrel::media::PhotoTone{.shadows = 0.3, .sky = 0.5});
  try {
    const ombrel::Bytes jpeg =
        ombrel::media::PhotoEditRender().renderPreview(bytes, edit, int(size % 5000), orientation, 64);
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) __builtin_trap();
  } catch (const ombrel::media::PictureNotDecodable&) {
  }
  return 0;
}
