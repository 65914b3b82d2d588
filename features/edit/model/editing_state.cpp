/*
 * Holds one photo's edit in progress as a single step and applies tone, look, crop and turn
 * changes to it. One-shot actions (auto, a look, a paste, a turn, a shape) call remember() before
 * they change the step, so undo finds the state from before; the slider setters record nothing and
 * leave that to their caller. setTone keeps the look and the full-strength automatic tone in line
 * with the tone, and the look methods manage these themselves. The crop is kept in the turned
 * picture: the constructor turns the stored crop in, editToStore turns it back.
 */
#include "features/edit/model/editing_state.h"

#include <algorithm>
#include <cmath>

namespace ombrel::edit {

double knobValue(const media::PhotoTone& t, ToneKnob knob) {
  switch (knob) {
    case ToneKnob::exposure:
      return t.exposure;
    case ToneKnob::contrast:
      return t.contrast;
    case ToneKnob::highlights:
      return t.highlights;
    case ToneKnob::shadows:
      return t.shadows;
    case ToneKnob::whites:
      return t.whites;
    case ToneKnob::blacks:
      return t.blacks;
    case ToneKnob::faces:
      // A tone without faces reads 0 even when faceLight holds a value; knobChanged fills in the
      // faces once this knob is moved.
      return t.faces.empty() ? 0 : t.faceLight;
    case ToneKnob::sky:
      return t.sky;
    case ToneKnob::warmth:
      return t.warmth;
    case ToneKnob::tint:
      return t.tint;
    case ToneKnob::saturation:
      return t.saturation;
    case ToneKnob::vibrance:
      return t.vibrance;
    case ToneKnob::clarity:
      return t.clarity;
    case ToneKnob::denoise:
      return t.denoise;
    case ToneKnob::sharpen:
      return t.sharpen;
  }
  return 0;
}

double enhanceStrengthOf(std::optional<double> stored) {
  // NaN <= 0 is false, so without the isfinite test a stored NaN would get through to std::min.
  if (!stored || !std::isfinite(*stored) || *stored <= 0) return 1;
  return std::min(*stored, 1.0);
}

GreyShift greyShiftOf(double r, double g, double b) {
  // The floor keeps the divisions and logarithms finite when a channel is 0.
  r = std::max(r, 0.001), g = std::max(g, 0.001), b = std::max(b, 0.001);
  const double a = std::log(g / r);
  const double bb = std::log(g / b);
  // Warmth takes the difference of the two log ratios and tint what is left of both. The shares
  // 0.135 and 0.225 add up to 0.36, so an unclamped warmth leaves both ratios equal. For (0.55,
  // 0.5, 0.45) the logs are about -0.095 and 0.105, warmth is -0.56, both remainders are -0.020
  // and tint is -0.13.
  const double warmth = std::clamp((a - bb) / 0.36, -1.0, 1.0);
  const double tint = std::clamp(((a - 0.135 * warmth) + (bb + 0.225 * warmth)) / 2 / 0.15, -1.0, 1.0);
  return {warmth, tint};
}

EditingState::EditingState(const std::optional<media::PhotoEdit>& edit, int quarterTurns, PixelSizeF picture)
    : picture_(picture) {
  const media::PhotoEdit e = edit.value_or(media::PhotoEdit());
  // The remainder of a negative number is negative in C++, so 4 is added before the second one: -1
  // becomes 3, and 5 becomes 1.
  step_.turns = ((quarterTurns % 4) + 4) % 4;
  step_.angle = e.angle();
  step_.brightness = e.brightness();
  step_.tone = e.tone();
  if (step_.tone.autoTone) step_.autoFull = step_.tone.bakeAmount();
  // The stored crop belongs to the unturned picture.
  step_.crop = turnCrop(e.crop(), step_.turns);
}

bool EditingState::takeFade() {
  return std::exchange(fade_, false);
}

void EditingState::remember() {
  history_.remember(step_);
}

void EditingState::restore(EditStep step) {
  step_ = std::move(step);
  fade_ = true;
}

// Hands the current step to the history along with the request. Moving the value out leaves the
// optional engaged, so has_value() still tells whether a step was found.
bool EditingState::undo() {
  auto step = history_.undo(step_);
  if (step) restore(std::move(*step));
  return step.has_value();
}

bool EditingState::redo() {
  auto step = history_.redo(step_);
  if (step) restore(std::move(*step));
  return step.has_value();
}

void EditingState::reset() {
  remember();
  step_.turns = 0;
  step_.angle = 0;
  step_.brightness = 0;
  step_.tone = media::PhotoTone{};
  step_.autoFull.reset();
  step_.look.reset();
  step_.crop = EditCrop{};
  step_.shape = CropShape::free;
  fade_ = true;
}

// The crop is compared after snapping, as editToStore would save it, so a crop that snaps to the
// full frame counts as untouched. A chosen shape or look is not consulted.
bool EditingState::isPristine() const {
  return step_.turns == 0 && step_.angle == 0 && step_.brightness == 0 && step_.tone.isNone() &&
         snapCrop(step_.crop) == EditCrop{};
}

bool EditingState::hasEdits() const {
  return step_.brightness != 0 || step_.tone.changesTone();
}

// Records no history, so one-shot callers run remember() first. It clears the look, which is why
// pickLook and setLookStrength write the tone directly. autoFull survives only under an automatic
// tone; otherwise isAuto() and setStrength would work from a stale base.
void EditingState::setTone(media::PhotoTone tone, bool fade) {
  fade_ = fade;
  step_.tone = std::move(tone);
  step_.look.reset();
  if (!step_.tone.autoTone) step_.autoFull.reset();
}

media::PhotoTone EditingState::knobChanged(const media::PhotoTone& tone, ToneKnob knob, double v) const {
  // The scaled automatic values become hand-set values.
  media::PhotoTone t = tone.copyWith({.autoTone = false, .amount = 1.0});
  switch (knob) {
    case ToneKnob::exposure:
      t.exposure = v;
      break;
    case ToneKnob::contrast:
      t.contrast = v;
      break;
    case ToneKnob::highlights:
      t.highlights = v;
      break;
    case ToneKnob::shadows:
      t.shadows = v;
      break;
    case ToneKnob::whites:
      t.whites = v;
      break;
    case ToneKnob::blacks:
      t.blacks = v;
      break;
    case ToneKnob::faces:
      t.faceLight = v;
      // Faces the tone already carries are kept; the ones given to setFaces only fill an empty
      // list.
      if (t.faces.empty()) t.faces = media::PhotoTone::limitFaces(faces_);
      break;
    case ToneKnob::sky:
      t.sky = v;
      break;
    case ToneKnob::warmth:
      t.warmth = v;
      break;
    case ToneKnob::tint:
      t.tint = v;
      break;
    case ToneKnob::saturation:
      t.saturation = v;
      break;
    case ToneKnob::vibrance:
      t.vibrance = v;
      break;
    case ToneKnob::clarity:
      t.clarity = v;
      break;
    case ToneKnob::denoise:
      t.denoise = v;
      break;
    case ToneKnob::sharpen:
      t.sharpen = v;
      break;
  }
  return t;
}

void EditingState::setKnob(ToneKnob knob, double value) {
  setTone(knobChanged(step_.tone, knob, value));
}

void EditingState::setStrength(double strength) {
  // Scales from the full tone and not from the current one, so moves do not compound: 0.5 followed
  // by 0.8 gives 0.8 of full, not 0.4.
  if (step_.autoFull) setTone(step_.autoFull->scaled(strength));
}

void EditingState::takeAutoOff() {
  if (!isAuto()) return;
  remember();
  setTone(media::PhotoTone{}, true);
}

std::string_view EditingState::applyAuto(const std::optional<media::PhotoTone>& result, bool keepDenoise,
                                         double strength) {
  if (!result) return {};
  const media::PhotoTone full = result->keepDenoise(keepDenoise);
  if (full.isDenoiseFree()) return notice::kNeedsNoEnhancing;
  // The step is recorded only after both early returns, so a result that is not applied adds no
  // empty undo step.
  remember();
  step_.autoFull = full;
  setTone(full.scaled(strength), true);
  return {};
}

void EditingState::dropAutoDenoise() {
  if (!isAuto() || step_.autoFull->denoise == 0) return;
  remember();
  // The strength in use is read before the tone is replaced, so the tone without denoise comes
  // back at the same strength.
  const double amount = step_.tone.amount;
  step_.autoFull = step_.autoFull->copyWith({.denoise = 0.0});
  setTone(step_.autoFull->scaled(amount), true);
}

void EditingState::pickLook(std::optional<EditLook> look) {
  remember();
  // A second look starts from the tone under the first one, so looks replace each other and never
  // stack.
  const media::PhotoTone base = step_.look ? step_.lookBase : step_.tone;
  if (!look) {
    step_.tone = base;
    // autoFull was dropped when the look went on, so it is derived again from the base, as the
    // constructor does. Without it the tone would be marked automatic while isAuto() said no.
    if (base.autoTone)
      step_.autoFull = base.bakeAmount();
    else
      step_.autoFull.reset();
  } else {
    step_.lookBase = base;
    step_.tone = applyLook(*look, base, 1.0);
    step_.autoFull.reset();
  }
  step_.look = look;
  step_.lookStrength = 1.0;
  fade_ = true;
}

void EditingState::setLookStrength(double strength) {
  if (!step_.look) return;
  fade_ = false;
  step_.lookStrength = strength;
  // Computed from lookBase each time, so sliding down and up again returns to the same tone.
  step_.tone = applyLook(*step_.look, step_.lookBase, strength);
}

std::optional<media::CopiedLook> EditingState::copyLook() const {
  const media::PhotoTone tone = step_.tone.isNone() ? media::PhotoTone{} : step_.tone;
  // Crop and angle are passed as neutral, so only brightness and tone can travel to another photo.
  return media::CopiedLook::fromEdit(media::PhotoEdit(EditCrop{}, 0, step_.brightness, tone));
}

std::string_view EditingState::pasteLook(const std::optional<media::CopiedLook>& copied) {
  if (!copied) return notice::kCopyFirst;
  remember();
  step_.brightness = copied->brightness;
  setTone(media::resolveAuto(*copied), true);
  return {};
}

std::string_view EditingState::pickGrey(double x, double y, PixelSizeF size, ByteView rgba, int width,
                                        int height) {
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return {};
  // Written as !(v > 0) so that a NaN size is turned away together with zero and negative ones.
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(x) || !std::isfinite(y)) return {};
  const int px = std::clamp(int(std::floor(x / size.width * width)), 0, width - 1);
  const int py = std::clamp(int(std::floor(y / size.height * height)), 0, height - 1);
  // The averaged square grows with the preview: 1600 x 1200 gives a radius of 4 and up to 9 x 9
  // pixels, while small previews keep a radius of 2. At a border the square is cut off, so the
  // sums are divided by the pixels really counted.
  const int r = std::max(std::max(width, height) / 400, 2);
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (int yy = std::max(0, py - r); yy <= std::min(height - 1, py + r); ++yy)
    for (int xx = std::max(0, px - r); xx <= std::min(width - 1, px + r); ++xx) {
      const uint8_t* p = rgba.data() + (size_t(yy) * size_t(width) + size_t(xx)) * 4;
      for (int c = 0; c < 3; ++c)
        sum[c] += p[c];
      ++count;
    }
  const double R = sum[0] / count / 255, G = sum[1] / count / 255, B = sum[2] / count / 255;
  // Too dark needs all three channels below 0.06, and white needs all three above 0.97. A strong
  // colour with one high or low channel passes both tests.
  if (std::max({R, G, B}) < 0.06) return notice::kTooDark;
  if (std::min({R, G, B}) > 0.97) return notice::kWhiteAlready;
  const GreyShift shift = greyShiftOf(R, G, B);
  remember();
  media::PhotoTone t = knobChanged(step_.tone, ToneKnob::warmth, shift.warmth);
  // Builds on the tone that already has the new warmth; starting from step_.tone again would lose
  // it. One setTone then applies both as a single undo step.
  t = knobChanged(t, ToneKnob::tint, shift.tint);
  setTone(std::move(t), true);
  return {};
}

std::optional<double> EditingState::currentCropRatio() const {
  return cropRatio(step_.shape, step_.portrait, turnedPicture(), step_.angle);
}

void EditingState::rotate() {
  remember();
  step_.turns = (step_.turns + 1) % 4;
  step_.crop = turnCrop(step_.crop, 1);
  // A quarter turn swaps width and height, so a two-way shape changes orientation along with the
  // crop.
  if (step_.shape == CropShape::fourThree || step_.shape == CropShape::sixteenNine)
    step_.portrait = !step_.portrait;
}

void EditingState::chooseShape(CropShape shape) {
  remember();
  const bool twoWay = shape == CropShape::fourThree || shape == CropShape::sixteenNine;
  // Choosing the active 4:3 or 16:9 again flips its orientation. Any other choice takes the
  // orientation of the turned picture, and a square one counts as landscape.
  if (shape != step_.shape || !twoWay) {
    const PixelSizeF p = turnedPicture();
    step_.shape = shape;
    step_.portrait = p.height > p.width;
  } else {
    step_.portrait = !step_.portrait;
  }
  if (const auto r = currentCropRatio()) step_.crop = fitCropRatio(step_.crop, *r);
}

void EditingState::setAngle(double degrees) {
  step_.angle = degrees;
  // currentCropRatio depends on the angle, so a crop with a fixed ratio is refitted after the new
  // angle is set.
  if (const auto r = currentCropRatio()) step_.crop = refitCropHeight(step_.crop, *r);
}

std::string_view EditingState::applyLevel(std::optional<double> degrees) {
  if (!degrees || !std::isfinite(*degrees)) return notice::kNoLevel;
  // Measured against the current angle: at 2.0 degrees a finding of 2.03 changes nothing and
  // records no step.
  if (std::abs(*degrees - step_.angle) < 0.05) return notice::kLevelAlready;
  remember();
  setAngle(std::clamp(*degrees, -45.0, 45.0));
  return {};
}

bool EditingState::beginCropDrag(ScreenRect frame, double x, double y, double tolerance) {
  const auto grip = gripAt(cropOnScreen(frame, step_.crop), x, y, tolerance);
  if (!grip) return false;
  remember();
  // Keeps the crop and frame from the start of the drag; updateCropDrag works from these until
  // endCropDrag.
  drag_ = Drag{*grip, step_.crop, 0, 0, frame};
  return true;
}

void EditingState::updateCropDrag(double dx, double dy) {
  if (!drag_ || drag_->frame.isEmpty()) return;
  // Each call brings a further movement in screen units, added up as a fraction of the frame: 50
  // across a frame 500 wide adds 0.1. The crop is worked out from the starting crop and the whole
  // movement, so adjustments made on the way do not pile up. The emptiness check above keeps the
  // divisions from meeting zero.
  drag_->dx += dx / drag_->frame.width();
  drag_->dy += dy / drag_->frame.height();
  step_.crop = dragCrop(drag_->start, drag_->grip, drag_->dx, drag_->dy,
                        PixelSizeF{drag_->frame.width(), drag_->frame.height()}, currentCropRatio());
}

media::PhotoEdit EditingState::editToStore() const {
  // Undoes the constructor's turn and then snaps. The turns are not part of the returned edit, so
  // a caller that saves them takes them from step().
  return media::PhotoEdit(snapCrop(turnCrop(step_.crop, -step_.turns)), step_.angle, step_.brightness,
                          step_.tone);
}

}  // namespace ombrel::edit
