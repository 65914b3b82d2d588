#pragma once

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

#include "core/container/provider_container.h"

namespace ombrel {

// One avatar's face crop: follows the face's crop while the avatar shows, and lets go when it goes.
class FaceAvatarSource : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString faceId READ faceId WRITE setFaceId NOTIFY faceIdChanged)
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  // True when the picture was there as the face was set: it shows at once, without a fade.
  Q_PROPERTY(bool immediate READ immediate NOTIFY stateChanged)

 public:
  enum State { Making, Picture, NoCrop };
  Q_ENUM(State)

  explicit FaceAvatarSource(QObject* parent = nullptr) : QObject(parent) {}
  // The app's container; none in screen tests, which set pictures themselves.
  static void setContainer(ProviderContainer* container);

  QString faceId() const { return faceId_; }
  void setFaceId(const QString& faceId);
  State state() const { return state_; }
  bool immediate() const { return immediate_; }
  const QImage& picture() const { return picture_; }
  // Shows `png` (a crop), or the person outline when it gives nothing.
  void showCrop(const QByteArray& png);
  void showMaking();

 Q_SIGNALS:
  void faceIdChanged();
  void stateChanged();

 private:
  void setState(State state, QImage picture);
  QString faceId_;
  State state_ = Making;
  bool immediate_ = false;
  bool settingFace_ = false;
  QImage picture_;
  Subscription subscription_;
};

// Draws a source's picture covering a circle.
class FaceCropCircle : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ombrel::FaceAvatarSource* source READ source WRITE setSource NOTIFY sourceChanged)

 public:
  explicit FaceCropCircle(QQuickItem* parent = nullptr);
  FaceAvatarSource* source() const { return source_; }
  void setSource(FaceAvatarSource* source);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void sourceChanged();

 protected:
  // The picture covering the item's box.
  void paintCover(QPainter* painter);

 private:
  QPointer<FaceAvatarSource> source_;
  QMetaObject::Connection connection_;
};

// Draws a source's picture covering its square: one cell of a 2 x 2 grid (the library's People tile) whose
// outer corner is rounded like the tile.
class FaceCropSquare : public FaceCropCircle {
  Q_OBJECT
  QML_ELEMENT
  // 0 and 1 the upper row, 2 and 3 the lower.
  Q_PROPERTY(int cell MEMBER cell_ NOTIFY shapeChanged)
  Q_PROPERTY(double radius MEMBER radius_ NOTIFY shapeChanged)

 public:
  explicit FaceCropSquare(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void shapeChanged();

 private:
  int cell_ = 0;
  double radius_ = 0;
};

}  // namespace ombrel
