#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace ombrel {

// The copy on this device of an item that has not finished uploading cannot be read. Thrown by the
// library's file access; named here because the toasts of file hand-offs speak of it.
class PendingOriginalUnavailable : public std::runtime_error {
 public:
  explicit PendingOriginalUnavailable(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// The sentence for an error met while reading or writing a file; `error` may be empty.
std::string fileErrorText(const std::exception_ptr& error);

}  // namespace ombrel
