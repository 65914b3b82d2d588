#include "core_media/src/edit/tone_rendering.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "core_media/src/edit/tone_grids.h"

namespace ombrel::media {
namespace tone {
namespace {

// Rolls values above 0.9 off towards 1 without reaching it.
double knee(double v) {
  return v > 0.9 ? 0.9 + (1 - 0.9) * (1 - std::exp(-(v - 0.9) / (1 - 0.9))) : v;
}

template <typename Out>
Curve curveOf(Out out) {
  Curve curve{};
  for (size_t i = 0; i < curve.size(); ++i) {
    const double x = i == 0 ? 1.0 / 2048 : double(i) / 1024;
    curve[i] = out(x) / x;
  }
  return curve;
}

// The gain of a stop of light, as the sliders count it.
double stopGain(double s) {
  return std::exp(s * 1.5 * std::numbers::ln2 / 2.2);
}

double lumaOf(double r, double g, double b) {
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

inline void towardsLuma(double& r, double& g, double& b, double k) {
  const double y = lumaOf(r, g, b);
  r = y + (r - y) * k;
  g = y + (g - y) * k;
  b = y + (b - y) * k;
}

inline double max3(double a, double b, double c) {
  return std::max(std::max(a, b), c);
}
inline double min3(double a, double b, double c) {
  return std::min(std::min(a, b), c);
}

// The face regions: ellipses reaching well past each box, and the rows any of them touches.
struct Faces {
  struct Face {
    double cx, cy, rx, ry;
  };
  std::vector<Face> faces;
  int top = 0;
  int bottom = 0;
  int width_ = 0;
  // Per face: the columns from `first` on whose distance from the centre is under a radius.
  struct Reach {
    int first = 0;
    std::vector<double> dx;
  };
  std::vector<Reach> reaches;

  Faces(const std::vector<FaceBox>& boxes, int width, int height) : width_(width) {
    double low = height;
    double high = 0;
    for (const FaceBox& box : boxes) {
      // Tones made in code are not read through JSON: boxes outside the picture (or not numbers) are skipped
      // here as reading would skip them.
      if (!(box.w > 0 && box.h > 0 && box.x >= 0 && box.y >= 0 && box.x + box.w <= 1.001 &&
            box.y + box.h <= 1.001))
        continue;
      const Face face{(box.x + box.w / 2) * width, (box.y + box.h / 2) * height,
                      std::max(0.9 * box.w * width, 1.0), std::max(0.9 * box.h * height, 1.0)};
      faces.push_back(face);
      low = std::min(low, std::floor(face.cy - face.ry));
      high = std::max(high, std::ceil(face.cy + face.ry));
    }
    for (const Face& f : faces) {
      Reach reach;
      for (int x = 0; x < width; ++x) {
        const double dx = (x + 0.5 - f.cx) / f.rx;
        if (std::abs(dx) >= 1) continue;
        if (reach.dx.empty()) reach.first = x;
        reach.dx.resize(size_t(x - reach.first), 2.0);  // a column skipped inside stays out of reach
        reach.dx.push_back(dx);
      }
      reaches.push_back(std::move(reach));
    }
    // Clamped as doubles, so only values inside the picture become integers.
    top = int(std::clamp(low, 0.0, double(height)));
    bottom = int(std::clamp(high, 0.0, double(height)));
  }

  // weightAt for every column of row y. Only the columns a face can reach are visited, with their
  // horizontal distances worked out once for the picture.
  void rowWeights(int y, double* out) const {
    std::fill(out, out + width_, 0.0);
    for (size_t i = 0; i < faces.size(); ++i) {
      const Face& f = faces[i];
      const double dy = (y + 0.5 - f.cy) / f.ry;
      const double dy2 = dy * dy;
      if (dy2 >= 1) continue;  // r2 is at least dy2 in every column
      const Reach& reach = reaches[i];
      for (int x = reach.first; x < reach.first + int(reach.dx.size()); ++x) {
        const double dx = reach.dx[size_t(x - reach.first)];
        if (std::abs(dx) >= 1) continue;
        const double r2 = dx * dx + dy2;
        if (r2 >= 1) continue;
        const double t = (1 - std::sqrt(r2)) / (1 - 0.55);
        out[x] = std::max(out[x], t >= 1 ? 1.0 : t * t * (3 - 2 * t));
      }
    }
  }

  double weightAt(int x, int y) const {
    double best = 0;
    for (const Face& f : faces) {
      const double dx = (x + 0.5 - f.cx) / f.rx;
      if (std::abs(dx) >= 1) continue;
      const double dy = (y + 0.5 - f.cy) / f.ry;
      const double r2 = dx * dx + dy * dy;
      if (r2 >= 1) continue;
      const double t = (1 - std::sqrt(r2)) / (1 - 0.55);
      best = std::max(best, t >= 1 ? 1.0 : t * t * (3 - 2 * t));
    }
    return best;
  }
};

}  // namespace

Curve shadowCurve(double s, double hl) {
  const double cs = s > 0 ? 1.8 : 0.5;
  const double dh = hl >= 0 ? 0.6 : 1;
  return curveOf([&](double x) {
    const double f = x * (1 + s * cs * std::pow(1 - x, 3));
    return 1 - (1 - f) * (1 - hl * dh * std::pow(f, 4));
  });
}

Curve exposureCurve(double e, double w) {
  const double k = stopGain(e);
  const double cw = w > 0 ? 0.3 : 0.25;
  return curveOf([&](double x) {
    double y = k * x / ((k - 1) * x * x + 1);
    y = y * (1 + w * cw * y * y);
    if (w * cw > 0 && y > 0.9) y = knee(y);
    return y;
  });
}

Curve contrastCurve(double c, double bd) {
  const double cc = c > 0 ? 0.45 : 0.4;
  return curveOf([&](double x) {
    const double q = std::max(x + bd * 0.12 * std::pow(1 - x, 4), 0.0);
    return q + c * cc * 2 * q * (1 - q) * (2 * q - 1);
  });
}

std::array<double, 3> warmthGains(double w, double t) {
  const double ct = 0.1 * t / 2;
  const double red = std::exp(0.135 * w + ct);
  const double green = std::exp(-0.1 * t);
  const double blue = std::exp(-(1.5 * 0.15) * w + ct);
  const double luma = 0.299 * red + 0.587 * green + 0.114 * blue;
  return {red / luma, green / luma, blue / luma};
}

}  // namespace tone

namespace {

bool tonesPixels(size_t length, int width, int height, const PhotoTone& t) {
  const size_t pixels = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
  return t.changesTone() && pixels > 0 && length / 4 >= pixels;
}

// Each pixel is read whole before its bytes are written, so `out` may be `rgba` itself.
void toneInto(ByteView rgba, int width, int height, const PhotoTone& t, uint8_t* out) {
  using namespace tone;

  std::optional<ToneBase> toneBase, clarityBase;
  std::optional<SkyGrid> sky;
  if (t.shadows != 0 || t.highlights != 0) toneBase.emplace(width, height, 40, 0.02);
  if (t.clarity != 0) clarityBase.emplace(width, height, 192, 0.01);
  if (t.sky != 0) sky.emplace(width, height);
  if (toneBase || clarityBase || sky) {
    measureToneBases(rgba.data(), width, height, toneBase ? &*toneBase : nullptr,
                     clarityBase ? &*clarityBase : nullptr, sky ? &*sky : nullptr);
    if (toneBase) toneBase->solve();
    if (clarityBase) clarityBase->solve();
    if (sky) {
      sky->measure();
      if (!sky->found()) sky.reset();
    }
  }
  std::optional<Faces> faces;
  if (t.faceLight > 0 && !t.faces.empty()) faces.emplace(t.faces, width, height);
  const bool localLight = sky || faces;

  const Curve shadowTable = toneBase ? shadowCurve(t.shadows, t.highlights) : Curve{};
  // The pull towards luma that goes with each brightening entry, so a pixel reads it instead of dividing.
  Curve shadowPull{};
  for (size_t i = 0; i < shadowPull.size(); ++i) {
    const double k = shadowTable[i];
    shadowPull[i] = k > 1 ? 1 - (k - 1) * 0.35 / k : 1;
  }
  const bool exposureOn = t.exposure != 0 || t.whites != 0;
  const Curve exposureTable = exposureOn ? exposureCurve(t.exposure, t.whites) : Curve{};
  const bool contrastOn = t.contrast != 0 || t.blacks < 0;
  const Curve contrastTable = contrastOn ? contrastCurve(t.contrast, std::min(t.blacks, 0.0)) : Curve{};
  const double lift = t.blacks > 0 ? 0.1 * t.blacks : 0;
  const double clarityFactor = t.clarity > 0 ? 1.2 : 0.85;
  const bool warmthOn = t.warmth != 0 || t.tint != 0;
  const std::array<double, 3> gains =
      warmthOn ? warmthGains(t.warmth, t.tint) : std::array<double, 3>{1, 1, 1};
  const double saturation = t.saturation > 0 ? 1 + t.saturation * 0.8 : 1 + t.saturation;
  const double vibrance = t.vibrance > 0 ? t.vibrance * 0.9 : t.vibrance;
  const bool vibranceOn = vibrance != 0;
  const bool colourOn = saturation != 1 || vibranceOn;

  const auto& u = unitTable();
  // Stage by stage over a row of working values: each stage is a short loop, so many pixels are in flight at
  // once where one long chain per pixel would wait on itself. Every pixel still goes through the same steps
  // in the same order.
  const size_t w = size_t(width);
  std::vector<double> rs(w), gs(w), bs(w), ps(w), hs(w), ls(w), zs(w), columnNoise(w);
  std::vector<uint16_t> shadowIndex(toneBase ? w : 0);
  for (size_t x = 0; x < w; ++x)
    columnNoise[x] = 0.06711056 * double(int(x));
  for (int y = 0; y < height; ++y) {
    if (toneBase) toneBase->loadRow(y);
    if (clarityBase) clarityBase->loadRow(y);
    if (sky) sky->loadRow(y);
    const bool faceRow = faces && y >= faces->top && y < faces->bottom;
    const uint8_t* in = rgba.data() + size_t(y) * w * 4;
    uint8_t* to = out + size_t(y) * w * 4;
    double* const r = rs.data();
    double* const g = gs.data();
    double* const b = bs.data();
    double* const P = ps.data();

    const double rowNoise = 0.00583715 * y;
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* p = in + x * 4;
      // Both are at least 0, where truncation is the floor (and needs no library call).
      const double inner = columnNoise[x] + rowNoise;
      const double f = 52.9829189 * (inner - double(int64_t(inner)));
      const double n = f - double(int64_t(f));
      const double d = (n - 0.5) / 255;
      r[x] = u[p[0]] + d;
      g[x] = u[p[1]] + d;
      b[x] = u[p[2]] + d;
      P[x] = lumaOf(p);
    }

    if (toneBase) {
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* p = in + x * 4;
        shadowIndex[x] =
            uint16_t(curveIndex(toneBase->smoothed(int(x), (u[std::max({p[0], p[1], p[2]})] + P[x]) / 2)));
      }
    }
    double* const h = hs.data();
    if (clarityBase) {
      const double strength = t.clarity * clarityFactor;
      for (size_t x = 0; x < w; ++x) {
        const double s = clarityBase->smoothed(int(x), P[x]);
        h[x] = std::clamp(strength * (P[x] - s) * 4 * P[x] * (1 - P[x]), -0.1, 0.1);
      }
    }
    if (warmthOn) {
      for (size_t x = 0; x < w; ++x) {
        const double m = max3(r[x], g[x], b[x]);
        const double fade = m > 0.9 ? (m - 0.9) / (1 - 0.9) : 0;
        r[x] *= gains[0] + fade * (1 - gains[0]);
        g[x] *= gains[1] + fade * (1 - gains[1]);
        b[x] *= gains[2] + fade * (1 - gains[2]);
      }
    }
    if (clarityBase) {
      for (size_t x = 0; x < w; ++x)
        if (h[x] != 0) r[x] += h[x], g[x] += h[x], b[x] += h[x];
    }
    if (toneBase) {
      for (size_t x = 0; x < w; ++x) {
        double k = shadowTable[shadowIndex[x]];
        if (k == 1) continue;
        double pull = shadowPull[shadowIndex[x]];
        const double m = max3(r[x], g[x], b[x]);
        if (k > 1 && m > 1e-6 && m * k > 0.9) {
          k = (knee(m * k) - (m > 0.9 ? knee(m) : m) + m) / m;
          pull = 1 - (k - 1) * 0.35 / k;
        }
        r[x] *= k, g[x] *= k, b[x] *= k;
        if (k > 1) towardsLuma(r[x], g[x], b[x], pull);
      }
    }
    if (localLight) {
      double* const Z = zs.data();
      double* const l = ls.data();
      if (faceRow)
        faces->rowWeights(y, Z);
      else
        std::fill(zs.begin(), zs.end(), 0.0);
      if (sky)
        for (size_t x = 0; x < w; ++x)
          l[x] = sky->weightAt(int(x), in[x * 4], in[x * 4 + 2], P[x]);
      else
        std::fill(ls.begin(), ls.end(), 0.0);
      double lastS = 0, lastGain = 1;
      for (size_t x = 0; x < w; ++x) {
        const double S = Z[x] * t.faceLight - t.sky * 1.5 * l[x];
        if (S != 0) {
          const double m = std::min(max3(r[x], g[x], b[x]), 1.0);
          if (m > 0) {
            // Inside a face's core the strength repeats pixel after pixel: one exp serves the run.
            if (S != lastS) lastS = S, lastGain = stopGain(S);
            const double e = lastGain;
            const double gain = e / ((e - 1) * m * m + 1);
            r[x] *= gain, g[x] *= gain, b[x] *= gain;
            if (gain > 1) towardsLuma(r[x], g[x], b[x], 1 - (gain - 1) * 0.35 / gain);
          }
        }
        if (l[x] > 0) towardsLuma(r[x], g[x], b[x], t.sky * 0.3 * l[x] + 1);
      }
    }
    if (exposureOn) {
      for (size_t x = 0; x < w; ++x) {
        const double m = max3(r[x], g[x], b[x]);
        if (m > 0) {
          const double gain = exposureTable[curveIndex(m)];
          r[x] *= gain, g[x] *= gain, b[x] *= gain;
        }
      }
    }
    if (contrastOn) {
      for (size_t x = 0; x < w; ++x) {
        const double Y = lumaOf(r[x], g[x], b[x]);
        if (Y > 0) {
          const double gain = contrastTable[curveIndex(Y)];
          r[x] *= gain, g[x] *= gain, b[x] *= gain;
        }
      }
    }
    if (lift != 0) {
      for (size_t x = 0; x < w; ++x) {
        const double Y = lumaOf(r[x], g[x], b[x]);
        const double q = Y >= 1 ? 0 : 1 - Y;
        const double add = lift * q * q * q * q;
        r[x] += add, g[x] += add, b[x] += add;
      }
    }
    if (colourOn) {
      for (size_t x = 0; x < w; ++x) {
        double o = saturation;
        if (vibranceOn) {
          const double mx = max3(r[x], g[x], b[x]);
          const double mn = min3(r[x], g[x], b[x]);
          const double chroma = mx - mn;
          const double share = std::min(mx > 0.001 ? chroma / mx : 0, 1.0);
          double V = vibrance * (1 - share) * (1 - share);
          if (V > 0 && r[x] >= g[x] && g[x] >= b[x] && chroma > 0.02) {
            const double U = std::abs((g[x] - b[x]) / chroma - 0.42);
            if (U < 0.35) V = V * (1 - (1 - U / 0.35) * 0.7);
          }
          o = (V + 1) * saturation;
        }
        towardsLuma(r[x], g[x], b[x], o);
      }
    }
    const auto byte = [](double c) -> uint8_t { return c <= 0 ? 0 : c >= 1 ? 255 : uint8_t(c * 255 + 0.5); };
    for (size_t x = 0; x < w; ++x) {
      double R = r[x], G = g[x], B = b[x];
      const double mx = max3(R, G, B);
      const double mn = min3(R, G, B);
      if (mx > 1 || mn < 0) {
        const double Y = lumaOf(R, G, B);
        if (Y >= 1) {
          R = G = B = 1;
        } else if (Y > 0) {
          double k = mx > 1 ? (1 - Y) / (mx - Y) : 1;
          if (mn < 0) k = std::min(k, Y / (Y - mn));
          towardsLuma(R, G, B, k);
        } else {
          R = G = B = 0;
        }
      }
      const uint8_t alpha = in[x * 4 + 3];
      to[x * 4] = byte(R);
      to[x * 4 + 1] = byte(G);
      to[x * 4 + 2] = byte(B);
      to[x * 4 + 3] = alpha;
    }
  }
}

}  // namespace

Bytes applyPhotoTone(ByteView rgba, int width, int height, const PhotoTone& t) {
  if (!tonesPixels(rgba.size(), width, height, t)) return Bytes(rgba.begin(), rgba.end());
  Bytes out(size_t(width) * size_t(height) * 4);
  toneInto(rgba, width, height, t, out.data());
  return out;
}

void applyPhotoToneInPlace(Bytes& rgba, int width, int height, const PhotoTone& t) {
  if (tonesPixels(rgba.size(), width, height, t)) toneInto(rgba, width, height, t, rgba.data());
}

}  // namespace ombrel::media
