/*
 * Loads a tile's picture off the UI thread and paints it, with the veil and marks on top when they
 * do not stand alone. Setters that change what is decoded, and the component's completion, lead to
 * load(), which takes a new generation number, clears the image and either finds the picture in
 * the review's cache or posts a decode to the thread pool. The worker's image comes back in a
 * queued call on the UI thread, which fills the cache and reaches showPicture() only while the
 * generation still matches.
 */
#include "features/chats/review/chat_tile_picture.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "features/chats/look/chat_look.h"
#include "features/chats/review/chat_review_controller.h"
#include "features/library/thumbs/decode_thumb.h"

namespace ombrel::chats {

namespace {

// The picture scaled to cover `size` and cut to it around its centre.
QImage cropped(const QImage& image, QSize size) {
  // The larger ratio wins so that both sides are covered: a 400x200 image for a 100x100 tile
  // scales by max(0.25, 0.5) to 200x100, and 50 pixels go from each side.
  const double scale = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
  const QSize covered(std::max(size.width(), int(std::ceil(image.width() * scale))),
                      std::max(size.height(), int(std::ceil(image.height() * scale))));
  const QImage scaled = image.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return scaled.copy((covered.width() - size.width()) / 2, (covered.height() - size.height()) / 2,
                     size.width(), size.height());
}

}  // namespace

ChatTilePicture::ChatTilePicture(QQuickItem* parent) : QQuickPaintedItem(parent) {}

ChatTilePicture::~ChatTilePicture() {
  // Generations count up from 1, so -1 matches no queued decode; the workers share the number,
  // which outlives the tile.
  wanted_->store(-1);
}

void ChatTilePicture::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  Q_EMIT pathChanged();
  // Until the component is complete its properties are still arriving; componentComplete() then
  // loads once with all of them.
  if (isComponentComplete()) load();
}

void ChatTilePicture::setVideo(bool video) {
  if (video == video_) return;
  video_ = video;
  Q_EMIT pathChanged();
  if (isComponentComplete()) load();
}

void ChatTilePicture::setFit(bool fit) {
  if (fit == fit_) return;
  fit_ = fit;
  Q_EMIT pathChanged();
  update();
}

void ChatTilePicture::setDecodeWidth(int width) {
  if (width == decodeWidth_ || width <= 0) return;
  decodeWidth_ = width;
  Q_EMIT pathChanged();
  if (isComponentComplete()) load();
}

void ChatTilePicture::setReview(QObject* review) {
  if (review == review_) return;
  review_ = review;
  Q_EMIT pathChanged();
  // A photo decodes without the controller, but a video takes its frames from it, so a review set
  // after the path has to start the load again.
  if (isComponentComplete() && video_) load();
}

void ChatTilePicture::setMarks(ChatTileMarks* marks) {
  if (marks == marks_) return;
  disconnect(marksConnection_);
  marks_ = marks;
  if (marks) marksConnection_ = connect(marks, &ChatTileMarks::marksChanged, this, [this] { update(); });
  Q_EMIT marksChanged();
  update();
}

void ChatTilePicture::componentComplete() {
  QQuickPaintedItem::componentComplete();
  load();
}

void ChatTilePicture::load() {
  // Counted before the early returns below, so that clearing the path also outdates a decode still
  // under way.
  const int generation = ++generation_;
  wanted_->store(generation);
  const bool was = loaded();
  image_ = QImage();
  if (was) Q_EMIT loadedChanged();
  update();
  if (path_.isEmpty()) return;
  asked_.start();
  auto* controller = qobject_cast<ChatReviewController*>(review_);
  std::shared_ptr<ChatFrames> frames;
  if (video_) {
    frames = controller ? controller->frames() : nullptr;
    if (!frames) return;
  }
  // A cropped tile gets its picture cut to its own pixels on the worker: drawing it is then a plain copy.
  const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // A 110x110 tile at ratio 1.5 is cut to 165x165. A fitted one has an empty cut, which tells the
  // worker to keep the picture whole.
  const QSize cut = fit_ ? QSize() : (size() * ratio).toSize();
  const ChatPictureCache::Key key{path_, video_, decodeWidth_, cut};
  std::shared_ptr<ChatPictureCache> cache = controller ? controller->pictures() : nullptr;
  if (cache) {
    if (auto found = cache->find(key)) {
      showPicture(std::move(*found), false);
      return;
    }
  }
  QPointer<ChatTilePicture> guard(this);
  QThreadPool::globalInstance()->start([guard, generation, wanted = wanted_, frames, cache, key,
                                        path = path_.toStdString(), width = decodeWidth_, video = video_,
                                        cut] {
    if (wanted->load() != generation) return;
    QImage image;
    try {
      LookPixels pixels;
      if (video) {
        auto still = frames->still(path);
        if (!still) return;
        pixels = frameLookPixels(*still);
      } else {
        pixels = readLookPixels(path, width);
      }
      // This QImage only borrows the buffer of pixels, which dies with the try block; copy() gives
      // the image its own.
      image =
          QImage(pixels.rgba.data(), pixels.width, pixels.height, pixels.width * 4, QImage::Format_RGBA8888)
              .copy();
      if (!cut.isEmpty() && !image.isNull()) image = cropped(image, cut);
      // In the painter's own format, so that no draw converts it again.
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (const std::exception&) {
      return;
    }
    // Posted to the application, as the tile may be gone by now; guard is looked at only on the UI
    // thread, where tiles are destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, generation, cache, key, image = std::move(image)]() mutable {
          // Cached even when the tile has moved on, so the finished decode serves the next request
          // for this key.
          if (cache) cache->put(key, image);
          if (!guard || guard->generation_ != generation) return;
          guard->showPicture(std::move(image), guard->asked_.elapsed() > kLateMs);
        },
        Qt::QueuedConnection);
  });
}

void ChatTilePicture::showPicture(QImage image, bool late) {
  // Told before loadedChanged, so that a handler of that signal already reads the right late().
  if (late != late_) {
    late_ = late;
    Q_EMIT lateChanged();
  }
  image_ = std::move(image);
  Q_EMIT loadedChanged();
  update();
}

void ChatTilePicture::paint(QPainter* painter) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  const QRectF target(0, 0, width(), height());
  const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  if (!fit_ && image_.size() == (size() * ratio).toSize()) {
    painter->drawImage(target, image_);
    if (marks_ && !marks_->standalone()) marks_->draw(painter, size());
    return;
  }
  // A 400x200 image in a 100x100 tile: fitted, the scale is 0.25 and it lies at y 25 as 100x50;
  // cropped, it is 0.5 and starts at x -50, with the clip cutting the overhang.
  const double scale = fit_ ? std::min(width() / image_.width(), height() / image_.height())
                            : std::max(width() / image_.width(), height() / image_.height());
  const QSizeF drawn(image_.width() * scale, image_.height() * scale);
  const QRectF placed((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                      drawn.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setClipRect(target);
  painter->drawImage(placed, image_);
  if (marks_ && !marks_->standalone()) marks_->draw(painter, size());
}

}  // namespace ombrel::chats
