#pragma once

// Input tensors of the on-device models: a buffer of native memory (the process's malloc) that ONNX
// Runtime uses in place through a value created over it, with typed views for filling and reading.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel {

struct OrtValueHandle;  // the runtime's OrtValue, opaque here

// The runtime library could not be opened or bound (not in this build, or another version); the text is
// the loader's message.
class OnnxRuntimeUnavailable : public std::invalid_argument {
 public:
  explicit OnnxRuntimeUnavailable(const std::string& message) : std::invalid_argument(message) {}
};

// A status other than success from the runtime: its code and message.
class OnnxRuntimeError : public std::runtime_error {
 public:
  OnnxRuntimeError(int code, const std::string& message)
      : std::runtime_error("ONNX Runtime error " + std::to_string(code) + ": " + message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The runtime's element type codes that the models use.
enum class TensorElement : int { float32 = 1, int64 = 7, float16 = 10 };

// A run's output is neither float32 nor float16.
class OnnxOutputNotFloat : public std::runtime_error {
 public:
  OnnxOutputNotFloat() : std::runtime_error("the model output is not a float tensor") {}
};

// Owned by one worker: allocated, filled, run and released on its thread, released exactly once.
class NativeTensor {
 public:
  // Element type as the runtime's code (1 float, 7 int64) with its size in bytes. Fails with
  // OnnxRuntimeError, leaving no native memory behind.
  static NativeTensor allocate(const std::vector<int64_t>& shape, size_t elementSize, int elementType);

  void* data() const { return data_; }
  int64_t length() const { return length_; }
  OrtValueHandle* value() const { return value_; }

  // Views over the buffer, without copying; invalid once the tensor is released.
  std::span<float> asFloat32List() const;
  std::span<int64_t> asInt64List() const;

  // Releases the value through the runtime, then frees the buffer.
  void release();

 private:
  NativeTensor(void* data, int64_t length, OrtValueHandle* value)
      : data_(data), length_(length), value_(value) {}
  void* data_;
  int64_t length_;
  OrtValueHandle* value_;
};

// The element type, shape and element count of a tensor value.
struct TensorInfo {
  int elementType = 0;
  std::vector<int64_t> shape;
  size_t elementCount = 0;
};
TensorInfo tensorInfo(const OrtValueHandle* value);

// A float32 view without copying over a float32 tensor value a run returned; valid until the value is
// released. Any other element type fails with OnnxOutputNotFloat.
std::span<const float> floatOutputView(OrtValueHandle* value);

// The values of a float32 or float16 tensor as float32 (float16 converted exactly); any other element
// type fails with OnnxOutputNotFloat.
std::vector<float> floatOutputValues(OrtValueHandle* value);

// The runtime's API table, bound once from the bundled library (for tests that check the binding).
namespace onnx_native {
// Makes a status with this code and message and reads both back through the runtime.
std::pair<int, std::string> statusRoundTrip(int code, const std::string& message);
// The buffer the runtime sees behind a tensor value.
void* tensorData(OrtValueHandle* value);
}  // namespace onnx_native

}  // namespace ombrel
