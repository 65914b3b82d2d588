#pragma once

#include <cstddef>

#include "core_base/src/bytes.h"

namespace ombrel {

// Asks the system to back the whole huge pages inside [data, data + size) with huge pages when they are
// first touched. Filling megabytes of fresh memory then faults a few large pages instead of thousands of
// small ones, each of which costs a trip into the kernel. Does nothing for small sizes or where the system
// does not offer huge pages.
void adviseHugePages(void* data, size_t size);

// `bytes.resize(size)`, except that a buffer growing past a few megabytes gets fresh memory advised as
// above before it is filled.
void resizeLarge(Bytes& bytes, size_t size);

}  // namespace ombrel
