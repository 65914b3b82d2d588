#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickPaintedItem>

#include "features/library/screens/thumb_loader.h"

namespace ombrel {

// Draws a loader's decoded picture filling the item, cropped to a cover fit, with low filter quality
// (thumbnails are decoded close to the shown size already), clipped to rounded corners when asked.
class ThumbPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ombrel::ThumbLoader* loader READ loader WRITE setLoader NOTIFY loaderChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)

 public:
  explicit ThumbPicture(QQuickItem* parent = nullptr);

  ThumbLoader* loader() const { return loader_; }
  void setLoader(ThumbLoader* loader);
  double radius() const { return radius_; }
  void setRadius(double radius);
  void paint(QPainter* painter) override;

 signals:
  void loaderChanged();
  void radiusChanged();

 private:
  QPointer<ThumbLoader> loader_;
  QMetaObject::Connection connection_;
  double radius_ = 0;
};

}  // namespace ombrel
