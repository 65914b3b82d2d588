#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

namespace ombrel {

// The shimmer inside rounded corners, which a plain rectangle band cannot be clipped to: the base colour
// with the bright band at `phase`, both clipped to the rounded box. Still (base only) unless `moving`.
class RoundedShimmer : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor base MEMBER base_ NOTIFY changed)
  Q_PROPERTY(QColor highlight MEMBER highlight_ NOTIFY changed)
  Q_PROPERTY(double radius MEMBER radius_ NOTIFY changed)
  // The corners the radius rounds (RoundedCorner flags).
  Q_PROPERTY(int corners MEMBER corners_ NOTIFY changed)
  Q_PROPERTY(double phase MEMBER phase_ NOTIFY changed)
  Q_PROPERTY(bool moving MEMBER moving_ NOTIFY changed)

 public:
  explicit RoundedShimmer(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void changed();

 private:
  QColor base_;
  QColor highlight_;
  double radius_ = 0;
  int corners_ = 15;
  double phase_ = 0;
  bool moving_ = false;
};

}  // namespace ombrel
