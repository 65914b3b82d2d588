/*
 * Draws the page's picture in a box that grows or shrinks with the progress. Each setter asks for
 * a repaint, and updatePaintNode then uploads a texture only for a new page or revision; between
 * uploads just the placement changes, so a flight costs no pixel copies.
 */
#include "features/viewer/screen/hero_shuttle.h"

#include <QQuickWindow>
#include <algorithm>

#include "features/library/screens/framed_picture.h"
#include "features/viewer/rules/viewer_rules.h"

namespace ombrel::viewer {

HeroShuttle::HeroShuttle(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  setClip(true);
}

void HeroShuttle::setPage(ViewerPage* page) {
  if (page_ == page) return;
  page_ = page;
  shownRevision_ = -1;
  update();
  Q_EMIT pageChanged();
}

void HeroShuttle::setProgress(double progress) {
  progress = std::clamp(progress, 0.0, 1.0);
  if (progress == progress_) return;
  progress_ = progress;
  update();
  Q_EMIT progressChanged();
}

QRectF HeroShuttle::pictureRect() const {
  if (!hasPicture()) return {};
  // The shape the page shows: the kept part of the picture, turned.
  const QSizeF shown = page_->baseSize();
  if (shown.isEmpty()) return {};
  const double aspect = shown.width() / shown.height();
  const SizeD box{width(), height()};
  const SizeD cover = coverSize(aspect, box);
  const SizeD contain = containSize(aspect, box);
  // Both sides are blended on their own. In a 100 by 100 item a picture of aspect 2 covers at 200
  // by 100 and is contained at 100 by 50, so progress 0.5 gives 150 by 75, starting at x -25.
  const double w = cover.width + (contain.width - cover.width) * progress_;
  const double h = cover.height + (contain.height - cover.height) * progress_;
  return {(width() - w) / 2, (height() - h) / 2, w, h};
}

void HeroShuttle::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  update();
}

QSGNode* HeroShuttle::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<FramedPictureNode*>(old);
  const QRectF rect = pictureRect();
  if (!hasPicture() || width() <= 0 || height() <= 0 || rect.isEmpty()) {
    delete node;
    shownRevision_ = -1;
    return nullptr;
  }
  if (!node) node = new FramedPictureNode(window());
  if (shownRevision_ != page_->revision() || !node->hasPicture()) {
    const QImage& image = page_->restingPicture();
    node->setPicture(window()->createTextureFromImage(image));
    shownRevision_ = page_->revision();
    // The look and size are stored along with the texture, so later frames place these pixels by
    // the look they were taken with, even if the page has moved on.
    shownLook_ = page_->shownLook();
    shownSize_ = image.size();
  }
  // The picture's box may overflow the item, which clips it as well.
  node->place(placePicture(shownLook_, QSizeF(shownSize_), rect), rect);
  return node;
}

}  // namespace ombrel::viewer
