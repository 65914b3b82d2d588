// Burst merge marks from synced metadata: as the extracted mark text and inside a whole metadata text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/bursts/rules/burst_mark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto mark : {ombrel::bursts::mergeMarkOf(text), ombrel::bursts::burstMergeMarkOfMeta(text)}) {
    if (!mark) continue;
    if (mark->frames.empty() || mark->frames.size() > 64 || mark->ref.empty() || mark->used < 1) std::abort();
    if (ombrel::bursts::BurstMergeMark::fromJson(mark->toJson()) != mark) std::abort();
  }
  return 0;
}
