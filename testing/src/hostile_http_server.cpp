/*
 * Speaks just enough HTTP over raw sockets to give a client broken or endless answers. The
 * listener hands each connection to serve, which cuts requests out of a byte buffer, has arrived
 * record them, and then answers according to the kind chosen at construction. The web page and
 * redirect kinds go on to the next request on the same connection, while the others end it after
 * one. The method list and flood count are shared with the test's calls under one mutex.
 */
#include "testing/src/hostile_http_server.h"

#include <sys/socket.h>

namespace ombrel::testing {
namespace {

// Blocks until the client closes the connection or the listener shuts it down.
void holdUntilClosed(int fd) {
  char chunk[4096];
  while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
}

const std::string kHostilePage =
    "<!doctype html><html><head><title>Welcome</title></head><body>Hello</body></html>";

}  // namespace

HostileHttpServer::HostileHttpServer(Kind kind) : kind_(kind), listener_([this](int fd) { serve(fd); }) {}

HostileHttpServer::~HostileHttpServer() {
  stop();
}

void HostileHttpServer::waitForRequests(size_t count) {
  std::unique_lock lock(mutex_);
  // Returns at once if enough requests are already recorded; there is no timeout, so a request
  // that never comes blocks the caller.
  changed_.wait(lock, [&] { return methods_.size() >= count; });
}

std::vector<std::string> HostileHttpServer::methods() const {
  std::lock_guard lock(mutex_);
  return methods_;
}

int64_t HostileHttpServer::floodedBytes() const {
  std::lock_guard lock(mutex_);
  return flooded_;
}

bool HostileHttpServer::arrived(const std::string& method) {
  std::lock_guard lock(mutex_);
  methods_.push_back(method);
  changed_.notify_all();
  // Looked at after the push, so a size of 1 means this request is the first on any connection,
  // not just on this one.
  const bool first = methods_.size() == 1;
  return first || kind_ == Kind::webPage || kind_ == Kind::redirectLoop;
}

void HostileHttpServer::serve(int fd) {
  std::string buffer;
  char chunk[65536];
  // The buffer outlives each pass, because one read may bring the start of the next request along
  // with the current one.
  while (!listener_.stopping()) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    const std::string line = head.substr(0, head.find("\r\n"));
    const size_t s1 = line.find(' ');
    const size_t s2 = line.rfind(' ');
    // "GET /a HTTP/1.1" has its spaces at 3 and 6, which gives the target "/a"; a line with fewer
    // than two spaces ends the connection.
    if (s1 == std::string::npos || s2 == s1) return;
    const std::string method = line.substr(0, s1);
    const std::string target = line.substr(s1 + 1, s2 - s1 - 1);
    size_t length = 0;
    for (std::string name : {"content-length: ", "Content-Length: "}) {
      // stoul stops at the first character that is no digit, so the header lines after the number
      // do no harm.
      if (auto at = head.find(name); at != std::string::npos)
        length = std::stoul(head.substr(at + name.size()));
    }
    while (buffer.size() < length) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    buffer.erase(0, length);
    // Reached only once the whole body is in, so a half-sent request is never counted.
    if (!arrived(method)) return;

    switch (kind_) {
      case Kind::webPage: {
        std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          std::to_string(kHostilePage.size()) + "\r\n\r\n";
        if (method != "HEAD") out += kHostilePage;
        if (!sendAll(fd, out)) return;
        break;
      }
      case Kind::redirectLoop:
        if (!sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n"))
          return;
        break;
      case Kind::endlessBody: {
        // An answer to HEAD has no body: its header never ends instead.
        const bool head = method == "HEAD";
        if (!sendAll(
                fd, head
                        ? "HTTP/1.1 200 OK\r\n"
                        : "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"))
          return;
        // The chunk size is hexadecimal: 10000 is 65536, the length of the filler.
        const std::string piece = head ? "X-Filler: " + std::string(65536, 'x') + "\r\n"
                                       : "10000\r\n" + std::string(65536, 'x') + "\r\n";
        for (;;) {
          {
            // Held only for the count, so floodedBytes can be read while a send blocks. The limit
            // of 16 << 20 allows 256 pieces, each counted before it is sent.
            std::lock_guard lock(mutex_);
            if (flooded_ >= kFloodLimit) return;
            flooded_ += 65536;
          }
          if (!sendAll(fd, piece)) return;
        }
      }
      case Kind::stalledBody:
        // An answer to HEAD has no body: its header stops half-way instead.
        if (!sendAll(
                fd,
                method == "HEAD"
                    ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                    : "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n<html>"))
          return;
        holdUntilClosed(fd);
        return;
      case Kind::silent:
        holdUntilClosed(fd);
        return;
    }
  }
}

}  // namespace ombrel::testing
