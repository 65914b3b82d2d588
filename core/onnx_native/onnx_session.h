#pragma once

// Sessions of ONNX Runtime: an environment, session and run options, sessions opened from model files
// and run with named inputs and outputs. Each object is move-only, released once (by release() or its
// destructor), and used from one thread; only OnnxRunOptions::terminate may be called from another.

#include <span>
#include <string>
#include <vector>

#include "core/onnx_native/onnx_native.h"

namespace ombrel {

namespace onnx_api {
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
}  // namespace onnx_api

// The runtime's graph optimisation levels.
enum class GraphOptimization : int { disabled = 0, basic = 1, extended = 2, all = 99 };

// The runtime environment, created with logging level error. Outlives the sessions made under it.
class OnnxEnvironment {
 public:
  static OnnxEnvironment create(const std::string& logId);
  OnnxEnvironment(OnnxEnvironment&& other) noexcept;
  OnnxEnvironment& operator=(OnnxEnvironment&& other) noexcept;
  ~OnnxEnvironment() { release(); }
  void release();
  onnx_api::OrtEnv* handle() const { return env_; }

 private:
  explicit OnnxEnvironment(onnx_api::OrtEnv* env) : env_(env) {}
  onnx_api::OrtEnv* env_;
};

class OnnxSessionOptions {
 public:
  static OnnxSessionOptions create();
  OnnxSessionOptions(OnnxSessionOptions&& other) noexcept;
  OnnxSessionOptions& operator=(OnnxSessionOptions&& other) noexcept;
  ~OnnxSessionOptions() { release(); }
  void setIntraOpThreads(int threads);
  void setInterOpThreads(int threads);
  void setGraphOptimization(GraphOptimization level);
  // A key of the runtime's session configuration ("session.…"); an unknown or malformed one throws.
  void setConfigEntry(const char* key, const char* value);
  void release();
  onnx_api::OrtSessionOptions* handle() const { return options_; }

 private:
  explicit OnnxSessionOptions(onnx_api::OrtSessionOptions* options) : options_(options) {}
  onnx_api::OrtSessionOptions* options_;
};

class OnnxRunOptions {
 public:
  static OnnxRunOptions create();
  OnnxRunOptions(OnnxRunOptions&& other) noexcept;
  OnnxRunOptions& operator=(OnnxRunOptions&& other) noexcept;
  ~OnnxRunOptions() { release(); }
  // Makes runs under these options end between two kernels with a failed status, the one in progress and
  // every later one. Safe from any thread while a run is in progress; not while release() runs.
  void terminate();
  void release();
  onnx_api::OrtRunOptions* handle() const { return options_; }

 private:
  explicit OnnxRunOptions(onnx_api::OrtRunOptions* options) : options_(options) {}
  onnx_api::OrtRunOptions* options_;
};

// An output value of a run, owned: released once.
class OnnxValue {
 public:
  explicit OnnxValue(OrtValueHandle* value) : value_(value) {}
  OnnxValue(OnnxValue&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  OnnxValue& operator=(OnnxValue&& other) noexcept;
  ~OnnxValue() { release(); }
  void release();
  OrtValueHandle* handle() const { return value_; }
  TensorInfo info() const { return tensorInfo(value_); }

 private:
  OrtValueHandle* value_;
};

// One named input of a run: a tensor value that stays owned by the caller (a NativeTensor's value).
struct OnnxInput {
  const char* name;
  const OrtValueHandle* value;
};

class OnnxSession {
 public:
  // Opens the model file; a file the runtime rejects (missing, not a model, a graph it cannot run) fails
  // with OnnxRuntimeError carrying its message.
  static OnnxSession open(const OnnxEnvironment& env, const std::string& path,
                          const OnnxSessionOptions& options);
  // The same from the model's bytes in memory (the runtime does not keep them past the call).
  static OnnxSession openFromBytes(const OnnxEnvironment& env, std::span<const uint8_t> model,
                                   const OnnxSessionOptions& options);
  OnnxSession(OnnxSession&& other) noexcept;
  OnnxSession& operator=(OnnxSession&& other) noexcept;
  ~OnnxSession() { release(); }

  // Runs with these inputs and returns the requested outputs in the order asked. A failed run (a wrong
  // name, shape or type, or a terminate) fails with OnnxRuntimeError and leaves no output behind.
  std::vector<OnnxValue> run(const OnnxRunOptions& runOptions, std::span<const OnnxInput> inputs,
                             std::span<const char* const> outputNames);
  // The graph's input and output names, in the graph's order.
  std::vector<std::string> inputNames() const;
  std::vector<std::string> outputNames() const;
  void release();

 private:
  explicit OnnxSession(onnx_api::OrtSession* session) : session_(session) {}
  onnx_api::OrtSession* session_;
};

}  // namespace ombrel
