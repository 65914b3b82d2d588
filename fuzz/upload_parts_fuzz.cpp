// The recorded progress of a multipart upload, read back from the queue: any text decodes to some list of
// parts, never a crash, and the bytes those parts hold stay within the object.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core_sync/src/db/upload_tables.h"

using namespace ombrel::sync::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto decoded = decodeStoredParts(text);
  auto sorted = sortedPartEtags(text);
  if (sorted.size() != decoded.size()) __builtin_trap();
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i - 1].partNumber > sorted[i].partNumber) __builtin_trap();
  for (int64_t objectSize :
       {int64_t{0}, int64_t{1}, int64_t{20'000'000}, static_cast<int64_t>(size) << 20, INT64_MAX}) {
    int64_t bytes = bytesInParts(sorted, objectSize);
    if (bytes < 0 || bytes > std::max<int64_t>(0, objectSize)) __builtin_trap();
  }
  return 0;
}
