#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

// Has the whole pages inside [from, to) mapped now, on this thread, in one call into the kernel, instead of
// one fault at a time where they are first written. Only a head start: on a kernel without it the pages
// fault in as they are written, and nothing changes what the range holds.
void mapPagesNow(const void* from, const void* to);

// Maps a large buffer's fresh room a megabyte at a time ahead of the one writer that fills it from the front:
// each fresh page costs a trip into the kernel where it is first written, a good part of filling a list of
// a hundred megabytes; a stretch mapped at once costs about two thirds of that. Only what the writer
// reaches is mapped, so room it never fills stays unbacked.
class PagesAhead {
 public:
  static constexpr size_t kStretch = size_t{1} << 20;

  PagesAhead() = default;
  PagesAhead(const void* begin, const void* end);

  // The writer is about to write up to `at`; the stretch it enters is mapped first.
  void reach(const void* at) {
    if (reinterpret_cast<uintptr_t>(at) > mapped_) mapStretch(reinterpret_cast<uintptr_t>(at));
  }

 private:
  void mapStretch(uintptr_t at);

  // Mapped up to here (a page boundary); beyond `end_` nothing is.
  uintptr_t mapped_ = UINTPTR_MAX;
  uintptr_t end_ = 0;
};

}  // namespace ombrel
