#pragma once

#include <string>

namespace ombrel {

// Opens a shared library that ships with Ombrel by its file name: first through the loader's usual
// search, then in the "lib" folder beside the running program's folder. Returns the handle, or nullptr
// with the loader's reason in `error`.
void* openBundledLibrary(const std::string& fileName, std::string* error = nullptr);

}  // namespace ombrel
