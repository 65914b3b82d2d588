// EXIF tag walk over any bytes: JPEG, TIFF-based raws, PNG, WebP, HEIF and RAF containers, and the header
// size readers (JPEG segment walk, PNG, GIF, WebP) that run on the same files.
#include <cstddef>
#include <cstdint>

#include "core_media/src/exif_reader.h"
#include "core_media/src/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::media::MemorySource source({data, size});
  ombrel::media::TagMap tags = ombrel::media::ExifReader::readTags(source);
  ombrel::media::ExifReader::infoFromTags(tags, 1, 1);
  ombrel::media::sniffPixelSize(source);
  return 0;
}
