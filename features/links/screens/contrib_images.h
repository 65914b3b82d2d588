#pragma once
// A tile's picture of what a stranger sent: the file decoded on the pool at the tile's size within the
// decoders' limits, cropped to fill. A file that is no picture leaves the item clear, so the tile's
// placeholder shows; nothing is logged for it.

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

#include <memory>

namespace ombrel {

class ContribPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY pathChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

 public:
  explicit ContribPicture(QQuickItem* parent = nullptr);
  ~ContribPicture() override { *alive_ = false; }

  QString path() const { return path_; }
  void setPath(const QString& path);
  int pixelSize() const { return pixelSize_; }
  void setPixelSize(int size);
  bool ready() const { return !image_.isNull(); }
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void pathChanged();
  void readyChanged();

 private:
  void load();

  QString path_;
  int pixelSize_ = 140;
  QImage image_;
  int generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Decodes at most `pixelSize` on the short side; a null image for what is no picture.
QImage decodeContribPicture(const QString& path, int pixelSize);

}  // namespace ombrel
