/*
 * Keeps one colour in step with the application palette by filtering events sent to the
 * application object, and signals only when the computed colour differs.
 */
#include "host/window_background.h"

#include <QEvent>
#include <QGuiApplication>

namespace ombrel {

WindowBackground::WindowBackground(QObject* parent)
    : QObject(parent), color_(colorFor(QGuiApplication::palette())) {
  qApp->installEventFilter(this);
}

bool WindowBackground::isDark(const QPalette& palette) {
  // Dark means that the text is lighter than the window behind it; equal lightness counts as
  // light.
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor WindowBackground::colorFor(const QPalette& palette) {
  return isDark(palette) ? QColor(14, 15, 16) : QColor(Qt::white);
}

bool WindowBackground::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
    auto color = colorFor(QGuiApplication::palette());
    if (color != color_) {
      color_ = color;
      Q_EMIT colorChanged();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ombrel
