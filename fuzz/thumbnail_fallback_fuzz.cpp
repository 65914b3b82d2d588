// Any bytes, as the image paths would read them from a file: the slow path must answer a set or nothing, the
// scaled decoders pixels or nothing, never reading out of bounds, crashing or hanging.
#include <cstddef>
#include <cstdint>

#include "core_media/src/image_decoder.h"
#include "core_media/src/thumbnailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  return 0;
}
