#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/src/loopback_listener.h"

namespace ombrel::testing {

// A small HTTP/1.1 server on a free loopback port that takes any method (WebDAV needs PROPFIND,
// MKCOL, COPY and MOVE). Bodies are read by Content-Length. Started at construction, always
// stopped at destruction.
class RawHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;                          // as sent: path and query, still escaped
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string header(const std::string& name) const;
  };
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  using Handler = std::function<Response(const Request&)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return listener_.port(); }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }
  void stop() { listener_.stop(); }

 private:
  void serve(int fd);

  Handler handler_;
  LoopbackListener listener_;  // last: it serves as soon as it is made
};

}  // namespace ombrel::testing
