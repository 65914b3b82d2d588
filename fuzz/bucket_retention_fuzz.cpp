// Feeds arbitrary bytes to the readers of a bucket's versioning and Object Lock answers.
#include <cstddef>
#include <cstdint>

#include "core_storage/src/s3/s3_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::ByteView body(data, size);
  (void)ombrel::storage::versioningFromXml(body);
  auto lock = ombrel::storage::lockFromXml(body);
  if (lock.days && (*lock.days < 0 || *lock.days > 36'500)) __builtin_trap();
  return 0;
}
