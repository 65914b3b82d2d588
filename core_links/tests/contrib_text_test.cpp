/*
 * Pins how text from contributors is made presentable and how much may be added automatically
 * within a day. Names are cleaned by code point but bounded in UTF-8 bytes where they become file
 * names, so the cases sit on those bounds.
 */
#include <gtest/gtest.h>

#include "core_links/src/contrib/contrib_text.h"

namespace ombrel::links {
namespace {

TEST(ContribTextTest, ContributorNamesAreCleaned) {
  EXPECT_EQ(cleanContributorText("  Sea\n\nand\u200b Sky "), "Sea and Sky");
  EXPECT_EQ(cleanContributorText(std::string(70, 'a')), std::string(60, 'a'));
  // The no-break spaces collapse into one plain space, while the control and direction marks
  // vanish without leaving a gap.
  EXPECT_EQ(cleanContributorText("\t\x01 Ann\u00a0\u00a0Lee\u202e"), "Ann Lee");
  EXPECT_EQ(cleanContributorText("\xff"), "\xef\xbf\xbd");
  EXPECT_EQ(cleanContributorText(""), "");
  for (char32_t c :
       {U'\u00ad', U'\u200b', U'\ufeff', U'\U000e0001', U'\ue000', U'\ufdd0', U'\U0001fffe', U'\x7f'})
    EXPECT_TRUE(isInvisibleCodePoint(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {U'a', U' ', U'\u00e9', U'\U0001f600'})
    EXPECT_FALSE(isInvisibleCodePoint(c)) << static_cast<uint32_t>(c);
}

TEST(ContribTextTest, SafeFileNamesKeepTheirOwnOrTheFallbackExtension) {
  struct Case {
    std::string name;
    std::string fallback;
    std::string safe;
  };
  const std::string letters(300, 'a');
  // The bound is 200 bytes with the extension kept: 195 letters and ".jpeg" fill it exactly. With
  // ".jpg" 196 bytes remain for the stem, so a two-byte letter after 195 others is dropped whole.
  // An ending of digits or of 17 letters is no extension, so "clip.123" gains the fallback.
  const Case cases[] = {
      {"C:\\Users\\ann\\Pictures\\IMG 1.JPG", "jpg", "IMG 1.JPG"},
      {"a:b?.heic", "jpg", "a_b_.heic"},
      {".hidden", "png", "hidden.png"},
      {"...", "png", "photo.png"},
      {"...", "", "photo"},
      {"../../etc/passwd", "", "passwd"},
      {"x\u200b<y>|z\".jpg", "", "x_y__z_.jpg"},
      {letters + ".jpeg", "", std::string(195, 'a') + ".jpeg"},
      {letters, "", std::string(200, 'a')},
      {std::string(195, 'a') + "\u00e9.jpg", "", std::string(195, 'a') + ".jpg"},
      {"a.tar.gz", "", "a.tar.gz"},
      {"clip.123", "mp4", "clip.123.mp4"},
      {"clip.abcdefghijklmnopq", "", "clip.abcdefghijklmnopq"},
  };
  for (const auto& c : cases) {
    std::string safe = safeFileName(c.name, c.fallback);
    EXPECT_EQ(safe, c.safe) << c.name;
    EXPECT_LE(safe.size(), 200u) << c.name;
  }
  EXPECT_EQ(extensionOf("a.tar.gz"), "gz");
  EXPECT_FALSE(extensionOf("a.abcdefghijklmnopq"));
  EXPECT_FALSE(extensionOf("a.123"));
  EXPECT_FALSE(extensionOf(".png"));
  EXPECT_EQ(extensionOf("b.Mp4"), "Mp4");
  EXPECT_TRUE(isSafeExtension("\u00e9t\u00e92"));
  EXPECT_EQ(cutToUtf8Bytes(" .x. ", 10), "x");
  // Four bytes cut to three would split the second letter, so it goes entirely.
  EXPECT_EQ(cutToUtf8Bytes("\u00e9\u00e9", 3), "\u00e9");
}

TEST(ContribTextTest, ModifiedTimesAndTheDailyWindow) {
  const int64_t now = 1700000000000;
  const int64_t day = 86400000;
  EXPECT_FALSE(plausibleModifiedMs(0, now));
  EXPECT_FALSE(plausibleModifiedMs(631151999999, now));
  EXPECT_EQ(plausibleModifiedMs(631152000000, now), 631152000000);
  EXPECT_EQ(plausibleModifiedMs(now + day, now), now + day);
  EXPECT_FALSE(plausibleModifiedMs(now + 2 * day, now));

  // With 199 items already added, one more reaches the daily 200.
  EXPECT_EQ(autoAddAllowance({{100, 199, now - 1000}}, {10, 10, 10}, now), 1);
  EXPECT_EQ(autoAddAllowance({{1999999000, 1, now - 1000}}, {2000}, now), 0);
  // An entry exactly a day old no longer counts; if it did, its bytes plus 2000 would pass the
  // limit of 2000000000.
  EXPECT_EQ(autoAddAllowance({{1999999000, 199, now - day}, {5, 5, now + 1}}, {2000, 10}, now), 2);
  // Two files reach that limit exactly, and the third, of one byte, ends the count.
  EXPECT_EQ(autoAddAllowance({}, {1000000000, 1000000000, 1, 5}, now), 2);
  EXPECT_EQ(autoAddAllowance({}, std::vector<int64_t>(250, 1), now), 200);
}

}  // namespace
}  // namespace ombrel::links
