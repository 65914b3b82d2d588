#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core_base/src/bytes.h"
#include "testing/src/loopback_listener.h"

namespace ombrel::testing {

// A loopback S3 endpoint for transfer measurements. Upload bodies are read and dropped at socket
// speed and every object GET answers the one body given at construction, so a measurement shows
// the client rather than the server. It takes put, multipart create/part/complete, head and get on
// one bucket, checks no signature and keeps nothing but sizes. Started at construction, always
// stopped at destruction.
class S3SinkServer {
 public:
  S3SinkServer(std::string bucket, Bytes object);
  ~S3SinkServer();
  S3SinkServer(const S3SinkServer&) = delete;
  S3SinkServer& operator=(const S3SinkServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string endpoint() const;
  // Upload body bytes taken since the start.
  int64_t bodyBytes() const { return bodyBytes_; }
  void stop();

 private:
  struct Answer {
    int status = 200;
    std::string headers;  // extra header lines, each ending in CRLF
    std::string body;
    bool object = false;  // the body is the served object
    int64_t length = -1;  // the announced length when it is not the body's (HEAD)
  };
  void serve(int fd);
  Answer answer(const std::string& method, const std::string& target, int64_t length);

  std::string bucket_;
  Bytes object_;
  std::atomic<int64_t> bodyBytes_ = 0;
  std::mutex mutex_;
  std::map<std::string, int64_t> sizes_;  // by key, and by upload id while it is open
  int64_t uploads_ = 0;
  LoopbackListener listener_;  // last: it serves as soon as it is made
};

}  // namespace ombrel::testing
