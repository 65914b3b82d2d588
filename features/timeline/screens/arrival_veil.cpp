/*
 * Paints a coloured veil over an arriving grid, either as one sheet or row by row with staggered
 * starts. start() makes the plan once and runs a frame timer; each tick repaints until the planned
 * duration has passed, and from then on paint() draws nothing. Opacity depends on elapsed time
 * alone, so holding the time at a fixed value freezes the picture.
 */
#include "features/timeline/screens/arrival_veil.h"

#include <QPainter>

#include "core/theme/theme.h"

namespace ombrel {

namespace {

// Read once by each veil's constructor, so a change reaches veils made later and not existing
// ones.
std::optional<double>& heldForNewVeils() {
  static std::optional<double> held;
  return held;
}

}  // namespace

void ArrivalVeil::holdNewVeilsAt(std::optional<double> elapsedMs) {
  heldForNewVeils() = elapsedMs;
}

ArrivalVeil::ArrivalVeil(QQuickItem* parent) : QQuickPaintedItem(parent), held_(heldForNewVeils()) {
  setAntialiasing(false);
  frames_.setInterval(kFrameMs);
  connect(&frames_, &QTimer::timeout, this, &ArrivalVeil::tick);
}

void ArrivalVeil::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

void ArrivalVeil::start(bool show, bool rows, double routeProgress) {
  // A veil runs once; later calls are ignored even with other arguments.
  if (started_) return;
  started_ = true;
  wantsRows_ = rows;
  // A negative progress stands for no route progress to go by.
  plan_ = planVeil(Theme::instance().reducedMotion(), show, rows,
                   routeProgress >= 0 ? std::optional(routeProgress) : std::nullopt);
  // Keeps apart a veil that had nothing to show from one that ran to its end, as plan_.done
  // becomes true in both.
  doneAtOnce_ = plan_.done;
  if (!plan_.done) {
    if (plan_.staggered) takeRows();
    clock_.start();
    frames_.start();
    update();
  }
  Q_EMIT stateChanged();
}

void ArrivalVeil::takeRows() {
  // Without a laid-out grid this does nothing, and tick() tries again on the next frame.
  if (!rows_.empty() || !controller_ || !controller_->geometry()) return;
  // The rows of the first screen are kept once known: scrolling moves them with the photos.
  rows_ =
      firstScreenRows(*controller_->geometry(), controller_->scrollOffset(), controller_->viewportHeight());
}

// A held time wins over the clock, and a clock not yet started reads as 0.
double ArrivalVeil::elapsedMs() const {
  if (held_) return *held_;
  return clock_.isValid() ? static_cast<double>(clock_.nsecsElapsed()) / 1e6 : 0;
}

void ArrivalVeil::holdAt(double elapsedMs) {
  held_ = elapsedMs;
  tick();
}

double ArrivalVeil::rowOpacity(int row) const {
  if (!started_ || plan_.done) return 0;
  const double elapsed = elapsedMs();
  if (!plan_.staggered) return veilOpacity(elapsed, 0);
  // Until the rows are known the whole veil goes by row 0's timing, so that row doesn't jump when
  // they arrive.
  if (rows_.empty()) return veilOpacity(elapsed, plan_.delayMs);
  // Microseconds to milliseconds: a step of 40000 becomes 40 ms, so row 2 starts 80 ms after the
  // delay.
  const double step = static_cast<double>(veilStepMicros(static_cast<int>(rows_.size()))) / 1000;
  return veilOpacity(elapsed, plan_.delayMs + std::max(0, row) * step);
}

QRectF ArrivalVeil::rowRect(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const double offset = controller_ ? controller_->scrollOffset() : 0;
  const auto [top, bottom] = rows_[static_cast<size_t>(row)];
  // Rows are kept in content coordinates: one from 300 to 400 at scroll offset 120 is drawn at
  // 180, still 100 high.
  return QRectF(0, top - offset, width(), bottom - top);
}

void ArrivalVeil::tick() {
  if (!started_ || plan_.done) return;
  if (plan_.staggered) takeRows();
  if (elapsedMs() >= plan_.durationMs) {
    plan_.done = true;
    frames_.stop();
    Q_EMIT stateChanged();
  }
  // Also needed on the tick that ends the plan, as that repaint removes the last shade.
  update();
}

void ArrivalVeil::paint(QPainter* painter) {
  if (!started_ || plan_.done) return;
  painter->setRenderHint(QPainter::Antialiasing, false);
  const auto fill = [&](const QRectF& area, double opacity) {
    if (!(opacity > 0)) return;
    QColor shade = color_;
    // Scales the colour's own alpha, so a translucent colour never gets denser than it was set.
    shade.setAlphaF(static_cast<float>(color_.alphaF() * opacity));
    painter->fillRect(area, shade);
  };
  if (!plan_.staggered || rows_.empty()) {
    fill(QRectF(0, 0, width(), height()), rowOpacity(0));
    return;
  }
  // Fills just the rows of the first screen; anything outside them stays uncovered.
  for (int row = 0; row < rowCount(); ++row)
    fill(rowRect(row), rowOpacity(row));
}

}  // namespace ombrel
