/*
 * Computes crop rectangles as plain values: nothing here keeps state. A shape becomes a pixel
 * ratio in shapeRatio, then a ratio in crop units in cropRatio, which the fitting functions and
 * dragCrop take. For pointer work, frameOnScreen places the frame, cropOnScreen the crop inside
 * it, and gripAt picks the edges that dragCrop then moves. Sizes are settled before positions, so
 * a crop pushed against the frame slides along it and keeps its shape.
 */
#include "features/edit/model/crop_rules.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ombrel::edit {

EditCrop turnCrop(EditCrop crop, int n) {
  // The remainder of a negative number is negative in C++, so 4 is added: -1 gives -1 + 4 = 3
  // turns.
  const int turns = ((n % 4) + 4) % 4;
  for (int i = 0; i < turns; ++i)
    crop = EditCrop{1 - crop.bottom, crop.left, 1 - crop.top, crop.right};
  return crop;
}

EditCrop snapCrop(EditCrop crop) {
  // Values beyond the frame land on it too: -0.2 gives 0 and 1.3 gives 1.
  auto snap = [](double v) { return v < 0.0001 ? 0.0 : v > 0.9999 ? 1.0 : v; };
  return EditCrop{snap(crop.left), snap(crop.top), snap(crop.right), snap(crop.bottom)};
}

PixelSizeF turnedSize(PixelSizeF picture, int turns) {
  // Testing against 0 also catches negative odd turns, whose remainder is -1.
  return turns % 2 != 0 ? PixelSizeF{picture.height, picture.width} : picture;
}

std::optional<double> shapeRatio(CropShape shape, bool portrait, PixelSizeF turnedPicture) {
  switch (shape) {
    case CropShape::free:
      return std::nullopt;
    case CropShape::original:
      // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
      if (!(turnedPicture.width > 0) || !(turnedPicture.height > 0)) return std::nullopt;
      return turnedPicture.width / turnedPicture.height;
    case CropShape::square:
      return 1.0;
    case CropShape::fourThree:
      return portrait ? 3.0 / 4.0 : 4.0 / 3.0;
    case CropShape::sixteenNine:
      return portrait ? 9.0 / 16.0 : 16.0 / 9.0;
  }
  return std::nullopt;
}

std::optional<double> cropRatio(CropShape shape, bool portrait, PixelSizeF turnedPicture,
                                double angleDegrees) {
  const auto k = shapeRatio(shape, portrait, turnedPicture);
  if (!k) return std::nullopt;
  const PixelSizeF frame = media::rotatedInnerSize(turnedPicture, angleDegrees);
  if (!(frame.width > 0) || !(frame.height > 0)) return std::nullopt;
  // Crop units stretch with the frame, so the pixel ratio is multiplied by height over width. A
  // square on a 4000 x 3000 frame gives 1 * 3000 / 4000 = 0.75: a crop 0.75 wide and 1 high covers
  // 3000 x 3000 pixels.
  return *k * frame.height / frame.width;
}

namespace {

// clamp without its precondition: a room smaller than the least size wins.
double clampToRoom(double v, double low, double high) {
  // std::clamp is undefined when low exceeds high; here low 0.3 and high 0.2 give 0.2 for any v.
  return std::max(std::min(v, high), std::min(low, high));
}

EditCrop cropAroundCentre(double cx, double cy, double width, double height) {
  // The size is kept and the centre gives way: centre 0.9 with width 0.5 wants left 0.65 and gets
  // 0.5.
  const double left = clampToRoom(cx - width / 2, 0.0, 1 - width);
  const double top = clampToRoom(cy - height / 2, 0.0, 1 - height);
  return EditCrop{left, top, left + width, top + height};
}

}  // namespace

EditCrop fitCropRatio(EditCrop crop, double r) {
  const double cx = (crop.left + crop.right) / 2;
  const double cy = (crop.top + crop.bottom) / 2;
  // The longer side in crop units fills the frame: r = 2 gives 1 x 0.5, r = 0.75 gives 0.75 x 1. r
  // must be above zero.
  return r >= 1 ? cropAroundCentre(cx, cy, 1, 1 / r) : cropAroundCentre(cx, cy, r, 1);
}

EditCrop refitCropHeight(EditCrop crop, double r) {
  const double cx = (crop.left + crop.right) / 2;
  const double cy = (crop.top + crop.bottom) / 2;
  double h = crop.bottom - crop.top;
  double w = h * r;
  // Height 0.8 at r = 1.5 would be 1.2 wide, so the crop becomes 1 wide and 0.667 high. The height
  // test follows because this step can leave h above 1 when r is below 1.
  if (w > 1) w = 1, h = 1 / r;
  if (h > 1) w = r, h = 1;
  return cropAroundCentre(cx, cy, w, h);
}

ScreenRect frameOnScreen(ScreenRect area, PixelSizeF straightened) {
  // The empty rectangle returned here stays empty through cropOnScreen, and gripAt then finds no
  // grip.
  if (area.isEmpty() || !(straightened.width > 0) || !(straightened.height > 0)) return {};
  const double k = std::min(area.width() / straightened.width, area.height() / straightened.height);
  const double w = straightened.width * k;
  const double h = straightened.height * k;
  const double left = area.left + (area.width() - w) / 2;
  const double top = area.top + (area.height() - h) / 2;
  return ScreenRect{left, top, left + w, top + h};
}

ScreenRect cropOnScreen(ScreenRect frame, EditCrop crop) {
  return ScreenRect{frame.left + crop.left * frame.width(), frame.top + crop.top * frame.height(),
                    frame.left + crop.right * frame.width(), frame.top + crop.bottom * frame.height()};
}

std::optional<CropGrip> gripAt(ScreenRect crop, double x, double y, double tolerance) {
  if (crop.isEmpty()) return std::nullopt;
  const bool nearLeft = std::abs(x - crop.left) <= tolerance;
  const bool nearRight = std::abs(x - crop.right) <= tolerance;
  const bool nearTop = std::abs(y - crop.top) <= tolerance;
  const bool nearBottom = std::abs(y - crop.bottom) <= tolerance;
  // The near tests measure to endless lines, so points far along an edge's extension must be
  // dropped here.
  if (x < crop.left - tolerance || x > crop.right + tolerance || y < crop.top - tolerance ||
      y > crop.bottom + tolerance)
    return std::nullopt;
  // A point near both opposite edges of a narrow crop takes neither. In the middle of a crop 40
  // wide with tolerance 26, both sides are 20 away, so the crop can still be moved.
  const CropGrip grip{nearLeft && !nearRight, nearTop && !nearBottom, nearRight && !nearLeft,
                      nearBottom && !nearTop};
  if (grip.left || grip.top || grip.right || grip.bottom) return grip;
  if (x >= crop.left && x <= crop.right && y >= crop.top && y <= crop.bottom) return kMoveGrip;
  return std::nullopt;
}

namespace {

EditCrop resizeFree(EditCrop s, CropGrip g, double dx, double dy, double mw, double mh) {
  EditCrop c = s;
  // The opposite edge stays put: with right 0.6 and least width 0.1, left stops at 0.5.
  if (g.left) c.left = clampToRoom(s.left + dx, 0.0, s.right - mw);
  if (g.right) c.right = clampToRoom(s.right + dx, s.left + mw, 1.0);
  if (g.top) c.top = clampToRoom(s.top + dy, 0.0, s.bottom - mh);
  if (g.bottom) c.bottom = clampToRoom(s.bottom + dy, s.top + mh, 1.0);
  return c;
}

EditCrop resizeWithRatio(EditCrop s, CropGrip g, double dx, double dy, double mw, double mh, double r) {
  // Height is always w / r, so this one bound on the width meets both least sizes.
  const double leastW = std::max(mw, mh * r);
  const double w0 = s.right - s.left;
  const double h0 = s.bottom - s.top;
  if (g.isCorner()) {
    const double ax = g.left ? s.right : s.left;
    const double ay = g.top ? s.bottom : s.top;
    const double pw = g.left ? w0 - dx : w0 + dx;
    const double ph = g.top ? h0 - dy : h0 + dy;
    const double maxW = std::min(g.left ? ax : 1 - ax, (g.top ? ay : 1 - ay) * r);
    // The opposite corner is the anchor and the movement asking for the larger crop leads. From
    // {0.2, 0.2, 0.6, 0.6} at r = 1, dragging the bottom right by 0.1 and 0.3 proposes 0.5 and
    // 0.7, giving {0.2, 0.2, 0.9, 0.9}.
    const double w = clampToRoom(std::max(pw, ph * r), leastW, maxW);
    const double left = g.left ? ax - w : ax;
    const double top = g.top ? ay - w / r : ay;
    return EditCrop{left, top, left + w, top + w / r};
  }
  if (g.top || g.bottom) {
    const double ay = g.top ? s.bottom : s.top;
    const double cx = (s.left + s.right) / 2;
    // The width grows evenly about cx, so the nearer side of the frame limits it: cx = 0.3 allows
    // a width of 0.6 at most.
    const double maxH = std::min(g.top ? ay : 1 - ay, 2 * std::min(cx, 1 - cx) / r);
    const double ph = g.top ? h0 - dy : h0 + dy;
    const double h = clampToRoom(ph, leastW / r, maxH);
    const double top = g.top ? ay - h : ay;
    const double left = cx - r * h / 2;
    return EditCrop{left, top, left + r * h, top + h};
  }
  const double ax = g.left ? s.right : s.left;
  const double cy = (s.top + s.bottom) / 2;
  const double maxW = std::min(g.left ? ax : 1 - ax, 2 * std::min(cy, 1 - cy) * r);
  const double pw = g.left ? w0 - dx : w0 + dx;
  const double w = clampToRoom(pw, leastW, maxW);
  const double left = g.left ? ax - w : ax;
  const double top = cy - w / r / 2;
  return EditCrop{left, top, left + w, top + w / r};
}

}  // namespace

EditCrop dragCrop(EditCrop start, CropGrip grip, double dx, double dy, PixelSizeF frame,
                  std::optional<double> ratio) {
  // Moving comes first because the resize functions expect a single edge or a corner.
  if (grip.isMove()) {
    const double w = start.right - start.left;
    const double h = start.bottom - start.top;
    const double left = clampToRoom(start.left + dx, 0.0, 1 - w);
    const double top = clampToRoom(start.top + dy, 0.0, 1 - h);
    return EditCrop{left, top, left + w, top + h};
  }
  // A frame 800 wide gives 40 / 800 = 0.05; at 4000 wide, 0.01 is raised to 0.02. A frame without
  // a size asks for the full width.
  const double mw = std::max(frame.width > 0 ? 40 / frame.width : 1.0, 0.02);
  const double mh = std::max(frame.height > 0 ? 40 / frame.height : 1.0, 0.02);
  // A missing, zero, negative, infinite or NaN ratio resizes freely.
  if (ratio && *ratio > 0 && std::isfinite(*ratio))
    return resizeWithRatio(start, grip, dx, dy, mw, mh, *ratio);
  return resizeFree(start, grip, dx, dy, mw, mh);
}

}  // namespace ombrel::edit
