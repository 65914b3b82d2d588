#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickPaintedItem>

#include "features/library/trim/trim_screen_model.h"

namespace ombrel {

// The trim strip's still frames side by side, each an equal share of the width, covering its share
// (cropped), at low filter quality; draws nothing until the frames arrive.
class TrimFrames : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)

 public:
  explicit TrimFrames(QQuickItem* parent = nullptr);

  QObject* model() const { return model_; }
  // A TrimScreenModel; anything else draws nothing.
  void setModel(QObject* model);
  double radius() const { return radius_; }
  void setRadius(double radius);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void modelChanged();
  void radiusChanged();

 private:
  QPointer<library::TrimScreenModel> model_;
  QMetaObject::Connection connection_;
  double radius_ = 0;
};

}  // namespace ombrel
