// Image-vector shards as any holder of the library key might write them: JSON of any shape and size.
#include <cstddef>
#include <cstdint>

#include "features/clip/scan/clip_shard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto entries = ombrel::clip::parseClipShard(ombrel::ByteView(data, size));
  if (!entries) return 0;
  for (const auto& entry : *entries)
    if (entry.fileId.empty() || (entry.vec && entry.vec->size() != 768) || (!entry.vec && entry.scale != 0))
      __builtin_trap();
  // What was taken in writes back to a shard that reads the same entries.
  auto again = ombrel::clip::parseClipShard(ombrel::clip::encodeClipShard(*entries, "fuzz"));
  if (!again || *again != *entries) __builtin_trap();
  return 0;
}
