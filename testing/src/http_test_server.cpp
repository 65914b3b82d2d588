#include "testing/src/http_test_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <cstdlib>
#include <stdexcept>

namespace ombrel::testing {

HttpTestServer::HttpTestServer() {
  // Answers go out as soon as they are written, as a real server's do: under Nagle's rule a body shorter
  // than a segment waits for the acknowledgement of the headers before it, which the client delays by
  // up to 40 ms. Set before binding: accepted connections take it from the listening socket.
  server_.set_tcp_nodelay(true);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("no free loopback port for the test server");
}

HttpTestServer::~HttpTestServer() {
  stop();
}

std::string HttpTestServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpTestServer::start(const std::vector<int>& cpus) {
  if (thread_.joinable()) return;
  // A new thread takes its creator's processors, and the listen loop's workers take the listen thread's:
  // this thread runs on `cpus` while it starts the server, then goes back to its own.
  cpu_set_t own;
  if (!cpus.empty()) {
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu : cpus)
      CPU_SET(cpu, &wanted);
    if (pthread_getaffinity_np(pthread_self(), sizeof own, &own) != 0 ||
        pthread_setaffinity_np(pthread_self(), sizeof wanted, &wanted) != 0)
      throw std::runtime_error("the test server cannot run on the processors asked for");
  }
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "test-server");
    server_.listen_after_bind();
  });
  if (!cpus.empty()) pthread_setaffinity_np(pthread_self(), sizeof own, &own);
  // Ready once the listen loop runs (the socket is already bound, so early clients just queue).
  while (!server_.is_running() && thread_.joinable())
    std::this_thread::yield();
}

namespace {

// Ends the reading side of this process's accepted connections on `port`. A connection a client keeps
// open for reuse holds its server thread for the library's keep-alive limit of five seconds after its
// last request, and stopping the server waits for every such thread: with the reading side ended, an
// idle one ends at once, and an answer being written still goes out whole.
void endIdleConnections(int port) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  while (const dirent* entry = ::readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == ::dirfd(fds)) continue;
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port)
      continue;
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // not a connection
    ::shutdown(fd, SHUT_RD);
  }
  ::closedir(fds);
}

}  // namespace

void HttpTestServer::stop() {
  server_.stop();
  // Stopped first, so no connection is accepted after the look.
  if (thread_.joinable()) endIdleConnections(port_);
  if (thread_.joinable()) thread_.join();
}

void cutAnswerShort(httplib::Response& res) {
  std::string body = std::move(res.body);
  res.body.clear();  // the library sends a set body and ignores the provider
  res.headers.erase("Content-Type");
  res.set_content_provider(body.size() + 100, "application/octet-stream",
                           [body](size_t, size_t, httplib::DataSink& sink) {
                             sink.write(body.data(), body.size());
                             return false;
                           });
}

}  // namespace ombrel::testing
