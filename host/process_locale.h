#pragma once

namespace ombrel {

// Called right after the application object is made, which takes the desktop's locale into the C library:
// numbers go back to the point for printf, strtod and the libraries beneath us, and Qt's default locale
// becomes the app's one, English (United States), so counts, decimals and month names read as our own
// formatters write them, not "1.200" or "Dez." on a German desktop.
void pinProcessLocale();

}  // namespace ombrel
