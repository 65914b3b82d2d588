#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "core_base/src/json.h"
#include "core_media/src/edit/photo_tone.h"

// A photo is never changed in place: its edit is one small value kept in the file's metadata under "edit"
// and applied whenever the photo is shown or leaves the app.
namespace ombrel::media {

// A size in pixels, not yet rounded. Not the header's whole-pixel PixelSize: two classes of one name break
// the program even where no file sees both (the linker keeps one of their operator==).
struct PixelSizeF {
  double width = 0;
  double height = 0;
  bool operator==(const PixelSizeF&) const = default;
};

// A rectangle in pixels whose origin is the centre of the straightened picture.
struct PixelRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// The kept part of the straightened picture, as fractions of its upright inner rectangle.
struct EditCrop {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;
  bool operator==(const EditCrop&) const = default;
};

// The mark a grid draws on an edited photo: a sparkle for an automatic enhancement and nothing else,
// sliders for any other edit.
enum class EditMark { sparkle, sliders };

// The largest upright rectangle inside a picture of `size` turned by `angleDegrees`.
PixelSizeF rotatedInnerSize(PixelSizeF size, double angleDegrees);

class PhotoEdit {
 public:
  // The neutral edit.
  PhotoEdit() = default;
  PhotoEdit(EditCrop crop, double angle, double brightness, PhotoTone tone)
      : crop_(crop), angle_(angle), brightness_(brightness), tone_(std::move(tone)) {}
  // The edit a stored "edit" map describes, malformed parts read as their defaults; the map is kept.
  explicit PhotoEdit(Json stored);

  // Nothing for a value that is not a map, a map of a newer version and an edit that changes nothing.
  static std::optional<PhotoEdit> fromJson(const Json& value);
  // True when the value is a map whose "v" is a number above 1.
  static bool isNewerVersion(const Json& value);
  // `previous` is the map stored before (or anything else for none): its other keys are kept, first.
  Json toJson(const Json& previous = Json()) const;

  const EditCrop& crop() const { return crop_; }
  // Degrees, -45..45; positive turns the picture clockwise on screen.
  double angle() const { return angle_; }
  // -1..1.
  double brightness() const { return brightness_; }
  const PhotoTone& tone() const { return tone_; }
  // The map this edit was read from; empty for an edit made here.
  const Json& stored() const { return stored_; }

  bool isNone() const { return isFullFrame() && angle_ == 0 && brightness_ == 0 && tone_.isNone(); }
  bool isFullFrame() const { return crop_ == EditCrop{}; }
  double angleRadians() const;
  PhotoEdit copyWith(std::optional<double> brightness, std::optional<PhotoTone> tone) const;

  // The crop in pixels of a source picture of `size`, from the straightened picture's centre.
  PixelRect outputRect(PixelSizeF size) const;
  // The edited picture's size before quarter turns.
  PixelSizeF outputSize(PixelSizeF size) const;
  // 256 bytes mapping a channel value to its brightened value.
  std::array<uint8_t, 256> brightnessTable() const;
  // The same mapping as a 4 x 5 colour matrix, offsets in 0..255 units.
  std::array<double, 20> brightnessMatrix() const;
  EditMark icon() const;

  // The stored map does not count: two devices' maps of one edit are equal edits.
  bool operator==(const PhotoEdit& other) const {
    return crop_ == other.crop_ && angle_ == other.angle_ && brightness_ == other.brightness_ &&
           tone_ == other.tone_;
  }

 private:
  EditCrop crop_;
  double angle_ = 0;
  double brightness_ = 0;
  PhotoTone tone_;
  Json stored_ = Json::object();
};

std::ostream& operator<<(std::ostream& out, const PhotoEdit& edit);

// The info sheet's one-line summary of an edit and the photo's quarter turns; empty when nothing is done.
std::string describeEdit(const std::optional<PhotoEdit>& edit, int quarterTurns);

// Tone set by hand: batch enhance leaves such photos alone.
bool hasManualTone(const std::optional<PhotoEdit>& edit);

// What the look clipboard holds: never crop or angle.
struct CopiedLook {
  PhotoTone tone;
  double brightness = 0;
  bool operator==(const CopiedLook&) const = default;
  static std::optional<CopiedLook> fromEdit(const std::optional<PhotoEdit>& edit);
};

// The tone that pasting a look carries: without the other photo's faces, at full strength, by hand.
PhotoTone resolveAuto(const CopiedLook& look);
// `edit` (or the neutral edit) with a copied look's brightness and tone; its crop and angle stay.
PhotoEdit withTone(const CopiedLook& look, const std::optional<PhotoEdit>& edit);

// What the local index needs of edits, so tests can stand in their own readings.
class PhotoEditCodec {
 public:
  virtual ~PhotoEditCodec() = default;
  virtual std::optional<PhotoEdit> fromJson(const Json& value) const = 0;
  virtual bool isNewerVersion(const Json& value) const = 0;
  // The size of the edited picture for a stored picture of `stored` pixels.
  virtual PixelSizeF outputSize(const PhotoEdit& edit, PixelSizeF stored) const = 0;
};

}  // namespace ombrel::media
