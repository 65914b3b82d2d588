/*
 * Judges an aligned frame against the reference and models the noise between them as variances
 * over eight luma bins. Check::measure warps the frame's block means through the field, then
 * derives coverage, exposure, structure, noise and agreement in that order, because each later
 * figure uses the earlier ones: the gain scales the samples, and the noise model scales the errors
 * behind agreement. It returns early when too few blocks overlap or the exposures differ widely,
 * leaving the remaining fields at their defaults. clampBlockNoise then compares the finished
 * checks of several frames with each other.
 */
#include "core_media/src/burst/burst_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrel::media::burst {
namespace {

double lumaOfBlock(const float* c) {
  return luma709(c[0], c[1], c[2]);
}

// The mean linear colour of an 8 x 8 block at a fractional position, times the gain.
std::optional<std::array<double, 3>> sampleFrameBlock(const uint8_t* pixels, int width, int height, int x0,
                                                      int y0, double dx, double dy, double gain) {
  const double px = x0 + dx, py = y0 + dy;
  const double fX = std::floor(px), fY = std::floor(py);
  // The weighted window spans nine pixels per axis, so column X + 8 and row Y + 8 must exist even
  // when the fraction is zero.
  if (fX < 0 || fY < 0 || fX + 8 >= width || fY + 8 >= height) return std::nullopt;
  const int X = int(fX), Y = int(fY);
  const double fx = px - X, fy = py - Y;
  const auto& lin = linearTable();
  std::array<double, 3> sum{};
  for (int v = 0; v <= 8; ++v) {
    // The first and last rows share one pixel of weight. With fy = 0.25 the weights are 0.75,
    // seven ones and 0.25, which sum to 8, so both axes together give the 64 divided out below.
    const double wy = v == 0 ? 1 - fy : v == 8 ? fy : 1;
    const uint8_t* p = pixels + (size_t(Y + v) * size_t(width) + size_t(X)) * 4;
    for (int u = 0; u <= 8; ++u, p += 4) {
      const double w = wy * (u == 0 ? 1 - fx : u == 8 ? fx : 1);
      for (size_t c = 0; c < 3; ++c)
        sum[c] += w * lin[p[c]];
    }
  }
  for (double& s : sum)
    s *= gain / 64;
  return sum;
}

// Variance of the luma difference over one block at a whole-pixel shift. Interpolating would
// average neighbouring pixels and understate their noise. Subtracting the squared mean removes a
// constant brightness offset, and 64 / 63 makes it the unbiased sample variance.
std::optional<double> differenceVariance(const uint8_t* ref, const uint8_t* frame, int width, int height,
                                         int x0, int y0, int dxi, int dyi, double gain) {
  if (x0 + dxi < 0 || y0 + dyi < 0 || x0 + dxi + 8 > width || y0 + dyi + 8 > height) return std::nullopt;
  const auto& lin = linearTable();
  double sum = 0, sumSq = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const uint8_t* r = ref + (size_t(y0 + v) * size_t(width) + size_t(x0 + u)) * 4;
      const uint8_t* f = frame + (size_t(y0 + dyi + v) * size_t(width) + size_t(x0 + dxi + u)) * 4;
      const double d =
          luma709(lin[r[0]], lin[r[1]], lin[r[2]]) - gain * luma709(lin[f[0]], lin[f[1]], lin[f[2]]);
      sum += d;
      sumSq += d * d;
    }
  return (sumSq / 64 - (sum / 64) * (sum / 64)) * 64 / 63;
}

}  // namespace

int lumaBin(double luma) {
  // Luma 0.25 has root 0.5 and lands in bin 4; luma 1 would give 8 and is clamped to 7.
  return std::clamp(int(std::floor(std::sqrt(std::max(luma, 0.0)) * 8)), 0, 7);
}

// Interpolates between bin centres, which lie half a bin above the bin's start, hence the 0.5.
// Luma 0.25 gives b = 3.5, halfway between bins 3 and 4. Values beyond the outer centres take the
// end bin unchanged.
std::array<double, 3> noiseAt(const NoiseModel& model, double luma) {
  const double b = std::clamp(std::sqrt(std::max(luma, 0.0)) * 8 - 0.5, 0.0, 7.0);
  // Stopping at 6 keeps bin i + 1 in range; at b = 7 the weight becomes 1 and selects bin 7.
  const int i = std::min(int(std::floor(b)), 6);
  std::array<double, 3> out{};
  for (size_t c = 0; c < 3; ++c) {
    const double low = model[size_t(3 * i) + c], high = model[size_t(3 * (i + 1)) + c];
    out[c] = low + (high - low) * (b - i);
  }
  return out;
}

// Sums over R, G and B the squared difference divided by the variance expected there, so the
// result is in units of noise rather than of colour.
double blockError(const std::vector<float>& blocks, int blockCols, int blockRows, int bx, int by,
                  const std::array<double, 3>& sample, const NoiseModel& model) {
  const auto at = [&](int x, int y) {
    return blocks.data() + (size_t(y) * size_t(blockCols) + size_t(x)) * 3;
  };
  const float* r = at(bx, by);
  const auto n = noiseAt(model, lumaOfBlock(r));
  const float* left = at(bx > 0 ? bx - 1 : bx, by);
  const float* right = at(bx < blockCols - 1 ? bx + 1 : bx, by);
  const float* up = at(bx, by > 0 ? by - 1 : by);
  const float* down = at(bx, by < blockRows - 1 ? by + 1 : by);
  double error = 0;
  for (size_t c = 0; c < 3; ++c) {
    const double gx = double(right[c]) - left[c], gy = double(down[c]) - up[c];
    const double d = sample[c] - r[c];
    // The gradient spans two blocks, or 16 pixels, so dividing its square by 4096 = 64 * 64 allows
    // for the change over a quarter of a pixel. Small misalignments at strong edges are thus
    // tolerated. At the border a block stands in for its missing neighbour and the span is halved.
    error += d * d / (n[c] + (gx * gx + gy * gy) / 4096);
  }
  return error;
}

Check Check::measure(const Scan& ref, const uint8_t* refPixels, const Scan& frame, const uint8_t* framePixels,
                     const Field& field, std::optional<double> givenEv) {
  Check check;
  const int width = ref.width, height = ref.height;
  // Only whole blocks are measured here, while the scans also hold partial ones. At width 20, cw
  // is 2 but blockCols is 3, so an index built on cw must be split into column and row before it
  // is used on a scan's arrays.
  const int cw = width / 8, ch = height / 8;
  const size_t N = size_t(cw) * size_t(ch);
  std::vector<std::array<double, 3>> warped(N);
  std::vector<uint8_t> valid(N);
  size_t validCount = 0;
  for (int by = 0; by < ch; ++by)
    for (int bx = 0; bx < cw; ++bx) {
      const auto [dx, dy] = displacementAt(field, 8 * bx + 3.5, 8 * by + 3.5);
      // The displacement is taken at the block's centre and converted to block units, since this
      // pass interpolates block means rather than pixels.
      const double px = bx + dx / 8, py = by + dy / 8;
      // Written as a negated test so that a NaN position is rejected too.
      if (!(px >= 0 && px <= cw - 1 && py >= 0 && py <= ch - 1)) continue;
      // A position exactly on the last block uses the pair before it with fraction 1, so X + 1 and
      // Y + 1 stay inside.
      const int X = std::min(int(std::floor(px)), cw - 2), Y = std::min(int(std::floor(py)), ch - 2);
      const double fx = px - X, fy = py - Y;
      const size_t at = size_t(by) * size_t(cw) + size_t(bx);
      for (size_t c = 0; c < 3; ++c) {
        const double top =
            frame.block(X, Y)[c] + (double(frame.block(X + 1, Y)[c]) - frame.block(X, Y)[c]) * fx;
        const double bottom =
            frame.block(X, Y + 1)[c] + (double(frame.block(X + 1, Y + 1)[c]) - frame.block(X, Y + 1)[c]) * fx;
        warped[at][c] = top + (bottom - top) * fy;
      }
      valid[at] = 1;
      ++validCount;
    }
  check.coverage = N ? double(validCount) / double(N) : 0;
  // Structure is still 0 at this point, so kept() rejects such a frame.
  if (validCount < 64) return check;
  // Large images are sampled sparsely. The step is forced odd because an even step over an even
  // number of columns would visit only every other column: 120000 blocks give 4, raised to 5.
  const size_t step = N / 30000 < 2 ? 1 : (N / 30000) | 1;
  const auto refLuma = [&](size_t at) {
    return lumaOfBlock(ref.block(int(at % size_t(cw)), int(at / size_t(cw))));
  };

  if (givenEv) {
    check.ev = *givenEv;
  } else {
    std::vector<double> ratios;
    for (size_t at = 0; at < N; at += step) {
      if (!valid[at]) continue;
      const double a = refLuma(at), b = luma709(warped[at][0], warped[at][1], warped[at][2]);
      // Very dark and nearly clipped blocks are left out because their ratio says little about
      // exposure. The median then resists blocks where the scene changed.
      if (a > 0.004 && a < 0.9 && b > 0.004 && b < 0.9) ratios.push_back(std::log2(b / a));
    }
    check.ev = ratios.size() >= 32 ? median(ratios) : 0;
  }
  const double gain = gainFor(check.ev);
  if (gain != 1)
    for (auto& colour : warped)
      for (double& v : colour)
        v *= gain;

  double sumRF = 0, sumRR = 0, sumFF = 0;
  const auto sr = [&](size_t at) { return std::sqrt(refLuma(at)); };
  const auto sf = [&](size_t at) {
    return std::sqrt(std::max(luma709(warped[at][0], warped[at][1], warped[at][2]), 0.0));
  };
  for (int by = 1; by + 1 < ch; ++by)
    for (int bx = 1; bx + 1 < cw; ++bx) {
      const size_t at = size_t(by) * size_t(cw) + size_t(bx);
      const size_t l = at - 1, r = at + 1, u = at - size_t(cw), d = at + size_t(cw);
      if (!valid[at] || !valid[l] || !valid[r] || !valid[u] || !valid[d]) continue;
      // Correlates the Laplacians of root luma, which respond to detail and ignore flat
      // brightness. All four neighbours must be valid, since an unwarped block holds zero and
      // would look like an edge.
      const double lr = 4 * sr(at) - sr(l) - sr(r) - sr(u) - sr(d);
      const double lf = 4 * sf(at) - sf(l) - sf(r) - sf(u) - sf(d);
      sumRF += lr * lf;
      sumRR += lr * lr;
      sumFF += lf * lf;
    }
  // Normalising cancels any overall scale left in either image. A side with no detail at all
  // yields 0.
  check.structure = sumRR > 0 && sumFF > 0 ? sumRF / std::sqrt(sumRR * sumFF) : 0;
  // Bracketed frames leave with zero noise models and zero agreement; kept() does not ask for
  // agreement from them.
  if (check.bracketed()) return check;

  std::array<std::vector<size_t>, 8> bins;
  for (size_t at = 0; at < N; at += step)
    if (valid[at]) bins[size_t(lumaBin(refLuma(at)))].push_back(at);
  // NaN marks a bin that has not been measured, which the filling pass below looks for.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  check.blockNoise.fill(nan);
  check.pixelNoise.fill(nan);
  const auto& refBlocks = ref.blocks;
  for (size_t j = 0; j < 8; ++j) {
    std::vector<size_t>& bin = bins[j];
    if (bin.size() < 24) continue;
    // The flattest reference blocks come first, because there a difference is mostly noise rather
    // than misaligned detail. Ties keep raster order.
    std::stable_sort(bin.begin(), bin.end(), [&](size_t a, size_t b) {
      return ref.texture[(a / size_t(cw)) * size_t(ref.blockCols) + a % size_t(cw)] <
             ref.texture[(b / size_t(cw)) * size_t(ref.blockCols) + b % size_t(cw)];
    });
    // Takes the flattest 30 percent but at least 16: a bin of 24 uses 16, a bin of 100 uses 30.
    // The minimum bin size of 24 keeps this within the bin.
    const size_t used = std::max<size_t>(size_t(std::round(0.3 * double(bin.size()))), 16);
    const size_t every = std::max<size_t>(used / 1500, 1);
    std::array<std::vector<double>, 4> lists;
    for (size_t k = 0; k < used; k += every) {
      const int bx = int(bin[k] % size_t(cw)), by = int(bin[k] / size_t(cw));
      const int x0 = 8 * bx, y0 = 8 * by;
      const auto [dx, dy] = displacementAt(field, x0 + 3.5, y0 + 3.5);
      const auto sample = sampleFrameBlock(framePixels, width, height, x0, y0, dx, dy, gain);
      if (!sample) continue;
      const float* r = refBlocks.data() + (size_t(by) * size_t(ref.blockCols) + size_t(bx)) * 3;
      for (size_t c = 0; c < 3; ++c)
        lists[c].push_back(((*sample)[c] - r[c]) * ((*sample)[c] - r[c]));
      const auto variance = differenceVariance(refPixels, framePixels, width, height, x0, y0, wholeShift(dx),
                                               wholeShift(dy), gain);
      if (variance) lists[3].push_back(*variance);
    }
    // A variance is stored only after the three colour entries, so this one test also guarantees
    // enough of those.
    if (lists[3].size() < 8) continue;
    for (size_t c = 0; c < 3; ++c)
      check.blockNoise[3 * j + c] = median(lists[c]) / 0.4549;
    // The difference carries the noise of both frames; half of it is taken as one frame's share.
    const double pixel = median(lists[3]) / 2;
    for (size_t c = 0; c < 3; ++c)
      check.pixelNoise[3 * j + c] = pixel;
  }
  if (std::all_of(check.blockNoise.begin(), check.blockNoise.end(), [](double v) { return std::isnan(v); })) {
    check.blockNoise.fill(0.000001);
    check.pixelNoise.fill(0.0001);
  }
  for (int j = 0; j < 8; ++j) {
    if (!std::isnan(check.blockNoise[size_t(3 * j)])) continue;
    // Searches outward for a filled bin, darker side first. Bins filled earlier in this loop count
    // as well: with bins 1 and 4 measured, bins 2 and 3 both end up with the values of bin 1.
    for (int d = 1; d <= 7; ++d) {
      int from = -1;
      if (j - d >= 0 && !std::isnan(check.blockNoise[size_t(3 * (j - d))]))
        from = j - d;
      else if (j + d < 8 && !std::isnan(check.blockNoise[size_t(3 * (j + d))]))
        from = j + d;
      if (from < 0) continue;
      for (size_t c = 0; c < 3; ++c) {
        check.blockNoise[size_t(3 * j) + c] = check.blockNoise[size_t(3 * from) + c];
        check.pixelNoise[size_t(3 * j) + c] = check.pixelNoise[size_t(3 * from) + c];
      }
      break;
    }
  }
  for (size_t j = 0; j < 8; ++j) {
    // A floor that grows with the luma at the bin's centre, from about 0.27e-6 in bin 0 to 3.8e-6
    // in bin 7. It keeps blockError's divisor above zero where the gradient vanishes.
    const double f = ((double(j) + 0.5) / 8) * ((double(j) + 0.5) / 8) * 0.000004 + 0.00000025;
    for (size_t c = 0; c < 3; ++c) {
      check.blockNoise[3 * j + c] = std::max(check.blockNoise[3 * j + c], f);
      check.pixelNoise[3 * j + c] = std::max(check.pixelNoise[3 * j + c], 16 * f);
    }
  }

  // Spreads the test over the valid blocks: 9000 of them give every third one. Blocks whose pixel
  // window leaves the frame count neither for nor against agreement.
  const size_t every = std::max<size_t>(validCount / 3000, 1);
  size_t seen = 0, tested = 0, good = 0;
  for (size_t at = 0; at < N; ++at) {
    if (!valid[at]) continue;
    if (seen++ % every != 0) continue;
    const int bx = int(at % size_t(cw)), by = int(at / size_t(cw));
    const auto [dx, dy] = displacementAt(field, 8 * bx + 3.5, 8 * by + 3.5);
    const auto sample = sampleFrameBlock(framePixels, width, height, 8 * bx, 8 * by, dx, dy, gain);
    if (!sample) continue;
    ++tested;
    if (blockError(refBlocks, ref.blockCols, ref.blockRows, bx, by, *sample, check.blockNoise) < 50) ++good;
  }
  check.agreement = tested ? double(good) / double(tested) : 0;
  return check;
}

// Limits each entry to three times its median across the frames, so one frame's inflated estimate
// cannot excuse large errors. Values 1, 1 and 10 become 1, 1 and 3. With two frames the median is
// their mean, and three times that already exceeds both.
void clampBlockNoise(std::vector<Aligned>& kept) {
  if (kept.size() < 3) return;
  for (size_t e = 0; e < 24; ++e) {
    std::vector<double> values;
    for (const Aligned& a : kept)
      values.push_back(a.check.blockNoise[e]);
    const double cap = 3 * median(values);
    for (Aligned& a : kept)
      a.check.blockNoise[e] = std::min(a.check.blockNoise[e], cap);
  }
}

}  // namespace ombrel::media::burst
