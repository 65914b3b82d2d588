#pragma once

namespace ombrel {

// How long hovering takes before a tooltip shows (the theme's tooltipDelayMs). Screen tests hold
// tooltips back: a delay counted in real time would make what their screenshots show depend on how fast
// the machine is.
int tooltipDelayMs();
void setTooltipDelayMs(int delay);

}  // namespace ombrel
