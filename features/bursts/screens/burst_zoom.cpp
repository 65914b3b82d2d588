/*
 * Does the geometry of a picture in its pane and keeps the scale and centre that the panes share.
 * Scale 1 is the fitted picture, and the centre is a fraction of the picture, so one view suits
 * frames of different sizes. layPane produces the PaneFit that zooming and panning need; these end
 * in setView, which either applies the view and notifies or records an animation for advance to
 * play. PaneGesture feeds the same view and expects start, then updates, then end.
 */
#include "features/bursts/screens/burst_zoom.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ombrel::bursts {

// Fits by width first, then by height if that is too tall: in an 800 x 600 pane, aspect 1.5 gives
// 800 x 533, while aspect 1 gives 600 x 600.
SizeD PaneFit::fittedSize() const {
  const double a = aspect > 0 ? aspect : 1;
  SizeD s{pane.width, pane.width / a};
  if (s.height > pane.height) s = {a * pane.height, pane.height};
  return s;
}

// A 4000 pixel wide picture fitted to 800 at dpr 2 has a ratio of 0.4 at scale 1.
double PaneFit::pixelRatio(double scale) const {
  return fittedSize().width * scale * dpr / std::max(pixelWidth, 1.0);
}

// The ratio grows linearly with the scale, so one division inverts it: 0.4 at fit puts actual
// pixels at scale 2.5. An empty pane gives 1.
double PaneFit::scaleFor(double ratio) const {
  const double one = pixelRatio(1);
  return one > 0 ? ratio / one : 1;
}

double PaneFit::maxScale() const {
  return std::max(scaleFor(4), 4.0);
}

namespace {
// Keeps the pane's edges inside the picture: pane 800 over a scaled 1600 allows 0.25 to 0.75. A
// picture no larger than the pane is centred, which also keeps the clamp's bounds in order.
double clampAxis(double c, double pane, double scaled) {
  if (scaled <= pane || scaled <= 0) return 0.5;
  const double lo = pane / (2 * scaled);
  return std::clamp(c, lo, 1 - lo);
}
}  // namespace

PointD PaneFit::clampCentre(PointD centre, double scale) const {
  const SizeD f = fittedSize();
  return {clampAxis(centre.x, pane.width, f.width * scale),
          clampAxis(centre.y, pane.height, f.height * scale)};
}

RectD PaneFit::imageRect(PointD centre, double scale) const {
  const SizeD f = fittedSize();
  const SizeD s{f.width * scale, f.height * scale};
  const PointD c = clampCentre(centre, scale);
  return {pane.width / 2 - c.x * s.width, pane.height / 2 - c.y * s.height, s.width, s.height};
}

double wheelZoomFactor(double dy) {
  // Being exponential, scrolls multiply: two of 120 equal one of 240, and scrolling back restores
  // the scale.
  return std::exp(-dy / 240.0);
}

double easeOutCubic(double t) {
  const double u = 1 - std::clamp(t, 0.0, 1.0);
  return 1 - u * u * u;
}

void BurstView::setView(PointD centre, double scale, bool animate) {
  if (disposed_) return;
  // Any new view stops the running animation where it stands, and a new one starts from there. The
  // scale is not clamped here; callers do that.
  animating_ = false;
  if (animate && !reducedMotion) {
    fromScale_ = scale_;
    fromCentre_ = centre_;
    toScale_ = scale;
    toCentre_ = centre;
    animating_ = true;
    ++animationsStarted_;
    notify();  // the driver starts the ticks
    return;
  }
  scale_ = scale;
  centre_ = centre;
  notify();
}

void BurstView::advance(double progress) {
  if (!animating_ || disposed_) return;
  const double t = easeOutCubic(progress);
  scale_ = fromScale_ + (toScale_ - fromScale_) * t;
  centre_ = {fromCentre_.x + (toCentre_.x - fromCentre_.x) * t,
             fromCentre_.y + (toCentre_.y - fromCentre_.y) * t};
  // Lands on the exact target and clears the flag before notifying, so listeners see the animation
  // as finished.
  if (progress >= 1) {
    scale_ = toScale_;
    centre_ = toCentre_;
    animating_ = false;
  }
  notify();
}

void BurstView::zoomBy(const PaneFit& f, PointD focal, double factor, bool animate) {
  zoomTo(f, focal, std::clamp(scale_ * factor, 1.0, f.maxScale()), animate);
}

void BurstView::zoomTo(const PaneFit& f, PointD focal, double target, bool animate) {
  const RectD r = f.imageRect(centre_, scale_);
  const SizeD fitted = f.fittedSize();
  const SizeD s{fitted.width * target, fitted.height * target};
  if (r.width <= 0 || r.height <= 0 || s.width <= 0 || s.height <= 0) return;
  // Keeps the picture point under the focal in place. Pane and fitted width 800, focal 200, scale
  // 1 to 2: 0.25 + 200 / 1600 = 0.375, which puts the left edge at -200 and the point 0.25 back at
  // 200.
  const PointD c{(focal.x - r.left) / r.width + (f.pane.width / 2 - focal.x) / s.width,
                 (focal.y - r.top) / r.height + (f.pane.height / 2 - focal.y) / s.height};
  setView(f.clampCentre(c, target), target, animate);
}

void BurstView::backToFit() {
  setView({0.5, 0.5}, 1, true);
}

void BurstView::toggleActualPixels(const PaneFit& f, PointD focal) {
  // A picture that already reaches actual pixels at fit goes back to fit rather than shrinking
  // below it.
  if (f.pixelRatio(scale_) >= actualPixelsAt) {
    backToFit();
    return;
  }
  zoomTo(f, focal, std::clamp(f.scaleFor(1), 1.0, std::max(f.scaleFor(4), 4.0)), true);
}

void BurstView::panBy(const PaneFit& f, PointD delta) {
  const SizeD fitted = f.fittedSize();
  const SizeD s{fitted.width * scale_, fitted.height * scale_};
  if (s.width <= 0 || s.height <= 0) return;
  // The centre moves against the drag: 80 to the right on a scaled width of 1600 lowers x by 0.05.
  setView(f.clampCentre({centre_.x - delta.x / s.width, centre_.y - delta.y / s.height}, scale_), scale_);
}

size_t BurstView::listen(std::function<void()> onChange) {
  const size_t token = nextToken_++;
  listeners_.emplace(token, std::move(onChange));
  return token;
}

void BurstView::unlisten(size_t token) {
  listeners_.erase(token);
}

void BurstView::dispose() {
  disposed_ = true;
  animating_ = false;
  listeners_.clear();
}

void BurstView::notify() {
  if (disposed_) return;
  // A listener may unlisten itself.
  std::vector<std::function<void()>> calls;
  // Calls run on copies because erasing from the map would break the loop; a listener removed
  // during the round is still called in it.
  calls.reserve(listeners_.size());
  for (auto& [token, call] : listeners_)
    calls.push_back(call);
  for (auto& call : calls)
    call();
}

PaneLayout layPane(const PaneSource& source, SizeD pane, double dpr) {
  PaneLayout out;
  const bool hasShotSize = source.shotWidth >= 1 && source.shotHeight >= 1;
  const double shotAspect = hasShotSize ? double(source.shotWidth) / double(source.shotHeight) : 4.0 / 3.0;
  // Without a measurement the base is only a shape of height 1, not a size in pixels.
  out.base = source.measured ? *source.measured : SizeD{shotAspect, 1};
  SizeD shown = source.editOutput ? source.editOutput(out.base) : out.base;
  if (source.quarterTurns % 2 != 0) std::swap(shown.width, shown.height);
  // A quarter turn makes the shape the turned one even without a measured thumbnail.
  const bool plain = !source.measured && !source.editOutput && source.quarterTurns % 2 == 0;
  out.aspect = plain || shown.height <= 0 ? shotAspect : shown.width / shown.height;
  out.thumbEdge =
      source.measured ? std::max(source.measured->width, source.measured->height) : assumedThumbEdge;
  if (out.thumbEdge <= 0) out.thumbEdge = assumedThumbEdge;
  const double longEdge = double(std::max(source.shotWidth, source.shotHeight));
  out.originalEdge = longEdge >= 1 ? longEdge : out.thumbEdge;
  out.decodeLimit = source.toned ? source.displayDecodeEdge : originalDecodeLimit;
  out.decodeScale = std::min(1.0, out.decodeLimit / out.originalEdge);
  if (plain)
    out.thumbWidth = out.aspect >= 1 ? out.thumbEdge : out.thumbEdge * out.aspect;
  else
    out.thumbWidth = shown.width * out.thumbEdge / std::max({out.base.width, out.base.height, 1e-9});
  // Scales the thumbnail's width up to the original: 1200 * 4000 / 1600 = 3000.
  out.fit = PaneFit{pane, out.aspect, out.thumbWidth * out.originalEdge / out.thumbEdge, dpr};
  return out;
}

bool needsOriginal(const PaneLayout& layout, double drawnDevicePixels) {
  return drawnDevicePixels > layout.thumbWidth * originalNeededBeyond;
}

void PaneGesture::start(const BurstView& view, PointerKind kind) {
  active_ = true;
  lastScale_ = 1;
  drag_ = {};
  kind_ = kind;
  pinched_ = false;
  startScale_ = view.scale();
  startCentre_ = view.centre();
}

void PaneGesture::update(BurstView& view, const std::optional<PaneFit>& fit, PointD focal, PointD delta,
                         double scale) {
  if (!active_ || !fit) return;
  if (std::abs(scale - 1) > pinchFrom) pinched_ = true;
  if (scale != lastScale_ && lastScale_ > 0) {
    // The gesture's scale is cumulative but zoomBy takes a step, so going from 1.2 to 1.5 zooms by
    // 1.25.
    view.zoomBy(*fit, focal, scale / lastScale_);
    lastScale_ = scale;
  }
  if (view.zoomed())
    view.panBy(*fit, delta);
  else
    drag_ = {drag_.x + delta.x, drag_.y + delta.y};
}

int PaneGesture::end(BurstView& view, PointD velocity) {
  if (!active_) return 0;
  active_ = false;
  if (pinched_) return 0;
  // A swipe counts only if the view was at fit both at the start and now. Dragging left answers
  // +1, right -1.
  if (!view.zoomed() && startScale_ <= zoomedAbove) {
    if (std::abs(drag_.x) > std::abs(drag_.y) &&
        (std::abs(drag_.x) >= swipeDistance || std::abs(velocity.x) >= swipeSpeed))
      return drag_.x >= 0 ? -1 : 1;
    return 0;
  }
  // When zoomed, only a fast, mostly horizontal touch fling steps; a mouse drag just pans.
  if (kind_ != PointerKind::touch) return 0;
  if (std::abs(velocity.x) >= flingSpeed && std::abs(velocity.x) > 2 * std::abs(velocity.y)) {
    // The next frame shows the region the fling started from.
    view.setView(startCentre_, startScale_);
    return velocity.x > 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace ombrel::bursts
