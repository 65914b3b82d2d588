/*
 * Decodes a picture on a worker and paints it cropped to the item. A changed path or size clears
 * the old image and starts a new decode, whose answer is kept only if no later one was started and
 * the item still exists. Painting does nothing until an image is there.
 */
#include "features/links/screens/contrib_images.h"

#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include "core/async/worker.h"

namespace ombrel {

QImage decodeContribPicture(const QString& path, int pixelSize) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && pixelSize > 0) {
    // Expanding covers the square, so the short side meets pixelSize: 4000 x 3000 at 140 becomes
    // 186 x 140. Smaller pictures are never enlarged.
    const QSize scaled = full.scaled(QSize(pixelSize, pixelSize), Qt::KeepAspectRatioByExpanding);
    if (scaled.width() < full.width()) reader.setScaledSize(scaled);
  }
  // The reader's allocation limit refuses pictures too large to hold.
  return reader.read();
}

ContribPicture::ContribPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
}

void ContribPicture::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  Q_EMIT pathChanged();
  load();
}

void ContribPicture::setPixelSize(int size) {
  if (size == pixelSize_) return;
  pixelSize_ = size;
  Q_EMIT pathChanged();
  load();
}

void ContribPicture::load() {
  const int generation = ++generation_;
  const bool wasReady = ready();
  image_ = QImage();
  if (wasReady) Q_EMIT readyChanged();
  update();
  if (path_.isEmpty()) return;
  // The lambda captures nothing because it dies with this statement; its parameters are kept in
  // the coroutine frame.
  [](QPointer<ContribPicture> self, std::shared_ptr<bool> alive, int generation, QString path,
     int size) -> QCoro::Task<> {
    QImage image = co_await onWorker([path, size] { return decodeContribPicture(path, size); });
    if (!*alive || !self || self->generation_ != generation) co_return;
    self->image_ = std::move(image);
    if (self->ready()) Q_EMIT self->readyChanged();
    self->update();
  }(this, alive_, generation, path_, pixelSize_);
}

void ContribPicture::paint(QPainter* painter) {
  if (image_.isNull()) return;
  // Cropped to fill the item, centred.
  const QSizeF box = size();
  const QSizeF source = image_.size();
  // The larger ratio fills both sides: 186 x 140 in a 100 x 100 box shows the middle 140 x 140,
  // from x = 23.
  const qreal scale = std::max(box.width() / source.width(), box.height() / source.height());
  const QSizeF shown = box / scale;
  const QRectF from((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2,
                    shown.width(), shown.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(QRectF(QPointF(0, 0), box), image_, from);
}

}  // namespace ombrel
