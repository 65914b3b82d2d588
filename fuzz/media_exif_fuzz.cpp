// EXIF tag walk over any bytes: JPEG, TIFF-based raws, PNG, WebP, HEIF and RAF containers.
#include <cstddef>
#include <cstdint>

#include "core_media/src/exif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::media::MemorySource source({data, size});
  ombrel::media::TagMap tags = ombrel::media::ExifReader::readTags(source);
  ombrel::media::ExifReader::infoFromTags(tags, 1, 1);
  return 0;
}
