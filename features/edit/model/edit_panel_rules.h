#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core_media/src/edit/photo_tone.h"
#include "features/edit/model/crop_rules.h"
#include "features/edit/model/editing_state.h"

// What the edit screen's panels show, without the toolkit: the knob rows and their value texts, the shape
// chips, the badges over the picture, the hold that compares with the original and the opening rules.
namespace ombrel::edit {

struct KnobFacts {
  ToneKnob knob;
  std::string_view label;
  // The maximum is always 1.
  double minimum;
  // The icon font's name.
  std::string_view icon;
};

// The fifteen knobs in their order.
const std::array<KnobFacts, 15>& allKnobFacts();
const KnobFacts& knobFacts(ToneKnob knob);

// A row's steps: 200 for -1..1, 100 for 0..1.
int rowDivisions(double minimum, double maximum = 1);
// The value x 100 rounded: signed ("+12", "-5", "0") for a row from -1, plain for one from 0.
std::string knobValueText(double value, double minimum);
// "40%".
std::string percentText(double value);
// "+1.5°", "-12.0°", "0°".
std::string angleText(double degrees);

// A chip's label: "4:3" reads "3:4" (and "16:9" "9:16") when it is the chosen shape and the crop is
// portrait.
std::string shapeLabel(CropShape chip, CropShape chosen, bool portrait);
inline constexpr std::array<CropShape, 5> kShapeChips{CropShape::free, CropShape::original, CropShape::square,
                                                      CropShape::fourThree, CropShape::sixteenNine};

namespace editText {
inline constexpr std::string_view kNewerVersion =
    "A newer app version edited this photo. Update the app to change it.";
inline constexpr std::string_view kOriginal = "Original";
inline constexpr std::string_view kEdited = "Edited";
inline constexpr std::string_view kPickGrey = "Pick a spot that should be grey";
inline constexpr std::string_view kEnhancing = "Enhancing…";
inline constexpr std::string_view kSplitName = "Line between the original and the edit";
}  // namespace editText

// Whether a file opens in the editor.
enum class OpenVerdict { open, nothing, tooNew };
struct OpenFacts {
  bool found = false;
  bool pending = false;
  std::string_view mime;
  bool hasDuration = false;
  bool metaKnown = false;
  bool editTooNew = false;
};
OpenVerdict openVerdict(const OpenFacts& facts);

// The one badge over the picture, empty for none: the held original, then picking, then enhancing.
std::string_view centreBadge(bool holding, bool picking, bool enhancingShown);

// Layout from the window's width.
inline constexpr double kWideFrom = 720;
inline constexpr double kCompactBelow = 440;
// The narrow layout's tool area: 0.3 of the window's height within 120..280.
double narrowToolHeight(double windowHeight);

// Grips: 10 logical pixels for a mouse or touchpad, 26 for a touchscreen or stylus.
double gripTolerance(bool touchOrStylus);

// The cursor over the crop for a grip.
enum class CropCursor { none, move, diagonalDown, diagonalUp, horizontal, vertical };
CropCursor cursorFor(std::optional<CropGrip> grip);

// Holding the picture compares with the original: a press starts a 300 ms wait, a move of more than 18
// logical pixels, a release or a cancel ends it.
class PressHold {
 public:
  static constexpr int kHoldMs = 300;
  static constexpr double kMostMove = 18;
  // True when the wait starts: the primary button alone, something to compare and no grey point picked.
  bool press(double x, double y, bool primaryOnly, bool hasEdits, bool picking);
  // True when the move ends the wait or the hold.
  bool move(double x, double y);
  void end() { start_.reset(); }
  bool waiting() const { return start_.has_value(); }

 private:
  struct Point {
    double x = 0;
    double y = 0;
  };
  std::optional<Point> start_;
};

// The split line's value for assistive technologies: "50%"; a step moves it by 0.1 within 0..1.
std::string splitValueText(double split);
double splitStepped(double split, bool increase);
// A side of the line wider than 96 logical pixels shows its badge.
inline constexpr double kSplitBadgeRoom = 96;

}  // namespace ombrel::edit
