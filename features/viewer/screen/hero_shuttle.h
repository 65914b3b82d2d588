#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>

#include "features/viewer/screen/viewer_page.h"

namespace ombrel::viewer {

// The picture that flies between a grid cell and the viewer's page: the page's picture, framed by its
// edit and turns, in its box, from the covering crop (progress 0, the cell) to the contained fit
// (progress 1, the page). Draws nothing without a picture.
class HeroShuttle : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ombrel::viewer::ViewerPage* page READ page WRITE setPage NOTIFY pageChanged)
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
  Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pageChanged)

 public:
  explicit HeroShuttle(QQuickItem* parent = nullptr);
  ViewerPage* page() const { return page_; }
  void setPage(ViewerPage* page);
  double progress() const { return progress_; }
  void setProgress(double progress);
  bool hasPicture() const { return page_ && !page_->picture().isNull(); }
  // The picture's rectangle in the item at the current progress.
  QRectF pictureRect() const;

 Q_SIGNALS:
  void pageChanged();
  void progressChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QPointer<ViewerPage> page_;
  double progress_ = 0;
  int shownRevision_ = -1;
  PictureLook shownLook_;
  QSize shownSize_;
};

}  // namespace ombrel::viewer
