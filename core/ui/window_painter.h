#pragma once

// Painting onto the window's own pixels on the software renderer, as the renderer reaches an item's render
// node: no pixmap of the item's own to clear, fill, copy and blend.
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QThread>

namespace ombrel {

// True where `item` may paint onto its window as it renders: on the software renderer's single thread, where
// the scene is not being changed meanwhile.
inline bool paintsOntoWindow(const QQuickItem& item) {
  const QQuickWindow* shown = item.window();
  return shown && shown->rendererInterface()->graphicsApi() == QSGRendererInterface::Software &&
         QThread::currentThread() == item.thread();
}

// The window's painter for `node`'s render(), saved, then clipped to what the renderer repaints and to
// `rect`, in the node's coordinates; null without one. The caller restores it.
inline QPainter* beginWindowPaint(const QSGRenderNode& node, QQuickWindow* window,
                                  const QSGRenderNode::RenderState* state, const QRectF& rect) {
  if (!window || rect.isEmpty()) return nullptr;
  auto* painter = static_cast<QPainter*>(
      window->rendererInterface()->getResource(window, QSGRendererInterface::PainterResource));
  if (!painter) return nullptr;
  painter->save();
  // The renderer's clip holds what this frame repaints; the items' own clips narrow it.
  if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty())
    painter->setClipRegion(*clip, Qt::IntersectClip);
  painter->setTransform(node.matrix()->toTransform());
  painter->setClipRect(rect, Qt::IntersectClip);
  return painter;
}

// Paints `paint` whole into a layer of `rect` and blends the layer onto `painter` at `opacity`, so that
// shapes drawn over one another do not show through each other as they fade.
template <class Paint>
void paintFadedLayer(QPainter& painter, const QQuickWindow& window, const QRectF& rect, qreal opacity,
                     QPainter::RenderHints hints, Paint&& paint) {
  const qreal ratio = window.effectiveDevicePixelRatio();
  QImage layer((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  QPainter area(&layer);
  area.setRenderHints(hints);
  area.translate(-rect.topLeft());
  paint(area);
  area.end();
  painter.setOpacity(opacity);
  painter.drawImage(rect.topLeft(), layer);
}

}  // namespace ombrel
