#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace ombrel::testing {

// Accepts connections on a free loopback port and serves each on its own thread until stopped.
// The serving function owns the socket's reading and writing; the listener closes it afterwards.
// Stopping shuts every open connection down and waits for its thread.
class LoopbackListener {
 public:
  using Serve = std::function<void(int fd)>;

  // `port` 0 takes a free one; a fixed port is for peers that only know a protocol's own port.
  explicit LoopbackListener(Serve serve, int port = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  bool stopping() const { return stopping_; }
  void stop();

 private:
  void run(int fd);

  Serve serve_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
};

// Writes all of `data` to a served socket; false once the peer has gone.
bool sendAll(int fd, std::string_view data);

}  // namespace ombrel::testing
