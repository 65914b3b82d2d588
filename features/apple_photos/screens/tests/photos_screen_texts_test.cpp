/*
 * Compares the texts made from an IcloudActivity, and the album and library subtitles, with
 * literal strings. The activities are built by hand, so no Photos library or download takes part.
 */
#include "features/apple_photos/screens/photos_screen_texts.h"

#include <gtest/gtest.h>

namespace ombrel::apple_photos::texts_test {

TEST(IcloudLine, HiddenUntilSomethingHappens) {
  EXPECT_FALSE(icloudLine(IcloudActivity{}).visible);
}

TEST(IcloudLine, TwoDownloadsShowTheirMeanAndCountsTakeTheirPlurals) {
  IcloudActivity activity;
  // The mean is (0.2 + 0.6) / 2 = 0.4, shown as 40 %; the keys 1 and 2 are row ids and do not
  // weigh in.
  activity.downloads = {{1, 0.2}, {2, 0.6}};
  activity.finished = 2;
  activity.failed = 1;
  activity.bytes = 3'100'000;
  const IcloudLine line = icloudLine(activity);
  EXPECT_TRUE(line.visible);
  ASSERT_TRUE(line.fraction);
  EXPECT_DOUBLE_EQ(*line.fraction, 0.4);
  EXPECT_EQ(line.downloading, "Downloading from iCloud, 40 %");
  EXPECT_EQ(line.finished.rfind("2 items downloaded from iCloud so far, ", 0), 0u) << line.finished;
  EXPECT_NE(line.finished.find(". The copies are deleted after upload."), std::string::npos);
  EXPECT_EQ(line.failed, "1 iCloud download failed");

  // The reset also empties downloads, so fraction has to be unset although both totals are above
  // zero.
  activity = {};
  activity.finished = 1;
  activity.failed = 3;
  EXPECT_EQ(icloudLine(activity).finished.rfind("1 item downloaded", 0), 0u);
  EXPECT_EQ(icloudLine(activity).failed, "3 iCloud downloads failed");
  EXPECT_FALSE(icloudLine(activity).fraction);
}

TEST(PickerTexts, OneAlbumItemIsSingularButTheWholeLibraryIsNot) {
  EXPECT_EQ(albumSubtitle(1), "1 item");
  EXPECT_EQ(albumSubtitle(1200), "1,200 items");
  EXPECT_EQ(wholeLibrarySubtitle(1), "1 items. Hidden items and shared albums stay out.");
}

}  // namespace ombrel::apple_photos::texts_test
