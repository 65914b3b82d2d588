#include "core_base/src/large_buffers.h"

#include <sys/mman.h>

#include <cstdint>

namespace ombrel {

namespace {
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
constexpr size_t kLargeBytes = size_t{4} << 20;
}  // namespace

void adviseHugePages(void* data, size_t size) {
  if (data == nullptr || size < kLargeBytes) return;
  auto begin = reinterpret_cast<uintptr_t>(data);
  uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t last = (begin + size) & ~(kHugePage - 1);
  // Advice only: where it is refused, pages come as usual.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void resizeLarge(Bytes& bytes, size_t size) {
  if (size <= bytes.capacity() || size < kLargeBytes) {
    bytes.resize(size);
    return;
  }
  Bytes grown;
  grown.reserve(size);
  adviseHugePages(grown.data(), size);
  grown.assign(bytes.begin(), bytes.end());
  grown.resize(size);
  bytes.swap(grown);
}

}  // namespace ombrel
