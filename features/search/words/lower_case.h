#pragma once

#include <string>

namespace ombrel {

// ICU's full lower-casing, the same in every locale (Straße stays, İ becomes i + dot); text ICU refuses
// comes back as it was.
std::u16string lowerCased(const std::u16string& text);
std::string lowerCased(const std::string& text);

}  // namespace ombrel
