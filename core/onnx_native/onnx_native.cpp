#include "core/onnx_native/onnx_native.h"

#include <dlfcn.h>

#include <mutex>

#include "core_base/src/bundled_library.h"

namespace ombrel {
namespace {

struct OrtStatus;
struct OrtAllocator;
struct OrtMemoryInfo;
using Status = OrtStatus*;

// The entries of the runtime's C API table that tensors need, by their position in the table of API
// version 21 (the table only ever grows at its end, so positions are stable).
struct OrtApiBase {
  const void* const* (*getApi)(uint32_t version);
  const char* (*getVersionString)();
};

constexpr size_t kCreateStatus = 0;
constexpr size_t kGetErrorCode = 1;
constexpr size_t kGetErrorMessage = 2;
constexpr size_t kCreateTensorWithDataAsOrtValue = 49;
constexpr size_t kGetTensorMutableData = 51;
constexpr size_t kAllocatorGetInfo = 77;
constexpr size_t kGetAllocatorWithDefaultOptions = 78;
constexpr size_t kReleaseStatus = 93;
constexpr size_t kReleaseValue = 96;

struct Api {
  Status (*createStatus)(int, const char*);
  int (*getErrorCode)(const OrtStatus*);
  const char* (*getErrorMessage)(const OrtStatus*);
  Status (*createTensorWithData)(const OrtMemoryInfo*, void*, size_t, const int64_t*, size_t, int,
                                 OrtValueHandle**);
  Status (*getTensorMutableData)(OrtValueHandle*, void**);
  Status (*allocatorGetInfo)(const OrtAllocator*, const OrtMemoryInfo**);
  Status (*getAllocator)(OrtAllocator**);
  void (*releaseStatus)(OrtStatus*);
  void (*releaseValue)(OrtValueHandle*);
  void* (*malloc)(size_t);
  void (*free)(void*);
};

template <class F>
F entry(const void* const* table, size_t index) {
  return reinterpret_cast<F>(const_cast<void*>(table[index]));
}

const Api& api() {
  static const Api bound = [] {
    std::string error;
    void* library = openBundledLibrary(OMBREL_ONNXRUNTIME_NAME, &error);
    if (!library) throw OnnxRuntimeError(-1, "cannot open the runtime: " + error);
    auto getBase = reinterpret_cast<const OrtApiBase* (*)()>(dlsym(library, "OrtGetApiBase"));
    if (!getBase) throw OnnxRuntimeError(-1, "the runtime has no OrtGetApiBase");
    const void* const* table = getBase()->getApi(21);
    if (!table) throw OnnxRuntimeError(-1, "the runtime does not offer API version 21");
    Api api{};
    api.createStatus = entry<decltype(api.createStatus)>(table, kCreateStatus);
    api.getErrorCode = entry<decltype(api.getErrorCode)>(table, kGetErrorCode);
    api.getErrorMessage = entry<decltype(api.getErrorMessage)>(table, kGetErrorMessage);
    api.createTensorWithData =
        entry<decltype(api.createTensorWithData)>(table, kCreateTensorWithDataAsOrtValue);
    api.getTensorMutableData = entry<decltype(api.getTensorMutableData)>(table, kGetTensorMutableData);
    api.allocatorGetInfo = entry<decltype(api.allocatorGetInfo)>(table, kAllocatorGetInfo);
    api.getAllocator = entry<decltype(api.getAllocator)>(table, kGetAllocatorWithDefaultOptions);
    api.releaseStatus = entry<decltype(api.releaseStatus)>(table, kReleaseStatus);
    api.releaseValue = entry<decltype(api.releaseValue)>(table, kReleaseValue);
    // The runtime and the app share the process's heap: malloc and free by name.
    api.malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_DEFAULT, "malloc"));
    api.free = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "free"));
    if (!api.malloc || !api.free) throw OnnxRuntimeError(-1, "malloc and free not found");
    return api;
  }();
  return bound;
}

void check(Status status) {
  if (!status) return;
  int code = api().getErrorCode(status);
  std::string message = api().getErrorMessage(status);
  api().releaseStatus(status);
  throw OnnxRuntimeError(code, message);
}

}  // namespace

NativeTensor NativeTensor::allocate(const std::vector<int64_t>& shape, size_t elementSize, int elementType) {
  const Api& runtime = api();
  int64_t length = 1;
  for (int64_t dimension : shape)
    length *= dimension;
  size_t bytes = elementSize * static_cast<size_t>(length);
  void* data = runtime.malloc(bytes == 0 ? 1 : bytes);
  // The runtime must never get an empty buffer address.
  if (!data) throw OnnxRuntimeError(-1, "out of native memory");
  try {
    OrtAllocator* allocator = nullptr;
    check(runtime.getAllocator(&allocator));
    const OrtMemoryInfo* info = nullptr;
    check(runtime.allocatorGetInfo(allocator, &info));
    OrtValueHandle* value = nullptr;
    check(runtime.createTensorWithData(info, data, bytes, shape.data(), shape.size(), elementType, &value));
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
  if (value_) api().releaseValue(value_);
  if (data_) api().free(data_);
  value_ = nullptr;
  data_ = nullptr;
}

namespace onnx_native {

std::pair<int, std::string> statusRoundTrip(int code, const std::string& message) {
  Status status = api().createStatus(code, message.c_str());
  std::pair<int, std::string> result{api().getErrorCode(status), api().getErrorMessage(status)};
  api().releaseStatus(status);
  return result;
}

void* tensorData(OrtValueHandle* value) {
  void* data = nullptr;
  check(api().getTensorMutableData(value, &data));
  return data;
}

}  // namespace onnx_native
}  // namespace ombrel
