#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/motion/reduced_motion.h"

namespace ombrel {

// The three ways a page moves: the shared-axis slide, growing out of a tile, or fading through the
// surface colour (the first page of a navigator).
enum class PageWay { axis, container, through };

// Where an animation stands, as the page route sees it.
using MotionStatus = AnimationStatus;

inline constexpr int pageOpenMs = 300;
inline constexpr int pageCloseMs = 250;
inline constexpr int fadePageMs = 200;
inline constexpr int branchFadeMs = 250;
// An armed tile is taken only by a push within this time.
inline constexpr int64_t armedLifetimeMs = 1000;

// The decisions of one page route: which way it opens, which way it closes, and its settled direction.
class PageRouteMotion {
 public:
  // The push took an armed tile.
  void linkContainer() { way_ = PageWay::container; }
  // The first build of the transition; `firstOnNavigator`: no page lies below it.
  void firstBuild(bool firstOnNavigator);
  // A status change of the route's animation; a run that turns back keeps the direction it started with.
  void onStatus(MotionStatus status);
  // At the pop: the container way only when the tile can take the page back.
  void didPop(bool sourceVisibleEnough);
  // The way in force now.
  PageWay wayNow(bool userGesture) const;
  bool entering() const {
    return direction_ == MotionStatus::forward || direction_ == MotionStatus::completed;
  }
  std::optional<PageWay> way() const { return way_; }
  PageWay wayOnPop() const { return wayOnPop_; }
  MotionStatus direction() const { return direction_; }

 private:
  std::optional<PageWay> way_;
  PageWay wayOnPop_ = PageWay::axis;
  MotionStatus direction_ = MotionStatus::dismissed;
};

struct ThroughFrame {
  double fill = 0;         // alpha factor of the surface fill
  double pageOpacity = 0;  // the page is not painted at 0
  double scale = 1;
};
ThroughFrame throughFrame(double t);

struct ContainerFrame {
  double progress = 0;  // 0 at the tile, 1 at the whole page
  double pageOpacity = 0;
  double snapshotOpacity = 0;
  double fill = 0;
  double elevation = 0;  // the shadow is drawn above 0.5
};
ContainerFrame containerFrame(double t, bool entering, bool hasSnapshot);

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  double area() const { return empty() ? 0 : width * height; }
  bool operator==(const Rect&) const = default;
};
Rect lerpRect(const Rect& from, const Rect& to, double t);
Rect intersect(const Rect& a, const Rect& b);
// The tile can take a closing page back when at least 60 % of it shows inside the navigator, clipped to
// the viewport of the scrollable around the tile when there is one.
bool sourceVisibleEnough(const Rect& source, const Rect& navigator, const std::optional<Rect>& viewport);

// One step of the shared-axis transition: horizontal shift in pixels and opacity.
struct AxisFrame {
  double shift = 0;
  double opacity = 1;
  bool ground = false;  // the page below is backed by the surface colour while it moves
};
// The page that moves (`t` its own animation): arriving as it opens, leaving as it closes.
AxisFrame axisTop(double t, bool entering);
// The page below, `s` the animation of the page above it and `entering` that page's direction.
AxisFrame axisBelow(double s, bool aboveEntering);

struct BranchFrame {
  double fadeOut = 1;
  double fadeIn = 1;
  double scaleIn = 1;
};
BranchFrame branchFrame(double t);

// The one pending armed tile of the application: armed just before a navigation, taken by the page
// pushed for the same tag within a second from the same navigator.
class ArmedSlot {
 public:
  struct Armed {
    std::string tag;
    int source = 0;     // the tile's registration id
    int navigator = 0;  // the navigator the tile lies in
    int64_t atMs = 0;
  };
  // Replaces any pending record; none under reduced motion.
  void arm(Armed armed) { pending_ = std::move(armed); }
  // Drops the record when no page took it in time.
  void expire(int64_t nowMs);
  // The record a pushed page takes: same tag, in time, same navigator. A record of the same tag that
  // fails the other tests is dropped.
  std::optional<Armed> take(const std::string& tag, int navigator, int64_t nowMs);
  const std::optional<Armed>& pending() const { return pending_; }
  void clear() { pending_.reset(); }

 private:
  std::optional<Armed> pending_;
};

}  // namespace ombrel
