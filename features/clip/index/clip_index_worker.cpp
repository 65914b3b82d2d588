#include "features/clip/index/clip_index_worker.h"

#include <cxxabi.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>
#include <variant>

namespace ombrel::clip {
namespace {

const char* const kClosed = "clip index closed";

// The unqualified class name of a failure: its message stays inside the index.
std::string typeNameOf(std::exception_ptr error) {
  const std::type_info* type = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    type = &typeid(e);
  } catch (...) {
    return "unknown";
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

struct Clear {
  size_t rows;
};
struct Add {
  std::vector<std::string> ids;
  std::vector<int8_t> block;
  std::vector<float> scales;
};
struct Top {
  std::vector<float> query;
  size_t count;
  double minDot;
};

}  // namespace

struct ClipIndexWorker::Request {
  std::variant<Clear, Add, Top> message;
  Done done;
  TopDone topDone;
  std::atomic<bool> answered{false};

  // Only the first answer counts: a reply after close is dropped.
  void answer(ClipTop top, std::exception_ptr error) {
    if (answered.exchange(true)) return;
    if (topDone)
      topDone(std::move(top), error);
    else if (done)
      done(error);
  }
};

ClipIndexWorker::ClipIndexWorker(size_t dims, unsigned topThreads) : matrix_(dims), topThreads_(topThreads) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "clip index");
    run();
  });
}

ClipIndexWorker::~ClipIndexWorker() {
  close();
  join();
}

void ClipIndexWorker::send(std::shared_ptr<Request> request) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      queue_.push_back(std::move(request));
      wake_.notify_one();
      return;
    }
  }
  request->answer({}, std::make_exception_ptr(ClipIndexError(kClosed)));
}

void ClipIndexWorker::clear(size_t rows, Done done) {
  auto request = std::make_shared<Request>();
  request->message = Clear{rows};
  request->done = std::move(done);
  send(std::move(request));
}

void ClipIndexWorker::add(std::vector<std::string> ids, std::vector<int8_t> block, std::vector<float> scales,
                          Done done) {
  auto request = std::make_shared<Request>();
  request->message = Add{std::move(ids), std::move(block), std::move(scales)};
  request->done = std::move(done);
  send(std::move(request));
}

void ClipIndexWorker::top(std::vector<float> query, size_t count, double minDot, TopDone done) {
  auto request = std::make_shared<Request>();
  request->message = Top{std::move(query), count, minDot};
  request->topDone = std::move(done);
  send(std::move(request));
}

void ClipIndexWorker::close() {
  std::deque<std::shared_ptr<Request>> open;
  std::shared_ptr<Request> running;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    open.swap(queue_);
    running = running_;
    wake_.notify_all();
  }
  auto closedError = std::make_exception_ptr(ClipIndexError(kClosed));
  if (running) running->answer({}, closedError);
  for (auto& request : open)
    request->answer({}, closedError);
}

void ClipIndexWorker::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

size_t ClipIndexWorker::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

size_t ClipIndexWorker::heldBytes() const {
  std::lock_guard lock(mutex_);
  return heldBytes_;
}

void ClipIndexWorker::run() {
  while (true) {
    std::shared_ptr<Request> request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (closed_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
      running_ = request;
    }
    ClipTop result;
    std::exception_ptr error;
    try {
      if (auto* clear = std::get_if<Clear>(&request->message)) {
        matrix_.clear(clear->rows);
      } else if (auto* add = std::get_if<Add>(&request->message)) {
        matrix_.add(add->ids, add->block, add->scales);
        add->block = {};
      } else {
        auto& top = std::get<Top>(request->message);
        result = matrix_.top(top.query, top.count, top.minDot, topThreads_);
      }
    } catch (...) {
      error = std::make_exception_ptr(ClipIndexError("clip index: " + typeNameOf(std::current_exception())));
    }
    {
      std::lock_guard lock(mutex_);
      running_.reset();
      rows_ = matrix_.size();
      heldBytes_ = matrix_.heldBytes();
    }
    request->answer(std::move(result), error);
  }
}

}  // namespace ombrel::clip
