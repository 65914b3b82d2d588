#include "features/library/screens/thumb_picture.h"

#include "features/library/screens/rounded_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ombrel {

ThumbPicture::ThumbPicture(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
}

void ThumbPicture::setLoader(ThumbLoader* loader) {
  if (loader == loader_) return;
  disconnect(connection_);
  loader_ = loader;
  if (loader_) connection_ = connect(loader_, &ThumbLoader::pictureReady, this, [this] { update(); });
  Q_EMIT loaderChanged();
  update();
}

void ThumbPicture::setRadius(double radius) {
  radius = std::max(0.0, radius);
  if (radius == radius_) return;
  radius_ = radius;
  Q_EMIT radiusChanged();
  update();
}

void ThumbPicture::setCorners(int corners) {
  corners &= AllRounded;
  if (corners == corners_) return;
  corners_ = corners;
  Q_EMIT radiusChanged();
  update();
}

void ThumbPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

namespace {

// Where the picture goes in a box and which part of it: for a cover fit its middle scaled to fill the
// box, for a contain fit all of it, centred, as large as the box allows.
std::pair<QRectF, QRectF> placement(const QImage& image, double width, double height, ThumbLoader::Fit fit) {
  if (fit == ThumbLoader::Contain) {
    const double scale = std::min(width / image.width(), height / image.height());
    const QSizeF shown(image.width() * scale, image.height() * scale);
    return {QRectF(QPointF((width - shown.width()) / 2, (height - shown.height()) / 2), shown),
            QRectF(image.rect())};
  }
  const double scale = std::max(width / image.width(), height / image.height());
  const QSizeF shown(width / scale, height / scale);
  return {QRectF(0, 0, width, height),
          QRectF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                 shown.height())};
}

}  // namespace

bool ThumbPicture::drawsFramed() const {
  return radius_ > 0 && loader_ && loader_->framing();
}

std::pair<FramePlacement, QRectF> ThumbPicture::framedPlacement(const QImage& image, double width,
                                                                double height) const {
  const QRectF box = loader_->frameBox(loader_->frameShape(), width, height);
  return {placeFramed(loader_->frameEditValue(), loader_->frameTurns(), QSizeF(image.size()), box), box};
}

void ThumbPicture::paint(QPainter* painter, double width, double height) const {
  if (!loader_) return;
  const QImage& image = loader_->image();
  if (image.isNull() || width <= 0 || height <= 0) return;
  if (radius_ > 0) {
    const QPainterPath rounded = roundedBox(QRectF(0, 0, width, height), radius_, corners_);
    // Rounded corners are drawn smooth, and the picture with them.
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setClipPath(rounded);
  }
  if (drawsFramed()) {
    const auto [placed, box] = framedPlacement(image, width, height);
    painter->setClipRect(box, Qt::IntersectClip);
    painter->setTransform(placed.transform, true);
    painter->drawImage(placed.rect, image);
    return;
  }
  const auto [to, from] = placement(image, width, height, loader_->fit());
  painter->drawImage(to, image, from);
}

QSGNode* ThumbPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const QImage image = loader_ ? loader_->image() : QImage();
  const bool rounded = radius_ > 0;
  const NodeKind kind = drawsFramed() ? NodeKind::framedRounded
                        : rounded     ? NodeKind::rounded
                                      : NodeKind::plain;
  const bool shown = !image.isNull() && width() > 0 && height() > 0 && window();
  if (!shown || (old && nodeKind_ != kind)) {
    delete old;
    old = nullptr;
  }
  // A new node (the scene may also drop the old one) holds no texture yet.
  if (!old) {
    textureKey_ = 0;
    cornersDrawn_ = {};
  }
  if (!shown) return nullptr;
  nodeKind_ = kind;
  if (kind == NodeKind::framedRounded) return updateFramedRoundedNode(old, image);
  if (kind == NodeKind::rounded) return updateRoundedNode(old, image);
  auto* node = static_cast<QSGImageNode*>(old);
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
  }
  // Pixel for pixel, unless an edited frame turns the picture by its straightening angle.
  node->setFiltering(rotation() != 0 ? QSGTexture::Linear : QSGTexture::Nearest);
  if (textureKey_ != image.cacheKey()) {
    node->setTexture(window()->createTextureFromImage(image));
    textureKey_ = image.cacheKey();
  }
  const auto [to, from] = placement(image, width(), height(), loader_->fit());
  node->setRect(to);
  node->setSourceRect(from);
  return node;
}

namespace {

// A box in whole pixels of the copies' grid.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  qint64 area() const { return empty() ? 0 : qint64(right - left) * (bottom - top); }
};

// Shows the part of the picture (drawn at `to` from `from`) that falls in `band`; nothing when none does.
void showPart(QSGImageNode* node, const QRectF& band, const QRectF& to, const QRectF& from) {
  const QRectF part = band & to;
  if (part.isEmpty()) {
    node->setRect(QRectF());
    node->setSourceRect(QRectF());
    return;
  }
  const double sx = from.width() / to.width();
  const double sy = from.height() / to.height();
  node->setRect(part);
  node->setSourceRect(QRectF(from.x() + (part.x() - to.x()) * sx, from.y() + (part.y() - to.y()) * sy,
                             part.width() * sx, part.height() * sy));
}

// The copies' grid: whole device pixels from the box's top left, stretched to end on its far edges, and
// the pixels a rounded corner takes.
struct CopyGrid {
  int columns = 1, rows = 1;
  double sx = 1, sy = 1;
  int cornerColumns = 1, cornerRows = 1;
  QRectF inItems(const PixelBox& b) const {
    return QRectF(b.left / sx, b.top / sy, (b.right - b.left) / sx, (b.bottom - b.top) / sy);
  }
};

CopyGrid copyGrid(double w, double h, double ratio, double radius) {
  CopyGrid grid;
  grid.columns = std::max(1, static_cast<int>(std::ceil(w * ratio)));
  grid.rows = std::max(1, static_cast<int>(std::ceil(h * ratio)));
  grid.sx = grid.columns / w;
  grid.sy = grid.rows / h;
  const double r = std::min(radius, std::min(w, h) / 2);
  grid.cornerColumns = std::clamp(static_cast<int>(std::ceil(r * grid.sx)), 1, std::max(1, grid.columns / 2));
  grid.cornerRows = std::clamp(static_cast<int>(std::ceil(r * grid.sy)), 1, std::max(1, grid.rows / 2));
  return grid;
}

// The part `b` of the control drawn as a whole copy at the shown size would draw it.
QImage copyOf(const ThumbPicture& picture, const PixelBox& b, const CopyGrid& grid) {
  QImage copy(b.right - b.left, b.bottom - b.top, QImage::Format_ARGB32_Premultiplied);
  copy.fill(Qt::transparent);
  QPainter painter(&copy);
  painter.translate(-b.left, -b.top);
  painter.scale(grid.sx, grid.sy);
  picture.paint(&painter, picture.width(), picture.height());
  painter.end();
  return copy;
}

}  // namespace

// The picture's texture, scaled by the scene, fills three bands: all of it but the corners and the edges
// that end within a pixel. Those are small copies drawn as one whole copy at the shown size would be drawn
// (its pixel grid, its smoothed curves and edges): a new size draws only them again, a few pixels square
// and at most a pixel wide along an edge.
QSGNode* ThumbPicture::updateRoundedNode(QSGNode* old, const QImage& image) {
  constexpr int kBands = 3;
  constexpr int kCopies = 8;  // four corners, then the edges top, bottom, left and right
  QSGNode* root = old;
  if (!root) {
    root = new QSGNode;
    for (int i = 0; i < kBands; ++i) {
      QSGImageNode* node = window()->createImageNode();
      // The first band owns the picture's texture.
      node->setOwnsTexture(i == 0);
      // Smooth, as the copies are: the edges a selected cell's shrinking scales.
      node->setFiltering(QSGTexture::Linear);
      root->appendChildNode(node);
    }
  }
  const auto nodeAt = [root](int i) { return static_cast<QSGImageNode*>(root->childAtIndex(i)); };
  if (textureKey_ != image.cacheKey()) {
    QSGTexture* texture = window()->createTextureFromImage(image);
    // The bands that share the texture take the new one before its owner lets the old one go.
    nodeAt(1)->setTexture(texture);
    nodeAt(2)->setTexture(texture);
    nodeAt(0)->setTexture(texture);
    textureKey_ = image.cacheKey();
  }

  const double w = width();
  const double h = height();
  const double ratio = window()->effectiveDevicePixelRatio();
  const CopyGrid grid = copyGrid(w, h, ratio, radius_);
  const int columns = grid.columns, rows = grid.rows;
  const double sx = grid.sx, sy = grid.sy;
  const int cornerColumns = grid.cornerColumns, cornerRows = grid.cornerRows;
  const auto [to, from] = placement(image, w, h, loader_->fit());
  // The picture's edges on the grid: the whole pixels inside it, and which edges end within a pixel.
  constexpr double kNear = 1e-6;
  const double left = to.left() * sx, top = to.top() * sy, right = to.right() * sx, bottom = to.bottom() * sy;
  const PixelBox inner{static_cast<int>(std::ceil(left - kNear)), static_cast<int>(std::ceil(top - kNear)),
                       static_cast<int>(std::floor(right + kNear)),
                       static_cast<int>(std::floor(bottom + kNear))};
  const bool partLeft = inner.left - left > kNear, partTop = inner.top - top > kNear;
  const bool partRight = right - inner.right > kNear, partBottom = bottom - inner.bottom > kNear;
  const auto inItems = [&grid](const PixelBox& b) { return grid.inItems(b); };

  // The bands: the whole pixels inside the picture, less the corners.
  const int bandLeft = std::max(inner.left, cornerColumns),
            bandRight = std::min(inner.right, columns - cornerColumns);
  const PixelBox bands[kBands] = {
      {inner.left, std::max(inner.top, cornerRows), inner.right, std::min(inner.bottom, rows - cornerRows)},
      {bandLeft, inner.top, bandRight, std::min(cornerRows, inner.bottom)},
      {bandLeft, std::max(rows - cornerRows, inner.top), bandRight, inner.bottom},
  };
  for (int i = 0; i < kBands; ++i)
    showPart(nodeAt(i), bands[i].empty() ? QRectF() : inItems(bands[i]), to, from);

  const CornersDrawn wanted{image.cacheKey(),    size(), radius_, corners_, ratio,
                            int(loader_->fit()), {},     0,       0};
  if (cornersDrawn_ == wanted) return root;
  cornersDrawn_ = wanted;
  // An edge's pixels that lie among a corner's rows or columns are the corner's.
  const auto besideCorners = [&](int row, int first, int end) {
    return row < cornerRows || row >= rows - cornerRows
               ? std::pair(std::max(first, cornerColumns), std::min(end, columns - cornerColumns))
               : std::pair(first, end);
  };
  const int edgeLeft = partLeft ? inner.left - 1 : inner.left,
            edgeRight = partRight ? inner.right + 1 : inner.right;
  const auto rowBox = [&](bool part, int row) {
    if (!part) return PixelBox{};
    const auto [a, b] = besideCorners(row, edgeLeft, edgeRight);
    return PixelBox{a, row, b, row + 1};
  };
  const auto columnBox = [&](bool part, int column) {
    if (!part) return PixelBox{};
    const bool inCorner = column < cornerColumns || column >= columns - cornerColumns;
    return PixelBox{column, inCorner ? std::max(inner.top, cornerRows) : inner.top, column + 1,
                    inCorner ? std::min(inner.bottom, rows - cornerRows) : inner.bottom};
  };
  const PixelBox copies[kCopies] = {
      {0, 0, cornerColumns, cornerRows},
      {columns - cornerColumns, 0, columns, cornerRows},
      {0, rows - cornerRows, cornerColumns, rows},
      {columns - cornerColumns, rows - cornerRows, columns, rows},
      rowBox(partTop, inner.top - 1),
      rowBox(partBottom, inner.bottom),
      columnBox(partLeft, inner.left - 1),
      columnBox(partRight, inner.right),
  };
  // The copies' nodes are made again with them; one is there only while it has pixels.
  while (root->childCount() > kBands) {
    QSGNode* node = root->lastChild();
    root->removeChildNode(node);
    delete node;
  }
  for (const PixelBox& b : copies) {
    if (b.empty()) continue;
    const QImage copy = copyOf(*this, b, grid);
    copiedPixels_ += b.area();
    QSGImageNode* node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    node->setTexture(window()->createTextureFromImage(copy, QQuickWindow::TextureHasAlphaChannel));
    node->setRect(inItems(b));
    node->setSourceRect(QRectF(0, 0, copy.width(), copy.height()));
    root->appendChildNode(node);
  }
  return root;
}

// The whole picture, framed by its edit and turns, fills three bands that leave out the corners: the
// renderer transforms and clips it, so a turn or a new size copies no pixel of it. Only the corners are
// small copies, drawn as the whole control would be drawn (rounded, framed). The nodes are made once, with
// the root: the software renderer misplaced nodes added later beside the bands' transforms.
QSGNode* ThumbPicture::updateFramedRoundedNode(QSGNode* old, const QImage& image) {
  constexpr int kCorners = 4;
  constexpr int kBands = 3;
  QSGNode* root = old;
  if (!root) {
    root = new QSGNode;
    for (int i = 0; i < kCorners; ++i) {
      QSGImageNode* corner = window()->createImageNode();
      corner->setOwnsTexture(true);
      corner->setFiltering(QSGTexture::Linear);
      root->appendChildNode(corner);
    }
    // The first band owns the picture's texture.
    for (int i = 0; i < kBands; ++i)
      root->appendChildNode(new FramedPictureNode(window(), i == 0));
  }
  const auto cornerAt = [root](int i) { return static_cast<QSGImageNode*>(root->childAtIndex(i)); };
  const auto bandAt = [root](int i) {
    return static_cast<FramedPictureNode*>(root->childAtIndex(kCorners + i));
  };
  if (textureKey_ != image.cacheKey()) {
    QSGTexture* texture = window()->createTextureFromImage(image);
    // The bands that share the texture take the new one before its owner lets the old one go.
    bandAt(1)->setPicture(texture);
    bandAt(2)->setPicture(texture);
    bandAt(0)->setPicture(texture);
    textureKey_ = image.cacheKey();
  }

  const double ratio = window()->effectiveDevicePixelRatio();
  const CopyGrid grid = copyGrid(width(), height(), ratio, radius_);
  // The corners' size in the item.
  const QRectF corner = grid.inItems({0, 0, grid.cornerColumns, grid.cornerRows});
  const double w = width(), h = height(), cw = corner.width(), ch = corner.height();
  const auto [placed, box] = framedPlacement(image, w, h);
  const QRectF bands[kBands] = {
      QRectF(0, ch, w, h - 2 * ch) & box,
      QRectF(cw, 0, w - 2 * cw, ch) & box,
      QRectF(cw, h - ch, w - 2 * cw, ch) & box,
  };
  for (int i = 0; i < kBands; ++i)
    bandAt(i)->place(placed, bands[i]);

  const std::optional<media::PhotoEdit> edit = loader_->frameEditValue();
  const CornersDrawn wanted{image.cacheKey(),
                            size(),
                            radius_,
                            corners_,
                            ratio,
                            int(loader_->fit()),
                            edit ? edit->crop() : media::EditCrop{},
                            edit ? edit->angle() : 0,
                            loader_->frameTurns()};
  if (cornersDrawn_ == wanted) return root;
  cornersDrawn_ = wanted;
  const int right = grid.columns - grid.cornerColumns, bottom = grid.rows - grid.cornerRows;
  const PixelBox copies[kCorners] = {
      {0, 0, grid.cornerColumns, grid.cornerRows},
      {right, 0, grid.columns, grid.cornerRows},
      {0, bottom, grid.cornerColumns, grid.rows},
      {right, bottom, grid.columns, grid.rows},
  };
  for (int i = 0; i < kCorners; ++i) {
    const PixelBox& b = copies[i];
    const QImage copy = copyOf(*this, b, grid);
    copiedPixels_ += b.area();
    QSGImageNode* node = cornerAt(i);
    node->setTexture(window()->createTextureFromImage(copy, QQuickWindow::TextureHasAlphaChannel));
    node->setRect(grid.inItems(b));
    node->setSourceRect(QRectF(0, 0, copy.width(), copy.height()));
  }
  return root;
}

}  // namespace ombrel
