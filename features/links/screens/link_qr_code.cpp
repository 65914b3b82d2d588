/*
 * Keeps encoding apart from drawing: a new text is encoded once and asks for a repaint, and
 * painting scales the kept matrix to the item's current size.
 */
#include "features/links/screens/link_qr_code.h"

#include <QPainter>

namespace ombrel {

LinkQrCode::LinkQrCode(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
}

void LinkQrCode::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  matrix_ = text.isEmpty() ? std::nullopt : encodeQr(text.toStdString());
  Q_EMIT textChanged();
  update();
}

void LinkQrCode::paint(QPainter* painter) {
  // The shorter side counts: an item of 200 by 120 paints a 120 square at its top left.
  const double side = std::min(width(), height());
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(QRectF(0, 0, side, side), Qt::white);
  if (!matrix_) return;
  for (int r = 0; r < matrix_->size; ++r)
    for (int c = 0; c < matrix_->size; ++c)
      if (matrix_->at(r, c)) {
        auto cell = qrCell(matrix_->size, side, r, c);
        painter->fillRect(QRectF(cell.x, cell.y, cell.side, cell.side), Qt::black);
      }
}

}  // namespace ombrel
