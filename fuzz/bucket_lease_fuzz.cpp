// Feeds arbitrary bytes to the reader of a lease object: another device, or anyone with write access to
// the bucket, may have left anything there.
#include <cstddef>
#include <cstdint>

#include "core_storage/src/move/bucket_lease.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto lease = ombrel::storage::parseLease(ombrel::ByteView(data, size));
  // What is read back from a written lease is the lease itself.
  if (lease && ombrel::storage::parseLease([&] {
                 auto text = ombrel::storage::leaseText(*lease);
                 return ombrel::Bytes(text.begin(), text.end());
               }()) != lease)
    __builtin_trap();
  return 0;
}
