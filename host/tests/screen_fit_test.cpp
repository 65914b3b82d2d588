#include "host/screen_fit.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace ombrel {
namespace {

TEST(ScreenFitTest, TheFirstSizeAndTheMinimumFitTheScreensFreeArea) {
  const QSize wanted(1200, 800), minimum(800, 560);
  const struct {
    QRect available;
    QSize size, minimum;
  } cases[] = {
      {{0, 0, 1440, 900}, {1200, 800}, {800, 560}},     // room to spare: as designed
      {{0, 27, 1440, 873}, {1200, 800}, {800, 560}},    // a top panel still leaves room
      {{0, 0, 900, 700}, {892, 660}, {800, 560}},       // shrinks with room for the frame
      {{0, 0, 600, 800}, {592, 760}, {592, 560}},       // narrower than the minimum: it gives way
      {{1440, 0, 1024, 600}, {1016, 560}, {800, 560}},  // a second screen to the right
      {{0, 0, 200, 150}, {320, 240}, {320, 240}},       // absurdly small: a usable floor
      {{}, {1200, 800}, {800, 560}},                    // no screen known: as designed
  };
  for (const auto& c : cases) {
    const ScreenFit fit = fitToScreen(wanted, minimum, c.available);
    EXPECT_EQ(fit.size, c.size) << c.available.width() << "x" << c.available.height();
    EXPECT_EQ(fit.minimum, c.minimum) << c.available.width() << "x" << c.available.height();
  }
}

TEST(ScreenFitTest, AWindowOpensWithinItsScreen) {
  QWindow window;
  window.setMinimumSize(QSize(800, 560));
  window.resize(5000, 4000);
  fitWindowToScreen(window);
  const QRect available = window.screen()->availableGeometry();
  const ScreenFit expected = fitToScreen(QSize(5000, 4000), QSize(800, 560), available);
  EXPECT_EQ(window.size(), expected.size);
  EXPECT_EQ(window.minimumSize(), expected.minimum);
  EXPECT_LE(window.width(), available.width());
  EXPECT_LE(window.height(), available.height());
}

}  // namespace
}  // namespace ombrel
