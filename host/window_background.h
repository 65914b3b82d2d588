#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>

namespace ombrel {

// The window's background: near-black under a dark desktop palette, white under a light one, following
// the palette when the desktop changes it.
class WindowBackground : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color NOTIFY colorChanged)

 public:
  explicit WindowBackground(QObject* parent = nullptr);

  QColor color() const { return color_; }

  static bool isDark(const QPalette& palette);
  static QColor colorFor(const QPalette& palette);

 Q_SIGNALS:
  void colorChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QColor color_;
};

}  // namespace ombrel
