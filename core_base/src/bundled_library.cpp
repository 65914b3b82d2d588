/*
 * Tries the bare name with dlopen, then paths derived from the running executable, and reports the
 * latest failure.
 */
#include "core_base/src/bundled_library.h"

#include <dlfcn.h>

#include <filesystem>

namespace ombrel {

void* openBundledLibrary(const std::string& fileName, std::string* error) {
  if (void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  std::string firstReason = dlerror();
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a program at /opt/app/bin/tool this tries /opt/app/bin/lib, then /opt/app/lib.
    for (const auto& dir : {program.parent_path() / "lib", program.parent_path().parent_path() / "lib"}) {
      std::filesystem::path candidate = dir / fileName;
      if (!std::filesystem::exists(candidate, ec)) continue;
      if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
      // A file that exists but does not load replaces the earlier reason.
      firstReason = dlerror();
    }
  }
  if (error) *error = firstReason;
  return nullptr;
}

}  // namespace ombrel
