#include "host/screen_fit.h"

#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace ombrel {
namespace {

// The frame the window manager adds (borders and a title bar) is only known once the window is shown;
// this leaves room for a usual one.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 40;
// Below this the window is of no use, however small the screen.
constexpr int kSmallestWidth = 320;
constexpr int kSmallestHeight = 240;

}  // namespace

ScreenFit fitToScreen(QSize wanted, QSize minimum, const QRect& available) {
  if (available.isEmpty()) return {wanted, minimum};
  const QSize room(std::max(kSmallestWidth, available.width() - kFrameWidth),
                   std::max(kSmallestHeight, available.height() - kFrameHeight));
  return {wanted.boundedTo(room), minimum.boundedTo(room)};
}

void fitWindowToScreen(QWindow& window) {
  // The minimum the window asks for itself, before a screen lowered it.
  const QSize ownMinimum = window.minimumSize();
  auto fitMinimum = [&window, ownMinimum] {
    if (auto* screen = window.screen())
      window.setMinimumSize(fitToScreen(window.size(), ownMinimum, screen->availableGeometry()).minimum);
  };
  if (auto* screen = window.screen()) {
    const ScreenFit fit = fitToScreen(window.size(), ownMinimum, screen->availableGeometry());
    window.setMinimumSize(fit.minimum);
    window.resize(fit.size);
  }
  QObject::connect(&window, &QWindow::screenChanged, &window, [&window, fitMinimum](QScreen* screen) {
    fitMinimum();
    if (screen) QObject::connect(screen, &QScreen::availableGeometryChanged, &window, fitMinimum);
  });
  if (auto* screen = window.screen())
    QObject::connect(screen, &QScreen::availableGeometryChanged, &window, fitMinimum);
}

}  // namespace ombrel
