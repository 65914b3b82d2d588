#pragma once

// The zoom the burst screen's panes share: where a picture sits in its pane at a scale, and the one view
// state (scale and centre) every pane draws with, so zooming one pane shows the same region of every frame.
// Plain C++: the screen drives the animation and listens for changes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace ombrel::bursts {

struct PointD {
  double x = 0, y = 0;
  bool operator==(const PointD&) const = default;
};
struct SizeD {
  double width = 0, height = 0;
  bool operator==(const SizeD&) const = default;
};
struct RectD {
  double left = 0, top = 0, width = 0, height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
  bool operator==(const RectD&) const = default;
};

// One pane's geometry. `aspect` is the picture as shown (after crop and turns); `pixelWidth` its width in
// the original's pixels.
struct PaneFit {
  SizeD pane;
  double aspect = 1;
  double pixelWidth = 1;
  double dpr = 1;

  SizeD fittedSize() const;
  // Device pixels per picture pixel.
  double pixelRatio(double scale) const;
  double scaleFor(double ratio) const;
  double maxScale() const;
  PointD clampCentre(PointD centre, double scale) const;
  RectD imageRect(PointD centre, double scale) const;
  bool operator==(const PaneFit&) const = default;
};

inline constexpr double zoomedAbove = 1.001;
inline constexpr double actualPixelsAt = 0.99;
inline constexpr double zoomInFactor = 1.5;
inline constexpr double zoomOutFactor = 0.6666666666666666;
inline constexpr int zoomAnimationMs = 200;

// The scale factor of a wheel scroll of `dy` logical pixels (down zooms out).
double wheelZoomFactor(double dy);
double easeOutCubic(double t);

class BurstView {
 public:
  double scale() const { return scale_; }
  PointD centre() const { return centre_; }
  bool zoomed() const { return scale_ > zoomedAbove; }
  bool animating() const { return animating_; }
  // Counts the animations started, so a driver knows when to restart its clock.
  size_t animationsStarted() const { return animationsStarted_; }
  bool reducedMotion = false;
  // The pane laid out last; the keys and the zoom chip act on it.
  std::optional<PaneFit> fit;

  void setView(PointD centre, double scale, bool animate = false);
  void zoomBy(const PaneFit& fit, PointD focal, double factor, bool animate = false);
  void zoomTo(const PaneFit& fit, PointD focal, double target, bool animate);
  void backToFit();
  void toggleActualPixels(const PaneFit& fit, PointD focal);
  void panBy(const PaneFit& fit, PointD delta);
  // The running animation at `progress` (0..1 of its 200 ms, linear); 1 ends it.
  void advance(double progress);
  // Called whenever the scale or centre changed (on every animation tick too) and when an animation is to
  // be driven from its start.
  size_t listen(std::function<void()> onChange);
  void unlisten(size_t token);
  // Nothing is told after this.
  void dispose();

 private:
  void notify();

  double scale_ = 1;
  PointD centre_{0.5, 0.5};
  double fromScale_ = 1, toScale_ = 1;
  PointD fromCentre_{0.5, 0.5}, toCentre_{0.5, 0.5};
  bool animating_ = false;
  size_t animationsStarted_ = 0;
  bool disposed_ = false;
  size_t nextToken_ = 1;
  std::map<size_t, std::function<void()>> listeners_;
};

// What a pane knows of its picture to lay it out.
struct PaneSource {
  int64_t shotWidth = 0, shotHeight = 0;  // the original, 0 when unknown
  std::optional<SizeD> measured;          // the large thumbnail's decoded size
  // The edit's output size of a base size, when the photo has an edit.
  std::function<SizeD(SizeD)> editOutput;
  int quarterTurns = 0;
  bool toned = false;
  int displayDecodeEdge = 4096;
};

inline constexpr double assumedThumbEdge = 1600;
inline constexpr int originalDecodeLimit = 8192;
inline constexpr double originalNeededBeyond = 1.02;

struct PaneLayout {
  SizeD base;  // q: the size the edit applies to
  double aspect = 4.0 / 3.0;
  double thumbEdge = assumedThumbEdge;
  double originalEdge = assumedThumbEdge;
  double decodeScale = 1;
  double thumbWidth = assumedThumbEdge;
  int decodeLimit = originalDecodeLimit;
  PaneFit fit;
};

PaneLayout layPane(const PaneSource& source, SizeD pane, double dpr);

// More device pixels across the picture than its thumbnail holds, beyond 2 %.
bool needsOriginal(const PaneLayout& layout, double drawnDevicePixels);

enum class PointerKind { mouse, touch, other };

inline constexpr double swipeDistance = 56;
inline constexpr double swipeSpeed = 500;
inline constexpr double flingSpeed = 1100;
inline constexpr double pinchFrom = 0.01;

// A pane's pinch or one-pointer drag: zooms and pans the shared view, and answers at the end whether the
// pane steps to another frame (-1, +1) or not (0).
class PaneGesture {
 public:
  void start(const BurstView& view, PointerKind kind);
  // `scale` is the gesture's scale since its start; `delta` the focal point's move since the last update.
  void update(BurstView& view, const std::optional<PaneFit>& fit, PointD focal, PointD delta, double scale);
  // `velocity` in logical pixels a second at release.
  int end(BurstView& view, PointD velocity);
  bool active() const { return active_; }
  bool pinched() const { return pinched_; }

 private:
  bool active_ = false;
  double lastScale_ = 1;
  PointD drag_;
  PointerKind kind_ = PointerKind::mouse;
  bool pinched_ = false;
  double startScale_ = 1;
  PointD startCentre_{0.5, 0.5};
};

}  // namespace ombrel::bursts
