#pragma once
// How a step-by-step store dialog sits in the window and what its header says. The QML frame reads these
// so that the dialog's size and its step line are worked out in one place.
#include <optional>
#include <string>

namespace ombrel::stores {

inline constexpr int kFlowDialogMinWindowWidth = 700;
inline constexpr int kFlowDialogWidth = 520;
inline constexpr int kFlowDialogMaxHeight = 600;

// A fixed-size dialog over a wide window, a full-window page over a narrow one.
struct FlowPresentation {
  bool dialog = false;
  int width = 0;
  int height = 0;
  bool operator==(const FlowPresentation&) const = default;
};

FlowPresentation flowPresentationFor(int windowWidth, int windowHeight);

// "Step 2 of 6", only when both numbers are given and make sense.
std::optional<std::string> flowStepLine(std::optional<int> step, std::optional<int> steps);

// The progress bar's share for the same numbers; none when the step line is not shown.
std::optional<double> flowStepShare(std::optional<int> step, std::optional<int> steps);

}  // namespace ombrel::stores
