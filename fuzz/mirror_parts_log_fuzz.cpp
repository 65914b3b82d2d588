// Feeds arbitrary bytes to the reader of a mirror's parts log, as a crash or a disk error can leave it:
// never a crash, only whole lines are read, and what it reads comes back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core_storage/src/mirror/mirror_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ombrel::storage::MirrorPartsLog;
  const auto entries = MirrorPartsLog::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string again;
  for (const auto& entry : entries) {
    if (entry.part.partNumber < 1 || entry.part.partNumber > 100'000) __builtin_trap();
    again += MirrorPartsLog::lineOf(entry);
  }
  if (MirrorPartsLog::parse(again) != entries) __builtin_trap();
  return 0;
}
