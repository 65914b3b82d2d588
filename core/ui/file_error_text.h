#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "core/values/pending_original.h"

namespace ombrel {

// Said when no folder chooser opens: no desktop portal answered and Qt's own dialog did not load.
inline constexpr const char* kFolderChooserUnavailable = "Could not open the folder chooser.";

// The sentence for an error met while reading or writing a file; `error` may be empty.
std::string fileErrorText(const std::exception_ptr& error);

}  // namespace ombrel
