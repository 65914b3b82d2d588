#pragma once

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QTouchEvent>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "features/timeline/screens/timeline_screen.h"

namespace ombrel {

// The photo grid as one item: as tall as the whole layout, inside a flickable whose offset it follows. It
// builds cells only for the rows near the view and day headers only for the built sections, reusing
// delegate items from a pool, pins the headers, and turns the pointer into clicks, check-zone toggles,
// marquee sweeps with edge auto-scroll, Ctrl+wheel and pinch zoom steps.
class TimelineGrid : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ombrel::TimelineScreenController* controller READ controller WRITE setController NOTIFY
                 controllerChanged)
  Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
  Q_PROPERTY(QQmlComponent* cellDelegate MEMBER cellDelegate_ NOTIFY delegatesChanged)
  Q_PROPERTY(QQmlComponent* headerDelegate MEMBER headerDelegate_ NOTIFY delegatesChanged)
  Q_PROPERTY(int liveCells READ liveCells NOTIFY built)

 public:
  static constexpr double kSweepThreshold = 18;
  static constexpr double kCheckZone = 36;
  // Without a selection, a photo pressed and moved this far leaves the window as a file.
  static constexpr double kDragOutSlop = 4;
  static constexpr double kScrollBarStrip = 24;
  // The corner of a cell where its upload badge sits: a tap there on a failed upload is the badge's own.
  static constexpr double kBadgeZone = 28;
  // The height of a stack's pill with the space above and below it, at the bottom right of a cell.
  static constexpr double kBurstZoneHeight = 34;
  // The merge pill's, beside the count while the pointer is over a stack that can be merged.
  static constexpr double kMergeZoneHeight = 26;
  // How long one turn of the event loop makes cells ahead while the first list loads.
  static constexpr int kWarmSliceMs = 4;
  // Day headers made ahead with them: the top day's and the next one's.
  static constexpr int kWarmHeaders = 2;
  // The rows around the first cells in view are built after the frame that shows them, or this long
  // after them when no frame is drawn.
  static constexpr int kRestLaterMs = 100;

  explicit TimelineGrid(QQuickItem* parent = nullptr);
  ~TimelineGrid() override;

  TimelineScreenController* controller() const { return controller_; }
  void setController(TimelineScreenController* controller);
  QQuickItem* flickable() const { return flickable_; }
  void setFlickable(QQuickItem* flickable);
  int liveCells() const { return static_cast<int>(cells_.size()); }
  // Cell items made and waiting in the pool (tests).
  int pooledCells() const { return static_cast<int>(cellPool_.size()); }
  int pooledHeaders() const { return static_cast<int>(headerPool_.size()); }
  // The built cell of a grid index (tests), or null.
  Q_INVOKABLE QQuickItem* cellAt(int index) const;
  Q_INVOKABLE QQuickItem* headerAt(int section) const;
  // A cell's rectangle in the window, none when the view does not show it whole.
  std::optional<QRectF> cellInWindow(int index) const;
  // Brings the built items up to date at once instead of on the next frame.
  Q_INVOKABLE void rebuildNow() { rebuild(); }

 Q_SIGNALS:
  void controllerChanged();
  void flickableChanged();
  void delegatesChanged();
  void built();
  // A secondary click on a cell, at a point in scene coordinates.
  void contextMenuRequested(int index, QPointF scenePosition);
  // An in-app drag of the selected photos: the pile's further tiles, the pressed cell's file, how many
  // photos go, and the encoded payload of the private MIME type; then where the pointer is, and its end.
  void dragStarted(const QStringList& pile, const QString& startId, int count, const QString& payload,
                   QPointF scenePosition);
  void dragMoved(QPointF scenePosition);
  void dragFinished(QPointF scenePosition, bool dropped);
  // The pointer left the window during the drag: the photos go on as files, the pressed one first.
  void dragLeftWindow(const QStringList& ids);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;
  void wheelEvent(QWheelEvent* event) override;
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void touchEvent(QTouchEvent* event) override;
  void touchUngrabEvent() override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  void updatePolish() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  struct Press {
    int index = -1;
    QPointF position;
    bool hot = false;
    bool adds = true;
    bool sweeps = false;
    // A press on a selected photo: moving it drags the selection.
    bool drags = false;
    // A press on a selected plain file: it leaves as a file, with the selection, once the pointer leaves
    // the window.
    bool leaves = false;
    // A press on a file without a selection: moving it drags the file out of the window.
    bool dragsOut = false;
    // The press was handed to the drag out; its release is no tap.
    bool draggedOut = false;
    // A press on the badge of a failed upload.
    bool failedBadge = false;
    // A press on a stack's count pill or on the fold pill of an unfolded run.
    bool burstMark = false;
    // A press on a stack's merge pill.
    bool mergeMark = false;
    Qt::KeyboardModifiers modifiers;
  };

  bool onBurstMark(int index, const GridRect& rect, QPointF position) const;
  bool onMergeMark(int index, const GridRect& rect, QPointF position) const;

  double offset() const;
  double viewportHeight() const;
  void pushViewport();
  void applyScroll(double offset);
  void scheduleRebuild();
  void rebuild();
  void refreshCells(bool entries);
  void refreshHeaders();
  // True when the cell was given another file.
  bool setCellProperties(QQuickItem* item, int index, bool entries);
  // A pooled item, else a new one; `fill` gives it what it shows, for a new one before its bindings run.
  QQuickItem* take(std::vector<QQuickItem*>& pool, QQmlComponent* component,
                   const std::function<void(QQuickItem*)>& fill = {});
  QQuickItem* make(QQmlComponent* component, const std::function<void(QQuickItem*)>& fill = {});
  void scheduleWarming();
  void warmCells();
  // Starts decoding the pictures of the cells a new layout builds at the reader's place, the shown ones
  // first, before the cells are made.
  void warmPictures();
  void buildRestAfterFrame();
  void followSweep(QPointF position);
  void autoScrollTick();
  void stopAutoScroll();
  void setHovered(int index);
  void endPress();
  void longPressed();
  void endTouch();
  void setPinching(bool pinching);
  void startDrag(QPointF scenePosition);
  bool followDrag(QMouseEvent* event);
  // The selection's files as they leave the window, the pressed one first.
  QStringList pressedFirst(int index) const;

  QPointer<TimelineScreenController> controller_;
  QPointer<QQuickItem> flickable_;
  QQmlComponent* cellDelegate_ = nullptr;
  QQmlComponent* headerDelegate_ = nullptr;
  std::unordered_map<int, QQuickItem*> cells_;
  std::unordered_map<int, QQuickItem*> headers_;
  std::vector<QQuickItem*> cellPool_;
  std::vector<QQuickItem*> headerPool_;
  std::vector<QMetaObject::Connection> connections_;
  // The pictures decoded for the cells a layout is about to build; the cells take them over.
  std::vector<std::shared_ptr<void>> warmed_;
  // Cells given a file since the last frame.
  std::vector<QPointer<QQuickItem>> filled_;
  bool applying_ = false;
  bool rebuildQueued_ = false;
  bool warmingQueued_ = false;
  bool restQueued_ = false;
  // A new layout may have regrouped the days: every built header takes its texts again.
  bool headersStale_ = false;
  std::optional<Press> press_;
  std::optional<QPointF> dragPosition_;
  QTimer autoScroll_;
  QElapsedTimer autoScrollClock_;
  qint64 autoScrollLast_ = 0;
  int hovered_ = -1;
  // Touch: the first finger's id, where it went down, a long press that turns it into a sweep, and the
  // distance between two fingers at the last pinch step.
  int touchId_ = -1;
  QPointF touchStart_;
  QPointF touchAt_;
  bool touchMoved_ = false;
  QTimer longPress_;
  double pinchStart_ = 0;
  bool pinching_ = false;
  bool dragging_ = false;
  QStringList dragIds_;
  double wheelZoom_ = 0;
  double pinchBase_ = 1;
  double pinchScale_ = 1;
};

}  // namespace ombrel
