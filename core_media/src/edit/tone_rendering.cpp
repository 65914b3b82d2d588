#include "core_media/src/edit/tone_rendering.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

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

  Faces(const std::vector<FaceBox>& boxes, int width, int height) {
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
    // Clamped as doubles, so only values inside the picture become integers.
    top = int(std::clamp(low, 0.0, double(height)));
    bottom = int(std::clamp(high, 0.0, double(height)));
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
  for (int y = 0; y < height; ++y) {
    if (toneBase) toneBase->loadRow(y);
    if (clarityBase) clarityBase->loadRow(y);
    if (sky) sky->loadRow(y);
    const bool faceRow = faces && y >= faces->top && y < faces->bottom;
    const uint8_t* in = rgba.data() + size_t(y) * size_t(width) * 4;
    uint8_t* to = out + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x, in += 4, to += 4) {
      const uint8_t R = in[0], G = in[1], B = in[2];
      const double n = [&] {
        // Both are at least 0, where truncation is the floor (and needs no library call).
        const double inner = 0.06711056 * x + 0.00583715 * y;
        const double v = 52.9829189 * (inner - double(int64_t(inner)));
        return v - double(int64_t(v));
      }();
      const double d = (n - 0.5) / 255;
      double r = u[R] + d, g = u[G] + d, b = u[B] + d;
      const double P = lumaOf(in);

      double v = 1;
      if (toneBase) v = shadowTable[curveIndex(toneBase->smoothed(x, (u[std::max({R, G, B})] + P) / 2))];
      double h = 0;
      if (clarityBase) {
        const double s = clarityBase->smoothed(x, P);
        h = std::clamp(t.clarity * clarityFactor * (P - s) * 4 * P * (1 - P), -0.1, 0.1);
      }
      if (warmthOn) {
        const double m = max3(r, g, b);
        const double fade = m > 0.9 ? (m - 0.9) / (1 - 0.9) : 0;
        r *= gains[0] + fade * (1 - gains[0]);
        g *= gains[1] + fade * (1 - gains[1]);
        b *= gains[2] + fade * (1 - gains[2]);
      }
      if (h != 0) r += h, g += h, b += h;
      if (v != 1) {
        const double m = max3(r, g, b);
        if (v > 1 && m > 1e-6 && m * v > 0.9) v = (knee(m * v) - (m > 0.9 ? knee(m) : m) + m) / m;
        r *= v, g *= v, b *= v;
        if (v > 1) towardsLuma(r, g, b, 1 - (v - 1) * 0.35 / v);
      }
      if (localLight) {
        const double Z = faceRow ? faces->weightAt(x, y) : 0;
        const double l = sky ? sky->weightAt(x, R, B, P) : 0;
        const double S = Z * t.faceLight - t.sky * 1.5 * l;
        if (S != 0) {
          const double m = std::min(max3(r, g, b), 1.0);
          if (m > 0) {
            const double e = stopGain(S);
            const double gain = e / ((e - 1) * m * m + 1);
            r *= gain, g *= gain, b *= gain;
            if (gain > 1) towardsLuma(r, g, b, 1 - (gain - 1) * 0.35 / gain);
          }
        }
        if (l > 0) towardsLuma(r, g, b, t.sky * 0.3 * l + 1);
      }
      if (exposureOn) {
        const double m = max3(r, g, b);
        if (m > 0) {
          const double gain = exposureTable[curveIndex(m)];
          r *= gain, g *= gain, b *= gain;
        }
      }
      if (contrastOn) {
        const double Y = lumaOf(r, g, b);
        if (Y > 0) {
          const double gain = contrastTable[curveIndex(Y)];
          r *= gain, g *= gain, b *= gain;
        }
      }
      if (lift != 0) {
        const double Y = lumaOf(r, g, b);
        const double q = Y >= 1 ? 0 : 1 - Y;
        const double add = lift * q * q * q * q;
        r += add, g += add, b += add;
      }
      if (colourOn) {
        double o = saturation;
        if (vibranceOn) {
          const double mx = max3(r, g, b);
          const double mn = min3(r, g, b);
          const double chroma = mx - mn;
          const double share = std::min(mx > 0.001 ? chroma / mx : 0, 1.0);
          double V = vibrance * (1 - share) * (1 - share);
          if (V > 0 && r >= g && g >= b && chroma > 0.02) {
            const double U = std::abs((g - b) / chroma - 0.42);
            if (U < 0.35) V = V * (1 - (1 - U / 0.35) * 0.7);
          }
          o = (V + 1) * saturation;
        }
        towardsLuma(r, g, b, o);
      }
      const double mx = max3(r, g, b);
      const double mn = min3(r, g, b);
      if (mx > 1 || mn < 0) {
        const double Y = lumaOf(r, g, b);
        if (Y >= 1) {
          r = g = b = 1;
        } else if (Y > 0) {
          double k = mx > 1 ? (1 - Y) / (mx - Y) : 1;
          if (mn < 0) k = std::min(k, Y / (Y - mn));
          towardsLuma(r, g, b, k);
        } else {
          r = g = b = 0;
        }
      }
      const auto byte = [](double c) -> uint8_t {
        return c <= 0 ? 0 : c >= 1 ? 255 : uint8_t(c * 255 + 0.5);
      };
      to[0] = byte(r);
      to[1] = byte(g);
      to[2] = byte(b);
      to[3] = in[3];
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
