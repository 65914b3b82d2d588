#pragma once

#include <optional>

namespace ombrel {

// Latitudes beyond this are clamped: the north and south edges of the world square.
inline constexpr double kMaxMercatorLatitude = 85.0511287798066;

// Web Mercator y on the world square, 0 at the north edge and 1 at the south edge.
double mercatorY(double latitude);
double latitudeAtY(double y);

struct MapSize {
  double width = 0;
  double height = 0;
};

struct MapOffset {
  double x = 0;
  double y = 0;
};

// The box of the located photos on the world square; it may cross the antimeridian (cx - width / 2 < 0).
struct MapBounds {
  double cx = 0;
  double cy = 0;
  double width = 0;
  double height = 0;
};

// The smallest zoom at which the world square fills the shorter side of the view.
double minZoomFor(MapSize size);

// What the map looks at: the world point at the centre of the view and the zoom.
class MapCamera {
 public:
  constexpr MapCamera() = default;
  constexpr MapCamera(double x, double y, double zoom) : x_(x), y_(y), zoom_(zoom) {}

  double x() const { return x_; }
  double y() const { return y_; }
  double zoom() const { return zoom_; }
  // Pixels per world width.
  double scale() const;

  // Numeric equality of all three: a NaN makes cameras unequal, 0.0 equals -0.0.
  bool operator==(const MapCamera& other) const {
    return x_ == other.x_ && y_ == other.y_ && zoom_ == other.zoom_;
  }

  MapCamera clamped(MapSize size) const;
  MapCamera panBy(MapOffset offset, MapSize size) const;
  MapOffset project(double px, double py, MapSize size) const;
  MapOffset unproject(MapOffset offset, MapSize size) const;

 private:
  double x_ = 0.5;
  double y_ = 0.5;
  double zoom_ = 0;
};

// The camera that shows the bounds (a single photo at zoom 12), or the whole world when they are absent or
// wider than 0.6 of it.
MapCamera fitCamera(const std::optional<MapBounds>& bounds, MapSize size);

// The camera at the given zoom that keeps the world point (px, py) under the screen offset.
MapCamera zoomAround(double px, double py, MapOffset offset, MapSize size, double zoom);

// Where "/map/focus" opens: a place in degrees, shown with a pin.
struct MapFocus {
  double lat = 0;
  double lon = 0;
};

// The copy of x (x + whole worlds) nearest to the centre cx.
double nearestWorldCopy(double x, double cx);

}  // namespace ombrel
