/*
 * Turns animation positions into the shifts, opacities, scales and rectangles a page is drawn
 * with, and decides which transition a page uses. PageRouteMotion holds the decisions of one
 * route: the way in is settled while it opens, the way back at the pop, and the settled direction
 * picks between them. The frame functions keep no state. ArmedSlot holds at most one record, and
 * its callers pass in the clock.
 */
#include "core/shell/route_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/theme/motion.h"

namespace ombrel {
namespace {

constexpr double third = 1.0 / 3.0;
constexpr double axisDistance = 24;

// The arriving page uses the span from a third to the end and the leaving page the span up to a
// third, so the fades follow each other instead of overlapping.
double arriveFade(double t) {
  return curves::emphasizedDecelerate.interval(t, third, 1);
}
double arriveShift(double t) {
  return 1 - arriveFade(t);
}
double leaveShift(double t) {
  return curves::emphasizedDecelerate.interval(t, 0, third);
}
double leaveFade(double t) {
  return 1 - curves::emphasizedAccelerate.interval(t, 0, third);
}

}  // namespace

void PageRouteMotion::firstBuild(bool firstOnNavigator) {
  // A way already linked by an armed tile stays, and later builds change nothing.
  if (!way_) way_ = firstOnNavigator ? PageWay::through : PageWay::axis;
}

void PageRouteMotion::onStatus(MotionStatus status) {
  switch (status) {
    case MotionStatus::dismissed:
    case MotionStatus::completed:
      direction_ = status;
      break;
    case MotionStatus::forward:
      // A closing run that turns forward again still counts as closing; only dismissed or
      // completed settles a new direction.
      if (direction_ != MotionStatus::reverse) direction_ = status;
      break;
    case MotionStatus::reverse:
      if (direction_ != MotionStatus::forward) direction_ = status;
      break;
  }
}

void PageRouteMotion::didPop(bool sourceVisibleEnough) {
  wayOnPop_ = way_ == PageWay::container && sourceVisibleEnough ? PageWay::container : PageWay::axis;
}

PageWay PageRouteMotion::wayNow(bool userGesture) const {
  if (userGesture) return PageWay::axis;
  if (direction_ == MotionStatus::reverse || direction_ == MotionStatus::dismissed) return wayOnPop_;
  return way_.value_or(PageWay::axis);
}

ThroughFrame throughFrame(double t) {
  // Rescales the 300 ms run to 250 ms: t = 0.5 gives u = 0.6, and u passes 1 from about t = 0.83.
  const double u = t * pageOpenMs / 250.0;
  ThroughFrame frame;
  frame.fill = curves::emphasizedAccelerate.interval(u, 0, third);
  frame.pageOpacity = curves::emphasizedDecelerate.interval(u, third, 1);
  frame.scale = 0.96 + 0.04 * frame.pageOpacity;
  return frame;
}

ContainerFrame containerFrame(double t, bool entering, bool hasSnapshot) {
  ContainerFrame frame;
  if (entering) {
    frame.progress = curves::standard.at(t);
    frame.pageOpacity = curves::emphasizedDecelerate.interval(t, 0.15, 0.55);
    frame.snapshotOpacity = 1 - curves::emphasizedAccelerate.interval(t, 0, 0.3);
    frame.fill = hasSnapshot ? 1 : curves::emphasizedDecelerate.interval(t, 0, 0.3);
  } else {
    // A closing run takes t from 1 down to 0, so x counts from the start of the closing.
    const double x = 1 - t;
    frame.progress = 1 - curves::standard.at(x);
    frame.pageOpacity = 1 - curves::emphasizedAccelerate.interval(x, 0, 0.3);
    frame.snapshotOpacity = curves::emphasizedDecelerate.interval(x, 0.2, 0.55);
    frame.fill = hasSnapshot ? 1 : 1 - curves::emphasizedAccelerate.interval(x, 0.6, 1);
  }
  // The sine is near 0 at the tile and at the whole page and peaks at 8 halfway, with a full fill.
  frame.elevation = std::sin(frame.progress * std::numbers::pi) * 8 * frame.fill;
  return frame;
}

Rect lerpRect(const Rect& from, const Rect& to, double t) {
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return {lerp(from.x, to.x), lerp(from.y, to.y), lerp(from.width, to.width), lerp(from.height, to.height)};
}

Rect intersect(const Rect& a, const Rect& b) {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only touch give an empty one, never a negative size.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

bool sourceVisibleEnough(const Rect& source, const Rect& navigator, const std::optional<Rect>& viewport) {
  if (source.empty()) return false;
  const Rect clip = viewport ? intersect(navigator, *viewport) : navigator;
  const Rect shown = intersect(source, clip);
  // A 100 by 100 tile with 70 of its height showing passes (7000 against 6000); with 50 it fails.
  return !shown.empty() && shown.area() >= 0.6 * source.area();
}

AxisFrame axisTop(double t, bool entering) {
  if (entering) return {axisDistance * arriveShift(t), arriveFade(t), false};
  const double back = 1 - t;
  return {axisDistance * leaveShift(back), leaveFade(back), false};
}

AxisFrame axisBelow(double s, bool aboveEntering) {
  // At rest, with s at 0 or 1, the page below gets no ground.
  const bool ground = s > 0 && s < 1;
  if (aboveEntering) return {-axisDistance * leaveShift(s), leaveFade(s), ground};
  const double back = 1 - s;
  return {-axisDistance * arriveShift(back), arriveFade(back), ground};
}

BranchFrame branchFrame(double t) {
  BranchFrame frame;
  frame.fadeOut = leaveFade(t);
  frame.fadeIn = arriveFade(t);
  frame.scaleIn = 0.96 + 0.04 * frame.fadeIn;
  return frame;
}

void ArmedSlot::expire(int64_t nowMs) {
  if (pending_ && nowMs - pending_->atMs >= armedLifetimeMs) pending_.reset();
}

std::optional<ArmedSlot::Armed> ArmedSlot::take(const std::string& tag, int navigator, int64_t nowMs) {
  if (!pending_ || pending_->tag != tag) return std::nullopt;
  Armed armed = std::move(*pending_);
  // Cleared before the tests below, so a late record or one from another navigator is used up too;
  // a different tag has already returned and leaves it pending.
  pending_.reset();
  if (nowMs - armed.atMs >= armedLifetimeMs || armed.navigator != navigator) return std::nullopt;
  return armed;
}

}  // namespace ombrel
