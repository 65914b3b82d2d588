#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/src/loopback_listener.h"

namespace ombrel::testing {

// One object on the stand-in camera's card; its content is `data` repeated `repeat` times.
struct PtpStandInObject {
  uint32_t handle = 0;
  uint32_t storage = 0x00010001;
  uint16_t format = 0x3801;  // EXIF/JPEG
  uint32_t parent = 0;
  std::string name;
  std::string captureDate;
  std::string data;
  uint64_t repeat = 1;
  // The ObjectCompressedSize field when it is not the content's size (0xFFFFFFFF for large files).
  std::optional<uint32_t> sizeField;
  uint16_t deleteCode = 0x2001;
};

// How the stand-in answers GetObject.
enum class PtpTransfer { plain, probeMidway, cancelMidway, noStartData, unknownLength, oneByteShort };

struct PtpStandInScript {
  uint16_t port = 0;                 // 0: a free loopback port; 15740 for peers that only know PTP/IP's own
  std::optional<uint32_t> initFail;  // Init Fail with this reason in place of the ack
  bool probeBeforeAck = false;
  bool probeOnEvents = false;
  uint16_t openSessionCode = 0x2001;
  std::string manufacturer = "Stand-in Optics Co.";
  std::string model = "SI 1";
  std::string serial = " SN0001 ";
  std::vector<uint16_t> operations = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1007, 0x1008, 0x1009, 0x100B};
  std::vector<uint32_t> storages = {0x00010001};
  std::vector<PtpStandInObject> objects;
  PtpTransfer transfer = PtpTransfer::plain;
  size_t dataPacket = 256 * 1024;
  // Bytes sent in place of the whole answer to an operation (data phase and response).
  std::map<uint16_t, std::string> rawReplies;
  // Operations that are read and never answered.
  std::vector<uint16_t> silentOn;
};

// A PTP/IP camera on a loopback port, scripted per test: it answers the handshake, the session, the device
// information, storages and their information, handles (by storage, format and folder), object information,
// GetObject and DeleteObject, and records what it was sent. Each connection is served on its own thread.
class PtpIpStandIn {
 public:
  struct Seen {
    std::vector<uint8_t> guid;
    std::string name;
    std::vector<uint16_t> operations;
    std::vector<uint32_t> transactionIds;
    std::vector<uint32_t> deleted;
    int commandProbeResponses = 0;
    int eventProbeResponses = 0;
    int connections = 0;
  };

  explicit PtpIpStandIn(PtpStandInScript script);
  ~PtpIpStandIn();

  uint16_t port() const { return static_cast<uint16_t>(listener_->port()); }
  Seen seen() const;
  // Waits until the stand-in was sent `op`; false after `limit` (a failing test, not a timing it relies on).
  bool awaitOperation(uint16_t op, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  void stop() { listener_->stop(); }

 private:
  void serve(int fd);
  void serveCommands(int fd);
  void serveEvents(int fd);
  void answer(int fd, uint16_t op, uint32_t id, const std::vector<uint32_t>& params);
  void sendObject(int fd, uint32_t id, const PtpStandInObject& object);

  PtpStandInScript script_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Seen seen_;
  std::unique_ptr<LoopbackListener> listener_;
};

// A PTP/IP packet as the stand-in writes it: the length, the type and the payload.
std::string ptpPacket(uint32_t type, const std::string& payload);
std::string le16(uint16_t value);
std::string le32(uint32_t value);
std::string le64(uint64_t value);
// A PTP string: the count of UTF-16 units with the terminator, then the units (ASCII text only).
std::string ptpString(const std::string& ascii);

}  // namespace ombrel::testing
