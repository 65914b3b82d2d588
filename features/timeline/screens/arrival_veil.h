#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <optional>
#include <utility>
#include <vector>

#include "features/timeline/screens/grid_view_math.h"
#include "features/timeline/screens/timeline_screen.h"

namespace ombrel {

// The cover in the page's ground laid over a grid whose photos have just arrived. It clears in one fade,
// or row by row from the top while the page slides in; with reduced motion it is never drawn. Painted
// without smoothing so neighbouring rows leave no seams, at the scroll offset of each frame.
class ArrivalVeil : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(ombrel::TimelineScreenController* controller MEMBER controller_ NOTIFY controllerChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(bool started READ started NOTIFY stateChanged)
  Q_PROPERTY(bool done READ done NOTIFY stateChanged)
  // Started and drawn at least once: not cleared at once.
  Q_PROPERTY(bool appeared READ appeared NOTIFY stateChanged)
  Q_PROPERTY(bool staggered READ staggered NOTIFY stateChanged)
  Q_PROPERTY(double delayMs READ delayMs NOTIFY stateChanged)
  Q_PROPERTY(int rowCount READ rowCount NOTIFY stateChanged)

 public:
  static constexpr int kFrameMs = 16;

  explicit ArrivalVeil(QQuickItem* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& color);
  bool started() const { return started_; }
  bool done() const { return plan_.done; }
  bool appeared() const { return started_ && !doneAtOnce_; }
  bool staggered() const { return plan_.staggered; }
  double delayMs() const { return plan_.delayMs; }
  int rowCount() const { return static_cast<int>(rows_.size()); }

  // Once, when the photos have arrived: `show` after a wait for them, `rows` when the screen gives its
  // first screen's rows, `routeProgress` where the page's opening slide stands (below 0 when it does not
  // run forward).
  Q_INVOKABLE void start(bool show, bool rows, double routeProgress);
  // The opacity now of a row of a staggered veil, or of the whole veil.
  Q_INVOKABLE double rowOpacity(int row) const;
  // Where a row of a staggered veil is painted now: with the photos, wherever they were scrolled to.
  Q_INVOKABLE QRectF rowRect(int row) const;
  // Stops the veil's clock at this point of its run (tests look at it frame by frame).
  Q_INVOKABLE void holdAt(double elapsedMs);
  // Veils made from now on start with their clock held there (none: running), so a test sees a veil's
  // run from its first frame however long the screen took to load.
  static void holdNewVeilsAt(std::optional<double> elapsedMs);
  double elapsedMs() const;

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void controllerChanged();
  void colorChanged();
  void stateChanged();

 private:
  void tick();
  void takeRows();

  QPointer<TimelineScreenController> controller_;
  QColor color_;
  bool started_ = false;
  bool doneAtOnce_ = false;
  bool wantsRows_ = false;
  VeilPlan plan_;
  std::vector<std::pair<double, double>> rows_;
  QElapsedTimer clock_;
  std::optional<double> held_;
  QTimer frames_;
};

}  // namespace ombrel
