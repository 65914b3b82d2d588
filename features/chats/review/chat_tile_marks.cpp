/*
 * Paints a tile's veil, frame and check disc, either as an item of its own or through draw on
 * another painter. Setters that change a value go through changed, which updates visibility,
 * signals and asks for a repaint. The item stays hidden unless it's standalone and has something
 * to show.
 */
#include "features/chats/review/chat_tile_marks.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

namespace ombrel::chats {

ChatTileMarks::ChatTileMarks(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setVisible(false);
}

void ChatTileMarks::changed() {
  // Neither veil nor mark, or the picture draws them: nothing to draw here at all.
  setVisible(standalone_ && (veil_ > 0 || mark_ > 0));
  Q_EMIT marksChanged();
  update();
}

void ChatTileMarks::setStandalone(bool standalone) {
  if (standalone == standalone_) return;
  standalone_ = standalone;
  changed();
}

void ChatTileMarks::setVeil(double veil) {
  // Clamped before comparing, so 1.4 after 1.0 counts as no change.
  veil = std::clamp(veil, 0.0, 1.0);
  if (veil == veil_) return;
  veil_ = veil;
  changed();
}

void ChatTileMarks::setMark(double mark) {
  mark = std::clamp(mark, 0.0, 1.0);
  if (mark == mark_) return;
  mark_ = mark;
  changed();
}

void ChatTileMarks::setVeilColor(const QColor& color) {
  if (color == veilColor_) return;
  veilColor_ = color;
  changed();
}

void ChatTileMarks::setMarkColor(const QColor& color) {
  if (color == markColor_) return;
  markColor_ = color;
  changed();
}

void ChatTileMarks::setCheckColor(const QColor& color) {
  if (color == checkColor_) return;
  checkColor_ = color;
  changed();
}

void ChatTileMarks::paint(QPainter* painter) {
  draw(painter, size());
}

void ChatTileMarks::draw(QPainter* painter, QSizeF size) const {
  const QRectF all(QPointF(0, 0), size);
  if (veil_ > 0) {
    painter->setOpacity(veil_ * kVeilOpacity);
    painter->fillRect(all, veilColor_);
  }
  if (mark_ <= 0) return;
  // Replaces the veil's opacity; the two don't multiply.
  painter->setOpacity(mark_);
  const double w = size.width(), h = size.height(), f = kFrameWidth;
  painter->fillRect(QRectF(0, 0, w, f), markColor_);
  painter->fillRect(QRectF(0, h - f, w, f), markColor_);
  // The side strips start below the top one and end above the bottom one. Overlapping corners
  // would be painted twice and look darker while mark_ is under 1.
  painter->fillRect(QRectF(0, f, f, h - 2 * f), markColor_);
  painter->fillRect(QRectF(w - f, f, f, h - 2 * f), markColor_);
  const QRectF disc(w - kDiscMargin - kDisc, kDiscMargin, kDisc, kDisc);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(markColor_);
  painter->drawEllipse(disc);
  // The check is the icon font's own glyph, as every icon of the app.
  QFont font(QStringLiteral("Material Icons"));
  font.setPixelSize(kCheckSize);
  font.setKerning(false);
  painter->setFont(font);
  painter->setPen(checkColor_);
  // The font turns the word "check" into its glyph as a ligature; without that font the letters
  // themselves would appear.
  painter->drawText(disc, Qt::AlignCenter, QStringLiteral("check"));
}

}  // namespace ombrel::chats
