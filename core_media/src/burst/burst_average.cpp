/*
 * Merges aligned burst frames into the reference in linear light, part by part down the picture.
 * For each part the reference seeds the sums, each frame is scored block by block against it, and
 * the scores become smooth pixel weights for adding the resampled frame. The mean then gets back
 * some of the reference's difference wherever that exceeds the expected noise. Scratch arrays are
 * reused between parts and frames, so each is reset or wholly rewritten before it is read.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "core_media/src/burst/burst_modes.h"

namespace ombrel::media::burst {
namespace {

// Progress is reported and cancellation checked once per band, after its parts are finished.
constexpr int kAverageBand = 128;
// A band is merged in parts of this many rows: a part's result does not depend on where it starts, and its
// sums are held for fewer rows.
constexpr int kAverageRows = 64;

// Catmull-Rom weights for offsets -1, 0, 1, 2 at fraction t.
inline std::array<float, 4> catmullRom(float t) {
  // The four weights sum to 1. At t = 0 they are 0, 1, 0, 0; at t = 0.5 they are -1/16, 9/16,
  // 9/16, -1/16, so results can overshoot the input range.
  const float t2 = t * t, t3 = t2 * t;
  return {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2, (t3 - t2) / 2};
}

// Needs full < none. For example, rampDown(9, 6, 12) is 0.5.
double rampDown(double v, double full, double none) {
  if (v <= full) return 1;
  if (v >= none) return 0;
  return (none - v) / (none - full);
}

}  // namespace

// The scan needs at least two block columns and two block rows, because the weight blends read a
// block and its successor. Frames are read with the scan's width and height.
BurstMergeResult averageFrames(const MergeFrame& reference, const Scan& scan,
                               const std::vector<Aligned>& kept, const MergeProgress& report,
                               const CancelToken& stop) {
  const int w = scan.width, h = scan.height;
  const int blockCols = scan.blockCols, blockRows = scan.blockRows;
  const auto& lin = linearTable();
  const auto& encode = encodeTable();
  const Columns columns(w);

  // Each entry is the median over the kept frames, so with three or more a single odd frame cannot
  // drag the model far.
  NoiseModel pixelModel{};
  for (size_t e = 0; e < 24; ++e) {
    std::vector<double> values;
    for (const Aligned& a : kept)
      values.push_back(a.check.pixelNoise[e]);
    pixelModel[e] = median(values);
  }
  // Block weights sit at block centres; each pixel column blends two of them.
  std::vector<int32_t> blockIndex(static_cast<size_t>(w));
  std::vector<float> blockFraction(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    // Block b has its centre at 8b + 3.5. Column 7 gives v = 0.4375, that is 56% block 0 and 44%
    // block 1. The clamp leaves outer columns with the edge block alone, and capping bi keeps bi +
    // 1 in range, with fraction 1 at the far right.
    const double v = std::clamp((x - 3.5) / 8, 0.0, double(blockCols - 1));
    const int bi = std::min(int(std::floor(v)), blockCols - 2);
    blockIndex[size_t(x)] = bi;
    blockFraction[size_t(x)] = float(v - bi);
  }

  BurstMergeResult result;
  result.width = w;
  result.height = h;
  result.rgba.resize(size_t(w) * size_t(h) * 4);
  std::vector<uint8_t> contributor(kept.size());
  std::vector<float> accumulator;  // four lanes a pixel: R, G, B, weight
  std::vector<double> errors, scores, weights, rowWeights(static_cast<size_t>(blockCols));
  std::vector<uint8_t> validBlock;
  std::vector<double> dxRow, dyRow;
  std::vector<float> energy, rowSums;
  const int bands = (h + kAverageBand - 1) / kAverageBand;
  for (int band = 0; band < bands; ++band) {
    const int bandEnd = std::min(h, band * kAverageBand + kAverageBand);
    for (int r0 = band * kAverageBand; r0 < bandEnd; r0 += kAverageRows) {
      const int r1 = std::min(bandEnd, r0 + kAverageRows);
      // Two extra rows each side feed the 5 x 5 window used for the energies.
      const int p0 = std::max(r0 - 2, 0), p1 = std::min(h, r1 + 2);
      // Three extra block rows are needed: the padded pixel rows blend with the next block row,
      // its weight looks at neighbouring scores, and those average neighbouring errors. With
      // fewer, results would change at part boundaries.
      const int q0 = std::max(r0 / 8 - 3, 0), q1 = std::min(blockRows, (r1 + 7) / 8 + 3);
      const int bandRows = p1 - p0, blockBandRows = q1 - q0;
      // The reference enters with weight 1, so the later division by the weight lane never meets
      // zero.
      accumulator.assign(size_t(bandRows) * size_t(w) * 4, 0);
      for (int y = p0; y < p1; ++y) {
        const uint8_t* p = reference.rgba.data() + size_t(y) * size_t(w) * 4;
        float* a = accumulator.data() + size_t(y - p0) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, p += 4, a += 4) {
          a[0] = lin[p[0]];
          a[1] = lin[p[1]];
          a[2] = lin[p[2]];
          a[3] = 1;
        }
      }
      for (size_t f = 0; f < kept.size(); ++f) {
        const Aligned& frame = kept[f];
        const Field& field = frame.field;
        const float gain = float(gainFor(frame.check.ev));
        // The frame rows this band can reach through its field.
        double lo = 0, hi = 0;
        const int tileFirst = (8 * q0) / 16;
        const int tileLast = std::min(field.rows - 1, (std::min(h, 8 * q1) - 1) / 16 + 1);
        for (int tr = tileFirst; tr <= tileLast; ++tr)
          for (int tc = 0; tc < field.cols; ++tc) {
            const double d = field.dy[size_t(tr) * size_t(field.cols) + size_t(tc)];
            lo = std::min(lo, d);
            hi = std::max(hi, d);
          }
        // Source rows [s0, s1) cover the part plus the field's largest shifts and the resampling
        // margin. With q0 = 5 and lo = -2.5, s0 is -3 + 40 - 1 = 36. Limiting the shifts to 1e6
        // keeps the conversion to int in range.
        const int s0 = std::max(int(std::floor(std::max(lo, -1e6))) + 8 * q0 - 1, 0);
        const int s1 = std::min(h, std::min(h, 8 * q1) + int(std::ceil(std::min(hi, 1e6))) + 2);
        // The cubic kernel spans four rows, so a frame offering fewer is left out of this part.
        if (s1 - s0 <= 3) continue;
        // A frame's bytes are read through its own table of linear, gained values rather than copied.
        std::array<float, 256> gained;
        for (size_t i = 0; i < 256; ++i)
          gained[i] = lin[i] * gain;
        const auto src = [&](int x, int y) {
          return frame.frame.rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        };

        // How well each block agrees with the reference, within the noise.
        const size_t blocksInBand = size_t(blockBandRows) * size_t(blockCols);
        errors.assign(blocksInBand, 0);
        validBlock.assign(blocksInBand, 0);
        for (int by = q0; by < q1; ++by)
          for (int bx = 0; bx < blockCols; ++bx) {
            const int x0 = 8 * bx, y0 = 8 * by;
            const int cw = std::min(8, w - x0), chh = std::min(8, h - y0);
            const auto [dx, dy] = displacementAt(field, x0 + (cw - 1) / 2.0, y0 + (chh - 1) / 2.0);
            const double fX = std::floor(x0 + dx), fY = std::floor(y0 + dy);
            // The shifted block reads one pixel beyond its width and height, hence the strict
            // bounds. Written as a negation, the test also rejects a displacement that is NaN.
            if (!(fX >= 0 && fX + cw < w && fY >= s0 && fY + chh < s1)) continue;
            const int X = int(fX), Y = int(fY);
            const double fx = x0 + dx - X, fy = y0 + dy - Y;
            std::array<double, 3> sum{};
            for (int v = 0; v <= chh; ++v) {
              // Sums a bilinearly shifted block in one pass: inner pixels count fully, and the two
              // outer ones share a single pixel's weight. At fx = 0.25 a row of 8 weighs 0.75 + 7
              // + 0.25 = 8, so dividing by cw * chh gives the mean.
              const double wy = v == 0 ? 1 - fy : v == chh ? fy : 1;
              for (int u = 0; u <= cw; ++u) {
                const double wx = u == 0 ? 1 - fx : u == cw ? fx : 1;
                const uint8_t* p = src(X + u, Y + v);
                for (size_t c = 0; c < 3; ++c)
                  sum[c] += wy * wx * gained[p[c]];
              }
            }
            for (double& s : sum)
              s /= double(cw) * chh;
            const size_t at = size_t(by - q0) * size_t(blockCols) + size_t(bx);
            errors[at] = blockError(scan.blocks, blockCols, blockRows, bx, by, sum, frame.check.blockNoise);
            validBlock[at] = 1;
          }
        scores.assign(blocksInBand, 0);
        for (int by = q0; by < q1; ++by)
          for (int bx = 0; bx < blockCols; ++bx) {
            const size_t at = size_t(by - q0) * size_t(blockCols) + size_t(bx);
            // An invalid block keeps score 0 and so gets weight 0, but it is ignored when its
            // neighbours are judged.
            if (!validBlock[at]) continue;
            double sum = 0, n = 0;
            for (int ny = std::max(by - 1, q0); ny <= std::min(by + 1, q1 - 1); ++ny)
              for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, blockCols - 1); ++nx) {
                const size_t nat = size_t(ny - q0) * size_t(blockCols) + size_t(nx);
                if (validBlock[nat]) {
                  sum += errors[nat];
                  n += 1;
                }
              }
            // Both the neighbourhood and the block itself must agree. A mean error of 9 and an own
            // error of 35 give 0.5 * 0.5 = 0.25. n is at least 1, since the block counts itself.
            scores[at] = rampDown(sum / n, 6, 12) * rampDown(errors[at], 20, 50);
          }
        weights.assign(blocksInBand, 0);
        bool contributes = false;
        for (int by = q0; by < q1; ++by)
          for (int bx = 0; bx < blockCols; ++bx) {
            const size_t at = size_t(by - q0) * size_t(blockCols) + size_t(bx);
            // Taking the least score nearby spreads a mismatch to the blocks around it, so
            // blending between block centres does not let its pixels back in.
            double least = scores[at];
            for (int ny = std::max(by - 1, q0); ny <= std::min(by + 1, q1 - 1); ++ny)
              for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, blockCols - 1); ++nx) {
                const size_t nat = size_t(ny - q0) * size_t(blockCols) + size_t(nx);
                if (validBlock[nat]) least = std::min(least, scores[nat]);
              }
            weights[at] = least;
            // Only blocks in the part's own rows count, not the padding, which belongs to
            // neighbouring parts.
            if (least > 0 && by >= r0 / 8 && by < (r1 + 7) / 8) contributes = true;
          }
        if (contributes) contributor[f] = 1;

        for (int y = p0; y < p1; ++y) {
          const double v = std::clamp((y - 3.5) / 8, 0.0, double(blockRows - 1));
          const int k = std::min(int(std::floor(v)), blockRows - 2);
          const double t = v - k;
          bool any = false;
          for (int bx = 0; bx < blockCols; ++bx) {
            const double upper = weights[size_t(k - q0) * size_t(blockCols) + size_t(bx)];
            const double lower = weights[size_t(k + 1 - q0) * size_t(blockCols) + size_t(bx)];
            rowWeights[size_t(bx)] = upper + (lower - upper) * t;
            any = any || rowWeights[size_t(bx)] > 0;
          }
          if (!any) continue;
          fieldRow(field, y, dxRow, dyRow);
          float* acc = accumulator.data() + size_t(y - p0) * size_t(w) * 4;
          for (int x = 0; x < w; ++x) {
            const size_t bi = size_t(blockIndex[size_t(x)]);
            const float omega = float(rowWeights[bi] + (rowWeights[bi + 1] - rowWeights[bi]) *
                                                           double(blockFraction[size_t(x)]));
            if (!(omega > 0)) continue;
            double dx = 0, dy = 0;
            displacementAcross(dxRow, dyRow, columns, x, dx, dy);
            const double sx = x + dx, sy = y + dy;
            if (sx < 0 || sx > w - 1 || sy < s0 || sy > s1 - 1) continue;
            // Capping at the last pixel but one keeps the right and lower neighbours in range; at
            // sx = w - 1, tx becomes 1 and picks the last column.
            const int D = std::min(int(sx), w - 2), E = std::min(int(sy - s0), s1 - s0 - 2);
            const float tx = float(sx - D), ty = float(sy - s0 - E);
            float lanes[4] = {0, 0, 0, 0};
            // The cubic kernel reads one pixel before and two after, so D must lie in 1..w - 3,
            // and E likewise within the source rows. Nearer the edge, four bilinear corners are
            // used.
            if (D > 0 && D < w - 2 && E > 0 && E < s1 - s0 - 2) {
              const auto wxs = catmullRom(tx), wys = catmullRom(ty);
              for (int j = 0; j < 4; ++j) {
                const uint8_t* row = src(D - 1, s0 + E - 1 + j);
                for (int i = 0; i < 4; ++i) {
                  const float wgt = wxs[size_t(i)] * wys[size_t(j)];
                  lanes[0] += wgt * gained[row[i * 4]];
                  lanes[1] += wgt * gained[row[i * 4 + 1]];
                  lanes[2] += wgt * gained[row[i * 4 + 2]];
                  // The weight lane sums the same weights as the colours, so rounding in the
                  // kernel cancels in the division.
                  lanes[3] += wgt;
                }
              }
            } else {
              const float wts[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
              const uint8_t* corners[4] = {src(D, s0 + E), src(D + 1, s0 + E), src(D, s0 + E + 1),
                                           src(D + 1, s0 + E + 1)};
              for (int i = 0; i < 4; ++i) {
                lanes[0] += wts[i] * gained[corners[i][0]];
                lanes[1] += wts[i] * gained[corners[i][1]];
                lanes[2] += wts[i] * gained[corners[i][2]];
                lanes[3] += wts[i];
              }
            }
            float* a = acc + size_t(x) * 4;
            for (int c = 0; c < 4; ++c)
              a[c] += omega * lanes[c];
          }
        }
      }

      // The average (in place of the sums), its difference from the reference, and where that difference is
      // more than the noise explains.
      const size_t bandPixels = size_t(bandRows) * size_t(w);
      energy.resize(size_t(w));
      rowSums.resize(bandPixels);
      const float lumaWeights[3] = {0.2126f, 0.7152f, 0.0722f};
      for (int y = p0; y < p1; ++y) {
        const uint8_t* p = reference.rgba.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, p += 4) {
          const size_t i = size_t(y - p0) * size_t(w) + size_t(x);
          float* a = accumulator.data() + i * 4;
          float q = 0;
          for (size_t c = 0; c < 3; ++c) {
            // From here the first three lanes hold means, not sums; nothing may be added to them
            // afterwards.
            a[c] = a[c] / a[3];
            q += lumaWeights[c] * (lin[p[c]] - a[c]);
          }
          // Squared only after the channels are combined, so this is the energy of the luma
          // difference, and opposite channel differences can cancel.
          energy[size_t(x)] = q * q;
        }
        // A row's energies are summed across as soon as they are made.
        for (int x = 0; x < w; ++x) {
          float sum = 0;
          // Clamping repeats edge pixels, so the sum has five terms at the borders too, which the
          // fixed division by 25 below relies on.
          for (int k = x - 2; k <= x + 2; ++k)
            sum += energy[size_t(std::clamp(k, 0, w - 1))];
          rowSums[size_t(y - p0) * size_t(w) + size_t(x)] = sum;
        }
      }
      for (int y = r0; y < r1; ++y) {
        uint8_t* out = result.rgba.data() + size_t(y) * size_t(w) * 4;
        const uint8_t* p = reference.rgba.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
          float local = 0;
          for (int k = y - 2; k <= y + 2; ++k)
            local += rowSums[size_t(std::clamp(k, p0, p1 - 1) - p0) * size_t(w) + size_t(x)];
          local /= 25;
          const float* m = accumulator.data() + (size_t(y - p0) * size_t(w) + size_t(x)) * 4;
          const double n = noiseAt(pixelModel, luma709(m[0], m[1], m[2]))[0];
          // The share of the difference to give back. With n = 1 and local = 4 it is 0.5; when
          // local is at most 2n it is 0 and the plain mean stays. As local grows, the result nears
          // the reference pixel.
          const double s = local > 0 ? std::max(0.0, 1 - 2 * n / local) : 0;
          for (int c = 0; c < 3; ++c) {
            const float difference = lin[p[x * 4 + c]] - m[c];
            const double linear = m[c] + s * difference;
            // Adding 0.5 before truncating rounds to the nearest table index, and the clamp
            // catches cubic overshoot below 0 or above 1.
            const double scaled = std::clamp(std::trunc(linear * 65535 + 0.5), 0.0, 65535.0);
            out[x * 4 + c] = encode[size_t(scaled)];
          }
          // Alpha comes from the reference alone; it takes no part in the averaging.
          out[x * 4 + 3] = p[x * 4 + 3];
        }
      }
    }
    stop.throwIfCancelled();
    // This stage fills progress from 0.3 to 1: with h = 256, the first band reports 0.65.
    report(0.3 + 0.7 * double(bandEnd) / h);
  }
  // The 1 is the reference; a frame counts once, however many parts it contributed to.
  result.framesUsed = 1 + int(std::count(contributor.begin(), contributor.end(), 1));
  result.fused = false;
  return result;
}

}  // namespace ombrel::media::burst
