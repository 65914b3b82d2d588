// Motion-photo splitting: JPEG segments, XMP facts, Samsung trailers and HEIF boxes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core_media/src/motion_photo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::media::MemorySource source({data, size});
  ombrel::media::MotionPhotoReader::read(source);
  ombrel::media::MotionPhotoReader::flagOffsets(source);
  ombrel::media::XmpFacts::parse(std::string_view(reinterpret_cast<const char*>(data), size), 0);
  // The same bytes behind a JPEG start, so the trailer and XMP paths are always reached.
  ombrel::Bytes jpeg{0xFF, 0xD8};
  jpeg.insert(jpeg.end(), data, data + size);
  ombrel::media::MemorySource asJpeg(jpeg);
  ombrel::media::MotionPhotoReader::read(asJpeg);
  return 0;
}
