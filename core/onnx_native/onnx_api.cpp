/*
 * Opens the bundled ONNX Runtime library, fetches its function table and copies chosen entries
 * into a typed Api. The first successful api() call does this, and later calls return the same
 * object. check() turns a failed status into an exception. The library is not closed here, so the
 * copied pointers stay usable.
 */
#include "core/onnx_native/onnx_api.h"

#include <dlfcn.h>

#include <string>

#include "core_base/src/bundled_library.h"

namespace ombrel::onnx_api {
namespace {

// Mirrors the structure the library returns, so the order and types of these two pointers must
// match it exactly.
struct OrtApiBase {
  const void* const* (*getApi)(uint32_t version);
  const char* (*getVersionString)();
};

// Positions in the version-21 table.
enum Slot : size_t {
  // A wrong number still compiles and calls some other function through the wrong signature, so a
  // new entry must be counted from 0 in the runtime's own table order.
  kCreateStatus = 0,
  kGetErrorCode = 1,
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kCreateSessionFromArray = 8,
  kRun = 9,
  kCreateSessionOptions = 10,
  kSetSessionGraphOptimizationLevel = 23,
  kSetIntraOpNumThreads = 24,
  kSetInterOpNumThreads = 25,
  kSessionGetInputCount = 30,
  kSessionGetOutputCount = 31,
  kSessionGetInputName = 36,
  kSessionGetOutputName = 37,
  kCreateRunOptions = 39,
  kRunOptionsSetTerminate = 46,
  kCreateTensorWithDataAsOrtValue = 49,
  kGetTensorMutableData = 51,
  kGetTensorElementType = 60,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorShapeElementCount = 64,
  kGetTensorTypeAndShape = 65,
  kAllocatorFree = 76,
  kAllocatorGetInfo = 77,
  kGetAllocatorWithDefaultOptions = 78,
  // The release entries return nothing, so their Api fields are void and they are called without
  // check().
  kReleaseEnv = 92,
  kReleaseStatus = 93,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseRunOptions = 97,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
  kAddSessionConfigEntry = 130,
};

// F is deduced from the Api field, so that field's declared signature decides how the entry is
// called. The const_cast is needed because reinterpret_cast cannot drop const.
template <class F>
void bind(F& slot, const void* const* table, Slot index) {
  slot = reinterpret_cast<F>(const_cast<void*>(table[index]));
}

Api bindTable() {
  std::string error;
  void* library = openBundledLibrary(OMBREL_ONNXRUNTIME_NAME, &error);
  if (!library) throw OnnxRuntimeUnavailable(error);
  auto getBase = reinterpret_cast<const OrtApiBase* (*)()>(dlsym(library, "OrtGetApiBase"));
  if (!getBase) throw OnnxRuntimeUnavailable("the runtime has no OrtGetApiBase");
  // getApi gives null for a version the library does not support, hence the test below.
  const void* const* table = getBase()->getApi(21);
  if (!table) throw OnnxRuntimeUnavailable("the runtime does not offer API version 21");
  // Value-initialised, so a field left without a bind call is null rather than garbage.
  Api a{};
  bind(a.createStatus, table, kCreateStatus);
  bind(a.getErrorCode, table, kGetErrorCode);
  bind(a.getErrorMessage, table, kGetErrorMessage);
  bind(a.createEnv, table, kCreateEnv);
  bind(a.createSession, table, kCreateSession);
  bind(a.run, table, kRun);
  bind(a.createSessionOptions, table, kCreateSessionOptions);
  bind(a.setGraphOptimizationLevel, table, kSetSessionGraphOptimizationLevel);
  bind(a.setIntraOpNumThreads, table, kSetIntraOpNumThreads);
  bind(a.setInterOpNumThreads, table, kSetInterOpNumThreads);
  bind(a.createRunOptions, table, kCreateRunOptions);
  bind(a.runOptionsSetTerminate, table, kRunOptionsSetTerminate);
  bind(a.createTensorWithData, table, kCreateTensorWithDataAsOrtValue);
  bind(a.getTensorMutableData, table, kGetTensorMutableData);
  bind(a.getTensorElementType, table, kGetTensorElementType);
  bind(a.getDimensionsCount, table, kGetDimensionsCount);
  bind(a.getDimensions, table, kGetDimensions);
  bind(a.getTensorShapeElementCount, table, kGetTensorShapeElementCount);
  bind(a.getTensorTypeAndShape, table, kGetTensorTypeAndShape);
  bind(a.allocatorGetInfo, table, kAllocatorGetInfo);
  bind(a.getAllocator, table, kGetAllocatorWithDefaultOptions);
  bind(a.releaseEnv, table, kReleaseEnv);
  bind(a.releaseStatus, table, kReleaseStatus);
  bind(a.releaseSession, table, kReleaseSession);
  bind(a.releaseValue, table, kReleaseValue);
  bind(a.releaseRunOptions, table, kReleaseRunOptions);
  bind(a.releaseTensorTypeAndShapeInfo, table, kReleaseTensorTypeAndShapeInfo);
  bind(a.releaseSessionOptions, table, kReleaseSessionOptions);
  bind(a.createSessionFromArray, table, kCreateSessionFromArray);
  bind(a.sessionGetInputCount, table, kSessionGetInputCount);
  bind(a.sessionGetOutputCount, table, kSessionGetOutputCount);
  bind(a.sessionGetInputName, table, kSessionGetInputName);
  bind(a.sessionGetOutputName, table, kSessionGetOutputName);
  bind(a.allocatorFree, table, kAllocatorFree);
  bind(a.addSessionConfigEntry, table, kAddSessionConfigEntry);
  // The runtime and the app share the process's heap: malloc and free by name.
  a.malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_DEFAULT, "malloc"));
  a.free = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "free"));
  if (!a.malloc || !a.free) throw OnnxRuntimeUnavailable("malloc and free not found");
  return a;
}

}  // namespace

// The static local makes concurrent first calls wait for one binding. If bindTable throws, nothing
// is stored and the next call tries again.
const Api& api() {
  static const Api bound = bindTable();
  return bound;
}

void check(Status status) {
  // A null status is how the runtime reports success.
  if (!status) return;
  const Api& a = api();
  int code = a.getErrorCode(status);
  // The text belongs to the status, so it is copied before the release below.
  std::string message = a.getErrorMessage(status);
  a.releaseStatus(status);
  throw OnnxRuntimeError(code, message);
}

}  // namespace ombrel::onnx_api
