/*
 * Draws a PhotoTone into 8-bit pixels. The public functions check that there is work and enough
 * bytes, then hand over to toneInto. That first measures the grids over the whole untouched
 * picture and builds the gain tables, then takes each row through its stages in doubles: dither,
 * warmth, clarity, shadows and highlights, face and sky light, exposure, contrast, black lift,
 * colour, and last the fit into 0..1. Values may leave 0..1 between stages. Because a row's bytes
 * are written only in its last loop, input and output can be the same buffer.
 */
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
  // Value and slope both match the straight line at 0.9, so no step shows there: 1.0 becomes about
  // 0.963 and 1.2 about 0.995.
  return v > 0.9 ? 0.9 + (1 - 0.9) * (1 - std::exp(-(v - 0.9) / (1 - 0.9))) : v;
}

// The table holds gains, not outputs: entry i is out(x) / x at x = i / 1024, and one gain is then
// applied to all three channels. Entry 0 is taken at 1/2048, since x = 0 would divide by zero.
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
  // A strength of 0 gives 1, 1 gives about 1.604 and -1 its inverse, about 0.623.
  return std::exp(s * 1.5 * std::numbers::ln2 / 2.2);
}

// The face regions: ellipses reaching well past each box, and the rows any of them touches.
struct Faces {
  struct Face {
    double cx, cy, rx, ry;
  };
  // In pixels, and matched by index with `reaches`. Skipped boxes appear in neither list.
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
    // Starting values that yield an empty range: with no box accepted, top is the height and
    // bottom 0, so no row counts as a face row.
    double low = height;
    double high = 0;
    // The test is written as a negated "all good" because comparisons with NaN are false, so such
    // a box is skipped too. The limit of 1.001 admits a box on the edge whose sum rounds just
    // above 1.
    for (const FaceBox& box : boxes) {
      // Tones made in code are not read through JSON: boxes outside the picture (or not numbers) are skipped
      // here as reading would skip them.
      if (!(box.w > 0 && box.h > 0 && box.x >= 0 && box.y >= 0 && box.x + box.w <= 1.001 &&
            box.y + box.h <= 1.001))
        continue;
      // The radius is 0.9 of the box's full size, 1.8 times its half: a box 0.2 wide in 1000
      // columns spans 200 pixels and gets a radius of 180. The floor of one pixel keeps the later
      // divisions sound for tiny boxes.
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
        // For neighbouring columns this changes nothing, as the list already has that length.
        reach.dx.resize(size_t(x - reach.first), 2.0);  // a column skipped inside stays out of reach
        reach.dx.push_back(dx);
      }
      reaches.push_back(std::move(reach));
    }
    // Clamped as doubles, so only values inside the picture become integers.
    top = int(std::clamp(low, 0.0, double(height)));
    // Exclusive: the row loop tests y < bottom.
    bottom = int(std::clamp(high, 0.0, double(height)));
  }

  // weightAt for every column of row y. Only the columns a face can reach are visited, with their
  // horizontal distances worked out once for the picture.
  void rowWeights(int y, double* out) const {
    // The buffer is reused from row to row, so it is cleared first. Where faces overlap the larger
    // weight wins; they don't add up.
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
        // Up to 0.55 of the radius the weight is 1; from there it eases to 0 at the rim. At a
        // distance of 0.775, t is 0.5 and the weight 0.5.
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

// Shadows act first and fade out with (1 - x)^3; highlights then act on that result and grow with
// f^4. White stays at 1 for every setting. With shadows at 0.5 and no highlights, x = 0.25 gives a
// gain of about 1.38.
Curve shadowCurve(double s, double hl) {
  const double cs = s > 0 ? 1.8 : 0.5;
  const double dh = hl >= 0 ? 0.6 : 1;
  return curveOf([&](double x) {
    const double f = x * (1 + s * cs * std::pow(1 - x, 3));
    return 1 - (1 - f) * (1 - hl * dh * std::pow(f, 4));
  });
}

// Dark values are multiplied by nearly k while 1 stays at 1, so exposure alone doesn't push white
// over the top: with k = 1.604, 0.5 becomes about 0.697. Raised whites can lift 1 to 1.3, hence
// the knee in that case only.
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

// `bd` shifts the dark end first, with a floor of 0, and the S-curve then bends around 0.5, which
// stays put along with 0 and 1. At full contrast 0.75 becomes about 0.834 and 0.25 about 0.166.
Curve contrastCurve(double c, double bd) {
  const double cc = c > 0 ? 0.45 : 0.4;
  return curveOf([&](double x) {
    const double q = std::max(x + bd * 0.12 * std::pow(1 - x, 4), 0.0);
    return q + c * cc * 2 * q * (1 - q) * (2 * q - 1);
  });
}

// Dividing by the gains' own luma keeps a grey pixel as bright as it was. Full warmth without tint
// gives about 1.122, 0.980 and 0.783. Positive tint lowers green against red and blue.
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
  // The signs are checked before the casts, as a negative size would turn into a huge one.
  // Dividing the length by 4 avoids multiplying the pixel count further.
  const size_t pixels = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
  return t.changesTone() && pixels > 0 && length / 4 >= pixels;
}

// Each pixel is read whole before its bytes are written, so `out` may be `rgba` itself. `redAt` is where red
// goes in each written pixel (0, or 2 with blue at 0); green and alpha keep their places.
void toneInto(ByteView rgba, int width, int height, const PhotoTone& t, uint8_t* out, size_t redAt = 0) {
  using namespace tone;

  // Only the grids that some slider needs are built. The tone base uses coarse cells for broad
  // light, clarity much finer ones for local detail.
  std::optional<ToneBase> toneBase, clarityBase;
  std::optional<SkyGrid> sky;
  if (t.shadows != 0 || t.highlights != 0) toneBase.emplace(width, height, 40, 0.02);
  if (t.clarity != 0) clarityBase.emplace(width, height, 192, 0.01);
  if (t.sky != 0) sky.emplace(width, height);
  if (toneBase || clarityBase || sky) {
    // Must finish before the first byte is written, since `out` may be the picture being measured.
    measureToneBases(rgba.data(), width, height, toneBase ? &*toneBase : nullptr,
                     clarityBase ? &*clarityBase : nullptr, sky ? &*sky : nullptr);
    if (toneBase) toneBase->solve();
    if (clarityBase) clarityBase->solve();
    if (sky) {
      sky->measure();
      // Without a sky its row buffers are empty, so dropping the grid here keeps loadRow and
      // weightAt from being called.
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
    // Brightening is followed by a slight loss of colour: a gain of 1.5 gives 1 - 0.5 * 0.35 /
    // 1.5, about 0.883. Darkening entries keep 1.
    shadowPull[i] = k > 1 ? 1 - (k - 1) * 0.35 / k : 1;
  }
  const bool exposureOn = t.exposure != 0 || t.whites != 0;
  const Curve exposureTable = exposureOn ? exposureCurve(t.exposure, t.whites) : Curve{};
  // Blacks are split by sign: negative ones go into the contrast table, positive ones become
  // `lift`, a separate stage.
  const bool contrastOn = t.contrast != 0 || t.blacks < 0;
  const Curve contrastTable = contrastOn ? contrastCurve(t.contrast, std::min(t.blacks, 0.0)) : Curve{};
  const double lift = t.blacks > 0 ? 0.1 * t.blacks : 0;
  const double clarityFactor = t.clarity > 0 ? 1.2 : 0.85;
  const bool warmthOn = t.warmth != 0 || t.tint != 0;
  const std::array<double, 3> gains =
      warmthOn ? warmthGains(t.warmth, t.tint) : std::array<double, 3>{1, 1, 1};
  // A factor on the distance from luma: -1 gives 0, which is grey, 0 gives 1, and 1 gives 1.8.
  const double saturation = t.saturation > 0 ? 1 + t.saturation * 0.8 : 1 + t.saturation;
  const double vibrance = t.vibrance > 0 ? t.vibrance * 0.9 : t.vibrance;
  const bool vibranceOn = vibrance != 0;
  const bool colourOn = saturation != 1 || vibranceOn;

  const auto& u = unitTable();
  // Stage by stage over a row of working values: each stage is a short loop, so many pixels are in flight at
  // once where one long chain per pixel would wait on itself. Every pixel still goes through the same steps
  // in the same order. Each loop takes two pixels at a time in lanes; at the end of a row of odd width the
  // second lane repeats the last pixel into a spare slot, and only real pixels are written.
  using lanes::D2;
  using lanes::M2;
  using lanes::select;
  const size_t w = size_t(width);
  // A width of 5 gets 6 slots, so loads and stores of two lanes stay inside the buffers.
  const size_t slots = w + (w & 1);
  std::vector<double> rs(slots), gs(slots), bs(slots), ps(slots), hs(slots), ls(slots), zs(slots),
      columnNoise(slots);
  std::vector<uint16_t> shadowIndex(toneBase ? slots : 0);
  for (size_t x = 0; x < slots; ++x)
    columnNoise[x] = 0.06711056 * double(int(std::min(x, w - 1)));
  const D2 one = lanes::splat(1), zero = lanes::splat(0);
  const auto lumaOfLanes = [](D2 r, D2 g, D2 b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
  // Scales the distance from luma: 0 makes the pixel grey, 1 leaves it, more than 1 strengthens
  // the colour. Luma itself stays the same because its three weights add up to 1.
  const auto towards = [&](D2& r, D2& g, D2& b, D2 k) {
    const D2 y = lumaOfLanes(r, g, b);
    r = y + (r - y) * k;
    g = y + (g - y) * k;
    b = y + (b - y) * k;
  };
  // Only in the lanes of `where`.
  const auto towardsWhere = [&](D2& r, D2& g, D2& b, D2 k, M2 where) {
    D2 tr = r, tg = g, tb = b;
    towards(tr, tg, tb, k);
    r = select(where, tr, r);
    g = select(where, tg, g);
    b = select(where, tb, b);
  };
  // curveIndex in lanes: clamped first, where 0 and 1 round to the end entries.
  const auto curveIndexes = [](D2 v) {
    return lanes::truncated(lanes::min(lanes::max(v, lanes::splat(0)), lanes::splat(1)) * 1024 + 0.5);
  };
  const auto maxByte = [](const uint8_t* p) { return std::max({p[0], p[1], p[2]}); };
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
    // The second lane's column: the next one, or the last again.
    const auto second = [w](size_t x) { return x + 1 < w ? x + 1 : x; };

    // The dither depends only on x and y, so drawing the same picture again gives the same bytes.
    // It shifts a channel by at most half a byte step, and all three channels of a pixel by the
    // same amount.
    const double rowNoise = 0.00583715 * y;
    for (size_t x = 0; x < w; x += 2) {
      const uint8_t* pa = in + x * 4;
      const uint8_t* pb = in + second(x) * 4;
      // Both are at least 0 and below 2^31, where truncation is the floor.
      const D2 inner = lanes::load(&columnNoise[x]) + rowNoise;
      const D2 f = 52.9829189 * (inner - lanes::toDouble(lanes::truncated(inner)));
      const D2 n = f - lanes::toDouble(lanes::truncated(f));
      const D2 d = (n - 0.5) / 255;
      lanes::store(r + x, D2{u[pa[0]], u[pb[0]]} + d);
      lanes::store(g + x, D2{u[pa[1]], u[pb[1]]} + d);
      lanes::store(b + x, D2{u[pa[2]], u[pb[2]]} + d);
      // Luma of the stored pixel, without the dither: the same value the grids were measured with.
      // Later stages don't update it.
      lanes::store(P + x, D2{lumaOf(pa), lumaOf(pb)});
    }

    if (toneBase) {
      for (size_t x = 0; x < w; x += 2) {
        const size_t x2 = second(x);
        // Must match the guide in measureToneBases. It comes from the input bytes, so warmth and
        // clarity don't affect which entry is picked.
        const D2 guide = (D2{u[maxByte(in + x * 4)], u[maxByte(in + x2 * 4)]} + lanes::load(P + x)) / 2;
        const lanes::I2 index = curveIndexes(toneBase->smoothed(x, x2, guide));
        shadowIndex[x] = uint16_t(index[0]);
        shadowIndex[x + 1] = uint16_t(index[1]);
      }
    }
    double* const h = hs.data();
    if (clarityBase) {
      const double strength = t.clarity * clarityFactor;
      for (size_t x = 0; x < w; x += 2) {
        const D2 p = lanes::load(P + x);
        const D2 s = clarityBase->smoothed(x, second(x), p);
        // The detail is the pixel's luma minus its smooth surroundings, weighted by 4p(1 - p) so
        // that it fades towards black and white. With clarity 0.5 the strength is 0.6, and p = 0.5
        // over s = 0.4 adds 0.06. The limit of 0.1 holds back halos at hard edges.
        lanes::store(h + x, lanes::clamp(strength * (p - s) * 4 * p * (1 - p), -0.1, 0.1));
      }
    }
    if (warmthOn) {
      for (size_t x = 0; x < w; x += 2) {
        const D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
        const D2 m = lanes::max3(R, G, B);
        // Near white the gains fade to 1, so highlights don't take on a cast: at a largest channel
        // of 0.95, half of the gain's effect is left.
        const D2 fade = select(m > 0.9, (m - 0.9) / (1 - 0.9), zero);
        lanes::store(r + x, R * (gains[0] + fade * (1 - gains[0])));
        lanes::store(g + x, G * (gains[1] + fade * (1 - gains[1])));
        lanes::store(b + x, B * (gains[2] + fade * (1 - gains[2])));
      }
    }
    if (clarityBase) {
      for (size_t x = 0; x < w; x += 2) {
        const D2 H = lanes::load(h + x);
        const M2 on = H != 0.0;
        lanes::store(r + x, select(on, lanes::load(r + x) + H, lanes::load(r + x)));
        lanes::store(g + x, select(on, lanes::load(g + x) + H, lanes::load(g + x)));
        lanes::store(b + x, select(on, lanes::load(b + x) + H, lanes::load(b + x)));
      }
    }
    if (toneBase) {
      for (size_t x = 0; x < w; x += 2) {
        D2 k = {shadowTable[shadowIndex[x]], shadowTable[shadowIndex[x + 1]]};
        if (!lanes::any(k != 1.0)) continue;
        D2 pull = {shadowPull[shadowIndex[x]], shadowPull[shadowIndex[x + 1]]};
        D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
        const D2 m = lanes::max3(R, G, B);
        // Only brightening that would carry the largest channel past 0.9 needs the knee.
        const M2 kneed = (k > 1.0) & (m > 1e-6) & (m * k > 0.9);
        if (lanes::any(kneed)) {
          // Rare, with an exp each: one lane at a time.
          for (int i = 0; i < 2; ++i) {
            if (!kneed[i]) continue;
            const double mi = m[i];
            // The largest channel moves by the difference between the kneed values after and
            // before, so the change shrinks to nothing as the gain nears 1, even for pixels
            // already above 0.9. For m = 0.8 and k = 1.25, knee(1.0) is 0.963 and the gain drops
            // to about 1.204. The pull is worked out again because the table's entry belongs to
            // the old gain.
            k[i] = (knee(mi * k[i]) - (mi > 0.9 ? knee(mi) : mi) + mi) / mi;
            pull[i] = 1 - (k[i] - 1) * 0.35 / k[i];
          }
        }
        R *= k, G *= k, B *= k;
        towardsWhere(R, G, B, pull, k > 1.0);
        lanes::store(r + x, R), lanes::store(g + x, G), lanes::store(b + x, B);
      }
    }
    if (localLight) {
      double* const Z = zs.data();
      double* const l = ls.data();
      // Rows outside the faces must be cleared, or the weights of the last face row would carry on
      // down the picture.
      if (faceRow)
        faces->rowWeights(y, Z);
      else
        std::fill(zs.begin(), zs.end(), 0.0);
      if (sky)
        for (size_t x = 0; x < w; x += 2) {
          const size_t x2 = second(x);
          // Takes colours from the input bytes, as the grid did, not from the working values
          // already changed above.
          lanes::store(l + x, sky->weightAt(x, x2, D2{u[in[x * 4]], u[in[x2 * 4]]},
                                            D2{u[in[x * 4 + 2]], u[in[x2 * 4 + 2]]}, lanes::load(P + x)));
        }
      else
        std::fill(ls.begin(), ls.end(), 0.0);
      const double faceLight = t.faceLight, skyDim = t.sky * 1.5, skyPull = t.sky * 0.3;
      // The pair matches stopGain(0) = 1, so a first strength of 0 would also read correctly.
      double lastS = 0, lastGain = 1;
      for (size_t x = 0; x < w; x += 2) {
        const D2 L = lanes::load(l + x);
        // Faces add light and a positive sky value takes it away: face light 0.5 at weight 1, with
        // sky 0.4 at weight 0.5, gives 0.5 - 0.3 = 0.2.
        const D2 S = lanes::load(Z + x) * faceLight - skyDim * L;
        const M2 lit = L > 0.0;
        const M2 changed = S != 0.0;
        if (!lanes::any(changed | lit)) continue;
        D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
        if (lanes::any(changed)) {
          // Capped at 1, where the gain below comes out as exactly 1, so pixels at full brightness
          // aren't pushed further. For e = 1.604 and m = 0.5 the gain is about 1.394.
          const D2 m = lanes::min(lanes::max3(R, G, B), one);
          const M2 on = changed & (m > 0.0);
          if (lanes::any(on)) {
            D2 e = one;
            for (int i = 0; i < 2; ++i) {
              if (!on[i]) continue;
              // Inside a face's core the strength repeats pixel after pixel: one exp serves the run.
              if (S[i] != lastS) lastS = S[i], lastGain = stopGain(S[i]);
              e[i] = lastGain;
            }
            const D2 gain = e / ((e - 1) * m * m + 1);
            R = select(on, R * gain, R), G = select(on, G * gain, G), B = select(on, B * gain, B);
            towardsWhere(R, G, B, 1 - (gain - 1) * 0.35 / gain, on & (gain > 1.0));
          }
        }
        // Runs for sky pixels even when S is 0, since face and sky light can cancel out while the
        // colour change still applies. Sky 0.5 at full weight scales colour by 1.15.
        towardsWhere(R, G, B, skyPull * L + 1, lit);
        lanes::store(r + x, R), lanes::store(g + x, G), lanes::store(b + x, B);
      }
    }
    if (exposureOn) {
      for (size_t x = 0; x < w; x += 2) {
        const D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
        // Exposure is looked up by the largest channel, contrast below by luma. Values above 1
        // read the last entry; at 0 or less the gain is 1.
        const D2 m = lanes::max3(R, G, B);
        const lanes::I2 index = curveIndexes(m);
        const D2 gain =
            select(m > 0.0, D2{exposureTable[size_t(index[0])], exposureTable[size_t(index[1])]}, one);
        lanes::store(r + x, R * gain), lanes::store(g + x, G * gain), lanes::store(b + x, B * gain);
      }
    }
    if (contrastOn) {
      for (size_t x = 0; x < w; x += 2) {
        const D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
        const D2 Y = lumaOfLanes(R, G, B);
        const lanes::I2 index = curveIndexes(Y);
        const D2 gain =
            select(Y > 0.0, D2{contrastTable[size_t(index[0])], contrastTable[size_t(index[1])]}, one);
        lanes::store(r + x, R * gain), lanes::store(g + x, G * gain), lanes::store(b + x, B * gain);
      }
    }
    if (lift != 0) {
      for (size_t x = 0; x < w; x += 2) {
        const D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
        const D2 Y = lumaOfLanes(R, G, B);
        // Without the cut at 1 the fourth power would rise again for values above white. With a
        // lift of 0.1, a luma of 0.2 gains about 0.041.
        const D2 q = select(Y >= 1.0, zero, 1 - Y);
        const D2 add = lift * q * q * q * q;
        lanes::store(r + x, R + add), lanes::store(g + x, G + add), lanes::store(b + x, B + add);
      }
    }
    if (colourOn) {
      for (size_t x = 0; x < w; x += 2) {
        D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
        D2 o = lanes::splat(saturation);
        if (vibranceOn) {
          const D2 mx = lanes::max3(R, G, B);
          const D2 mn = lanes::min3(R, G, B);
          const D2 chroma = mx - mn;
          // A channel below 0 can make chroma larger than the maximum, so the share is capped;
          // near black it counts as 0 instead of dividing by almost nothing.
          const D2 share = lanes::min(select(mx > 0.001, chroma / mx, zero), one);
          // Muted colours change most: a share of 0.2 keeps 0.64 of the vibrance, a share of 0.9
          // only 0.01.
          D2 V = vibrance * (1 - share) * (1 - share);
          const M2 skinLike = (V > 0.0) & (R >= G) & (G >= B) & (chroma > 0.02);
          if (lanes::any(skinLike)) {
            const D2 U = lanes::abs((G - B) / chroma - 0.42);
            // For hues running red, green, blue in falling order, a boost is reduced: to 30% at
            // the centre, 0.42, and back to full at 0.35 away from it. Negative vibrance isn't
            // damped.
            V = select(skinLike & (U < 0.35), V * (1 - (1 - U / 0.35) * 0.7), V);
          }
          o = (V + 1) * saturation;
        }
        towards(R, G, B, o);
        lanes::store(r + x, R), lanes::store(g + x, G), lanes::store(b + x, B);
      }
    }
    for (size_t x = 0; x < w; x += 2) {
      D2 R = lanes::load(r + x), G = lanes::load(g + x), B = lanes::load(b + x);
      const D2 mx = lanes::max3(R, G, B);
      const D2 mn = lanes::min3(R, G, B);
      const M2 outside = (mx > 1.0) | (mn < 0.0);
      // Clipping channels one by one would shift the hue, so the pixel is drawn towards its luma
      // just far enough to fit. For 1.2, 0.6, 0.3 luma is 0.745 and k about 0.56, giving 1.0,
      // 0.664, 0.496.
      if (lanes::any(outside)) {
        const D2 Y = lumaOfLanes(R, G, B);
        D2 k = select(mx > 1.0, (1 - Y) / (mx - Y), one);
        k = select(mn < 0.0, lanes::min(k, Y / (Y - mn)), k);
        D2 tR = R, tG = G, tB = B;
        towards(tR, tG, tB, k);
        // With luma itself at or past an end, no pull can bring the pixel into range, so it
        // becomes plain white or black and k is ignored.
        const M2 white = outside & (Y >= 1.0);
        const M2 black = outside & (Y <= 0.0);
        const M2 toned = outside & (Y > 0.0) & (Y < 1.0);
        R = select(white, one, select(black, zero, select(toned, tR, R)));
        G = select(white, one, select(black, zero, select(toned, tG, G)));
        B = select(white, one, select(black, zero, select(toned, tB, B)));
      }
      // Clamped first: 0 and 1 round to 0 and 255.
      const auto bytes = [&](D2 c) { return lanes::truncated(lanes::clamp01(c) * 255 + 0.5); };
      const lanes::I2 br = bytes(R), bg = bytes(G), bb = bytes(B);
      // Both alphas are read before any write, as `to` and `in` may be the same memory.
      const uint8_t alpha = in[x * 4 + 3];
      const bool pair = x + 1 < w;
      const uint8_t alpha2 = pair ? in[x * 4 + 7] : 0;
      to[x * 4 + redAt] = uint8_t(br[0]);
      to[x * 4 + 1] = uint8_t(bg[0]);
      to[x * 4 + 2 - redAt] = uint8_t(bb[0]);
      to[x * 4 + 3] = alpha;
      // In a row of odd width the second lane is only a repeat. Writing it would overwrite the
      // next row's first pixel, still unread when drawing in place, or run past the end on the
      // last row.
      if (pair) {
        to[x * 4 + 4 + redAt] = uint8_t(br[1]);
        to[x * 4 + 5] = uint8_t(bg[1]);
        to[x * 4 + 6 - redAt] = uint8_t(bb[1]);
        to[x * 4 + 7] = alpha2;
      }
    }
  }
}

}  // namespace

Bytes applyPhotoTone(ByteView rgba, int width, int height, const PhotoTone& t) {
  // With nothing to draw the whole input is copied, including bytes beyond the picture; otherwise
  // the result is exactly width * height * 4 bytes.
  if (!tonesPixels(rgba.size(), width, height, t)) return Bytes(rgba.begin(), rgba.end());
  Bytes out(size_t(width) * size_t(height) * 4);
  toneInto(rgba, width, height, t, out.data());
  return out;
}

void applyPhotoToneInPlace(std::span<uint8_t> rgba, int width, int height, const PhotoTone& t) {
  if (tonesPixels(rgba.size(), width, height, t)) toneInto(rgba, width, height, t, rgba.data());
}

bool applyPhotoToneInPlaceToBgra(std::span<uint8_t> rgba, int width, int height, const PhotoTone& t) {
  // False means that nothing was written and the bytes are still in RGBA order, so the caller must
  // check the result before treating them as BGRA.
  if (!tonesPixels(rgba.size(), width, height, t)) return false;
  toneInto(rgba, width, height, t, rgba.data(), 2);
  return true;
}

}  // namespace ombrel::media
