#include "features/timeline/model/packed_entries.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace ombrel {
namespace {

TEST(PackedEntries, RoundTripKeepsEveryField) {
  std::vector<TimelineEntry> entries(3);
  entries[0] = TimelineEntry{"a", 10, -300, 4000, 3000, true, 1234, true, 99, true, std::nullopt};
  entries[1] = TimelineEntry{"", 0, std::nullopt, 0, 0, false, std::nullopt, false, std::nullopt, false, ""};
  entries[2] = TimelineEntry{"c",
                             std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int64_t>::max(),
                             1,
                             false,
                             std::nullopt,
                             false,
                             std::nullopt,
                             false,
                             "notes.pdf"};
  EntryPacker packer(entries.size());
  for (const auto& e : entries)
    packer.add(e);
  auto packed = packer.finish();
  EXPECT_EQ(packed.size(), 3u);
  EXPECT_EQ(packed.names.size(), 2u);
  EXPECT_EQ(unpackEntries(packed), entries);
  EXPECT_TRUE(unpackEntries(PackedEntries{}).empty());
}

TEST(PackedEntries, DamagedFormsFailInsteadOfReadingAstray) {
  EntryPacker packer(1);
  TimelineEntry withNul;
  withNul.id = std::string("a\0b", 3);
  EXPECT_THROW(packer.add(withNul), std::invalid_argument);

  EntryPacker two(2);
  TimelineEntry a;
  a.id = "a";
  TimelineEntry b;
  b.id = "b";
  two.add(a);
  two.add(b);
  auto packed = two.finish();
  auto extraId = packed;
  extraId.ids += std::string("\0c", 2);
  EXPECT_THROW(unpackEntries(extraId), std::invalid_argument);
  auto missingId = packed;
  missingId.ids = "ab";
  EXPECT_THROW(unpackEntries(missingId), std::invalid_argument);
  auto shortSlots = packed;
  shortSlots.flags.pop_back();
  EXPECT_THROW(unpackEntries(shortSlots), std::invalid_argument);
}

}  // namespace
}  // namespace ombrel
