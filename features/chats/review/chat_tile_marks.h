#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace ombrel::chats {

// What lies over a chat tile's picture: the veil of a photo that stays out, and the frame and check mark
// of a ticked one. A grid draws every tile anew on each frame of a scroll: the picture, once it shows
// whole, draws them into itself, and only while it is missing or fading in do they show as an item.
class ChatTileMarks : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // How much of the veil and of the frame and check show, 0 to 1; animated by the tile.
  Q_PROPERTY(double veil READ veil WRITE setVeil NOTIFY marksChanged)
  Q_PROPERTY(double mark READ mark WRITE setMark NOTIFY marksChanged)
  Q_PROPERTY(QColor veilColor READ veilColor WRITE setVeilColor NOTIFY marksChanged)
  Q_PROPERTY(QColor markColor READ markColor WRITE setMarkColor NOTIFY marksChanged)
  Q_PROPERTY(QColor checkColor READ checkColor WRITE setCheckColor NOTIFY marksChanged)
  // Drawn by this item over whatever lies below, rather than by the picture into itself.
  Q_PROPERTY(bool standalone READ standalone WRITE setStandalone NOTIFY marksChanged)

 public:
  static constexpr double kVeilOpacity = 0.55;
  static constexpr int kFrameWidth = 3;
  static constexpr int kDisc = 22;
  static constexpr int kDiscMargin = 6;
  static constexpr int kCheckSize = 16;

  explicit ChatTileMarks(QQuickItem* parent = nullptr);

  double veil() const { return veil_; }
  void setVeil(double veil);
  double mark() const { return mark_; }
  void setMark(double mark);
  QColor veilColor() const { return veilColor_; }
  void setVeilColor(const QColor& color);
  QColor markColor() const { return markColor_; }
  void setMarkColor(const QColor& color);
  QColor checkColor() const { return checkColor_; }
  void setCheckColor(const QColor& color);
  bool standalone() const { return standalone_; }
  void setStandalone(bool standalone);
  void paint(QPainter* painter) override;
  // Draws the veil and the marks over a tile of `size`.
  void draw(QPainter* painter, QSizeF size) const;

 Q_SIGNALS:
  void marksChanged();

 private:
  void changed();
  double veil_ = 0;
  double mark_ = 0;
  QColor veilColor_ = Qt::black;
  QColor markColor_ = Qt::blue;
  QColor checkColor_ = Qt::white;
  bool standalone_ = true;
};

}  // namespace ombrel::chats
