#pragma once

// The entries of ONNX Runtime's C API table this app calls, bound once by their position in the table of
// API version 21 (the table only ever grows at its end, so positions are stable). No runtime header is
// used: each signature below is written from the runtime's documented C API. Internal to onnx_native.

#include <cstddef>
#include <cstdint>

#include "core/onnx_native/onnx_native.h"

namespace ombrel::onnx_api {

struct OrtStatus;
struct OrtAllocator;
struct OrtMemoryInfo;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
using Status = OrtStatus*;
using Value = OrtValueHandle;

struct Api {
  Status (*createStatus)(int, const char*);
  int (*getErrorCode)(const OrtStatus*);
  const char* (*getErrorMessage)(const OrtStatus*);
  Status (*createEnv)(int loggingLevel, const char* logId, OrtEnv**);
  Status (*createSession)(const OrtEnv*, const char* path, const OrtSessionOptions*, OrtSession**);
  Status (*run)(OrtSession*, const OrtRunOptions*, const char* const* inputNames, const Value* const* inputs,
                size_t inputCount, const char* const* outputNames, size_t outputCount, Value** outputs);
  Status (*createSessionOptions)(OrtSessionOptions**);
  Status (*setGraphOptimizationLevel)(OrtSessionOptions*, int level);
  Status (*setIntraOpNumThreads)(OrtSessionOptions*, int);
  Status (*setInterOpNumThreads)(OrtSessionOptions*, int);
  Status (*createRunOptions)(OrtRunOptions**);
  Status (*runOptionsSetTerminate)(OrtRunOptions*);
  Status (*createTensorWithData)(const OrtMemoryInfo*, void*, size_t, const int64_t*, size_t, int, Value**);
  Status (*getTensorMutableData)(Value*, void**);
  Status (*getTensorElementType)(const OrtTensorTypeAndShapeInfo*, int*);
  Status (*getDimensionsCount)(const OrtTensorTypeAndShapeInfo*, size_t*);
  Status (*getDimensions)(const OrtTensorTypeAndShapeInfo*, int64_t*, size_t);
  Status (*getTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, size_t*);
  Status (*getTensorTypeAndShape)(const Value*, OrtTensorTypeAndShapeInfo**);
  Status (*allocatorGetInfo)(const OrtAllocator*, const OrtMemoryInfo**);
  Status (*getAllocator)(OrtAllocator**);
  void (*releaseEnv)(OrtEnv*);
  void (*releaseStatus)(OrtStatus*);
  void (*releaseSession)(OrtSession*);
  void (*releaseValue)(Value*);
  void (*releaseRunOptions)(OrtRunOptions*);
  void (*releaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);
  void (*releaseSessionOptions)(OrtSessionOptions*);
  void* (*malloc)(size_t);
  void (*free)(void*);
  // Sessions from model bytes in memory and the names of their inputs and outputs.
  Status (*createSessionFromArray)(const OrtEnv*, const void* data, size_t length, const OrtSessionOptions*,
                                   OrtSession**);
  Status (*sessionGetInputCount)(const OrtSession*, size_t*);
  Status (*sessionGetOutputCount)(const OrtSession*, size_t*);
  Status (*sessionGetInputName)(const OrtSession*, size_t index, OrtAllocator*, char** name);
  Status (*sessionGetOutputName)(const OrtSession*, size_t index, OrtAllocator*, char** name);
  Status (*allocatorFree)(OrtAllocator*, void*);
  Status (*addSessionConfigEntry)(OrtSessionOptions*, const char* key, const char* value);
};

// The bound table; the first call opens the library. Fails with OnnxRuntimeUnavailable when the library
// or its version-21 table is not there.
const Api& api();

// Throws OnnxRuntimeError for a failed status (and releases it); nothing for success.
void check(Status status);

}  // namespace ombrel::onnx_api
