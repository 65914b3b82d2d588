/*
 * Checks the plain functions that turn stored settings into the values and texts of the rows,
 * using tables of input and expected output. Stored numbers may lie between the choices or far
 * outside them, and each must still map to something the row can show.
 */
#include "features/settings/screens/settings_rows.h"

#include <gtest/gtest.h>

namespace ombrel::settings::settings_rows_test {

TEST(SettingsRows, AStoredCacheLimitShowsAsTheNearestChoice) {
  // A tie goes to the smaller choice: 750 MB is 250 MB from both neighbours and shows as 500 MB,
  // and 3.5 GB shows as 2 GB until one more byte tips it to 5 GB. The INT64 ends matter because a
  // plain subtraction from INT64_MIN would overflow.
  const struct {
    int64_t stored, shown;
  } cases[] = {{0, 500'000'000},
               {-1, 500'000'000},
               {750'000'000, 500'000'000},
               {800'000'000, 1'000'000'000},
               {1'500'000'000, 1'000'000'000},
               {3'500'000'000, 2'000'000'000},
               {3'500'000'001, 5'000'000'000},
               {INT64_MAX, 5'000'000'000},
               {INT64_MIN, 500'000'000}};
  for (const auto& c : cases)
    EXPECT_EQ(nearestCacheLimit(c.stored), c.shown) << c.stored;
  std::vector<std::string> labels;
  for (int64_t choice : kCacheLimitChoices)
    labels.push_back(cacheLimitLabel(choice));
  EXPECT_EQ(labels, (std::vector<std::string>{"500 MB", "1.0 GB", "2.0 GB", "5.0 GB"}));
}

TEST(SettingsRows, LockTimeoutsRetentionAndFailedCounts) {
  // A timeout that isn't a choice falls back to 1 minute and not to the nearest one: -3 lies
  // closest to 0, yet it doesn't show as "Immediately".
  const struct {
    int64_t stored;
    const char* label;
  } timeouts[] = {{0, "Immediately"},  {60, "1 minute"},  {300, "5 minutes"},
                  {900, "15 minutes"}, {120, "1 minute"}, {-3, "1 minute"}};
  for (const auto& c : timeouts)
    EXPECT_EQ(lockTimeoutLabel(shownLockTimeout(c.stored)), c.label) << c.stored;
  EXPECT_EQ(trashRetentionLabel(30), "30 days");
  EXPECT_EQ(failedUploadsValue(std::nullopt), "None");
  EXPECT_EQ(failedUploadsValue(0), "None");
  EXPECT_EQ(failedUploadsValue(3), "3");
}

TEST(SettingsRows, TheCacheRowAndItsDialog) {
  const std::string tail = "Thumbnails come back as you scroll, originals when you open them.";
  // The row shows the sum and the dialog the parts: 120 MB and 1.5 GB make 1.62 GB, shown as "1.6
  // GB". Without figures the dialog keeps only the closing sentence, while two zeros count as
  // figures and are written out.
  const struct {
    CacheUsageView usage;
    const char* value;
    std::string text;
  } cases[] = {
      {{}, "", tail},
      {{true, std::nullopt, std::nullopt}, "Unavailable", tail},
      {{false, 120'000'000, 1'500'000'000}, "1.6 GB", "Thumbnails 120 MB, originals 1.5 GB. " + tail},
      {{false, 0, 0}, "0 MB", "Thumbnails 0 MB, originals 0 MB. " + tail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clearCacheValue(c.usage), c.value);
    EXPECT_EQ(clearCacheText(c.usage), c.text);
  }
}

}  // namespace ombrel::settings::settings_rows_test
