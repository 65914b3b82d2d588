#pragma once

#include <iosfwd>
#include <optional>
#include <vector>

#include "core_base/src/json.h"

// The tone, colour and detail part of a photo edit, as every device reads and writes it under "tone".
namespace ombrel::media {

// Where a face is: left, top, width and height as fractions of the picture's width and height.
struct FaceBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double area() const { return w * h; }
  bool operator==(const FaceBox&) const = default;
};

// Slider values are -1..1 unless noted. A value, never changed once made: copyWith makes another.
struct PhotoTone {
  double exposure = 0;
  double blacks = 0;
  double whites = 0;
  double contrast = 0;
  double highlights = 0;
  double shadows = 0;
  double warmth = 0;
  double tint = 0;
  double saturation = 0;
  double vibrance = 0;
  double clarity = 0;
  // 0..1, on the regions of `faces`.
  double faceLight = 0;
  // At most 8.
  std::vector<FaceBox> faces;
  double sky = 0;
  // 0..1 each.
  double denoise = 0;
  double sharpen = 0;
  // The tone came from automatic enhancement, applied at `amount` (0..1); the values above already hold
  // that strength, so drawing never reads either.
  bool autoTone = false;
  double amount = 1;

  bool operator==(const PhotoTone&) const = default;

  // Nothing for a value that is not a map and for a tone that changes nothing.
  static std::optional<PhotoTone> fromJson(const Json& value);
  // `previous` is the tone map stored before (or anything else for none): its other keys are kept.
  Json toJson(const Json& previous = Json()) const;

  // The tone stage of drawing has work.
  bool changesTone() const;
  // Nothing to draw at all: no tone work, no noise reduction, no sharpening.
  bool isNone() const { return !changesTone() && denoise == 0 && sharpen == 0; }

  // Copies with fields replaced, without clamping.
  struct Changes {
    std::optional<double> exposure = std::nullopt;
    std::optional<double> blacks = std::nullopt;
    std::optional<double> whites = std::nullopt;
    std::optional<double> contrast = std::nullopt;
    std::optional<double> highlights = std::nullopt;
    std::optional<double> shadows = std::nullopt;
    std::optional<double> warmth = std::nullopt;
    std::optional<double> tint = std::nullopt;
    std::optional<double> saturation = std::nullopt;
    std::optional<double> vibrance = std::nullopt;
    std::optional<double> clarity = std::nullopt;
    std::optional<double> faceLight = std::nullopt;
    std::optional<std::vector<FaceBox>> faces = std::nullopt;
    std::optional<double> sky = std::nullopt;
    std::optional<double> denoise = std::nullopt;
    std::optional<double> sharpen = std::nullopt;
    std::optional<bool> autoTone = std::nullopt;
    std::optional<double> amount = std::nullopt;
  };
  PhotoTone copyWith(const Changes& changes) const;

  // The fifteen numbers times the strength (clamped to 0..1; 1 when not finite), recorded as `amount`.
  PhotoTone scaled(double strength) const;
  // Back to full strength from a scaled tone: each number divided by `amount`, clamped, to hundredths.
  PhotoTone bakeAmount() const;
  // Itself, or a copy without noise reduction.
  PhotoTone keepDenoise(bool keep) const;
  // Nothing that changes tone and no noise reduction; sharpening alone counts as free.
  bool isDenoiseFree() const { return !changesTone() && denoise == 0; }

  // At most 8 boxes: with more, the 8 largest (the earlier of equal ones), in the input's order.
  static std::vector<FaceBox> limitFaces(const std::vector<FaceBox>& boxes);
  static std::vector<FaceBox> facesFromJson(const Json& value);
  static Json facesToJson(const std::vector<FaceBox>& boxes);
};

// The neutral tone.
inline const PhotoTone kNeutralTone{};

// Diagnostics: every field, faces as their count.
std::ostream& operator<<(std::ostream& out, const PhotoTone& tone);

// Half away from zero, to `decimals` places.
double roundedTo(double value, int decimals);

}  // namespace ombrel::media
