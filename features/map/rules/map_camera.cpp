/*
 * Converts between degrees, the world square (0 to 1 on both axes) and view pixels, where the
 * world is 256 * 2^zoom pixels wide. Cameras are values: panning, fitting and zooming each return
 * a new one passed through clamped(), which holds the zoom, the vertical range and the wrapped x.
 */
#include "features/map/rules/map_camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrel {
namespace {

constexpr double kCameraPi = 3.14159265358979323846;

}  // namespace

double mercatorY(double latitude) {
  // Clamping keeps the sine off 1 and -1, where the logarithm below has no finite value.
  double phi = std::clamp(latitude, -kMaxMercatorLatitude, kMaxMercatorLatitude);
  double s = std::sin(phi * kCameraPi / 180);
  double y = 0.5 - std::log((1 + s) / (1 - s)) / (4 * kCameraPi);
  return std::clamp(y, 0.0, 1.0);
}

double latitudeAtY(double y) {
  double psi = (1 - 2 * std::clamp(y, 0.0, 1.0)) * kCameraPi;
  return std::atan(std::sinh(psi)) * 180 / kCameraPi;
}

double minZoomFor(MapSize size) {
  double m = std::min(size.width, size.height);
  // Written as a negation so that a NaN side gives 0 as well.
  if (!(m > 0)) return 0;
  return std::clamp(std::log2(m / 256), 0.0, 16.0);
}

double MapCamera::scale() const {
  return 256 * std::exp2(zoom_);
}

MapCamera MapCamera::clamped(MapSize size) const {
  double zoom = std::clamp(zoom_, minZoomFor(size), 16.0);
  double half = (size.height / 2) / (256 * std::exp2(zoom));
  // Half is half the view's height in world units. With a 400 pixel view on an 800 pixel world it
  // is 0.25, so y stays within 0.25 to 0.75; a view as tall as the world is centred.
  double y = half >= 0.5 ? 0.5 : std::clamp(y_, half, 1 - half);
  // Subtracting the floor wraps x into one world: -0.25 becomes 0.75.
  return MapCamera(x_ - std::floor(x_), y, zoom);
}

MapCamera MapCamera::panBy(MapOffset offset, MapSize size) const {
  double s = scale();
  return MapCamera(x_ - offset.x / s, y_ - offset.y / s, zoom_).clamped(size);
}

MapOffset MapCamera::project(double px, double py, MapSize size) const {
  double s = scale();
  return {size.width / 2 + (px - x_) * s, size.height / 2 + (py - y_) * s};
}

MapOffset MapCamera::unproject(MapOffset offset, MapSize size) const {
  double s = scale();
  return {x_ + (offset.x - size.width / 2) / s, y_ + (offset.y - size.height / 2) / s};
}

MapCamera fitCamera(const std::optional<MapBounds>& bounds, MapSize size) {
  double w = size.width, h = size.height;
  if (bounds && w > 0 && h > 0 && bounds->width <= 0.6) {
    // Leaves 48 pixels free on each side; the floor of 1 keeps the logarithms finite in tiny
    // views.
    double aw = std::max(w - 96, 1.0), ah = std::max(h - 96, 1.0);
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    // A side without extent sets no limit, so the other side or the cap of 12 decides.
    double zx = bounds->width == 0 ? kInfinite : std::log2(aw / (bounds->width * 256));
    double zy = bounds->height == 0 ? kInfinite : std::log2(ah / (bounds->height * 256));
    return MapCamera(bounds->cx, bounds->cy, std::min({zx, zy, 12.0})).clamped(size);
  }
  return MapCamera(0.5, 0.5, minZoomFor(size)).clamped(size);
}

MapCamera zoomAround(double px, double py, MapOffset offset, MapSize size, double zoom) {
  double z = std::clamp(zoom, minZoomFor(size), 16.0);
  double s = 256 * std::exp2(z);
  return MapCamera(px - (offset.x - size.width / 2) / s, py - (offset.y - size.height / 2) / s, z)
      .clamped(size);
}

double nearestWorldCopy(double x, double cx) {
  double d = x - cx;
  // The offset from cx ends up in -0.5 to 0.5: x 0.95 seen from 0.05 differs by 0.9, loses one
  // world and becomes -0.05.
  return cx + d - std::floor(d + 0.5);
}

}  // namespace ombrel
