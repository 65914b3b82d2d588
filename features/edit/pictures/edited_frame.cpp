/*
 * Places the frame's first child so that the edit's crop covers the item. A new edit, picture
 * size, item size or child leads to relayout(), which recomputes the layout from those stored
 * values and writes it to the child. Equal values stop in the setters. The signals for the inputs
 * go out before the relayout, so their handlers still read the former layout; a changed layout is
 * announced last, once the child is in place.
 */
#include "features/edit/pictures/edited_frame.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace ombrel::edit {

namespace {

// A JS object or a map from QML as the edit it stores; the neutral edit for anything else.
media::PhotoEdit editOf(QVariant value) {
  if (value.metaType() == QMetaType::fromType<QJSValue>()) value = value.value<QJSValue>().toVariant();
  const QJsonValue json = QJsonValue::fromVariant(value);
  if (!json.isObject()) return {};
  // The program's own JSON parser reads the edit, so the Qt value goes through text; a parse
  // failure gives the neutral edit.
  const auto parsed = parseJson(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact).toStdString());
  return parsed ? media::PhotoEdit(*parsed) : media::PhotoEdit();
}

}  // namespace

EditedFrame::EditedFrame(QQuickItem* parent) : QQuickItem(parent) {}

void EditedFrame::setEditValue(const QVariant& value) {
  editValue_ = value;
  setEdit(editOf(value));
}

void EditedFrame::setEdit(const media::PhotoEdit& edit) {
  if (edit == edit_) return;
  edit_ = edit;
  Q_EMIT editChanged();
  relayout();
}

void EditedFrame::setPictureSize(const QSizeF& size) {
  if (size == pictureSize_) return;
  pictureSize_ = size;
  Q_EMIT pictureSizeChanged();
  relayout();
}

void EditedFrame::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  if (now.size() != before.size()) relayout();
}

void EditedFrame::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemChildAddedChange) relayout();
}

void EditedFrame::relayout() {
  const EditedFrameLayout was = layout_;
  // An unset QSizeF is -1 x -1, so the test for above zero covers an unknown size as well as an
  // empty one.
  layout_ = pictureSize_.width() > 0 && pictureSize_.height() > 0
                ? editedFrameLayout(edit_, {pictureSize_.width(), pictureSize_.height()}, width(), height())
                : EditedFrameLayout{};
  setClip(layout_.transformed);
  const QList<QQuickItem*> children = childItems();
  if (!children.isEmpty()) {
    QQuickItem* child = children.front();
    child->setTransformOrigin(QQuickItem::Center);
    if (layout_.transformed) {
      // Centred in the space, turned about its own centre, then moved so the crop's centre is the space's.
      child->setSize({layout_.childWidth, layout_.childHeight});
      // A child 800 wide in a space of 400 is centred at -200, and a dx of 200 brings x to 0.
      child->setPosition({(width() - layout_.childWidth) / 2 + layout_.dx,
                          (height() - layout_.childHeight) / 2 + layout_.dy});
      child->setRotation(layout_.angleRadians * 180 / M_PI);
      // A turned picture is sampled smoothly; a crop alone keeps the child's own filtering.
      if (layout_.angleRadians != 0) child->setSmooth(true);
    } else {
      // An earlier edit may have turned, moved and resized the child, so all three are set back.
      child->setRotation(0);
      child->setPosition({0, 0});
      child->setSize(size());
    }
  }
  const auto same = [](const EditedFrameLayout& a, const EditedFrameLayout& b) {
    return a.transformed == b.transformed && a.scale == b.scale && a.childWidth == b.childWidth &&
           a.childHeight == b.childHeight && a.angleRadians == b.angleRadians && a.dx == b.dx && a.dy == b.dy;
  };
  if (!same(was, layout_)) Q_EMIT layoutChanged();
}

}  // namespace ombrel::edit
