/*
 * Turns stored edit maps into clamped values and back, works out the geometry and brightness they
 * stand for, and words them for people. Reading goes from PhotoEdit::fromJson through the version
 * check to the constructor, which parses crop, angle, brightness and tone separately, so one
 * malformed part does not cost the others. toJson goes the other way and carries unknown keys over
 * from the map it is given. outputRect and outputSize both rest on rotatedInnerSize. Pasting a
 * look runs from CopiedLook::fromEdit to withTone, which calls resolveAuto.
 */
#include "core_media/src/edit/photo_edit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

namespace ombrel::media {
namespace {

// A member that is a finite number, clamped; text, booleans and null count as missing.
double numberIn(const Json& map, const char* key, double low, double high) {
  auto found = map.find(key);
  // Zero is neutral for both the angle and the brightness, so a bad member reads as no change.
  if (found == map.end() || !found->is_number()) return 0;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return 0;
  return std::clamp(value, low, high);
}

EditCrop cropOf(const Json& map) {
  auto found = map.find("crop");
  if (found == map.end() || !found->is_array() || found->size() != 4) return {};
  std::array<double, 4> sides{};
  for (size_t i = 0; i < 4; ++i) {
    const Json& side = (*found)[i];
    if (!side.is_number()) return {};
    const double value = side.get<double>();
    if (!std::isfinite(value)) return {};
    // Clamping comes before the width test: a crop from 1.2 to 1.5 collapses to 1 and 1 and falls
    // back to the full frame. Swapped sides give a negative width and end the same way.
    sides[i] = std::clamp(value, 0.0, 1.0);
  }
  // Slivers narrower than 2 % are not a crop anyone made.
  if (sides[2] - sides[0] < 0.02 || sides[3] - sides[1] < 0.02) return {};
  return {sides[0], sides[1], sides[2], sides[3]};
}

// The keys toJson writes itself. It copies the others from the previous map, so a key missing here
// would outlive a reset to neutral.
bool isEditKey(const std::string& key) {
  return key == "v" || key == "crop" || key == "angle" || key == "brightness" || key == "tone";
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    // Three names give "light, colour and detail", two give "light and detail".
    if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
    joined += names[i];
  }
  return joined;
}

}  // namespace

PixelSizeF rotatedInnerSize(PixelSizeF size, double angleDegrees) {
  const double w = size.width;
  const double h = size.height;
  // Negated comparisons, so that NaN sides are turned away along with zero and negative ones.
  if (!(w > 0) || !(h > 0)) return {};
  const double a = std::abs(angleDegrees) * std::numbers::pi / 180;
  const double s = std::sin(a);
  const double c = std::cos(a);
  if (s < 1e-12) return size;
  const double longer = std::max(w, h);
  const double shorter = std::min(w, h);
  // All four sides of the turned picture limit the rectangle here: 4000 x 3000 at 10 degrees gives
  // about 3638 x 2405. The second test keeps k, which is zero at 45 degrees, from being divided
  // by.
  if (shorter > 2 * s * c * longer && std::abs(s - c) >= 1e-10) {
    const double k = c * c - s * s;
    return {(w * c - h * s) / k, (h * c - w * s) / k};
  }
  // Only the short sides hold it.
  const double x = shorter / 2;
  // At 45 degrees 4000 x 3000 lands here: x is 1500 and both sides come to about 2121.
  return w >= h ? PixelSizeF{x / s, x / c} : PixelSizeF{x / c, x / s};
}

PhotoEdit::PhotoEdit(Json stored) : stored_(std::move(stored)) {
  // A value that is not a map leaves the edit neutral, though stored() still returns it.
  if (!stored_.is_object()) return;
  crop_ = cropOf(stored_);
  angle_ = numberIn(stored_, "angle", -45, 45);
  brightness_ = numberIn(stored_, "brightness", -1, 1);
  auto tone = stored_.find("tone");
  // PhotoTone::fromJson gives nothing for a malformed tone and for one that changes nothing; both
  // become the default tone.
  if (tone != stored_.end()) tone_ = PhotoTone::fromJson(*tone).value_or(PhotoTone{});
}

bool PhotoEdit::isNewerVersion(const Json& value) {
  if (!value.is_object()) return false;
  auto version = value.find("v");
  return version != value.end() && version->is_number() && version->get<double>() > 1;
}

std::optional<PhotoEdit> PhotoEdit::fromJson(const Json& value) {
  // The version has to be checked before construction, because the constructor does not look at
  // "v" and would read a newer map as if it were version 1.
  if (!value.is_object() || isNewerVersion(value)) return std::nullopt;
  PhotoEdit edit(value);
  if (edit.isNone()) return std::nullopt;
  return edit;
}

Json PhotoEdit::toJson(const Json& previous) const {
  Json map = Json::object();
  if (previous.is_object())
    for (auto it = previous.begin(); it != previous.end(); ++it)
      if (!isEditKey(it.key())) map[it.key()] = it.value();
  map["v"] = 1;
  // Neutral parts are left out, and reading fills them in again from the defaults.
  if (!isFullFrame())
    map["crop"] = Json::array({roundedTo(crop_.left, 6), roundedTo(crop_.top, 6), roundedTo(crop_.right, 6),
                               roundedTo(crop_.bottom, 6)});
  if (angle_ != 0) map["angle"] = roundedTo(angle_, 2);
  if (brightness_ != 0) map["brightness"] = roundedTo(brightness_, 3);
  if (!tone_.isNone()) {
    // The old tone map goes along so that unknown keys inside it survive as well.
    const Json previousTone = previous.is_object() && previous.contains("tone") ? previous["tone"] : Json();
    map["tone"] = tone_.toJson(previousTone);
  }
  return map;
}

double PhotoEdit::angleRadians() const {
  return angle_ * std::numbers::pi / 180;
}

PhotoEdit PhotoEdit::copyWith(std::optional<double> brightness, std::optional<PhotoTone> tone) const {
  // The copy keeps the crop, the angle and the stored map. A given 0 does replace the old
  // brightness, and nothing is clamped here.
  PhotoEdit copy = *this;
  if (brightness) copy.brightness_ = *brightness;
  if (tone) copy.tone_ = std::move(*tone);
  return copy;
}

PixelRect PhotoEdit::outputRect(PixelSizeF size) const {
  const PixelSizeF inner = rotatedInnerSize(size, angle_);
  const double w = inner.width;
  const double h = inner.height;
  // Fractions are scaled to the inner rectangle, then shifted by half of it to put the origin at
  // the centre. For 4000 x 3000 at angle 0, a crop of 0.25, 0, 1, 0.5 gives -1000, -1500, 2000, 0.
  return {crop_.left * w - w / 2, crop_.top * h - h / 2, crop_.right * w - w / 2, crop_.bottom * h - h / 2};
}

PixelSizeF PhotoEdit::outputSize(PixelSizeF size) const {
  const PixelRect rect = outputRect(size);
  return {rect.width(), rect.height()};
}

std::array<uint8_t, 256> PhotoEdit::brightnessTable() const {
  std::array<uint8_t, 256> table{};
  // A brightness made in code may be no number: it maps nothing.
  const double b = std::isfinite(brightness_) ? brightness_ : 0;
  for (int i = 0; i < 256; ++i) {
    // At brightness 1, 100 becomes 135 + 20.4, rounded to 155, while 200 would reach 290 and is
    // clamped to 255.
    const double value = std::round(255 * (i / 255.0 * (1 + 0.35 * b) + 0.08 * b));
    table[size_t(i)] = uint8_t(std::clamp(value, 0.0, 255.0));
  }
  return table;
}

std::array<double, 20> PhotoEdit::brightnessMatrix() const {
  const double g = 1 + 0.35 * brightness_;
  const double o = 0.08 * brightness_ * 255;
  // Rows are red, green, blue and alpha, with the offset last in each. Brightness 1 gives a gain
  // of 1.35 and an offset of 20.4; the alpha row passes alpha through.
  return {g, 0, 0, 0, o, 0, g, 0, 0, o, 0, 0, g, 0, o, 0, 0, 0, 1, 0};
}

EditMark PhotoEdit::icon() const {
  const bool onlyEnhanced =
      !tone_.isNone() && tone_.autoTone && isFullFrame() && angle_ == 0 && brightness_ == 0;
  return onlyEnhanced ? EditMark::sparkle : EditMark::sliders;
}

std::ostream& operator<<(std::ostream& out, const PhotoEdit& edit) {
  const EditCrop& c = edit.crop();
  return out << "PhotoEdit(crop: [" << c.left << ", " << c.top << ", " << c.right << ", " << c.bottom
             << "], angle: " << edit.angle() << ", brightness: " << edit.brightness()
             << ", tone: " << edit.tone() << ")";
}

std::string describeEdit(const std::optional<PhotoEdit>& edit, int quarterTurns) {
  const PhotoTone& tone = edit ? edit->tone() : kNeutralTone;
  const long pct = std::lround(tone.amount * 100);
  std::vector<std::string> groups;
  if (tone.exposure != 0 || tone.blacks != 0 || tone.whites != 0 || tone.contrast != 0 ||
      tone.highlights != 0 || tone.shadows != 0 || (tone.faceLight != 0 && !tone.faces.empty()) ||
      tone.sky != 0)
    groups.push_back("light");
  if (tone.warmth != 0 || tone.tint != 0 || tone.saturation != 0 || tone.vibrance != 0)
    groups.push_back("colour");
  if (tone.clarity != 0 || tone.denoise != 0 || tone.sharpen != 0) groups.push_back("detail");

  std::vector<std::string> phrases;
  // An automatic tone is named as a whole, in place of the groups it touches. The percentage is
  // already rounded, so an amount of 0.996 reads as plain "enhanced".
  if (tone.autoTone && !tone.isNone())
    phrases.push_back(pct < 100 ? "enhanced at " + std::to_string(pct) + "%" : "enhanced");
  else if (!groups.empty())
    phrases.push_back(joinNames(groups) + " adjusted");
  if (edit && !edit->isFullFrame()) phrases.push_back("cropped");
  if (edit && edit->angle() != 0) {
    // Working in whole tenths avoids a trailing ".0": 3.5 gives 35 and "3.5°", -2 gives 20 and
    // "2°". An angle of 0.04 gives 0 tenths, hence the wording without a number.
    const long tenths = std::lround(std::abs(edit->angle()) * 10);
    if (tenths == 0)
      phrases.push_back("straightened");
    else if (tenths % 10 == 0)
      phrases.push_back("straightened " + std::to_string(tenths / 10) + "°");
    else
      phrases.push_back("straightened " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
                        "°");
  }
  if (edit && edit->brightness() > 0) phrases.push_back("brighter");
  if (edit && edit->brightness() < 0) phrases.push_back("darker");
  if (quarterTurns != 0) phrases.push_back("rotated");

  std::string line;
  for (size_t i = 0; i < phrases.size(); ++i)
    line += (i ? ", " : "") + phrases[i];
  // The cast matters because toupper is undefined for negative char values.
  if (!line.empty()) line[0] = char(std::toupper(static_cast<unsigned char>(line[0])));
  return line;
}

bool hasManualTone(const std::optional<PhotoEdit>& edit) {
  return edit && !edit->tone().isNone() && !edit->tone().autoTone;
}

std::optional<CopiedLook> CopiedLook::fromEdit(const std::optional<PhotoEdit>& edit) {
  // An edit with just a crop or an angle has no look to copy; brightness alone is enough.
  if (!edit || (edit->tone().isNone() && edit->brightness() == 0)) return std::nullopt;
  return CopiedLook{edit->tone(), edit->brightness()};
}

PhotoTone resolveAuto(const CopiedLook& look) {
  if (look.tone.isNone()) return PhotoTone{};
  // The sliders keep their present values. Without its faces a tone that had face light alone may
  // change nothing, hence the second isNone test. Designated initialisers must follow the order in
  // which Changes declares its members.
  PhotoTone tone = look.tone.copyWith(
      {.faceLight = 0.0, .faces = std::vector<FaceBox>{}, .autoTone = false, .amount = 1.0});
  return tone.isNone() ? PhotoTone{} : tone;
}

PhotoEdit withTone(const CopiedLook& look, const std::optional<PhotoEdit>& edit) {
  // Both values are always passed, so a look with a neutral tone or zero brightness clears what
  // the photo had.
  return edit.value_or(PhotoEdit()).copyWith(look.brightness, resolveAuto(look));
}

}  // namespace ombrel::media
