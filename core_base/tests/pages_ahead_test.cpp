#include "core_base/src/pages_ahead.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace ombrel {
namespace {

// A fresh anonymous mapping, none of its pages backed yet.
class FreshRoom {
 public:
  explicit FreshRoom(size_t size) : size_(size) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = data == MAP_FAILED ? nullptr : static_cast<char*>(data);
  }
  ~FreshRoom() {
    if (data_) ::munmap(data_, size_);
  }
  char* data() const { return data_; }
  // Which pages are backed, one flag a page.
  std::vector<bool> backed() const {
    const size_t page = static_cast<size_t>(::getpagesize());
    std::vector<unsigned char> in((size_ + page - 1) / page);
    if (::mincore(data_, size_, in.data()) != 0) return {};
    std::vector<bool> flags;
    for (unsigned char c : in)
      flags.push_back((c & 1) != 0);
    return flags;
  }

 private:
  char* data_ = nullptr;
  size_t size_;
};

bool kernelMapsAhead() {
  FreshRoom probe{static_cast<size_t>(::getpagesize())};
  return probe.data() && ::madvise(probe.data(), size_t(::getpagesize()), MADV_POPULATE_WRITE) == 0;
}

// The backed pages as runs "from-to" (page numbers, the end excluded), to compare in one line.
std::string runsOf(const std::vector<bool>& flags) {
  std::string text;
  for (size_t i = 0; i < flags.size();) {
    if (!flags[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < flags.size() && flags[end])
      ++end;
    text += (text.empty() ? "" : " ") + std::to_string(i) + "-" + std::to_string(end);
    i = end;
  }
  return text;
}

TEST(PagesAhead, MapsTheStretchTheWriterEntersAndNothingBeyondTheRange) {
  if (!kernelMapsAhead()) GTEST_SKIP() << "this kernel does not map pages ahead";
  const size_t page = size_t(::getpagesize());
  const size_t stretchPages = PagesAhead::kStretch / page;
  FreshRoom room(3 * PagesAhead::kStretch);
  ASSERT_NE(room.data(), nullptr);
  char* const begin = room.data();
  // The buffer starts mid-page and ends short of the mapping's end: its partial pages and the room past it
  // stay as they were.
  char* const from = begin + 100;
  char* const to = begin + 2 * PagesAhead::kStretch + 10 * page + 5;
  PagesAhead ahead(from, to);
  EXPECT_EQ(runsOf(room.backed()), "");
  auto upTo = [](size_t end) { return "1-" + std::to_string(end); };

  // The partial page at the front is shared with what lies before the buffer: left to fault in.
  ahead.reach(from + 64);
  EXPECT_EQ(runsOf(room.backed()), "");
  // Into the first whole page: mapped from there to a stretch past the writer.
  ahead.reach(begin + page + 8);
  EXPECT_EQ(runsOf(room.backed()), upTo(1 + stretchPages));
  // Within what is mapped, nothing more.
  ahead.reach(begin + stretchPages * page);
  EXPECT_EQ(runsOf(room.backed()), upTo(1 + stretchPages));
  ahead.reach(begin + (1 + stretchPages) * page + 1);
  EXPECT_EQ(runsOf(room.backed()), upTo(1 + 2 * stretchPages));
  // A jump maps what it passed over too, and the range's end bounds it: its partial last page stays.
  ahead.reach(to);
  EXPECT_EQ(runsOf(room.backed()), upTo(2 * stretchPages + 10));
  ahead.reach(to + page);
  EXPECT_EQ(runsOf(room.backed()), upTo(2 * stretchPages + 10));
}

TEST(PagesAhead, LeavesWhatThePagesHoldAndTakesRangesWithoutAWholePage) {
  const size_t page = size_t(::getpagesize());
  FreshRoom room(8 * page);
  ASSERT_NE(room.data(), nullptr);
  char* const begin = room.data();
  std::memset(begin, 7, 8 * page);
  mapPagesNow(begin, begin + 8 * page);
  mapPagesNow(begin + 8 * page, begin);
  mapPagesNow(begin + 1, begin + page);
  PagesAhead(begin + 1, begin + page - 1).reach(begin + page);
  PagesAhead none;
  none.reach(begin + 8 * page);
  for (size_t i = 0; i < 8 * page; ++i)
    ASSERT_EQ(begin[i], 7) << i;
}

}  // namespace
}  // namespace ombrel
