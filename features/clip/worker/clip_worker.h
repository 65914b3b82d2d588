#pragma once

// The image-text model off the UI thread: a thread of its own opens the engine and answers requests one
// by one, in order; replies come back on the UI thread. The handle is for the UI thread only.

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "features/clip/engine/clip_inference.h"
#include "features/clip/model/clip_part.h"

namespace ombrel {

// The worker's own failures: a load failure's text, an engine error's type name, "clip worker stopped".
class ClipWorkerError : public std::runtime_error {
 public:
  explicit ClipWorkerError(const std::string& message) : std::runtime_error(message) {}
};

// A picture's vector with the picture's buffer handed back, for the next picture to be decoded into.
struct ClipImageVector {
  std::vector<float> vector;
  std::vector<uint8_t> rgba;  // empty when the embedder kept or dropped it
};

// What users of the model see of it.
class ClipEmbedder {
 public:
  virtual ~ClipEmbedder() = default;
  virtual QCoro::Task<std::vector<float>> embedImage(std::vector<uint8_t> rgba, int width, int height) = 0;
  // embedImage, giving the moved-in buffer back when the embedder can: a scan then decodes into memory
  // already touched instead of faulting in megabytes of fresh pages for each picture.
  virtual QCoro::Task<ClipImageVector> embedImageLent(std::vector<uint8_t> rgba, int width, int height);
  virtual QCoro::Task<std::vector<float>> embedText(std::string text) = 0;
  virtual QCoro::Task<void> close() = 0;
};

struct ClipWorkerStart {
  std::optional<std::string> textModel;
  int threads = 2;
  std::optional<std::string> tokenizer;  // the path of tokenizer.json
  std::optional<std::string> visionModel;
};

enum class ClipRequestKind { text, image, close };

// Opens the engine on the worker's thread, from the start record and the tokenizer file's text.
using ClipInferenceOpener = std::function<std::unique_ptr<ClipInference>(
    const ClipWorkerStart& start, const std::optional<std::string>& tokenizerJson)>;

struct ClipWorkerHooks {
  // Called on the worker's thread before each request; false ends the worker's loop there, as an
  // uncaught fault would.
  std::function<bool(ClipRequestKind)> beforeRequest;
};

class ClipWorker final : public ClipEmbedder {
 public:
  // Starts the worker with the real engine and waits until it is open; a load failure throws
  // ClipWorkerError with the worker's text.
  static QCoro::Task<std::shared_ptr<ClipWorker>> spawn(ClipWorkerStart start,
                                                        UiTimers& timers = UiTimers::system());
  static QCoro::Task<std::shared_ptr<ClipWorker>> spawnWith(ClipWorkerStart start, ClipInferenceOpener opener,
                                                            UiTimers& timers, ClipWorkerHooks hooks = {});
  ~ClipWorker() override;

  // ClipModelMissing when the part is not loaded, std::invalid_argument "not an RGBA image of that
  // size" for a buffer short of width x height x 4 bytes; neither sends anything. The bytes are moved.
  QCoro::Task<std::vector<float>> embedImage(std::vector<uint8_t> rgba, int width, int height) override;
  // The buffer comes back with the reply (not when the request fails).
  QCoro::Task<ClipImageVector> embedImageLent(std::vector<uint8_t> rgba, int width, int height) override;
  QCoro::Task<std::vector<float>> embedText(std::string text) override;
  // Asks the worker to end, waits at most 30 s, then stops its runs at once; completes when it ended.
  QCoro::Task<void> close() override;

  // Completes when the worker's thread has ended, for any reason.
  QFuture<void> exited() const;
  const ClipParts& parts() const { return parts_; }

  struct State;

 private:
  explicit ClipWorker(std::shared_ptr<State> state, ClipParts parts)
      : state_(std::move(state)), parts_(std::move(parts)) {}
  std::shared_ptr<State> state_;
  ClipParts parts_;
};

}  // namespace ombrel
