/*
 * Draws the tile marks into an image without a window and compares single pixels with the colours
 * that the veil, the frame and the check disc should leave there. A second test covers when the
 * marks are visible as an item, which depends on the veil, the mark and whether they stand alone.
 */
#include "features/chats/review/chat_tile_marks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace ombrel::chats::tile_marks_test {

// The marks drawn over a white tile of 124 pixels.
QImage drawn(const ChatTileMarks& marks) {
  QImage image(124, 124, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  marks.draw(&painter, QSizeF(124, 124));
  painter.end();
  return image;
}

// Allows a difference of 2 per channel, enough for rounding in the blending.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
         std::abs(a.blue() - b.blue()) <= 2;
}

TEST(ChatTileMarks, theVeilDimsTheWholeTileAndTheMarkFramesItWithACheckDisc) {
  ChatTileMarks marks;
  marks.setVeilColor(Qt::black);
  marks.setMarkColor(QColor(30, 60, 200));
  marks.setCheckColor(Qt::white);
  // The disc sits near the top right, 6 pixels in from the edges; the point (107, 9) is on it,
  // above the middle so that the check is not hit.
  const QPoint middle(62, 62), frame(1, 62), disc(124 - 6 - 11, 6 + 3), outside(124 - 3, 3);

  marks.setVeil(1);
  auto veiled = drawn(marks);
  // 55 % black over white.
  EXPECT_TRUE(near(veiled.pixelColor(middle), QColor(115, 115, 115)))
      << veiled.pixelColor(middle).name().toStdString();
  EXPECT_TRUE(near(veiled.pixelColor(frame), veiled.pixelColor(middle)));

  marks.setVeil(0);
  marks.setMark(1);
  auto ticked = drawn(marks);
  EXPECT_TRUE(near(ticked.pixelColor(middle), Qt::white));
  EXPECT_TRUE(near(ticked.pixelColor(frame), QColor(30, 60, 200)));
  EXPECT_TRUE(near(ticked.pixelColor(disc), QColor(30, 60, 200)));
  // The disc is round: its box's corner, inside the frame, stays clear.
  EXPECT_TRUE(near(ticked.pixelColor(QPoint(124 - 6 - 21, 7)), Qt::white));
  EXPECT_TRUE(near(ticked.pixelColor(outside), QColor(30, 60, 200))) << "the frame's corner";

  // Half way through its fade the frame is half there.
  marks.setMark(0.5);
  // Halfway between white and the mark colour: (255 + 30) / 2 is about 142, (255 + 60) / 2 about
  // 157 and (255 + 200) / 2 about 227.
  EXPECT_TRUE(near(drawn(marks).pixelColor(frame), QColor(142, 157, 227)));
}

TEST(ChatTileMarks, itShowsAsAnItemOnlyWhenItStandsAloneAndHasSomethingToShow) {
  // The fourth case is the telling one: veil and mark are both full, yet the item stays hidden
  // because it does not stand alone.
  const struct {
    double veil, mark;
    bool standalone, visible;
  } cases[] = {
      {0, 0, true, false},  {1, 0, true, true},   {0, 0.2, true, true},
      {1, 1, false, false}, {0, 0, false, false},
  };
  for (const auto& c : cases) {
    ChatTileMarks marks;
    marks.setVeil(c.veil);
    marks.setMark(c.mark);
    marks.setStandalone(c.standalone);
    EXPECT_EQ(marks.isVisible(), c.visible) << c.veil << " " << c.mark << " " << c.standalone;
  }
}

}  // namespace ombrel::chats::tile_marks_test
