#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "testing/src/loopback_listener.h"

namespace ombrel::testing {

// A loopback server that answers the way no store should be believed: a web page for every request, a
// redirect to the same address, a body that never ends, a body that stops half-way, or a connection taken
// and never answered. Only the first request is held or flooded; every later one has its connection
// closed at once, so a client that tries again fails quickly and the test sees the second request instead
// of waiting for it. Started at construction, always stopped at destruction.
class HostileHttpServer {
 public:
  enum class Kind { webPage, redirectLoop, endlessBody, stalledBody, silent };

  explicit HostileHttpServer(Kind kind);
  ~HostileHttpServer();
  HostileHttpServer(const HostileHttpServer&) = delete;
  HostileHttpServer& operator=(const HostileHttpServer&) = delete;

  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  // Returns once `count` requests have arrived.
  void waitForRequests(size_t count);
  // The methods of the requests so far, in order.
  std::vector<std::string> methods() const;
  // Body bytes sent by the endless answer.
  int64_t floodedBytes() const;
  void stop() { listener_.stop(); }

  // What the endless answer sends at most before it gives up on a client that never stops reading.
  static constexpr int64_t kFloodLimit = 16 << 20;

 private:
  void serve(int fd);
  // The first request is answered the hostile way; false: the connection is closed at once.
  bool arrived(const std::string& method);

  const Kind kind_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> methods_;
  int64_t flooded_ = 0;
  LoopbackListener listener_;  // last: it serves as soon as it is made
};

}  // namespace ombrel::testing
