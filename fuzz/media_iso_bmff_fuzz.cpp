// ISO base media boxes as the image header reader and the HEIF EXIF item lookup walk them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core_media/src/exif_reader.h"
#include "core_media/src/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input is made to look like an ISO base media file so the box walks are reached.
  ombrel::Bytes bytes(data, data + size);
  if (bytes.size() < 12) bytes.resize(12, 0);
  std::memcpy(bytes.data() + 4, "ftyp", 4);
  ombrel::media::MemorySource source(bytes);
  ombrel::media::sniffPixelSize(source);
  ombrel::media::ExifReader::readTags(source);
  return 0;
}
