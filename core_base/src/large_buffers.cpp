/*
 * Tunes the allocator and grows big buffers into fresh memory advised for huge pages. One 4 MiB
 * limit sets both where the allocator starts mapping blocks and where the other functions start to
 * act.
 */
#include "core_base/src/large_buffers.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace ombrel {

namespace {
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
constexpr size_t kLargeBytes = size_t{4} << 20;
}  // namespace

void setSteadyAllocatorThresholds() {
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBytes));
  (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void adviseHugePages(void* data, size_t size) {
  if (data == nullptr || size < kLargeBytes) return;

  auto begin = reinterpret_cast<uintptr_t>(data);
  // The start rounds up and the end down, so no page reaching outside the buffer is advised. The
  // masks need a power of two.
  uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t last = (begin + size) & ~(kHugePage - 1);
  // Advice only: where it is refused, pages come as usual.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

size_t roomFor(size_t size) {
  if (size < kLargeBytes) return size;
  // For example, 5 MiB becomes 6 MiB.
  return (size + kHugePage - 1) & ~(kHugePage - 1);
}

void resizeLarge(Bytes& bytes, size_t size) {
  if (size <= bytes.capacity() || size < kLargeBytes) {
    bytes.resize(size);
    return;
  }
  Bytes grown;
  grown.reserve(roomFor(size));
  // The advice must come before the copy touches the pages.
  adviseHugePages(grown.data(), grown.capacity());
  grown.assign(bytes.begin(), bytes.end());
  grown.resize(size);
  bytes.swap(grown);
}

}  // namespace ombrel
