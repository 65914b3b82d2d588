#pragma once

// A face worker: a thread of its own ("faces") holding one face engine and one clusterer, answering
// numbered requests one at a time in arrival order. The handle lives on its owner's thread (the UI
// loop): replies come back through the posting function it was given, and all bookkeeping runs there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core_base/src/bytes.h"
#include "features/duplicates/prints/near_print.h"
#include "features/people/engine/face_finder.h"

namespace ombrel::people {

inline constexpr const char* kFaceWorkerStopped = "face worker stopped";

// Runs a task on the owner's thread, later; may be called from any thread.
using PostToOwner = std::function<void(std::function<void()>)>;

// A value or the text of a failure.
template <class T>
struct FaceOutcome {
  std::optional<T> value;
  std::string error;
  bool ok() const { return value.has_value(); }
};

struct InferReply {
  std::vector<FaceResult> faces;
  std::optional<duplicates::NearPrint> print;
};
using ClusterReply = std::vector<std::optional<int64_t>>;
struct Done {
  bool operator==(const Done&) const = default;
};

class ThreadReaper;
struct FaceWorkerShared;

class FaceWorker : public std::enable_shared_from_this<FaceWorker> {
 public:
  using Ready = std::function<void(std::optional<std::string> failure)>;

  // Starts the worker thread, which opens the models; `ready` gets, on the owner's thread, nothing once
  // the worker serves or the start-up failure text. Requests sent before then wait their turn. Model
  // bytes are moved into the worker. `reaper` joins the thread once it ends (the process-wide one when
  // none is given).
  static std::shared_ptr<FaceWorker> spawn(Bytes detector, Bytes embedder, int threads,
                                           FaceFinderOpener opener, PostToOwner post, Ready ready,
                                           std::shared_ptr<ThreadReaper> reaper = nullptr);
  ~FaceWorker();
  FaceWorker(const FaceWorker&) = delete;
  FaceWorker& operator=(const FaceWorker&) = delete;

  // Pixels are moved into the worker, never copied.
  void infer(Bytes pixels, int width, int height, bool withPrint,
             std::function<void(FaceOutcome<InferReply>)> done);
  void cluster(std::vector<std::vector<float>> vectors, std::vector<double> qualities,
               std::function<void(FaceOutcome<ClusterReply>)> done);
  void seed(std::vector<int64_t> ids, std::vector<std::vector<float>> vectors,
            std::function<void(FaceOutcome<Done>)> done);
  void reset(std::function<void(FaceOutcome<Done>)> done);

  // Fails every waiting caller with "face worker stopped" at once; a run in progress is told to end and
  // the thread ends after it (or after its model load). Any number of times.
  void close();

  bool closed() const { return closed_; }
  bool ready() const { return ready_; }
  size_t pending() const { return pending_.size(); }
  // The id the next request takes; every request, the close included, takes one.
  int64_t nextId() const { return nextId_; }

  struct Request;
  using Reply = std::variant<std::monostate, InferReply, ClusterReply>;

 private:
  FaceWorker() = default;
  static void threadMain(std::shared_ptr<FaceWorkerShared> shared, std::weak_ptr<FaceWorker> handle,
                         Bytes detector, Bytes embedder, int threads, FaceFinderOpener opener);
  void send(Request request, std::function<void(Reply value, std::optional<std::string> error)> waiter);
  void onStarted(std::optional<std::string> failure);
  void onReply(int64_t id, Reply value, std::optional<std::string> error);

  std::shared_ptr<FaceWorkerShared> shared_;
  std::map<int64_t, std::function<void(Reply, std::optional<std::string>)>> pending_;
  Ready readyCallback_;
  std::thread thread_;
  std::shared_ptr<ThreadReaper> reaper_;
  int64_t nextId_ = 0;
  bool ready_ = false;
  bool closed_ = false;
};

// Joins ended worker threads off the owner's thread, on a loose thread of its own that runs while any is
// left to join (so the program's end waits for it); waits for what is left when destroyed.
class ThreadReaper {
 public:
  ThreadReaper();
  ~ThreadReaper();
  ThreadReaper(const ThreadReaper&) = delete;
  ThreadReaper& operator=(const ThreadReaper&) = delete;
  void adopt(std::thread thread);
  // Waits until every adopted thread has been joined.
  void drain();
  static std::shared_ptr<ThreadReaper> shared();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ombrel::people
