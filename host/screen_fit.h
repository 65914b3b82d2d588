#pragma once

#include <QRect>
#include <QSize>

class QWindow;

namespace ombrel {

// How large the window first opens and how small it may get on a screen whose free area (without
// panels) is `available`: the wanted size shrinks to fit, with room for the desktop's frame; the minimum
// never exceeds what fits, so small screens reach the narrow layout. Placing it is the desktop's job.
struct ScreenFit {
  QSize size;
  QSize minimum;
};
ScreenFit fitToScreen(QSize wanted, QSize minimum, const QRect& available);

// Applies the fit to a window not shown yet, from its own screen, and keeps its minimum in step when
// it moves to another screen or the screen's free area changes.
void fitWindowToScreen(QWindow& window);

}  // namespace ombrel
