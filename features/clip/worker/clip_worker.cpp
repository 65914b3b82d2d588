/*
 * Runs the image-text model on a dedicated thread and exposes it to the UI thread as coroutines. A
 * call records a promise under a request id and queues the request; the worker takes requests in
 * order, runs the engine and posts the reply to the application's event loop, where the id finds
 * the promise again. Both threads hold the shared state, so it outlives the handle. Close queues
 * behind earlier work, while kill interrupts the engine and drops what is queued. Whatever ends
 * the thread, one final notice fails the remaining promises, has the thread joined and completes
 * the exit future.
 */
#include "features/clip/worker/clip_worker.h"

#include <qcoro/qcorofuture.h>

#include <unicode/utf8.h>
#include <QCoreApplication>
#include <QPromise>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/onnx_native/onnx_native.h"
#include "core_base/src/loose_threads.h"
#include "features/clip/engine/clip_engine.h"

namespace ombrel {

namespace {

constexpr auto kCloseWait = std::chrono::seconds(30);
const char* const kStopped = "clip worker stopped";

using ClipReply = WorkerOutcome<ClipImageVector>;

// One queue entry for all three kinds: text uses only the string, image only the pixels and size,
// and close only the id.
struct ClipRequest {
  int id = 0;
  ClipRequestKind kind = ClipRequestKind::close;
  std::string text;
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
};

std::string clipErrorTypeName(std::exception_ptr error) {
  return LogError::of(error).typeName;
}

std::optional<std::string> readTokenizerFile(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("cannot read the tokenizer", *path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Malformed UTF-8 is a broken file.
  int32_t i = 0, length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    // Advances i past one sequence and sets c negative when it is ill-formed, so the loop stops at
    // the first bad sequence.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    if (c < 0)
      throw std::filesystem::filesystem_error("the tokenizer is not UTF-8", *path,
                                              std::make_error_code(std::errc::illegal_byte_sequence));
  }
  return text;
}

}  // namespace

// Shared by the handle (UI thread) and the worker's thread; `mutex` guards the queue, `killed` and
// `engine`, the rest belongs to the UI thread.
struct ClipWorker::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<ClipRequest> queue;
  bool killed = false;
  // Borrowed from the worker's unique_ptr, and set only while the worker is in its request loop,
  // so that kill can interrupt a run from the other thread.
  ClipInference* engine = nullptr;

  std::thread thread;
  // Promises still awaiting a reply, by request id. Only code on the UI thread touches the map,
  // which is why it needs no lock.
  std::map<int, std::shared_ptr<QPromise<ClipReply>>> pending;
  int nextId = 0;
  // Set as soon as no new request may be accepted, which can be well before the thread has ended.
  bool stopped = false;
  std::shared_ptr<QPromise<void>> exited = std::make_shared<QPromise<void>>();
  UiTimers* timers = nullptr;

  // Normally the exit notice takes the thread and joins it. When that notice never runs (the event loop
  // ended first), the last reference may go on the worker's own thread, which cannot join itself: by then
  // the thread has nothing left to do, and it is handed over to be joined once it has ended.
  ~State() {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id())
      adoptEnding(std::move(thread));
    else
      thread.join();
  }

  void send(ClipRequest request) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(request));
    }
    // Notified after the lock is released, so the woken worker does not at once block on the
    // mutex.
    wake.notify_one();
  }

  // Does not wait for the thread: it refuses new requests, interrupts a run in progress and fails
  // the waiting callers. The exit future completes later.
  void kill() {
    stopped = true;
    {
      std::lock_guard lock(mutex);
      killed = true;
      // Called under the mutex because the worker clears this pointer under the same mutex before
      // destroying the engine; outside it the engine could vanish during the call.
      if (engine) engine->terminate();
    }
    wake.notify_one();
    failPending();
  }

  void failPending() {
    // The map is emptied before any promise finishes, so whatever a finished promise sets off
    // cannot disturb this loop, and a second call finds nothing to fail.
    auto failing = std::move(pending);
    pending.clear();
    for (auto& [id, promise] : failing) {
      promise->addResult(ClipReply{std::make_exception_ptr(ClipWorkerError(kStopped)), std::nullopt});
      promise->finish();
    }
  }

  // Not a coroutine itself: the stopped check, the registration and the send all happen during the
  // call, and only the reply is awaited.
  QCoro::Task<ClipImageVector> request(ClipRequest message) {
    if (stopped) throw ClipWorkerError(kStopped);
    auto promise = std::make_shared<QPromise<ClipReply>>();
    promise->start();
    QFuture<ClipReply> future = promise->future();
    // The id is read here, before the message is moved into the queue.
    pending[message.id] = promise;
    send(std::move(message));
    // This handle alone awaits the reply: its buffer is moved out, never copied.
    return awaitOwnWorker<ClipImageVector>(std::move(future));
  }
};

namespace {

void postClipReply(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The worker thread's whole life: open, answer in order, release, tell the UI it ended.
void clipWorkerMain(std::shared_ptr<ClipWorker::State> state, ClipWorkerStart start,
                    ClipInferenceOpener opener, ClipWorkerHooks hooks,
                    std::shared_ptr<QPromise<std::optional<std::string>>> ready) {
  std::unique_ptr<ClipInference> engine;
  std::optional<std::string> failure;
  try {
    engine = opener(start, readTokenizerFile(start.tokenizer));
  } catch (const OnnxRuntimeUnavailable& missing) {
    failure = std::string("the ONNX Runtime library is not in this build, a full rebuild adds it: ") +
              missing.what();
  } catch (...) {
    failure = "clip model did not load: " + clipErrorTypeName(std::current_exception());
  }
  // Posted on success and failure alike, because spawnWith waits for this answer in both cases. An
  // empty optional means the engine is open.
  postClipReply([ready, failure] {
    ready->addResult(failure);
    ready->finish();
  });
  if (engine) {
    {
      std::lock_guard lock(state->mutex);
      state->engine = engine.get();
    }
    for (;;) {
      ClipRequest request;
      {
        std::unique_lock lock(state->mutex);
        // The predicate is tested under the lock before sleeping, so a request or kill that
        // arrived earlier is not missed.
        state->wake.wait(lock, [&] { return state->killed || !state->queue.empty(); });
        // Checked before the queue, so a kill abandons requests still waiting, while a close is an
        // ordinary entry that takes its turn.
        if (state->killed) break;
        request = std::move(state->queue.front());
        state->queue.pop_front();
      }
      // The hook sees close requests too. When it returns false the current request gets no reply,
      // and its promise is failed by the exit notice.
      if (hooks.beforeRequest && !hooks.beforeRequest(request.kind)) break;
      if (request.kind == ClipRequestKind::close) break;
      ClipReply reply;
      try {
        if (request.kind == ClipRequestKind::text) {
          reply.value = ClipImageVector{engine->embedText(request.text), {}};
        } else {
          auto vector = engine->embedImage(request.rgba, request.width, request.height);
          reply.value = ClipImageVector{std::move(vector), std::move(request.rgba)};
        }
      } catch (...) {
        // Only the error's type name crosses to the caller. The loop goes on, so one failed
        // request does not end the worker.
        reply.error = std::make_exception_ptr(ClipWorkerError(clipErrorTypeName(std::current_exception())));
      }
      // Frees the pixels of a failed image before the next wait; after a success they have already
      // moved into the reply.
      request.rgba = {};
      {
        std::lock_guard lock(state->mutex);
        if (state->killed) break;  // a killed worker answers nothing more
      }
      postClipReply([state, id = request.id, reply = std::move(reply)]() mutable {
        auto found = state->pending.find(id);
        // A kill may have failed this promise while the reply was waiting in the event loop; the
        // late reply is then dropped.
        if (found == state->pending.end()) return;
        auto promise = found->second;
        state->pending.erase(found);
        promise->addResult(std::move(reply));
        promise->finish();
      });
    }
    {
      std::lock_guard lock(state->mutex);
      // The pointer must be cleared before the engine is destroyed below, otherwise a kill in
      // between would call into a dead object.
      state->engine = nullptr;
    }
    engine.reset();
  }
  // Ended, by close, kill, load failure or fault alike: nobody waits for a reply that cannot come.
  postClipReply([state] {
    state->stopped = true;
    state->failPending();
    auto exited = state->exited;
    // Moved to the heap because a std::thread cannot be copied while the pointer can be captured
    // freely. The move also leaves the state's thread not joinable, so its destructor has nothing
    // to join.
    auto* thread = new std::thread(std::move(state->thread));
    // Joined on the blocking pool: the thread has only its last steps left, but the UI never waits.
    QtConcurrent::run(&blockingPool(), [thread] {
      thread->join();
      delete thread;
    }).then(QCoreApplication::instance(), [exited] { exited->finish(); });
  });
}

}  // namespace

QCoro::Task<std::shared_ptr<ClipWorker>> ClipWorker::spawn(ClipWorkerStart start, UiTimers& timers) {
  return spawnWith(
      std::move(start),
      [](const ClipWorkerStart& s,
         const std::optional<std::string>& tokenizerJson) -> std::unique_ptr<ClipInference> {
        return ClipEngine::open(s.textModel, s.threads, tokenizerJson, s.visionModel);
      },
      timers);
}

QCoro::Task<std::shared_ptr<ClipWorker>> ClipWorker::spawnWith(ClipWorkerStart start,
                                                               ClipInferenceOpener opener, UiTimers& timers,
                                                               ClipWorkerHooks hooks) {
  // Read before start is moved into the thread.
  ClipParts parts;
  if (start.visionModel) parts.insert(ClipPart::vision);
  if (start.textModel) parts.insert(ClipPart::text);
  auto state = std::make_shared<State>();
  state->timers = &timers;
  state->exited->start();
  auto ready = std::make_shared<QPromise<std::optional<std::string>>>();
  ready->start();
  QFuture<std::optional<std::string>> readyFuture = ready->future();
  // The thread's posts run on this thread's loop, so never before the handle is stored here.
  state->thread =
      std::thread(clipWorkerMain, state, std::move(start), std::move(opener), std::move(hooks), ready);
  std::optional<std::string> failure = co_await readyFuture;
  if (failure) {
    // The handle was never made, so nothing else would mark this state as stopped. The failed
    // worker ends by itself and its exit notice does the joining.
    state->kill();
    throw ClipWorkerError(*failure);
  }
  co_return std::shared_ptr<ClipWorker>(new ClipWorker(state, std::move(parts)));
}

// Does not block: the worker holds its own reference to the state and ends in its own time. After
// a close has begun, stopped is already set, so the queued work and the deadline are left alone.
ClipWorker::~ClipWorker() {
  // Never left running behind a handle nobody holds.
  if (!state_->stopped) state_->kill();
}

// The default for embedders that cannot return the buffer: the caller gets the vector and an empty
// rgba.
QCoro::Task<ClipImageVector> ClipEmbedder::embedImageLent(std::vector<uint8_t> rgba, int width, int height) {
  co_return ClipImageVector{co_await embedImage(std::move(rgba), width, height), {}};
}

QCoro::Task<std::vector<float>> ClipWorker::embedImage(std::vector<uint8_t> rgba, int width, int height) {
  co_return (co_await embedImageLent(std::move(rgba), width, height)).vector;
}

QCoro::Task<ClipImageVector> ClipWorker::embedImageLent(std::vector<uint8_t> rgba, int width, int height) {
  if (!parts_.contains(ClipPart::vision)) throw ClipModelMissing(ClipPart::vision);
  // Dividing avoids the overflow that width x height x 4 could cause, and the width test comes
  // first so it never divides by zero. For 2 x 2, 16 bytes give 16 / 4 / 2 = 2 rows and pass; 15
  // bytes give 1 and throw. A larger buffer is accepted.
  if (width < 1 || height < 1 || rgba.size() / 4 / static_cast<size_t>(width) < static_cast<size_t>(height))
    throw std::invalid_argument("not an RGBA image of that size");
  ClipRequest message{state_->nextId++, ClipRequestKind::image, {}, std::move(rgba), width, height};
  co_return co_await state_->request(std::move(message));
}

QCoro::Task<std::vector<float>> ClipWorker::embedText(std::string text) {
  if (!parts_.contains(ClipPart::text)) throw ClipModelMissing(ClipPart::text);
  ClipRequest message{state_->nextId++, ClipRequestKind::text, std::move(text), {}, 0, 0};
  co_return (co_await state_->request(std::move(message))).vector;
}

QCoro::Task<void> ClipWorker::close() {
  // A reference of its own, so the state survives the waits below even if the handle is destroyed
  // meanwhile.
  std::shared_ptr<State> state = state_;
  QFuture<void> ended = state->exited->future();
  // Already closing, killed or ended: no second close request is sent, the caller only waits for
  // the same exit.
  if (state->stopped) {
    co_await ended;
    co_return;
  }
  state->stopped = true;
  // Sent directly, since request() would now refuse it. Requests queued earlier are still answered
  // first.
  state->send(ClipRequest{state->nextId++, ClipRequestKind::close, {}, {}, 0, 0});
  // If the worker is still busy after the wait, kill interrupts the engine, and that lets the exit
  // awaited below arrive.
  std::unique_ptr<OneShotTimer> deadline = state->timers->start(kCloseWait, [state] { state->kill(); });
  co_await ended;
  deadline.reset();
  state->failPending();
}

QFuture<void> ClipWorker::exited() const {
  return state_->exited->future();
}

}  // namespace ombrel
