#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickItem>
#include <QSizeF>
#include <QVariant>

#include "core_media/src/edit/photo_edit.h"
#include "features/edit/pictures/jpeg_size.h"

namespace ombrel::edit {

// A plain picture view (the item's one child) shown with the geometry of a photo's edit: laid out at the
// picture's size times k, turned by the straightening angle about its centre and moved so that the crop
// covers this item, which clips the rest. The renderer does it: no pixel is copied. Without a crop or an
// angle the child simply fills the item. The child is drawn at whatever size it is given: it takes no
// anchors, the frame sizes and places it.
//
// The brightness is not drawn here: the scene graph this toolkit renders with (its software renderer
// included) has no colour matrix, so the pictures that go in are brightened by their makers with the same
// mapping (PhotoEdit::brightnessTable). `brightness` tells them which.
class EditedFrame : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // The stored "edit" map (as QML holds it, a JS object) or null for none.
  Q_PROPERTY(QVariant edit READ editValue WRITE setEditValue NOTIFY editChanged)
  // The whole picture's pixel size, before the edit.
  Q_PROPERTY(QSizeF pictureSize READ pictureSize WRITE setPictureSize NOTIFY pictureSizeChanged)
  // The child is transformed and clipped (false: it fills the item as it is).
  Q_PROPERTY(bool framing READ framing NOTIFY layoutChanged)
  Q_PROPERTY(double brightness READ brightness NOTIFY editChanged)

 public:
  explicit EditedFrame(QQuickItem* parent = nullptr);

  QVariant editValue() const { return editValue_; }
  void setEditValue(const QVariant& value);
  const media::PhotoEdit& edit() const { return edit_; }
  void setEdit(const media::PhotoEdit& edit);
  QSizeF pictureSize() const { return pictureSize_; }
  void setPictureSize(const QSizeF& size);
  bool framing() const { return layout_.transformed; }
  double brightness() const { return edit_.brightness(); }
  const EditedFrameLayout& layout() const { return layout_; }

 Q_SIGNALS:
  void editChanged();
  void pictureSizeChanged();
  void layoutChanged();

 protected:
  void geometryChange(const QRectF& now, const QRectF& before) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  // Places the child as the edit and the space say.
  void relayout();

  QVariant editValue_;
  media::PhotoEdit edit_;
  QSizeF pictureSize_;
  EditedFrameLayout layout_;
};

}  // namespace ombrel::edit
