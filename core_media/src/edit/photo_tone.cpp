/*
 * Reads, writes and rescales the tone part of an edit. The tables at the top drive most of it:
 * kSliders pairs JSON keys with members for reading, writing, testing and printing, kScaledFields
 * lists what a strength multiplies, and kFieldNames tells known keys from foreign ones. fromJson
 * clamps what it reads and toJson leaves out neutral values, relying on the defaults fromJson
 * fills in. scaled and bakeAmount are near inverses tied together by amount. Face boxes pass
 * through facesFromJson, which drops invalid ones before limitFaces cuts the list.
 */
#include "core_media/src/edit/photo_tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <ostream>
#include <string_view>

namespace ombrel::media {
namespace {

constexpr size_t kMaxFaces = 8;

// The sliders in the order they are written.
struct Slider {
  // A pointer to member lets one loop reach the same slider in whichever tone it is given.
  const char* key;
  double PhotoTone::*field;
};
// A new slider also needs an entry in kScaledFields and kFieldNames and a line in copyWith; those
// do not follow from this table.
constexpr std::array<Slider, 11> kSliders{{
    {"exposure", &PhotoTone::exposure},
    {"blacks", &PhotoTone::blacks},
    {"whites", &PhotoTone::whites},
    {"contrast", &PhotoTone::contrast},
    {"highlights", &PhotoTone::highlights},
    {"shadows", &PhotoTone::shadows},
    {"warmth", &PhotoTone::warmth},
    {"tint", &PhotoTone::tint},
    {"saturation", &PhotoTone::saturation},
    {"vibrance", &PhotoTone::vibrance},
    {"clarity", &PhotoTone::clarity},
}};

// The numbers a strength scales.
constexpr std::array<double PhotoTone::*, 15> kScaledFields{
    &PhotoTone::exposure,   &PhotoTone::blacks,   &PhotoTone::whites,  &PhotoTone::contrast,
    &PhotoTone::highlights, &PhotoTone::shadows,  &PhotoTone::warmth,  &PhotoTone::tint,
    &PhotoTone::saturation, &PhotoTone::vibrance, &PhotoTone::clarity, &PhotoTone::faceLight,
    &PhotoTone::sky,        &PhotoTone::denoise,  &PhotoTone::sharpen};

// The 11 slider keys plus seven others. If a name were missing, toJson would take it for a foreign
// key and copy its old value, so a slider put back to 0 would return on the next read.
constexpr std::array<std::string_view, 18> kFieldNames{
    "exposure", "blacks",  "whites",    "contrast", "highlights", "shadows", "warmth",  "tint", "saturation",
    "vibrance", "clarity", "faceLight", "faces",    "sky",        "denoise", "sharpen", "auto", "amount"};

// A member that is a finite number, clamped; anything else is missing.
double numberIn(const Json& map, const char* key, double low, double high, double fallback) {
  auto found = map.find(key);
  // The fallback differs by member: 0 for the effects, but 1 for amount, where missing means full
  // strength.
  if (found == map.end() || !found->is_number()) return fallback;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, low, high);
}

bool isField(const std::string& key) {
  return std::find(kFieldNames.begin(), kFieldNames.end(), key) != kFieldNames.end();
}

}  // namespace

double roundedTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // Halves round away from zero. With three decimals 0.1237 becomes 123.7, then 124, then 0.124.
  return std::round(value * scale) / scale;
}

bool PhotoTone::changesTone() const {
  for (const Slider& slider : kSliders)
    if (this->*slider.field != 0) return true;
  // Face light needs at least one face to count. Denoise and sharpen are not looked at here.
  return (faceLight != 0 && !faces.empty()) || sky != 0;
}

std::optional<PhotoTone> PhotoTone::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PhotoTone tone;
  for (const Slider& slider : kSliders)
    tone.*slider.field = numberIn(value, slider.key, -1, 1, 0);
  tone.faceLight = numberIn(value, "faceLight", 0, 1, 0);
  // The key is tested before it is read; a missing list goes in as null and comes back as no
  // faces.
  tone.faces = facesFromJson(value.contains("faces") ? value["faces"] : Json());
  tone.sky = numberIn(value, "sky", -1, 1, 0);
  tone.denoise = numberIn(value, "denoise", 0, 1, 0);
  tone.sharpen = numberIn(value, "sharpen", 0, 1, 0);
  auto automatic = value.find("auto");
  // Just the boolean true counts; a number or the text "true" leaves the tone marked as set by
  // hand.
  tone.autoTone = automatic != value.end() && automatic->is_boolean() && automatic->get<bool>();
  tone.amount = numberIn(value, "amount", 0, 1, 1);
  if (tone.isNone()) return std::nullopt;
  return tone;
}

Json PhotoTone::toJson(const Json& previous) const {
  Json map = Json::object();
  // Foreign keys are carried over first, so fields written by someone else survive a save made
  // here.
  if (previous.is_object())
    for (auto it = previous.begin(); it != previous.end(); ++it)
      if (!isField(it.key())) map[it.key()] = it.value();
  for (const Slider& slider : kSliders)
    if (this->*slider.field != 0) map[slider.key] = roundedTo(this->*slider.field, 3);
  // Strength and boxes are written together or not at all, since either one alone has no effect.
  if (faceLight != 0 && !faces.empty()) {
    map["faceLight"] = roundedTo(faceLight, 3);
    map["faces"] = facesToJson(faces);
  }
  if (sky != 0) map["sky"] = roundedTo(sky, 3);
  if (denoise != 0) map["denoise"] = roundedTo(denoise, 3);
  if (sharpen != 0) map["sharpen"] = roundedTo(sharpen, 3);
  if (autoTone) map["auto"] = true;
  // Left out at 1 because fromJson reads a missing amount as 1.
  if (amount != 1) map["amount"] = roundedTo(amount, 3);
  return map;
}

PhotoTone PhotoTone::copyWith(const Changes& c) const {
  PhotoTone t = *this;
  const auto set = [](double& field, const std::optional<double>& value) {
    // An empty optional means "leave as it is", so a given 0 does reset a field. Values are stored
    // unclamped.
    if (value) field = *value;
  };
  set(t.exposure, c.exposure);
  set(t.blacks, c.blacks);
  set(t.whites, c.whites);
  set(t.contrast, c.contrast);
  set(t.highlights, c.highlights);
  set(t.shadows, c.shadows);
  set(t.warmth, c.warmth);
  set(t.tint, c.tint);
  set(t.saturation, c.saturation);
  set(t.vibrance, c.vibrance);
  set(t.clarity, c.clarity);
  set(t.faceLight, c.faceLight);
  if (c.faces) t.faces = *c.faces;
  set(t.sky, c.sky);
  set(t.denoise, c.denoise);
  set(t.sharpen, c.sharpen);
  if (c.autoTone) t.autoTone = *c.autoTone;
  set(t.amount, c.amount);
  return t;
}

PhotoTone PhotoTone::scaled(double strength) const {
  // A strength that is not finite counts as full; 1.5 is cut to 1.
  const double k = std::isfinite(strength) ? std::clamp(strength, 0.0, 1.0) : 1.0;
  PhotoTone t = *this;
  for (double PhotoTone::*field : kScaledFields)
    t.*field *= k;
  // amount records this strength alone, not a product with an earlier one, so bakeAmount can undo
  // the last scaling but not two in a row.
  t.amount = k;
  return t;
}

PhotoTone PhotoTone::bakeAmount() const {
  PhotoTone t = *this;
  // Divides the strength back out: exposure 0.4 scaled by 0.5 is stored as 0.2, and 0.2 / 0.5
  // gives 0.4 again. Rounding to two decimals removes the residue of the division. At amount 0
  // there is nothing to divide by, so the values stay and just the amount becomes 1.
  if (amount > 0 && amount < 1)
    for (double PhotoTone::*field : kScaledFields)
      t.*field = roundedTo(std::clamp(t.*field / amount, -1.0, 1.0), 2);
  t.amount = 1;
  return t;
}

PhotoTone PhotoTone::keepDenoise(bool keep) const {
  if (keep) return *this;
  PhotoTone t = *this;
  t.denoise = 0;
  return t;
}

std::vector<FaceBox> PhotoTone::limitFaces(const std::vector<FaceBox>& boxes) {
  if (boxes.size() <= kMaxFaces) return boxes;
  // Positions, not values: equal boxes past the eighth place must not come back with the kept ones.
  std::vector<size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Largest first; being stable, the sort lets the earlier of two equal boxes win the last place.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return boxes[a].area() > boxes[b].area(); });
  order.resize(kMaxFaces);
  // Back to the order of the input. With nine boxes of which the third is smallest, positions 0,
  // 1, 3 to 8 remain in that order.
  std::sort(order.begin(), order.end());
  std::vector<FaceBox> kept;
  kept.reserve(kMaxFaces);
  for (size_t index : order)
    kept.push_back(boxes[index]);
  return kept;
}

std::vector<FaceBox> PhotoTone::facesFromJson(const Json& value) {
  if (!value.is_array()) return {};
  std::vector<FaceBox> boxes;
  for (const Json& entry : value) {
    // A bad entry is skipped by itself and the other faces are kept.
    if (!entry.is_array() || entry.size() != 4) continue;
    std::array<double, 4> v{};
    bool numbers = true;
    for (size_t i = 0; i < 4 && numbers; ++i) {
      // The type is tested first, so get runs on numbers alone; the loop stops at the first bad
      // value.
      numbers = entry[i].is_number() && std::isfinite(entry[i].get<double>());
      if (numbers) v[i] = entry[i].get<double>();
    }
    if (!numbers) continue;
    const FaceBox box{v[0], v[1], v[2], v[3]};
    // Rounding to three decimals can add up to 0.0005 to both position and size, so a box touching
    // the edge may come back summing to 1.001.
    if (box.w > 0 && box.h > 0 && box.x >= 0 && box.y >= 0 && box.x + box.w <= 1.001 &&
        box.y + box.h <= 1.001)
      boxes.push_back(box);
  }
  return limitFaces(boxes);
}

Json PhotoTone::facesToJson(const std::vector<FaceBox>& boxes) {
  Json list = Json::array();
  for (const FaceBox& box : boxes)
    list.push_back(
        Json::array({roundedTo(box.x, 3), roundedTo(box.y, 3), roundedTo(box.w, 3), roundedTo(box.h, 3)}));
  // The order x, y, w, h is the one facesFromJson expects.
  return list;
}

std::ostream& operator<<(std::ostream& out, const PhotoTone& tone) {
  out << "PhotoTone(";
  for (const Slider& slider : kSliders)
    out << slider.key << ": " << tone.*slider.field << ", ";
  return out << "faceLight: " << tone.faceLight << ", faces: " << tone.faces.size() << ", sky: " << tone.sky
             << ", denoise: " << tone.denoise << ", sharpen: " << tone.sharpen
             << ", auto: " << (tone.autoTone ? "true" : "false") << ", amount: " << tone.amount << ")";
}

}  // namespace ombrel::media
