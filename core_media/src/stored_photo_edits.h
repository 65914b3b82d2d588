#pragma once

#include <optional>

#include "core_media/src/photo_edit.h"

// Reading a stored edit as every device writes it: the crop, the straightening angle, the brightness and
// whether its tone changes anything. Rendering the tone is the editor's; these readings are what grids,
// thumbnails and details need of an edit.
namespace ombrel::media {

// The kept part of the straightened picture, as fractions of its upright inner rectangle.
struct EditCrop {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;
  bool operator==(const EditCrop&) const = default;
  bool isFullFrame() const { return *this == EditCrop{}; }
};

// The readings of one stored "edit" map; malformed parts read as their defaults.
struct EditReading {
  EditCrop crop;
  // Degrees, -45..45; positive turns the picture clockwise on screen.
  double angle = 0;
  // -1..1.
  double brightness = 0;
  // The tone moves the picture (sliders, face light on faces, sky, noise reduction or sharpening).
  bool toneSet = false;
  // The tone came from automatic enhancement.
  bool toneAuto = false;
  bool changesNothing() const { return crop.isFullFrame() && angle == 0 && brightness == 0 && !toneSet; }
};

// The readings of a JSON value that is an edit map of a version this app reads; none otherwise.
std::optional<EditReading> readEdit(const Json& value);

// The readings of an edit already accepted; the neutral reading when its value is unreadable.
EditReading readingOf(const PhotoEdit& edit);

// A rectangle in pixels whose origin is the centre of the straightened picture.
struct PixelRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// The largest upright rectangle inside a picture of `size` turned by `angleDegrees`.
PixelSize rotatedInnerSize(PixelSize size, double angleDegrees);
// The crop in pixels of a source picture of `size`.
PixelRect outputRect(const EditReading& edit, PixelSize size);

// The mark a grid draws on an edited photo: a sparkle for an automatic enhancement and nothing else,
// sliders for any other edit.
enum class EditMark { sparkle, sliders };
EditMark editMark(const EditReading& edit);

// The edits of the library's files as stored.
class StoredPhotoEdits final : public PhotoEditCodec {
 public:
  std::optional<PhotoEdit> fromJson(const Json& value) const override;
  bool isNewerVersion(const Json& value) const override;
  PixelSize outputSize(const PhotoEdit& edit, PixelSize stored) const override;
};

}  // namespace ombrel::media
