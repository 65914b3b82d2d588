#pragma once

namespace ombrel::settings {

// The page at "/settings". Its rows come from the features that own them, by name; the page itself
// holds no state.
void registerSettingsScreen();

}  // namespace ombrel::settings
