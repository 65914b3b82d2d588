#include "features/viewer/screen/hero_shuttle.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <algorithm>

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
  const QSize pixels = page_->picture().size();
  const double aspect = double(pixels.width()) / double(pixels.height());
  const SizeD box{width(), height()};
  const SizeD cover = coverSize(aspect, box);
  const SizeD contain = containSize(aspect, box);
  const double w = cover.width + (contain.width - cover.width) * progress_;
  const double h = cover.height + (contain.height - cover.height) * progress_;
  return {(width() - w) / 2, (height() - h) / 2, w, h};
}

void HeroShuttle::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  update();
}

QSGNode* HeroShuttle::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  if (!hasPicture() || width() <= 0 || height() <= 0) {
    delete node;
    shownRevision_ = -1;
    return nullptr;
  }
  if (!node) {
    node = new QSGSimpleTextureNode();
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
  }
  if (shownRevision_ != page_->revision() || !node->texture()) {
    QSGTexture* texture = window()->createTextureFromImage(page_->restingPicture());
    texture->setFiltering(QSGTexture::Linear);
    node->setTexture(texture);
    shownRevision_ = page_->revision();
  }
  node->setRect(pictureRect());
  return node;
}

}  // namespace ombrel::viewer
