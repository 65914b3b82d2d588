#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"

// The editor's histogram of the preview: red, green, blue and luma, and whether the picture clips.
namespace ombrel::edit {

struct Histogram {
  std::array<uint32_t, 256> red{}, green{}, blue{}, luma{};
  uint32_t count = 0;

  // Straight RGBA pixels on a grid of about 250,000 samples; pixels below half alpha are skipped. Too few
  // bytes for the size give an empty histogram.
  static Histogram of(ByteView rgba, int width, int height);
  // After the editor's brightness change, without counting again.
  Histogram shifted(double brightness) const;

  double blackShare() const;
  double whiteShare() const;
  bool clipsBlack() const { return blackShare() > 0.003; }
  bool clipsWhite() const { return whiteShare() > 0.003; }
  bool operator==(const Histogram&) const = default;
};

// The grid step for a picture of width x height.
int histogramStep(int width, int height);
// "25" for 0.25, "0.4" for 0.0042.
std::string sharePercentText(double share);
// The clip marks' tooltips and the view's accessible label.
std::string blackClipMessage(const Histogram& h);
std::string whiteClipMessage(const Histogram& h);
std::string histogramLabel(const Histogram* h);
// The peak the shapes are drawn against: values 0 and 255 are left out, so clipped spikes flatten nothing.
uint32_t histogramPeak(const Histogram& h);
// A channel's 256 points in an area of width x height.
std::vector<std::pair<double, double>> histogramShape(const std::array<uint32_t, 256>& channel, uint32_t peak,
                                                      double width, double height);

}  // namespace ombrel::edit
