/*
 * Runs face finding and grouping on a separate thread and brings each answer back to the owner's
 * thread. A public call fills a request, send numbers it and keeps its waiter, threadMain serves
 * it and posts the reply, and onReply finds the waiter by that number. The queue and the running
 * engine are shared under one mutex, while the waiters and the handle's flags are touched only on
 * the owner's thread. Closing never waits for the thread: it goes to a reaper, which joins it
 * elsewhere.
 */
#include "features/people/worker/face_worker.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core_base/src/loose_threads.h"
#include "features/people/engine/face_errors.h"
#include "features/people/engine/face_math.h"
#include "features/people/grouping/face_clusterer.h"

namespace ombrel::people {

// One struct serves all kinds, and each kind fills only its own fields: infer the picture, cluster
// the vectors and qualities, seed the ids and vectors, where ids[i] belongs to vectors[i].
struct FaceWorker::Request {
  enum class Kind { infer, cluster, seed, reset, close };
  int64_t id = 0;
  Kind kind = Kind::reset;
  Bytes pixels;
  int width = 0, height = 0;
  bool withPrint = false;
  std::vector<std::vector<float>> vectors;
  std::vector<double> qualities;
  std::vector<int64_t> ids;
};

// What the handle and its thread share: the request queue and the run to stop on close.
struct FaceWorkerShared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<FaceWorker::Request> queue;
  bool closing = false;
  // Set only while a request is being served. It is read and written under the mutex, so close
  // never reaches an engine that is already gone.
  FaceFinder* running = nullptr;
  PostToOwner post;
};

namespace {

// Runs on the worker thread without the mutex. Failures leave as exceptions, which threadMain
// turns into error texts.
FaceWorker::Reply serveFaceRequest(FaceWorker::Request& request, FaceFinder& engine,
                                   FaceClusterer& clusterer) {
  using Kind = FaceWorker::Request::Kind;
  switch (request.kind) {
    case Kind::infer: {
      checkPicture(request.pixels, request.width, request.height);
      InferReply reply;
      reply.faces = engine.findFaces(request.pixels, request.width, request.height);
      if (request.withPrint)
        reply.print = duplicates::nearPrintOf(request.pixels, request.width, request.height);
      return reply;
    }
    case Kind::cluster:
      return clusterer.cluster(request.vectors, request.qualities);
    case Kind::seed:
      clusterer.seed(request.ids, request.vectors);
      return std::monostate{};
    case Kind::reset:
      clusterer.reset();
      return std::monostate{};
    // The thread's loop ends before a close request gets here; the case only completes the switch.
    case Kind::close:
      break;
  }
  return std::monostate{};
}

}  // namespace

// The thread owns the shared state but holds the handle weakly, so a running thread does not keep
// the handle alive. Replies to a handle that is gone are dropped.
void FaceWorker::threadMain(std::shared_ptr<FaceWorkerShared> shared, std::weak_ptr<FaceWorker> handle,
                            Bytes detector, Bytes embedder, int threads, FaceFinderOpener opener) {
  pthread_setname_np(pthread_self(), "faces");
  std::unique_ptr<FaceFinder> engine;
  std::optional<std::string> failure;
  // An exception that left the thread's function would end the program, so a failed load becomes a
  // text for onStarted.
  try {
    engine = opener(std::move(detector), std::move(embedder), threads);
    if (!engine) failure = std::string("face models did not load: Exception");
  } catch (...) {
    failure = faceStartFailureText(std::current_exception());
  }
  shared->post([handle, failure] {
    if (auto worker = handle.lock()) worker->onStarted(failure);
  });
  // Requests queued by now are not served here; onStarted closes the handle, which fails their
  // callers.
  if (failure) return;
  // Lives across requests, so what seed puts in is there for later cluster calls until a reset.
  FaceClusterer clusterer;
  for (;;) {
    FaceWorker::Request request;
    {
      std::unique_lock lock(shared->mutex);
      // The condition is checked before sleeping too, so a request queued before this point is not
      // missed.
      shared->wake.wait(lock, [&] { return !shared->queue.empty(); });
      request = std::move(shared->queue.front());
      shared->queue.pop_front();
      if (request.kind == FaceWorker::Request::Kind::close) break;
      // Set under the same lock that took the request. A close therefore either clears the request
      // from the queue or finds the engine here and tells it to end.
      shared->running = engine.get();
    }
    // Held by pointer because a std::function must be copyable; the reply itself is then moved out
    // on the owner's thread without a copy.
    auto value = std::make_shared<FaceWorker::Reply>();
    std::optional<std::string> error;
    try {
      *value = serveFaceRequest(request, *engine, clusterer);
    } catch (...) {
      // A failed request costs only its own caller an error; the thread goes on to the next.
      error = errorKindOf(std::current_exception());
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->running = nullptr;
    }
    const int64_t id = request.id;
    // The pixels go before the reply does, so a worker never holds two pictures at once.
    request = {};
    shared->post([handle, id, value, error] {
      if (auto worker = handle.lock()) worker->onReply(id, std::move(*value), error);
    });
  }
  engine.reset();
}

std::shared_ptr<FaceWorker> FaceWorker::spawn(Bytes detector, Bytes embedder, int threads,
                                              FaceFinderOpener opener, PostToOwner post, Ready ready,
                                              std::shared_ptr<ThreadReaper> reaper) {
  // The constructor is private, so make_shared cannot be used.
  std::shared_ptr<FaceWorker> worker(new FaceWorker());
  worker->shared_ = std::make_shared<FaceWorkerShared>();
  worker->shared_->post = std::move(post);
  worker->readyCallback_ = std::move(ready);
  worker->reaper_ = reaper ? std::move(reaper) : ThreadReaper::shared();
  // Started last, once the shared state is complete and a shared pointer owns the worker, which
  // the weak pointer needs.
  worker->thread_ = std::thread(&FaceWorker::threadMain, worker->shared_, std::weak_ptr<FaceWorker>(worker),
                                std::move(detector), std::move(embedder), threads, std::move(opener));
  return worker;
}

// Destroying a std::thread that is still joinable ends the program; close hands it to the reaper
// first.
FaceWorker::~FaceWorker() {
  close();
}

void FaceWorker::send(Request request, std::function<void(Reply, std::optional<std::string>)> waiter) {
  // After a close the waiter is called at once, inside this call, and not by a later post.
  if (closed_) {
    waiter(std::monostate{}, std::string(kFaceWorkerStopped));
    return;
  }
  request.id = nextId_++;
  pending_.emplace(request.id, std::move(waiter));
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(request));
  }
  shared_->wake.notify_one();
}

void FaceWorker::infer(Bytes pixels, int width, int height, bool withPrint,
                       std::function<void(FaceOutcome<InferReply>)> done) {
  Request request;
  request.kind = Request::Kind::infer;
  request.pixels = std::move(pixels);
  request.width = width;
  request.height = height;
  request.withPrint = withPrint;
  // The error is checked first because a failed reply may hold no InferReply, and std::get would
  // then throw.
  send(std::move(request), [done = std::move(done)](Reply value, std::optional<std::string> error) {
    if (error) return done({std::nullopt, *error});
    done({std::move(std::get<InferReply>(value)), {}});
  });
}

void FaceWorker::cluster(std::vector<std::vector<float>> vectors, std::vector<double> qualities,
                         std::function<void(FaceOutcome<ClusterReply>)> done) {
  Request request;
  request.kind = Request::Kind::cluster;
  request.vectors = std::move(vectors);
  request.qualities = std::move(qualities);
  send(std::move(request), [done = std::move(done)](Reply value, std::optional<std::string> error) {
    if (error) return done({std::nullopt, *error});
    done({std::move(std::get<ClusterReply>(value)), {}});
  });
}

void FaceWorker::seed(std::vector<int64_t> ids, std::vector<std::vector<float>> vectors,
                      std::function<void(FaceOutcome<Done>)> done) {
  Request request;
  request.kind = Request::Kind::seed;
  request.ids = std::move(ids);
  request.vectors = std::move(vectors);
  send(std::move(request), [done = std::move(done)](Reply, std::optional<std::string> error) {
    if (error) return done({std::nullopt, *error});
    done({Done{}, {}});
  });
}

void FaceWorker::reset(std::function<void(FaceOutcome<Done>)> done) {
  Request request;
  request.kind = Request::Kind::reset;
  send(std::move(request), [done = std::move(done)](Reply, std::optional<std::string> error) {
    if (error) return done({std::nullopt, *error});
    done({Done{}, {}});
  });
}

void FaceWorker::onStarted(std::optional<std::string> failure) {
  if (closed_) return;  // its callers were already told
  if (failure) {
    // Taken out before close, which would otherwise call it with the stopped text instead of the
    // load failure. Callers already waiting do get the stopped text, and get it before this
    // callback runs.
    auto ready = std::move(readyCallback_);
    readyCallback_ = nullptr;
    close();
    if (ready) ready(failure);
    return;
  }
  ready_ = true;
  auto ready = std::move(readyCallback_);
  readyCallback_ = nullptr;
  if (ready) ready(std::nullopt);
}

void FaceWorker::onReply(int64_t id, Reply value, std::optional<std::string> error) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // its caller was already failed by close
  // The entry is removed before the waiter runs, so the waiter may send another request or close
  // the worker.
  auto waiter = std::move(it->second);
  pending_.erase(it);
  waiter(std::move(value), error);
}

void FaceWorker::close() {
  if (closed_) return;
  // Set before any callback runs, so one that calls close again returns at once and one that sends
  // is refused.
  closed_ = true;
  if (shared_) {
    Request request;
    request.kind = Request::Kind::close;
    request.id = nextId_++;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->closing = true;
      // Nobody waits for the rest any more: only the close is left to serve.
      shared_->queue.clear();
      shared_->queue.push_back(std::move(request));
      // The thread needs this mutex to clear the pointer, so the engine stays alive during the
      // call.
      if (shared_->running) shared_->running->terminate();
    }
    shared_->wake.notify_one();
  }
  // Joining here would hold up the owner until the current run or model load ends.
  if (thread_.joinable()) reaper_->adopt(std::move(thread_));
  auto ready = std::move(readyCallback_);
  readyCallback_ = nullptr;
  // The waiters are called from a local map, so a callback into the worker cannot change the map
  // being walked.
  auto pending = std::move(pending_);
  pending_.clear();
  if (ready) ready(std::string(kFaceWorkerStopped));
  for (auto& [id, waiter] : pending)
    waiter(std::monostate{}, std::string(kFaceWorkerStopped));
}

// Shared with the joining thread, which still unlocks the mutex after drain may have let the
// reaper go.
struct ThreadReaper::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::thread> adopted;
  bool joining = false;  // the joiner runs
};

ThreadReaper::ThreadReaper() : state_(std::make_shared<State>()) {}

ThreadReaper::~ThreadReaper() {
  drain();
}

void ThreadReaper::adopt(std::thread thread) {
  std::lock_guard lock(state_->mutex);
  state_->adopted.push_back(std::move(thread));
  // The running joiner will take this thread as well: it clears the flag under the same lock under
  // which it found the queue empty.
  if (state_->joining) return;
  state_->joining = true;
  startLoose("faces reaper", [state = state_] {
    std::unique_lock lock(state->mutex);
    while (!state->adopted.empty()) {
      std::thread next = std::move(state->adopted.front());
      state->adopted.pop_front();
      // Unlocked during the join, so adopt does not wait for a worker to finish.
      lock.unlock();
      next.join();
      lock.lock();
    }
    state->joining = false;
    state->changed.notify_all();
  });
}

void ThreadReaper::drain() {
  std::unique_lock lock(state_->mutex);
  // An empty queue is not enough, since the last thread has left it while it is still being
  // joined.
  state_->changed.wait(lock, [&] { return state_->adopted.empty() && !state_->joining; });
}

std::shared_ptr<ThreadReaper> ThreadReaper::shared() {
  static auto reaper = std::make_shared<ThreadReaper>();
  return reaper;
}

}  // namespace ombrel::people
