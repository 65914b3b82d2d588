#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core_base/src/bytes.h"

// The straight edges of a photo, as lines fitted to sub-pixel edge positions on a copy reduced to at most
// 640 pixels a side: what straightening judges a horizon and upright lines by.
namespace ombrel::media::level {

// 1: horizontal, lighter below; 2: horizontal, lighter above; 3: upright, lighter to the right;
// 4: upright, lighter to the left.
enum : uint8_t { kNoEdge = 0, kLighterBelow = 1, kLighterAbove = 2, kLighterRight = 3, kLighterLeft = 4 };

// A straight edge held as running sums of (along, across) samples: along is the column for horizontal bins
// and the row for upright ones. Coordinates are pixels of the reduced picture.
struct Line {
  int bin = 0;
  double count = 0;
  double sumA = 0, sumC = 0, sumAA = 0, sumAC = 0, sumCC = 0;
  double minA = std::numeric_limits<double>::infinity();
  double maxA = -std::numeric_limits<double>::infinity();
  double strength = 0;

  explicit Line(int bin) : bin(bin) {}
  static Line copy(const Line& other);

  bool horizontal() const { return bin == kLighterBelow || bin == kLighterAbove; }
  double slope() const;
  double at(double along) const;
  // Radians; positive is turned clockwise on the screen.
  double angle() const;
  double residual() const;
  double length() const { return maxA - minA; }
  double midX() const;
  double midY() const;

  void add(double along, double across);
  void absorb(const Line& other);
};

class Edges {
 public:
  // Nothing when the reduced picture is under 48 pixels either way.
  static std::optional<Edges> of(ByteView rgba, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // Longest first.
  std::vector<Line> lines() const;
  // A region of pixel indices of one bin, traced into a line.
  std::optional<Line> trace(int bin, const std::vector<int32_t>& region) const;

  const std::vector<float>& gx() const { return gx_; }
  const std::vector<float>& gy() const { return gy_; }
  const std::vector<uint8_t>& bins() const { return bin_; }

 private:
  Edges(int width, int height);
  int width_ = 0;
  int height_ = 0;
  std::vector<float> gx_, gy_, magnitude_, direction_;
  std::vector<uint8_t> bin_;
};

}  // namespace ombrel::media::level
