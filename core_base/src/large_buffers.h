#pragma once

#include <cstddef>

#include "core_base/src/bytes.h"

namespace ombrel {

// Fixes the C allocator's thresholds for the whole process; the host calls it first thing. By default the
// allocator raises its threshold for mapping a block of its own each time such a block is freed, so whether
// the megabyte buffers of an upload come from reused heap memory or from fresh pages (faulted in one by one)
// depends on what happened to be freed before. Fixed, blocks under 4 MiB come from the heap, which keeps up
// to 64 MiB of freed memory, and larger ones are mapped (the pipeline keeps those for reuse itself).
void setSteadyAllocatorThresholds();

// Asks the system to back the whole huge pages inside [data, data + size) with huge pages when they are
// first touched. Filling megabytes of fresh memory then faults a few large pages instead of thousands of
// small ones, each of which costs a trip into the kernel. Does nothing for small sizes or where the system
// does not offer huge pages.
void adviseHugePages(void* data, size_t size);

// The room to allocate for `size` bytes: large sizes are rounded up to whole huge pages, so that a buffer
// kept for reuse also fits the next one of about the same size.
size_t roomFor(size_t size);

// `bytes.resize(size)`, except that a buffer growing past a few megabytes gets fresh memory advised as
// above before it is filled.
void resizeLarge(Bytes& bytes, size_t size);

}  // namespace ombrel
