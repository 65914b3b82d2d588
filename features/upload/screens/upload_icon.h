#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace ombrel {

// The upload screens' small icons, drawn on a 24-unit grid: "pause", "play", "pausedCircle", "clock",
// "cloudOff", "cloudUpload", "image", "video", "file", "check", "checkCircle", "close", "chevron".
// Painted by the scene graph's own pass, so an icon is never left blank by a paint request that a
// script canvas dropped.
class UploadIcon : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY inkChanged)

 public:
  explicit UploadIcon(QQuickItem* parent = nullptr);

  QString name() const { return name_; }
  void setName(const QString& name);
  QColor ink() const { return ink_; }
  void setInk(const QColor& ink);

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void nameChanged();
  void inkChanged();

 private:
  QString name_ = QStringLiteral("file");
  QColor ink_;
};

}  // namespace ombrel
