/*
 * Checks that resizing keeps the bytes a buffer held and zeroes what it gains, for sizes from
 * nothing to 9 MiB both growing and shrinking, and that a cleared buffer serves a slightly larger
 * request without moving.
 */
#include "core_base/src/large_buffers.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(ResizeLarge, KeepsWhatTheBufferHeldAndZeroesWhatItGains) {
  struct Case {
    size_t from;
    size_t to;
  } cases[] = {{0, 10}, {100, 6 << 20}, {6 << 20, 9 << 20}, {9 << 20, 100}, {0, (4 << 20) + 1}};
  for (const Case& c : cases) {
    Bytes bytes(c.from);
    for (size_t i = 0; i < c.from; ++i)
      bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    resizeLarge(bytes, c.to);
    ASSERT_EQ(bytes.size(), c.to);
    for (size_t i = 0; i < c.to; ++i)
      ASSERT_EQ(bytes[i], i < c.from ? static_cast<uint8_t>(i * 7 + 1) : 0) << c.from << " -> " << c.to;
  }
  // Advice over odd ranges is harmless.
  Bytes odd(5 << 20, 3);
  adviseHugePages(odd.data() + 1, odd.size() - 1);
  adviseHugePages(nullptr, 8 << 20);
  EXPECT_EQ(odd[odd.size() - 1], 3);
}

TEST(ResizeLarge, LeavesRoomForTheNextBufferOfAboutTheSameSize) {
  Bytes bytes;
  resizeLarge(bytes, 9'040'000);
  const uint8_t* first = bytes.data();
  bytes.clear();
  // This asks for 1,330 bytes more than the first size, so the address stays the same only if the
  // first resize reserved past 9,040,000.
  resizeLarge(bytes, 9'041'330);
  EXPECT_EQ(bytes.data(), first);
  EXPECT_EQ(roomFor(100), 100u);
  EXPECT_EQ(roomFor(9'041'330) % (2 << 20), 0u);
}

}  // namespace
}  // namespace ombrel
