// MP4 and QuickTime atom walk, with the ISO 6709 and date texts it reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core_media/src/mp4_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::media::MemorySource source({data, size});
  ombrel::media::Mp4Reader::read(source);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ombrel::media::Mp4Reader::parseIso6709(text);
  ombrel::media::Mp4Reader::parseDate(text);
  return 0;
}
