/*
 * Turns editor values into the texts, verdicts and cursors the panels show. Nearly all of it is
 * pure functions; PressHold alone keeps state, the point where a press began, and leaves timing
 * the wait to its caller.
 */
#include "features/edit/model/edit_panel_rules.h"

#include <algorithm>
#include <cmath>

#include "core_base/src/decimal_text.h"

namespace ombrel::edit {

const std::array<KnobFacts, 15>& allKnobFacts() {
  // knobFacts uses the knob's value as an index, so these rows must stay in ToneKnob's order.
  static const std::array<KnobFacts, 15> knobs{{
      {ToneKnob::exposure, "Exposure", -1, "exposure"},
      {ToneKnob::contrast, "Contrast", -1, "contrast"},
      {ToneKnob::highlights, "Highlights", -1, "highlight"},
      {ToneKnob::shadows, "Shadows", -1, "gradient"},
      {ToneKnob::whites, "Whites", -1, "brightness_high"},
      {ToneKnob::blacks, "Blacks", -1, "brightness_low"},
      {ToneKnob::faces, "Faces", 0, "face"},
      {ToneKnob::sky, "Sky", -1, "cloud"},
      {ToneKnob::warmth, "Warmth", -1, "thermostat"},
      {ToneKnob::tint, "Tint", -1, "palette"},
      {ToneKnob::saturation, "Saturation", -1, "invert_colors"},
      {ToneKnob::vibrance, "Vibrance", -1, "colorize"},
      {ToneKnob::clarity, "Clarity", -1, "details"},
      {ToneKnob::denoise, "Denoise", 0, "grain"},
      {ToneKnob::sharpen, "Sharpen", 0, "change_history"},
  }};
  return knobs;
}

const KnobFacts& knobFacts(ToneKnob knob) {
  return allKnobFacts()[size_t(knob)];
}

int rowDivisions(double minimum, double maximum) {
  return int(std::lround((maximum - minimum) * 100));
}

std::string knobValueText(double value, double minimum) {
  // Rounding comes before the sign, so 0.004 reads "0" and not "+0".
  const long n = std::lround(value * 100);
  if (minimum >= 0 || n <= 0) return std::to_string(n);
  return "+" + std::to_string(n);
}

std::string percentText(double value) {
  return std::to_string(std::lround(value * 100)) + "%";
}

std::string angleText(double degrees) {
  const double tenth = std::round(degrees * 10) / 10;
  // Tested after rounding, so 0.04 and -0.04 both read "0°" without a sign.
  if (tenth == 0) return "0°";
  return (tenth > 0 ? "+" : "") + fixedDecimals(tenth, 1) + "°";
}

std::string shapeLabel(CropShape chip, CropShape chosen, bool portrait) {
  // Only the chosen chip turns its label; the others stay landscape even when the crop is
  // portrait.
  const bool upright = chip == chosen && portrait;
  switch (chip) {
    case CropShape::free:
      return "Free";
    case CropShape::original:
      return "Original";
    case CropShape::square:
      return "Square";
    case CropShape::fourThree:
      return upright ? "3:4" : "4:3";
    case CropShape::sixteenNine:
      return upright ? "9:16" : "16:9";
  }
  return {};
}

OpenVerdict openVerdict(const OpenFacts& facts) {
  if (!facts.found || facts.pending) return OpenVerdict::nothing;
  if (facts.hasDuration || !facts.mime.starts_with("image/")) return OpenVerdict::nothing;
  // Reached only for finished images, so a video never gets the newer-version answer. Metadata
  // that is not known counts as too new, which keeps the editor from opening over it.
  if (!facts.metaKnown || facts.editTooNew) return OpenVerdict::tooNew;
  return OpenVerdict::open;
}

std::string_view centreBadge(bool holding, bool picking, bool enhancingShown) {
  if (holding) return editText::kOriginal;
  if (picking) return editText::kPickGrey;
  if (enhancingShown) return editText::kEnhancing;
  return {};
}

double narrowToolHeight(double windowHeight) {
  // A window 600 high gives 180; 300 would give 90 and is raised to 120.
  return std::clamp(windowHeight * 0.3, 120.0, 280.0);
}

double gripTolerance(bool touchOrStylus) {
  return touchOrStylus ? kTouchGripTolerance : kMouseGripTolerance;
}

CropCursor cursorFor(std::optional<CropGrip> grip) {
  if (!grip) return CropCursor::none;
  if (grip->isMove()) return CropCursor::move;
  // Left and top are equal for top left (both set) and bottom right (neither set), the two corners
  // on the falling diagonal.
  if (grip->isCorner()) return grip->left == grip->top ? CropCursor::diagonalDown : CropCursor::diagonalUp;
  if (grip->left || grip->right) return CropCursor::horizontal;
  return CropCursor::vertical;
}

bool PressHold::press(double x, double y, bool primaryOnly, bool hasEdits, bool picking) {
  // Cleared first, so a refused press also ends an earlier wait.
  start_.reset();
  if (!primaryOnly || !hasEdits || picking) return false;
  start_ = Point{x, y};
  return true;
}

bool PressHold::move(double x, double y) {
  if (!start_) return false;
  // Measured from where the press began, not from the last move, so slow drift adds up. True comes
  // once, as the start is then gone.
  if (std::hypot(x - start_->x, y - start_->y) <= kMostMove) return false;
  start_.reset();
  return true;
}

std::string splitValueText(double split) {
  return std::to_string(std::lround(std::clamp(split, 0.0, 1.0) * 100)) + "%";
}

double splitStepped(double split, bool increase) {
  // Clamping shortens the last step: 0.95 goes to 1.
  return std::clamp(split + (increase ? 0.1 : -0.1), 0.0, 1.0);
}

}  // namespace ombrel::edit
