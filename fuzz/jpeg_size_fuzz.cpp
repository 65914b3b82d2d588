// Any bytes: the JPEG size read for layouts agrees with the media package's header reader, or gives none.
#include <cstddef>
#include <cstdint>

#include "core_media/src/image_decoder.h"
#include "features/edit/pictures/jpeg_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ombrel::ByteView bytes(data, size);
  const auto size2 = ombrel::edit::jpegSize(bytes);
  if (!size2) return 0;
  if (!(size2->width >= 1 && size2->width <= 65535 && size2->height >= 1 && size2->height <= 65535))
    __builtin_trap();
  const auto format = ombrel::media::sniffImageFormat(bytes);
  const auto header = ombrel::media::probeImageDimensions(format, bytes);
  if (format == ombrel::media::ImageFormat::jpeg && header && header->width > 0 && header->height > 0 &&
      (double(header->width) != size2->width || double(header->height) != size2->height))
    __builtin_trap();
  return 0;
}
