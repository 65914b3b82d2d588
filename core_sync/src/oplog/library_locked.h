#pragma once

#include <stdexcept>
#include <string>

namespace ombrel::sync {

// A device id or a key is needed while the library is locked.
class LibraryLocked : public std::runtime_error {
 public:
  LibraryLocked() : std::runtime_error("LibraryLocked: library is locked") {}
  std::string message() const { return "library is locked"; }
};

}  // namespace ombrel::sync
