// AVI RIFF chunk walk and its date texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core_media/src/avi_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::Bytes bytes(data, data + size);
  // Padding to 12 bytes keeps both tag writes in bounds: they fill bytes 0 to 3 and 8 to 11, while
  // the size field between them stays the input's own.
  if (bytes.size() < 12) bytes.resize(12, 0);
  std::memcpy(bytes.data(), "RIFF", 4);
  std::memcpy(bytes.data() + 8, "AVI ", 4);
  ombrel::media::MemorySource source(bytes);
  ombrel::media::AviReader::read(source);
  ombrel::media::AviReader::parseDate(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
