/*
 * Binds a TCP socket to the loopback address, accepts on one background thread and gives each
 * connection a thread of its own. The acceptor lists descriptor and thread under mutex_, and run()
 * delists the descriptor before closing it. stop() ends the acceptor first, so no connection can
 * be added while it shuts down and joins the rest.
 */
#include "testing/src/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace ombrel::testing {

LoopbackListener::LoopbackListener(Serve serve, int port) : serve_(std::move(serve)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("no free loopback port for the test server");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listenFd_, POLLIN, 0};
      // Nothing else wakes this wait, so the 50 ms limit decides how soon a change of stopping_ is
      // noticed.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      // Held until the thread is stored as well: run() needs this lock to delist fd, so it can't
      // do so before fd is listed.
      std::lock_guard lock(mutex_);
      openFds_.push_back(fd);
      connections_.emplace_back([this, fd] { run(fd); });
    }
  });
}

LoopbackListener::~LoopbackListener() {
  stop();
}

void LoopbackListener::stop() {
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : openFds_)
      ::shutdown(fd, SHUT_RDWR);
    // Joined outside the lock, which run() needs in order to finish.
    threads = std::move(connections_);
  }
  for (auto& t : threads)
    t.join();
  ::close(listenFd_);
}

void LoopbackListener::run(int fd) {
  serve_(fd);
  {
    // Delisted before the close, after which the system may reuse the number for another socket.
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  }
  ::close(fd);
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace ombrel::testing
