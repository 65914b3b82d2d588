/*
 * Pins the exact wording of the scan summary and the status line, with counts and selections
 * written as aggregates. The values therefore depend on the order of the fields in PhotoScanCounts
 * and PhotoSelection.
 */
#include "features/apple_photos/section/photos_section_texts.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(DescribePhotoScan, EachPartWhenItCounts) {
  // The four numbers are queued, restored, alreadyThere and stayedOut. The third case shows that
  // the 1,200 items already there are told in a re-import.
  const std::vector<std::tuple<PhotoScanCounts, bool, std::string>> cases = {
      {{3, 1, 0, 0}, false, "Photos: 3 queued, 1 restored from the trash"},
      {{0, 0, 0, 0}, false, "Photos: nothing new"},
      {{0, 0, 1200, 0}, true, "Photos: nothing to import, 1,200 already in the library"},
      {{0, 0, 0, 2},
       false,
       "Photos: nothing new, 2 you removed from the library stayed out (Re-import brings them back)"},
      {{1500, 0, 0, 0}, true, "Photos: 1,500 queued"},
  };
  for (const auto& [counts, reimport, text] : cases)
    EXPECT_EQ(describePhotoScan(counts, reimport), text);
}

TEST(PhotoSectionStatusLine, ReadingAndTheChosenPart) {
  PhotoSelection two{false, {"a", "b"}, 1000, 1, 0};
  EXPECT_EQ(photoSectionStatusLine(two, false, 0, "5 min ago"), "2 albums, read 5 min ago, 1 item");
  // While a reading runs, the two albums and their last result are left out, and a count of zero
  // is not shown.
  EXPECT_EQ(photoSectionStatusLine(two, true, 0, ""), "Reading the library");
  EXPECT_EQ(photoSectionStatusLine(two, true, 1500, ""), "Reading the library, 1,500 items so far");
  PhotoSelection whole{true, {}, 1000, 12000, 3};
  EXPECT_EQ(photoSectionStatusLine(whole, false, 0, "yesterday"),
            "Whole library, read yesterday, 12,000 items, 3 removed from the library");
  // Without a last reading the line ends after the chosen part.
  PhotoSelection one{false, {"a"}, std::nullopt, 0, 0};
  EXPECT_EQ(photoSectionStatusLine(one, false, 0, ""), "1 album");
  EXPECT_TRUE(PhotoSelection{}.isEmpty());
  EXPECT_FALSE(one.isEmpty());
}

}  // namespace
}  // namespace ombrel
