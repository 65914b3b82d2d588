/*
 * Pins the numbers behind sheets, menus, prompts, toasts and rows, and the places where a long
 * text is cut in the middle. The functions take plain numbers, so no window is needed. The cutting
 * tests pass in their own measuring function, which makes the result independent of fonts.
 */
#include "core/ui/shell_layout.h"

#include <gtest/gtest.h>

#include "core/ui/middle_text.h"

namespace ombrel {
namespace {

TEST(ShellLayoutTest, SheetFormAndWidths) {
  EXPECT_TRUE(sheetOpensAsDialog(700));
  EXPECT_FALSE(sheetOpensAsDialog(699));
  // A wish of 900 is held to 560, a wish of 300 is kept, and no wish gives 480.
  EXPECT_EQ(sheetDialogMaxWidth(900), 560);
  EXPECT_EQ(sheetDialogMaxWidth(std::nullopt), 480);
  EXPECT_EQ(sheetDialogMaxWidth(300), 300);
  EXPECT_EQ(sheetPaneHeight(1000), 640);
  EXPECT_EQ(sheetPaneHeight(600), 450);
}

TEST(ShellLayoutTest, MenusGrowWithTextSizeBetweenLimits) {
  // 420 is 280 times 1.5. At 2.5 the result stops at 560 instead of 700, and at 0.8 it stays at
  // 280 instead of shrinking to 224.
  EXPECT_EQ(sheetConstraints(1.5).max, 420);
  EXPECT_EQ(sheetConstraints(2.5).max, 560);
  EXPECT_EQ(sheetConstraints(0.8).max, 280);
  EXPECT_EQ(sheetConstraints(1).min, 200);
  EXPECT_EQ(menuMaxHeight(600, 0, 0), 584);
  // 600 less 10, 20, 4 and 4 is 562, and the same 16 as in the line above leaves 546.
  EXPECT_EQ(menuMaxHeight(600, 10, 20, 4, 4), 546);
  // 500 moves left by 200; 50 would end at -150 and is held at 0.
  EXPECT_EQ(choiceMenuLeft(50, 800), 0);
  EXPECT_EQ(choiceMenuLeft(500, 800), 300);
}

TEST(ShellLayoutTest, PromptCompactOnlyWhenShortAndWide) {
  EXPECT_TRUE(promptIsCompact(480, 259, 0, 0, 0));
  EXPECT_FALSE(promptIsCompact(479, 100, 0, 0, 0));
  EXPECT_FALSE(promptIsCompact(800, 260, 0, 0, 0));
  // 400 less 150 leaves 250, which is under the limit of 260.
  EXPECT_TRUE(promptIsCompact(800, 400, 150, 0, 0));  // the on-screen keyboard takes the room
}

TEST(ShellLayoutTest, ToastSitsAboveTheBottomBarOnNarrowTallWindows) {
  EXPECT_EQ(toastBottomOffset(600, 800, 0, 0), 92);
  EXPECT_EQ(toastBottomOffset(600, 400, 0, 0), 72);
  EXPECT_EQ(toastBottomOffset(1200, 800, 0, 10), 82);
  // With 300 taken at the bottom the toast sits 12 above that, and the 10 is not added as well.
  EXPECT_EQ(toastBottomOffset(600, 800, 300, 10), 312);
}

TEST(ShellLayoutTest, SmallRules) {
  // 45.67 is cut to 45 and not rounded to 46, yet 0.9999 still reads as complete.
  EXPECT_EQ(percentText(0.4567), "45%");
  EXPECT_EQ(percentText(0.9999), "100%");
  EXPECT_EQ(percentText(-1), "0%");
  EXPECT_EQ(percentText(2), "100%");
  EXPECT_EQ(pageFrameSideInset(1000, 640), 180);
  EXPECT_EQ(pageFrameSideInset(500, 640), 0);
  EXPECT_EQ(appRowMinHeight(true, true), 52);
  EXPECT_EQ(appRowMinHeight(false, true), 64);
  EXPECT_EQ(appRowMinHeight(true, false), 40);
  EXPECT_EQ(appRowTitleLines(1, 1.3), 2);
  EXPECT_EQ(appRowTitleLines(1, 1.2), 1);
  EXPECT_EQ(menuLabelLines(1.25), 2);
  EXPECT_EQ(menuLabelLines(1.0), 1);
}

// Every character 10 wide, so cut points are easy to follow.
double fixedWidth(const QString& s) {
  // Counts graphemes, not code units, so an accented letter or a flag is also 10 wide.
  return 10.0 * graphemes(s).size();
}

TEST(MiddleTextTest, CutPoints) {
  EXPECT_EQ(middleCut("IMG_0001.jpg", 200, 14, fixedWidth), "IMG_0001.jpg");
  EXPECT_EQ(middleCut("IMG_0001.jpg", std::numeric_limits<double>::infinity(), 14, fixedWidth),
            "IMG_0001.jpg");
  // 30 characters in 150: the tail gives way to half the width (7), the head takes what is left.
  const QString name = "abcdefghijklmnopqrstuvwxyz.jpg";
  // 150 holds 15 characters: the ellipsis takes one, the tail seven and the head the other seven.
  EXPECT_EQ(middleCut(name, 150, 14, fixedWidth), QStringLiteral("abcdefg…xyz.jpg"));
  EXPECT_EQ(fixedWidth(middleCut(name, 150, 14, fixedWidth)), 150);
  // The ellipsis is returned even where its own width of 10 does not fit.
  EXPECT_EQ(middleCut(name, 5, 14, fixedWidth), QStringLiteral("…"));
}

TEST(MiddleTextTest, NeverSplitsAGrapheme) {
  const QString text = QStringLiteral("e\u0301e\u0301e\u0301 🇫🇷🇫🇷🇫🇷 done.png");
  const QString cut = middleCut(text, 80, 4, fixedWidth);
  EXPECT_EQ(graphemes(cut).size(), 8);
  for (const QString& part : graphemes(cut))
    EXPECT_TRUE(text.contains(part) || part == QStringLiteral("…"));
  EXPECT_TRUE(cut.endsWith(QStringLiteral(".png")));
}

}  // namespace
}  // namespace ombrel
