// Any bytes as an opened text shard: entries or none, never a crash; every entry has a file id and a text
// within the limit, and written back as a shard it reads the same.
#include <cstddef>
#include <cstdint>

#include "core_base/src/utf16.h"
#include "features/search/text_scan/text_shard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ombrel::ByteView bytes(data, size);
  auto entries = ombrel::search::parseTextShard(bytes);
  if (!entries) return 0;
  for (const auto& entry : *entries) {
    if (entry.fileId.empty()) __builtin_trap();
    if (ombrel::utf16Length(entry.body) > ombrel::search::kTextLimitUnits) __builtin_trap();
  }
  auto again = ombrel::search::parseTextShard(ombrel::search::textShardBytes(*entries));
  if (!again || *again != *entries) __builtin_trap();
  return 0;
}
