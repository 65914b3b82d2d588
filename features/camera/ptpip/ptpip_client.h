#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/camera/ptpip/ptpip_error.h"
#include "features/camera/ptpip/ptpip_packets.h"

namespace ombrel::camera {

// How long each single read may wait; tests shorten them.
struct PtpIpWaits {
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds command{30000};
  // The camera may wait for the user to confirm the connection on its screen.
  std::chrono::milliseconds confirmation{90000};
  std::chrono::milliseconds closeSession{2000};
};

// Opens one TCP connection within `limit` and answers its descriptor; a failure throws `PtpIpError`
// (`unreachable`).
using PtpConnect =
    std::function<int(const std::string& host, uint16_t port, std::chrono::milliseconds limit)>;
int connectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds limit);

// One PTP/IP connection to a camera: the command/data channel, the event channel and one PTP session.
// Blocking and thread-safe: operations after `open` take turns on one queue (a mutex), so transactions never
// interleave; the event channel is drained by a thread of its own. Opened once; once closed it stays closed.
class PtpIpClient {
 public:
  PtpIpClient(std::string host, uint16_t port, const std::vector<int>& guid, PtpIpWaits waits = {},
              PtpConnect connect = connectTcp);
  ~PtpIpClient();
  PtpIpClient(const PtpIpClient&) = delete;
  PtpIpClient& operator=(const PtpIpClient&) = delete;

  // The handshake, OpenSession and GetDeviceInfo; a second call is a logic error.
  PtpDeviceInfo open();
  // CloseSession when nothing is pending, then both channels are shut; a pending operation ends with an
  // error. Never fails.
  void close();

  std::vector<uint32_t> storageIds();
  std::vector<uint32_t> objectHandles(uint32_t storage);
  PtpObjectInfo objectInfo(uint32_t handle);
  // Streams the object into `file` (created or truncated); the byte count. A failure leaves no file.
  uint64_t getObject(uint32_t handle, const std::string& file);
  void deleteObject(uint32_t handle);

  // Whether the storage list can be read, waiting at most `turn` for the queue to come free.
  bool responds(std::chrono::milliseconds turn);

 private:
  enum class State { idle, opening, open, closed };
  class Reader;
  struct Answer {
    uint16_t code = 0;
    Bytes data;
    int64_t announced = -1;
  };
  using Sink = std::function<void(ByteView)>;

  int connectChannel();
  Bytes awaitHandshake(Reader& reader, uint32_t type, std::chrono::milliseconds wait);
  Answer transact(uint16_t op, const std::vector<uint32_t>& params, const Sink* sink,
                  std::chrono::milliseconds wait);
  void requireOk(const Answer& answer);
  template <class Body>
  auto queued(Body&& body, std::optional<std::chrono::milliseconds> turn = std::nullopt) -> decltype(body());
  void drain();
  void dropChannels();
  void sendOn(int fd, ByteView bytes);

  const std::string host_;
  const uint16_t port_;
  const std::vector<uint8_t> guid_;
  const PtpIpWaits waits_;
  const PtpConnect connect_;

  std::mutex stateMutex_;
  State state_ = State::idle;
  int pending_ = 0;
  bool sessionOpen_ = false;
  int commandFd_ = -1;
  int eventFd_ = -1;
  std::unique_ptr<Reader> command_;
  std::unique_ptr<Reader> event_;

  std::timed_mutex queue_;
  uint32_t nextId_ = 0;
  std::thread drainer_;
};

}  // namespace ombrel::camera
