#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::testing {

// A cpp-httplib server on a free loopback port, started at construction (ready when the
// constructor returns) and always stopped at destruction. Register routes through server().
// Its threads are named "test-server", so that a benchmark can tell their processor time from its own.
class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;
  // Starts listening; call after the routes are registered. With `cpus`, the server's threads run only
  // on those processors (a benchmark keeps the server off the cores it measures, as a remote one is).
  void start(const std::vector<int>& cpus = {});
  void stop();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Turns a finished answer into one that is cut short: the headers promise more bytes than are
// sent, so the client sees a broken transfer although the server did the work.
void cutAnswerShort(httplib::Response& res);

}  // namespace ombrel::testing
