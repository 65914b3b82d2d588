#pragma once

#include <optional>

#include "core_media/src/edit/photo_edit.h"

// The editor's geometry: crop shapes, quarter turns, grips and the drags that move or resize the crop. The
// crop's edges are fractions of the straightened frame, the largest upright rectangle inside the turned
// and straightened picture.
namespace ombrel::edit {

using media::EditCrop;
using media::PixelSizeF;

enum class CropShape { free, original, square, fourThree, sixteenNine };

// Which edges a drag moves: one for an edge, two for a corner, all four to move the crop.
struct CropGrip {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;
  bool isMove() const { return left && top && right && bottom; }
  bool isCorner() const { return !isMove() && (left || right) && (top || bottom); }
  bool operator==(const CropGrip&) const = default;
};

inline constexpr CropGrip kMoveGrip{true, true, true, true};

// A rectangle on screen, in logical pixels.
struct ScreenRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool isEmpty() const { return !(left < right) || !(top < bottom); }
  bool operator==(const ScreenRect&) const = default;
};

// Grips are found within this many logical pixels of an edge.
inline constexpr double kMouseGripTolerance = 10;
inline constexpr double kTouchGripTolerance = 26;

// `crop` turned `n` quarter turns clockwise (n modulo 4, so -1 is three turns).
EditCrop turnCrop(EditCrop crop, int n);
// Edges within 0.0001 of the frame snap onto it.
EditCrop snapCrop(EditCrop crop);

// The picture's size for the geometry: odd quarter turns swap its sides.
PixelSizeF turnedSize(PixelSizeF picture, int turns);
// Width over height in pixels of the turned picture; none for a free crop.
std::optional<double> shapeRatio(CropShape shape, bool portrait, PixelSizeF turnedPicture);
// A pixel ratio in crop units of the straightened frame of `turnedPicture` at `angleDegrees`.
std::optional<double> cropRatio(CropShape shape, bool portrait, PixelSizeF turnedPicture,
                                double angleDegrees);

// The largest crop of crop ratio `r` around the centre of `crop`, inside the frame.
EditCrop fitCropRatio(EditCrop crop, double r);
// After straightening: the crop keeps its centre and, where it fits, its height at crop ratio `r`.
EditCrop refitCropHeight(EditCrop crop, double r);

// The straightened frame on screen: scaled to fit the area and centred in it.
ScreenRect frameOnScreen(ScreenRect area, PixelSizeF straightened);
ScreenRect cropOnScreen(ScreenRect frame, EditCrop crop);
// The grip under a point of the screen, or none.
std::optional<CropGrip> gripAt(ScreenRect crop, double x, double y, double tolerance);

// The crop at the drag's start moved or resized by the drag's total movement (fractions of the frame).
// `frame` is the frame's size on screen, for the least size of 40 logical pixels or 2 % of the frame.
EditCrop dragCrop(EditCrop start, CropGrip grip, double dx, double dy, PixelSizeF frame,
                  std::optional<double> ratio);

}  // namespace ombrel::edit
