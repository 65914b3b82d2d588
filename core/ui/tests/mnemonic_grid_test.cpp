#include "core/ui/mnemonic_grid.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(MnemonicGrid, FitsTheWordsToTheWidth) {
  // 24 short words in a wide box: 3 columns of 8 rows at the full size.
  auto wide = mnemonicGridLayout(24, 70, 600, 1, 16);
  EXPECT_EQ(wide.columns, 3);
  EXPECT_EQ(wide.rows, 8);
  EXPECT_EQ(wide.numberColumn, 24);
  EXPECT_EQ(wide.wordPixelSize, 16);
  // Above 120 % text: 2 columns of 12 rows, and a wider number column.
  auto large = mnemonicGridLayout(24, 70, 600, 1.3, 16);
  EXPECT_EQ(large.columns, 2);
  EXPECT_EQ(large.rows, 12);
  EXPECT_EQ(large.numberColumn, 24);
  EXPECT_DOUBLE_EQ(mnemonicNumberColumn(2), 36);
  EXPECT_EQ(mnemonicNumberColumn(4), 48);
  // Too wide for a third of the box: two columns; too wide even for half: smaller words.
  EXPECT_EQ(mnemonicGridLayout(24, 156, 600, 1, 16).columns, 3);
  EXPECT_EQ(mnemonicGridLayout(24, 157, 600, 1, 16).columns, 2);
  auto narrow = mnemonicGridLayout(24, 120, 260, 1, 16);
  EXPECT_EQ(narrow.columns, 2);
  EXPECT_DOUBLE_EQ(narrow.wordPixelSize, 16 * (130.0 - 44) / 120);
  // A count the columns do not divide leaves the last cells empty.
  EXPECT_EQ(mnemonicGridLayout(13, 70, 600, 1, 16).rows, 5);
  EXPECT_EQ(mnemonicGridLayout(0, 0, 600, 1, 16).rows, 0);
}

}  // namespace
}  // namespace ombrel
