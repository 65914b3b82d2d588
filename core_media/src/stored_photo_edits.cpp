/*
 * Turns the JSON of a stored photo edit into clamped readings and derives the edited picture's
 * size and its grid mark from them. readEdit refuses non-objects and newer versions, while a
 * malformed member merely reads as neutral. StoredPhotoEdits keeps the JSON itself in the
 * PhotoEdit, so outputSize reads it again and passes the readings through outputRect and
 * rotatedInnerSize.
 */
#include "core_media/src/stored_photo_edits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ombrel::media {
namespace {

// A member that is a finite number, clamped; text, booleans and null count as missing.
double numberIn(const Json& map, const char* key, double low, double high, double fallback) {
  auto found = map.find(key);
  if (found == map.end() || !found->is_number()) return fallback;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, low, high);
}

// One bad side drops the whole crop for the full frame. Sides in reversed order have a negative
// difference and so fall out with the slivers.
EditCrop cropOf(const Json& map) {
  auto found = map.find("crop");
  if (found == map.end() || !found->is_array() || found->size() != 4) return {};
  std::array<double, 4> sides{};
  for (size_t i = 0; i < 4; ++i) {
    const Json& side = (*found)[i];
    if (!side.is_number()) return {};
    const double value = side.get<double>();
    if (!std::isfinite(value)) return {};
    sides[i] = std::clamp(value, 0.0, 1.0);
  }
  // Slivers narrower than 2 % are not a crop anyone made.
  if (sides[2] - sides[0] < 0.02 || sides[3] - sides[1] < 0.02) return {};
  return {sides[0], sides[1], sides[2], sides[3]};
}

// Whether any face box of a tone is one that face light can use.
bool hasFaces(const Json& tone) {
  auto faces = tone.find("faces");
  if (faces == tone.end() || !faces->is_array()) return false;
  for (const Json& face : *faces) {
    if (!face.is_array() || face.size() != 4) continue;
    std::array<double, 4> box{};
    bool numbers = true;
    for (size_t i = 0; i < 4 && numbers; ++i) {
      numbers = face[i].is_number() && std::isfinite(face[i].get<double>());
      if (numbers) box[i] = face[i].get<double>();
    }
    if (!numbers) continue;
    const auto [x, y, w, h] = box;
    // The slack of 0.001 admits boxes that pass the edge by a rounding error.
    if (w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= 1.001 && y + h <= 1.001) return true;
  }
  return false;
}

void readTone(const Json& map, EditReading& reading) {
  auto found = map.find("tone");
  if (found == map.end() || !found->is_object()) return;
  const Json& tone = *found;
  bool set = false;
  for (const char* slider : {"exposure", "blacks", "whites", "contrast", "highlights", "shadows", "warmth",
                             "tint", "saturation", "vibrance", "clarity", "sky"})
    set = set || numberIn(tone, slider, -1, 1, 0) != 0;
  // Face light without a usable face changes nothing, so it does not count as a set tone.
  set = set || (numberIn(tone, "faceLight", 0, 1, 0) != 0 && hasFaces(tone));
  set = set || numberIn(tone, "denoise", 0, 1, 0) != 0 || numberIn(tone, "sharpen", 0, 1, 0) != 0;
  reading.toneSet = set;
  auto automatic = tone.find("auto");
  reading.toneAuto = automatic != tone.end() && automatic->is_boolean() && automatic->get<bool>();
}

// A missing or non-numeric "v" counts as not newer.
bool newer(const Json& value) {
  if (!value.is_object()) return false;
  auto version = value.find("v");
  return version != value.end() && version->is_number() && version->get<double>() > 1;
}

}  // namespace

std::optional<EditReading> readEdit(const Json& value) {
  if (!value.is_object() || newer(value)) return std::nullopt;
  EditReading reading;
  reading.crop = cropOf(value);
  reading.angle = numberIn(value, "angle", -45, 45, 0);
  reading.brightness = numberIn(value, "brightness", -1, 1, 0);
  readTone(value, reading);
  return reading;
}

EditReading readingOf(const PhotoEdit& edit) {
  return readEdit(edit.stored()).value_or(EditReading{});
}

PixelSize rotatedInnerSize(PixelSize size, double angleDegrees) {
  const double w = size.width;
  const double h = size.height;
  // Written as negations so that NaN is caught along with zero and negative sizes.
  if (!(w > 0) || !(h > 0)) return {};
  const double a = std::abs(angleDegrees) * std::numbers::pi / 180;
  const double s = std::sin(a);
  const double c = std::cos(a);
  // An unturned picture keeps its size; this also keeps x / s below from dividing by zero.
  if (s < 1e-12) return size;
  const double longer = std::max(w, h);
  const double shorter = std::min(w, h);
  // Here all four sides limit the rectangle: 4000 x 3000 at 10 degrees gives about 3638 x 2405.
  // Near 45 degrees k approaches zero, so that case goes to the formula below.
  if (shorter > 2 * s * c * longer && std::abs(s - c) >= 1e-10) {
    const double k = c * c - s * s;
    return {(w * c - h * s) / k, (h * c - w * s) / k};
  }
  // Only the short sides hold it.
  const double x = shorter / 2;
  // Two corners touch the long sides: 4000 x 1000 at 45 degrees has x = 500 and gives about 707 x
  // 707.
  return w >= h ? PixelSize{x / s, x / c} : PixelSize{x / c, x / s};
}

PixelRect outputRect(const EditReading& edit, PixelSize size) {
  const PixelSize inner = rotatedInnerSize(size, edit.angle);
  const double w = inner.width;
  const double h = inner.height;
  // Subtracting half the size moves the origin to the centre: a full frame 3000 wide runs from
  // -1500 to 1500.
  return {edit.crop.left * w - w / 2, edit.crop.top * h - h / 2, edit.crop.right * w - w / 2,
          edit.crop.bottom * h - h / 2};
}

EditMark editMark(const EditReading& edit) {
  const bool onlyEnhanced =
      edit.toneSet && edit.toneAuto && edit.crop.isFullFrame() && edit.angle == 0 && edit.brightness == 0;
  return onlyEnhanced ? EditMark::sparkle : EditMark::sliders;
}

std::optional<PhotoEdit> StoredPhotoEdits::fromJson(const Json& value) const {
  auto reading = readEdit(value);
  if (!reading || reading->changesNothing()) return std::nullopt;
  // Stores the value as it came, not the clamped readings, so members unknown here survive.
  return PhotoEdit(value);
}

bool StoredPhotoEdits::isNewerVersion(const Json& value) const {
  return newer(value);
}

PixelSize StoredPhotoEdits::outputSize(const PhotoEdit& edit, PixelSize stored) const {
  const PixelRect rect = outputRect(readingOf(edit), stored);
  return {rect.width(), rect.height()};
}

}  // namespace ombrel::media
