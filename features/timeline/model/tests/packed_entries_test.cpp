/*
 * Sends entries through EntryPacker and unpackEntries and expects the same list back, then damages
 * the packed form in several ways and expects std::invalid_argument. The values chosen are the
 * ones a narrower slot or a careless separator would lose.
 */
#include "features/timeline/model/packed_entries.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace ombrel {
namespace {

TEST(PackedEntries, RoundTripKeepsEveryField) {
  std::vector<TimelineEntry> entries(3);
  entries[0] = TimelineEntry{.id = "a",
                             .captureMs = 10,
                             .tzOffsetMin = -300,
                             .width = 4000,
                             .height = 3000,
                             .durationMs = 1234,
                             .trashedMs = 99,
                             .isVideo = true,
                             .favorite = true,
                             .pending = true};
  // An empty id between two others leaves two separators side by side, and the empty file name
  // must not come back as no name.
  entries[1] = TimelineEntry{.id = "", .fileName = ""};
  entries[2] = TimelineEntry{.id = "c",
                             .captureMs = std::numeric_limits<int64_t>::max(),
                             .tzOffsetMin = std::numeric_limits<int32_t>::min(),
                             .width = std::numeric_limits<int64_t>::max(),
                             .height = 1,
                             .fileName = "notes.pdf"};
  EntryPacker packer(entries.size());
  for (const auto& e : entries)
    packer.add(e);
  auto packed = packer.finish();
  EXPECT_EQ(packed.size(), 3u);
  // Two of the three entries have a name, the empty one included; the first has none and takes no
  // place in the map.
  EXPECT_EQ(packed.names.size(), 2u);
  EXPECT_EQ(unpackEntries(packed), entries);
  EXPECT_TRUE(unpackEntries(PackedEntries{}).empty());
}

TEST(PackedEntries, DamagedFormsFailInsteadOfReadingAstray) {
  EntryPacker packer(1);
  TimelineEntry withNul;
  // The explicit length keeps the text after the U+0000, where a plain literal would end at "a".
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
  // Three ids now stand against two slots, so a separator turns up in what should be the last id.
  extraId.ids += std::string("\0c", 2);
  EXPECT_THROW(unpackEntries(extraId), std::invalid_argument);
  auto missingId = packed;
  // Without a separator the first of the two ids has no end.
  missingId.ids = "ab";
  EXPECT_THROW(unpackEntries(missingId), std::invalid_argument);
  auto shortSlots = packed;
  // One flag for two entries: the sizes are compared before any entry is read.
  shortSlots.flags.pop_back();
  EXPECT_THROW(unpackEntries(shortSlots), std::invalid_argument);
}

}  // namespace
}  // namespace ombrel
