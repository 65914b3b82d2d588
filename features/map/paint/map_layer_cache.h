#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>

#include "features/map/rules/map_camera.h"
#include "features/map/rules/map_repaint.h"

class QPainter;

namespace ombrel {

// Everything a layer's picture depends on besides the place: another key paints it all again.
struct MapLayerKey {
  const void* source = nullptr;
  const void* detail = nullptr;
  double zoom = 0;
  double pixelRatio = 1;
  MapColors colors;
  uint64_t texts = 0;
  bool operator==(const MapLayerKey&) const = default;
};

// One layer of the map at one zoom, kept as a picture of the world square in device pixels, so that a pan
// moves the picture instead of painting the view again: only the strips a pan uncovers are painted, a little
// ahead in the direction of the pan. The layer's content must follow from the place and the key alone.
//
// The picture keeps the sub-pixel phase it was first painted with, and the view is placed on it to the
// nearest device pixel: after a pan the layer may sit up to half a pixel from where a fresh paint puts it.
class MapLayerCache {
 public:
  // Paints the layer's content for a view of the camera (its x may lie in any world copy) of the size given,
  // in view pixels; the painter is clipped to the part that is wanted.
  using PaintView = std::function<void(QPainter& painter, const MapCamera& view, MapSize size)>;

  // View pixels painted beyond the view, on the side a pan goes, when it runs off the picture.
  static constexpr int kAheadPixels = 384;

  // An opaque layer paints every pixel of what it is asked for: its picture has no alpha, and copying it
  // to the screen needs no blending.
  explicit MapLayerCache(bool opaque) : opaque_(opaque) {}

  bool holds(const MapLayerKey& key) const { return !image_.isNull() && key == key_; }

  // Makes the picture hold the view of the camera: all of it painted again for another key or size beyond
  // the picture's, else only what the view newly uncovers.
  void update(const MapCamera& camera, MapSize size, const MapLayerKey& key, const PaintView& paint);

  // Whole worlds to add to an x of the camera's world copy to reach the same place on the picture, for
  // a camera the picture holds.
  int64_t copyShift(const MapCamera& camera) const;

  // Paints the picture again within `reach` view pixels of the world point (x, y) of the picture's copy.
  void repaintAround(double x, double y, double reach, const PaintView& paint);

  // Draws the view that the last update placed at the painter's origin, one picture pixel to one device pixel
  // (the painter's transform is a scale by the key's pixel ratio). Draws nothing before an update. Onto
  // pixels known to be clear, `replace` copies the picture instead of blending it over them.
  void drawView(QPainter& painter, bool replace = false) const;

  void clear();

  // Device pixels painted into the picture so far: what a pan costs.
  int64_t paintedPixels() const { return painted_; }
  QSize pictureSize() const { return image_.size(); }

 private:
  void paintArea(const QRect& area, const PaintView& paint);
  void extendTo(const QRect& view, const PaintView& paint);
  int aheadPixels() const;

  bool opaque_;
  QImage image_;
  // The picture before the last extension: the next one of the same size reuses its memory.
  QImage spare_;
  MapLayerKey key_;
  // World square, in device pixels at the key's zoom, of the picture's top-left pixel.
  double originX_ = 0;
  double originY_ = 0;
  // The view the last update placed, in picture pixels.
  QRect view_;
  int64_t painted_ = 0;
};

}  // namespace ombrel
