// Face shards as any holder of the library key might write them: JSON of any shape and size.
#include <cstddef>
#include <cstdint>

#include "features/people/scan/face_shards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto shard = ombrel::people::decodeFaceShard(ombrel::ByteView(data, size));
  if (!shard) return 0;
  // Whatever was taken in writes back to a shard that reads the same files.
  auto again = ombrel::people::decodeFaceShard(ombrel::people::encodeFaceShard(shard->files, shard->dims));
  if (!again || again->files.size() != shard->files.size()) __builtin_trap();
  return 0;
}
