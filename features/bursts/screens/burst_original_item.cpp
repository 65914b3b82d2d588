/*
 * Shows a decoded original as a single textured node of the scene graph. A new controller, a new
 * file id or the controller's changed signal leads to refresh, which swaps the image and marks it
 * as new; the next updatePaintNode makes the texture from it. A change of crispness only repaints,
 * with the same texture and another filter.
 */
#include "features/bursts/screens/burst_original_item.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include "features/bursts/screens/burst_screen_controller.h"

namespace ombrel::bursts {

BurstOriginalItem::BurstOriginalItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

QObject* BurstOriginalItem::controller() const {
  return controller_.data();
}

void BurstOriginalItem::setController(QObject* controller) {
  auto* c = qobject_cast<BurstScreenController*>(controller);
  if (controller_ == c) return;
  disconnect(changed_);
  controller_ = c;
  if (c) {
    changed_ = connect(c, &BurstScreenController::changed, this, &BurstOriginalItem::refresh);
  }
  Q_EMIT controllerChanged();
  refresh();
}

void BurstOriginalItem::setFileId(const QString& id) {
  if (fileId_ == id) return;
  fileId_ = id;
  Q_EMIT fileIdChanged();
  refresh();
}

void BurstOriginalItem::setCrisp(bool crisp) {
  if (crisp_ == crisp) return;
  crisp_ = crisp;
  Q_EMIT crispChanged();
  update();
}

void BurstOriginalItem::refresh() {
  QImage next;
  if (controller_ && controller_->originals() && !fileId_.isEmpty())
    next = controller_->originals()->pictureOf(fileId_.toStdString());
  // The same picture (shared pixels) needs no new texture.
  if (next.cacheKey() == image_.cacheKey()) return;
  // Read before the image is replaced, since drawn() looks at the image.
  const bool was = drawn();
  image_ = std::move(next);
  imageChanged_ = true;
  update();
  if (was != drawn()) Q_EMIT drawnChanged();
}

// The scene graph calls this while the GUI thread is blocked, so it may read the image and clear
// its mark without a lock.
QSGNode* BurstOriginalItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if (image_.isNull() || !window()) {
    delete node;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    // A fresh node has no texture, so one is made even when the image is the same as before.
    imageChanged_ = true;
  }
  if (imageChanged_) {
    node->setTexture(window()->createTextureFromImage(image_));
    imageChanged_ = false;
  }
  node->setFiltering(crisp_ ? QSGTexture::Nearest : QSGTexture::Linear);
  node->setRect(boundingRect());
  return node;
}

}  // namespace ombrel::bursts
