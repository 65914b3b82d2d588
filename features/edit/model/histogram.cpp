/*
 * Counts a preview's pixels into 256 bins per channel and turns the bins into clipping messages
 * and drawable curves. Histogram::of samples the pixels once; shifted then moves the finished bins
 * for a brightness change, so the pixels are not read again. The shares, messages and shapes work
 * from the bins and the sample count alone.
 */
#include "features/edit/model/histogram.h"

#include <algorithm>
#include <cmath>

#include "core_base/src/decimal_text.h"

namespace ombrel::edit {

int histogramStep(int width, int height) {
  // Multiplied as doubles, since the product of two large ints could overflow. 4000 x 3000 gives
  // sqrt(48), about 6.9, so a step of 7 and 572 x 429 samples.
  return std::max(1, int(std::ceil(std::sqrt(double(width) * double(height) / 250000.0))));
}

Histogram Histogram::of(ByteView rgba, int width, int height) {
  Histogram h;
  // Dividing the byte count avoids a width * height * 4 product that could overflow.
  if (width < 1 || height < 1 || rgba.size() / 4 / size_t(width) < size_t(height)) return h;
  const int step = histogramStep(width, height);
  for (int y = 0; y < height; y += step) {
    const uint8_t* row = rgba.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; x += step) {
      const uint8_t* p = row + size_t(x) * 4;
      if (p[3] < 128) continue;
      ++h.red[p[0]];
      ++h.green[p[1]];
      ++h.blue[p[2]];
      // Adding 0.5 before the floor rounds to the nearest bin: (200, 100, 50) gives 124.2 and
      // lands in 124. The weights add up to 1, so white stays in bin 255.
      ++h.luma[size_t(std::floor(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 0.5))];
      ++h.count;
    }
  }
  return h;
}

Histogram Histogram::shifted(double b) const {
  if (b == 0 || !std::isfinite(b)) return *this;
  std::array<size_t, 256> map{};
  for (int i = 0; i < 256; ++i)
    map[size_t(i)] =
        size_t(std::clamp(std::round((i / 255.0 * (1 + 0.35 * b) + 0.08 * b) * 255), 0.0, 255.0));
  Histogram out;
  out.count = count;
  // Several old bins can land in one new bin, above all at the clamped ends, so counts are added
  // and not assigned. Luma is moved like a channel because the bins no longer tell which pixel had
  // which colours.
  for (size_t i = 0; i < 256; ++i) {
    out.red[map[i]] += red[i];
    out.green[map[i]] += green[i];
    out.blue[map[i]] += blue[i];
    out.luma[map[i]] += luma[i];
  }
  return out;
}

double Histogram::blackShare() const {
  // Takes the channel with the most zeros, so one clipped channel is enough to raise the share.
  return count == 0 ? 0 : double(std::max({red[0], green[0], blue[0]})) / count;
}

double Histogram::whiteShare() const {
  return count == 0 ? 0 : double(std::max({red[255], green[255], blue[255]})) / count;
}

std::string sharePercentText(double p) {
  if (p >= 0.1) return std::to_string(std::lround(p * 100));
  return fixedDecimals(p * 100, 1);
}

std::string blackClipMessage(const Histogram& h) {
  return h.clipsBlack() ? sharePercentText(h.blackShare()) + "% of the picture is black"
                        : "Nothing clipped to black";
}

std::string whiteClipMessage(const Histogram& h) {
  return h.clipsWhite() ? sharePercentText(h.whiteShare()) + "% of the picture is white"
                        : "Nothing clipped to white";
}

std::string histogramLabel(const Histogram* h) {
  std::string label = "Histogram";
  if (!h || h->count == 0) return label;
  if (h->clipsBlack()) label += ", " + sharePercentText(h->blackShare()) + "% clipped to black";
  if (h->clipsWhite()) label += ", " + sharePercentText(h->whiteShare()) + "% clipped to white";
  return label;
}

uint32_t histogramPeak(const Histogram& h) {
  // Starting at 1 keeps the peak usable as a divisor for an empty histogram.
  uint32_t peak = 1;
  for (size_t i = 1; i < 255; ++i)
    peak = std::max({peak, h.red[i], h.green[i], h.blue[i], h.luma[i]});
  return peak;
}

std::vector<std::pair<double, double>> histogramShape(const std::array<uint32_t, 256>& channel, uint32_t peak,
                                                      double width, double height) {
  std::vector<std::pair<double, double>> points;
  points.reserve(256);
  // Screen y grows downwards, so an empty bin lies at height: with peak 200 and height 100, a
  // count of 50 gives y = 75. Bins 0 and 255 can exceed the peak and are capped at the top edge.
  const double top = peak < 1 ? 1 : peak;
  for (size_t i = 0; i < 256; ++i)
    points.emplace_back(i / 255.0 * width, (1 - std::min(channel[i] / top, 1.0)) * height);
  return points;
}

}  // namespace ombrel::edit
