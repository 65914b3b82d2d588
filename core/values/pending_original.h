#pragma once

#include <stdexcept>
#include <string>

namespace ombrel {

// The copy on this device of an item that has not finished uploading cannot be read (gone, unknown, or
// its previews closed). Thrown by the pending previews; the toasts of file hand-offs speak of it.
class PendingOriginalUnavailable : public std::runtime_error {
 public:
  explicit PendingOriginalUnavailable(const std::string& message = "PendingOriginalUnavailable")
      : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace ombrel
