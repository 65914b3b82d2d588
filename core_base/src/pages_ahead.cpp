#include "core_base/src/pages_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace ombrel {

namespace {
uintptr_t pageSize() {
  static const auto page = static_cast<uintptr_t>(::getpagesize());
  return page;
}
}  // namespace

void mapPagesNow(const void* from, const void* to) {
  const uintptr_t page = pageSize();
  // Inward to whole pages: a page shared with memory outside the range is left as it is.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

PagesAhead::PagesAhead(const void* begin, const void* end) : end_(reinterpret_cast<uintptr_t>(end)) {
  const uintptr_t page = pageSize();
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  // The partial page at the front faults in as usual; a range without a whole page maps nothing.
  mapped_ = first < end_ ? first : UINTPTR_MAX;
}

void PagesAhead::mapStretch(uintptr_t at) {
  if (mapped_ >= end_) {
    mapped_ = UINTPTR_MAX;
    return;
  }
  // From where the last stretch ended: a writer that jumped ahead still gets what it passed over mapped
  // once, not faulted in.
  const uintptr_t until = std::min(end_, std::max(at, mapped_) + kStretch);
  mapPagesNow(reinterpret_cast<const void*>(mapped_), reinterpret_cast<const void*>(until));
  mapped_ = until >= end_ ? UINTPTR_MAX : until & ~(pageSize() - 1);
}

}  // namespace ombrel
