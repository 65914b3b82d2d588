#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace ombrel::people {

// The face code's own failures. A worker's reply names only the kind, never the message, so each
// family carries the name its callers see.
class FaceError : public std::runtime_error {
 public:
  FaceError(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

// A request whose own values do not fit: pixels of another size, vectors of another length.
class FaceInputError : public FaceError {
 public:
  explicit FaceInputError(const std::string& message) : FaceError("ArgumentError", message) {}
};

// A model that answered with outputs the engine cannot read: missing, or of the wrong size.
class FaceOutputError : public FaceError {
 public:
  explicit FaceOutputError(const std::string& message) : FaceError("FaceOutputError", message) {}
};

// The name of the kind of a caught failure, as replies and start-up texts carry it.
std::string errorKindOf(std::exception_ptr error);

// What a worker whose engine did not open tells its starter: that the runtime library is missing (with
// the loader's text), or that the models did not load (with the kind of error).
std::string faceStartFailureText(std::exception_ptr error);

}  // namespace ombrel::people
