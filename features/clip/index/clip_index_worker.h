#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "features/clip/index/clip_matrix.h"

// The vector index in a thread of its own ("clip index") that owns one ClipMatrix and answers requests
// one by one in the order they were sent, so a top always sees every clear and add before it. Replies are
// called on the index thread, or on the closing thread for requests that close cut short. Plain C++.
namespace ombrel::clip {

// "clip index closed", or "clip index: " and the type name of what failed in the index.
class ClipIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ClipIndexWorker {
 public:
  using Done = std::function<void(std::exception_ptr)>;
  using TopDone = std::function<void(ClipTop, std::exception_ptr)>;

  explicit ClipIndexWorker(size_t dims, unsigned topThreads = 4);
  // Closes and joins.
  ~ClipIndexWorker();
  ClipIndexWorker(const ClipIndexWorker&) = delete;
  ClipIndexWorker& operator=(const ClipIndexWorker&) = delete;

  void clear(size_t rows, Done done);
  // The block is moved into the index: rows of `dims` bytes in the order of `ids`.
  void add(std::vector<std::string> ids, std::vector<int8_t> block, std::vector<float> scales, Done done);
  void top(std::vector<float> query, size_t count, double minDot, TopDone done);
  // Ends the queue: every request not answered yet fails with "clip index closed", and so does every later
  // one. Does not wait for the thread.
  void close();
  // Waits for the thread to end; call after close, off the UI thread.
  void join();

  // The matrix's size and memory, as the index thread last left them.
  size_t rows() const;
  size_t heldBytes() const;

 private:
  struct Request;
  void run();
  void send(std::shared_ptr<Request> request);

  ClipMatrix matrix_;
  unsigned topThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Request>> queue_;
  std::shared_ptr<Request> running_;
  bool closed_ = false;
  size_t rows_ = 0;
  size_t heldBytes_ = 0;
  std::thread thread_;
};

}  // namespace ombrel::clip
