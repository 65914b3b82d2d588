#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_edit.h"
#include "features/edit/model/edit_history.h"

// The photo editor's state without the toolkit: the edit being made, its tone context and history, and the
// rules every tone and crop control follows. The screen's controller drives it and shows its notices.
namespace ombrel::edit {

enum class ToneKnob {
  exposure,
  contrast,
  highlights,
  shadows,
  whites,
  blacks,
  faces,
  sky,
  warmth,
  tint,
  saturation,
  vibrance,
  clarity,
  denoise,
  sharpen
};

// The knob's value in `tone`.
double knobValue(const media::PhotoTone& tone, ToneKnob knob);

// The stored enhance strength as Enhance uses it: missing, not finite or 0 and less count as full.
double enhanceStrengthOf(std::optional<double> stored);

// Warmth and tint that make an averaged colour (0..1 each) grey.
struct GreyShift {
  double warmth = 0;
  double tint = 0;
};
GreyShift greyShiftOf(double r, double g, double b);

namespace notice {
inline constexpr std::string_view kNeedsNoEnhancing = "This photo needs no enhancing.";
inline constexpr std::string_view kNothingToCopy = "There are no adjustments to copy yet.";
inline constexpr std::string_view kCopied = "Adjustments copied.";
inline constexpr std::string_view kCopyFirst = "Copy the adjustments of a photo first.";
inline constexpr std::string_view kTooDark = "That spot is too dark to read its colour.";
inline constexpr std::string_view kWhiteAlready = "That spot is white already. Pick a light grey instead.";
inline constexpr std::string_view kNoLevel =
    "This photo looks level, or has no horizon or upright lines to go by.";
inline constexpr std::string_view kLevelAlready = "This photo is level already.";
}  // namespace notice

class EditingState {
 public:
  // A fresh state for a photo's stored edit (none for an unedited photo) and its quarter turns. `picture` is
  // the displayed picture's size before turning.
  EditingState(const std::optional<media::PhotoEdit>& edit, int quarterTurns, PixelSizeF picture);

  const EditStep& step() const { return step_; }
  const EditHistory& history() const { return history_; }
  PixelSizeF picture() const { return picture_; }
  void setPicture(PixelSizeF picture) { picture_ = picture; }
  void setFaces(std::vector<media::FaceBox> faces) { faces_ = std::move(faces); }

  // Whether the next preview should fade in; the preview reads and clears it.
  bool takeFade();

  // History: one step before each change a user makes.
  void remember();
  bool undo();
  bool redo();

  // Everything back to the unedited photo, as one step. The portrait choice and the look's base and strength
  // stay.
  void reset();
  // Nothing to reset: no turn, angle, brightness or tone, and the crop snaps to the full frame.
  bool isPristine() const;
  // Something to compare with the original: brightness or tone. Crop, turns and angle do not count.
  bool hasEdits() const;
  bool isAuto() const { return step_.tone.autoTone && step_.autoFull.has_value(); }

  // Tone.
  void setTone(media::PhotoTone tone, bool fade = false);
  void setKnob(ToneKnob knob, double value);
  void setBrightness(double value) { step_.brightness = value; }
  // Only while the tone is automatic.
  void setStrength(double strength);
  // Takes an automatic tone off, as one step; clears every tone field.
  void takeAutoOff();
  // Sets an automatic result (full strength) at `strength`; a result that needs nothing (none, or only
  // sharpening) changes nothing. The notice to show, empty for none.
  std::string_view applyAuto(const std::optional<media::PhotoTone>& result, bool keepDenoise,
                             double strength);
  // Enhance denoise switched off while the tone is automatic: one step when it changes the tone.
  void dropAutoDenoise();
  void pickLook(std::optional<EditLook> look);
  void setLookStrength(double strength);
  // The look to copy, or none when the edit has neither brightness nor tone.
  std::optional<media::CopiedLook> copyLook() const;
  // The notice to show, empty when pasted.
  std::string_view pasteLook(const std::optional<media::CopiedLook>& copied);
  // A tap at (x, y) of a picture of `size` (before turning and straightening) on the preview's straight RGBA
  // pixels. The notice to show, empty when applied or when there is nothing to read.
  std::string_view pickGrey(double x, double y, PixelSizeF size, ByteView rgba, int width, int height);

  // Geometry.
  PixelSizeF turnedPicture() const { return turnedSize(picture_, step_.turns); }
  std::optional<double> currentCropRatio() const;
  void rotate();
  void chooseShape(CropShape shape);
  // The straighten row; its drag start records the step.
  void setAngle(double degrees);
  // The level button found `degrees` (none for no finding). The notice to show, empty when applied.
  std::string_view applyLevel(std::optional<double> degrees);
  // A crop drag: its start records the step when a grip is under the point; updates add to the movement.
  bool beginCropDrag(ScreenRect frame, double x, double y, double tolerance);
  void updateCropDrag(double dx, double dy);
  void endCropDrag() { drag_.reset(); }
  // The grip of the crop drag under way, none between drags.
  std::optional<CropGrip> dragGrip() const { return drag_ ? std::optional(drag_->grip) : std::nullopt; }

  // The edit to store: the crop turned back to the unturned picture and snapped.
  media::PhotoEdit editToStore() const;

 private:
  struct Drag {
    CropGrip grip;
    EditCrop start;
    double dx = 0;
    double dy = 0;
    ScreenRect frame;
  };
  void restore(EditStep step);
  media::PhotoTone knobChanged(const media::PhotoTone& tone, ToneKnob knob, double value) const;

  EditStep step_;
  EditHistory history_;
  PixelSizeF picture_;
  std::vector<media::FaceBox> faces_;
  bool fade_ = false;
  std::optional<Drag> drag_;
};

}  // namespace ombrel::edit
