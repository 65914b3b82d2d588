/*
 * Creates tensors over malloc'd buffers and reads tensor values back as floats. allocate() makes
 * the buffer and then a runtime value that points into it; release() undoes this in reverse. The
 * float readers query the element type first, because it decides how the raw data pointer may be
 * read. Failed runtime calls surface as exceptions through check(), so whatever was acquired
 * before one must be freed on the way out.
 */
#include "core/onnx_native/onnx_native.h"

#include <cstring>

#include "core/onnx_native/onnx_api.h"

namespace ombrel {
// The element count is the product of the dimensions: {1, 3, 224, 224} gives 150528, which at 4
// bytes each makes 602112 bytes. An empty shape leaves 1, a scalar.
NativeTensor NativeTensor::allocate(const std::vector<int64_t>& shape, size_t elementSize, int elementType) {
  const onnx_api::Api& runtime = onnx_api::api();
  int64_t length = 1;
  for (int64_t dimension : shape)
    length *= dimension;
  size_t bytes = elementSize * static_cast<size_t>(length);
  // malloc(0) may return null, which would look like running out of memory, so a zero-size tensor
  // gets one byte.
  void* data = runtime.malloc(bytes == 0 ? 1 : bytes);
  // The runtime must never get an empty buffer address.
  if (!data) throw OnnxRuntimeError(-1, "out of native memory");
  try {
    onnx_api::OrtAllocator* allocator = nullptr;
    onnx_api::check(runtime.getAllocator(&allocator));
    const onnx_api::OrtMemoryInfo* info = nullptr;
    onnx_api::check(runtime.allocatorGetInfo(allocator, &info));
    OrtValueHandle* value = nullptr;
    // The value refers to the buffer without owning it, so the buffer has to outlive it. As this
    // is the last call that can fail, the catch has just the buffer to free.
    onnx_api::check(
        runtime.createTensorWithData(info, data, bytes, shape.data(), shape.size(), elementType, &value));
    return NativeTensor(data, length, value);
  } catch (...) {
    runtime.free(data);
    throw;
  }
}

std::span<float> NativeTensor::asFloat32List() const {
  if (reinterpret_cast<uintptr_t>(data_) % alignof(float) != 0)
    throw std::invalid_argument("unaligned tensor buffer");
  return {static_cast<float*>(data_), static_cast<size_t>(length_)};
}

std::span<int64_t> NativeTensor::asInt64List() const {
  if (reinterpret_cast<uintptr_t>(data_) % alignof(int64_t) != 0)
    throw std::invalid_argument("unaligned tensor buffer");
  return {static_cast<int64_t*>(data_), static_cast<size_t>(length_)};
}

void NativeTensor::release() {
  // The value still points into the buffer, so it goes first. Clearing both pointers afterwards
  // makes a second call on this object do nothing.
  if (value_) onnx_api::api().releaseValue(value_);
  if (data_) onnx_api::api().free(data_);
  value_ = nullptr;
  data_ = nullptr;
}

namespace {

// A half-precision bit pattern as float: every float16 value, subnormals included, is a float32 value.
float onnxHalfToFloat(uint16_t half) {
  uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1fu;
  uint32_t mantissa = half & 0x3ffu;
  uint32_t bits;
  if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 has exponent 15, which
    // becomes 127, giving 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal: shift the leading one into the implicit bit.
    int shift = 0;
    // For 0x0001 ten shifts are needed, so the exponent is 113 - 10 = 103 and the result is 2^-24.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      ++shift;
    }
    bits = sign | (static_cast<uint32_t>(113 - shift) << 23) | ((mantissa & 0x3ffu) << 13);
  }
  float result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

}  // namespace

TensorInfo tensorInfo(const OrtValueHandle* value) {
  const onnx_api::Api& runtime = onnx_api::api();
  onnx_api::OrtTensorTypeAndShapeInfo* description = nullptr;
  onnx_api::check(runtime.getTensorTypeAndShape(value, &description));
  TensorInfo info;
  try {
    onnx_api::check(runtime.getTensorElementType(description, &info.elementType));
    size_t rank = 0;
    onnx_api::check(runtime.getDimensionsCount(description, &rank));
    // getDimensions writes into the caller's memory, so the vector needs its full length first; a
    // scalar has rank 0 and an empty shape.
    info.shape.resize(rank);
    onnx_api::check(runtime.getDimensions(description, info.shape.data(), rank));
    onnx_api::check(runtime.getTensorShapeElementCount(description, &info.elementCount));
  } catch (...) {
    runtime.releaseTensorTypeAndShapeInfo(description);
    throw;
  }
  runtime.releaseTensorTypeAndShapeInfo(description);
  return info;
}

std::span<const float> floatOutputView(OrtValueHandle* value) {
  TensorInfo info = tensorInfo(value);
  if (info.elementType != static_cast<int>(TensorElement::float32)) throw OnnxOutputNotFloat();
  void* data = nullptr;
  onnx_api::check(onnx_api::api().getTensorMutableData(value, &data));
  return {static_cast<const float*>(data), info.elementCount};
}

std::vector<float> floatOutputValues(OrtValueHandle* value) {
  TensorInfo info = tensorInfo(value);
  void* data = nullptr;
  if (info.elementType == static_cast<int>(TensorElement::float32)) {
    onnx_api::check(onnx_api::api().getTensorMutableData(value, &data));
    auto* floats = static_cast<const float*>(data);
    // Copied out, so the result stays valid after the value is released, unlike floatOutputView.
    return {floats, floats + info.elementCount};
  }
  if (info.elementType != static_cast<int>(TensorElement::float16)) throw OnnxOutputNotFloat();
  onnx_api::check(onnx_api::api().getTensorMutableData(value, &data));
  auto* halves = static_cast<const uint16_t*>(data);
  std::vector<float> result(info.elementCount);
  for (size_t i = 0; i < info.elementCount; ++i)
    result[i] = onnxHalfToFloat(halves[i]);
  return result;
}

namespace onnx_native {

std::pair<int, std::string> statusRoundTrip(int code, const std::string& message) {
  onnx_api::Status status = onnx_api::api().createStatus(code, message.c_str());
  // The code and text are copied into the pair before the release, which frees the status and its
  // message.
  std::pair<int, std::string> result{onnx_api::api().getErrorCode(status),
                                     onnx_api::api().getErrorMessage(status)};
  onnx_api::api().releaseStatus(status);
  return result;
}

void* tensorData(OrtValueHandle* value) {
  void* data = nullptr;
  onnx_api::check(onnx_api::api().getTensorMutableData(value, &data));
  return data;
}

}  // namespace onnx_native
}  // namespace ombrel
