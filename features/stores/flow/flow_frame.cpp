/*
 * Turns a window's size into a dialog's or page's size, and two optional numbers into a header's
 * step text and progress share.
 */
#include "features/stores/flow/flow_frame.h"

#include <algorithm>

namespace ombrel::stores {

FlowPresentation flowPresentationFor(int windowWidth, int windowHeight) {
  if (windowWidth < kFlowDialogMinWindowWidth)
    return {false, std::max(windowWidth, 0), std::max(windowHeight, 0)};
  return {true, kFlowDialogWidth, std::max(0, std::min(windowHeight - 48, kFlowDialogMaxHeight))};
}

std::optional<std::string> flowStepLine(std::optional<int> step, std::optional<int> steps) {
  if (!step || !steps || *step < 1 || *steps < *step) return std::nullopt;
  return "Step " + std::to_string(*step) + " of " + std::to_string(*steps);
}

std::optional<double> flowStepShare(std::optional<int> step, std::optional<int> steps) {
  // Asks flowStepLine, so text and share appear together; its checks also keep the divisor at 1 or
  // more.
  if (!flowStepLine(step, steps)) return std::nullopt;
  return static_cast<double>(*step) / static_cast<double>(*steps);
}

}  // namespace ombrel::stores
