/*
 * Wraps the runtime's C handles in move-only owners and turns failed statuses into exceptions
 * through onnx_api::check. An environment and session options are made first and passed to open or
 * openFromBytes; the session then runs with run options and hands its outputs back as OnnxValue
 * objects. The owners share one pattern: null means nothing is held, a move leaves the source
 * null, and release() clears the member so that the destructor can call it again.
 */
#include "core/onnx_native/onnx_session.h"

#include <utility>

#include "core/onnx_native/onnx_api.h"

namespace ombrel {

namespace {
// Level 3 is the runtime's error level: warnings and informational messages are not logged.
constexpr int kOrtLoggingLevelError = 3;
}  // namespace

OnnxEnvironment OnnxEnvironment::create(const std::string& logId) {
  onnx_api::OrtEnv* env = nullptr;
  // A failure throws here, before an owner exists; env is wrapped only once the runtime has filled
  // it.
  onnx_api::check(onnx_api::api().createEnv(kOrtLoggingLevelError, logId.c_str(), &env));
  return OnnxEnvironment(env);
}

OnnxEnvironment::OnnxEnvironment(OnnxEnvironment&& other) noexcept
    : env_(std::exchange(other.env_, nullptr)) {}

OnnxEnvironment& OnnxEnvironment::operator=(OnnxEnvironment&& other) noexcept {
  // Without this test a self-move would release the handle and leave the object empty.
  if (this != &other) {
    // The handle held so far goes first, because the next line overwrites the only pointer to it.
    release();
    env_ = std::exchange(other.env_, nullptr);
  }
  return *this;
}

void OnnxEnvironment::release() {
  // The member is already null when the runtime frees the handle, so a second release() finds
  // nothing to do.
  if (env_) onnx_api::api().releaseEnv(std::exchange(env_, nullptr));
}

OnnxSessionOptions OnnxSessionOptions::create() {
  onnx_api::OrtSessionOptions* options = nullptr;
  onnx_api::check(onnx_api::api().createSessionOptions(&options));
  // Owned before the entries are set: if setConfigEntry throws, the destructor of made releases
  // the options.
  OnnxSessionOptions made(options);
  // The runtime's pool threads otherwise spin for a while after each run, burning a core between the
  // photos of a scan; waiting threads sleep.
  made.setConfigEntry("session.intra_op.allow_spinning", "0");
  made.setConfigEntry("session.inter_op.allow_spinning", "0");
  return made;
}

void OnnxSessionOptions::setConfigEntry(const char* key, const char* value) {
  onnx_api::check(onnx_api::api().addSessionConfigEntry(options_, key, value));
}

OnnxSessionOptions::OnnxSessionOptions(OnnxSessionOptions&& other) noexcept
    : options_(std::exchange(other.options_, nullptr)) {}

OnnxSessionOptions& OnnxSessionOptions::operator=(OnnxSessionOptions&& other) noexcept {
  if (this != &other) {
    release();
    options_ = std::exchange(other.options_, nullptr);
  }
  return *this;
}

void OnnxSessionOptions::setIntraOpThreads(int threads) {
  onnx_api::check(onnx_api::api().setIntraOpNumThreads(options_, threads));
}

void OnnxSessionOptions::setInterOpThreads(int threads) {
  onnx_api::check(onnx_api::api().setInterOpNumThreads(options_, threads));
}

void OnnxSessionOptions::setGraphOptimization(GraphOptimization level) {
  // The enumerators carry the runtime's own numbers, so the cast is the whole mapping: all is
  // passed as 99.
  onnx_api::check(onnx_api::api().setGraphOptimizationLevel(options_, static_cast<int>(level)));
}

void OnnxSessionOptions::release() {
  if (options_) onnx_api::api().releaseSessionOptions(std::exchange(options_, nullptr));
}

OnnxRunOptions OnnxRunOptions::create() {
  onnx_api::OrtRunOptions* options = nullptr;
  onnx_api::check(onnx_api::api().createRunOptions(&options));
  return OnnxRunOptions(options);
}

OnnxRunOptions::OnnxRunOptions(OnnxRunOptions&& other) noexcept
    : options_(std::exchange(other.options_, nullptr)) {}

OnnxRunOptions& OnnxRunOptions::operator=(OnnxRunOptions&& other) noexcept {
  if (this != &other) {
    release();
    options_ = std::exchange(other.options_, nullptr);
  }
  return *this;
}

void OnnxRunOptions::terminate() {
  // After release() or a move there is no handle, and the call does nothing.
  if (options_) onnx_api::check(onnx_api::api().runOptionsSetTerminate(options_));
}

void OnnxRunOptions::release() {
  if (options_) onnx_api::api().releaseRunOptions(std::exchange(options_, nullptr));
}

OnnxValue& OnnxValue::operator=(OnnxValue&& other) noexcept {
  if (this != &other) {
    release();
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

void OnnxValue::release() {
  // A null value is normal here: a failed run can leave output slots unfilled.
  if (value_) onnx_api::api().releaseValue(std::exchange(value_, nullptr));
}

OnnxSession OnnxSession::open(const OnnxEnvironment& env, const std::string& path,
                              const OnnxSessionOptions& options) {
  onnx_api::OrtSession* session = nullptr;
  onnx_api::check(onnx_api::api().createSession(env.handle(), path.c_str(), options.handle(), &session));
  return OnnxSession(session);
}

OnnxSession OnnxSession::openFromBytes(const OnnxEnvironment& env, std::span<const uint8_t> model,
                                       const OnnxSessionOptions& options) {
  onnx_api::OrtSession* session = nullptr;
  onnx_api::check(onnx_api::api().createSessionFromArray(env.handle(), model.data(), model.size(),
                                                         options.handle(), &session));
  return OnnxSession(session);
}

namespace {

// Asks for the names by index, 0 to count - 1, which keeps the graph's order. The flag picks the
// input or the output calls; both hand out a string that must go back to the allocator it came
// from.
std::vector<std::string> onnxSessionNames(const onnx_api::OrtSession* session, bool inputs) {
  const onnx_api::Api& runtime = onnx_api::api();
  size_t count = 0;
  onnx_api::check(inputs ? runtime.sessionGetInputCount(session, &count)
                         : runtime.sessionGetOutputCount(session, &count));
  onnx_api::OrtAllocator* allocator = nullptr;
  onnx_api::check(runtime.getAllocator(&allocator));
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    onnx_api::check(inputs ? runtime.sessionGetInputName(session, i, allocator, &name)
                           : runtime.sessionGetOutputName(session, i, allocator, &name));
    // The vector's string copies the characters, so this has to come before the runtime's buffer
    // is freed.
    names.emplace_back(name);
    onnx_api::check(runtime.allocatorFree(allocator, name));
  }
  return names;
}

}  // namespace

std::vector<std::string> OnnxSession::inputNames() const {
  return onnxSessionNames(session_, true);
}
std::vector<std::string> OnnxSession::outputNames() const {
  return onnxSessionNames(session_, false);
}

OnnxSession::OnnxSession(OnnxSession&& other) noexcept : session_(std::exchange(other.session_, nullptr)) {}

OnnxSession& OnnxSession::operator=(OnnxSession&& other) noexcept {
  if (this != &other) {
    release();
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

std::vector<OnnxValue> OnnxSession::run(const OnnxRunOptions& runOptions, std::span<const OnnxInput> inputs,
                                        std::span<const char* const> outputNames) {
  // The C call takes names and values as parallel arrays: entry i of one belongs to entry i of the
  // other. Both hold borrowed pointers, which must stay valid until the run returns.
  std::vector<const char*> inputNames;
  std::vector<const OrtValueHandle*> inputValues;
  for (const OnnxInput& input : inputs) {
    inputNames.push_back(input.name);
    inputValues.push_back(input.value);
  }
  // The runtime allocates every output whose slot is empty.
  std::vector<OrtValueHandle*> outputs(outputNames.size(), nullptr);
  // The status is kept and not checked yet: throwing here would lose any handles the runtime had
  // already put into outputs.
  onnx_api::Status status =
      onnx_api::api().run(session_, runOptions.handle(), inputNames.data(), inputValues.data(), inputs.size(),
                          outputNames.data(), outputNames.size(), outputs.data());
  std::vector<OnnxValue> owned;
  // With the room reserved, the loop cannot fail on an allocation halfway and leave handles
  // without an owner.
  owned.reserve(outputs.size());
  // Slot order is kept: with two names asked for, owned[0] answers outputNames[0] and owned[1]
  // answers outputNames[1].
  for (OrtValueHandle* output : outputs)
    owned.emplace_back(output);
  if (status) {
    // Outputs of a failed run are released before check turns the status into an exception.
    owned.clear();
    onnx_api::check(status);
  }
  return owned;
}

void OnnxSession::release() {
  if (session_) onnx_api::api().releaseSession(std::exchange(session_, nullptr));
}

}  // namespace ombrel
