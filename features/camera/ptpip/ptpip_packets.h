#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/local_time.h"

// The PTP/IP wire format: packet building, the payload cursor and the datasets a pull reads.
namespace ombrel::camera {

namespace ptp {
inline constexpr uint32_t kInitCommandRequest = 1;
inline constexpr uint32_t kInitCommandAck = 2;
inline constexpr uint32_t kInitEventRequest = 3;
inline constexpr uint32_t kInitEventAck = 4;
inline constexpr uint32_t kInitFail = 5;
inline constexpr uint32_t kOperationRequest = 6;
inline constexpr uint32_t kOperationResponse = 7;
inline constexpr uint32_t kEvent = 8;
inline constexpr uint32_t kStartData = 9;
inline constexpr uint32_t kData = 10;
inline constexpr uint32_t kCancel = 11;
inline constexpr uint32_t kEndData = 12;
inline constexpr uint32_t kProbeRequest = 13;
inline constexpr uint32_t kProbeResponse = 14;

inline constexpr uint16_t kGetDeviceInfo = 0x1001;
inline constexpr uint16_t kOpenSession = 0x1002;
inline constexpr uint16_t kCloseSession = 0x1003;
inline constexpr uint16_t kGetStorageIds = 0x1004;
inline constexpr uint16_t kGetObjectHandles = 0x1007;
inline constexpr uint16_t kGetObjectInfo = 0x1008;
inline constexpr uint16_t kGetObject = 0x1009;
inline constexpr uint16_t kDeleteObject = 0x100B;

inline constexpr uint16_t kOk = 0x2001;
inline constexpr uint16_t kSessionAlreadyOpen = 0x201E;

inline constexpr uint16_t kAssociation = 0x3001;

// The largest payload read into memory, and the most data a dataset may collect.
inline constexpr uint64_t kMaxPayload = 64ull * 1024 * 1024;
inline constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
}  // namespace ptp

// Builds one packet: the length is filled in by `finish`.
class PtpOut {
 public:
  explicit PtpOut(uint32_t type);
  PtpOut& u16(uint16_t value);
  PtpOut& u32(uint32_t value);
  PtpOut& u64(uint64_t value);
  PtpOut& raw(ByteView bytes);
  // A PTP string: an 8-bit count of UTF-16 units with the terminator, then the units; empty text is a 0.
  PtpOut& string(std::string_view utf8);
  Bytes finish();

 private:
  Bytes bytes_;
};

// A cursor over a received payload; every read checks that enough bytes remain and fails with the
// protocol error otherwise.
class PtpIn {
 public:
  explicit PtpIn(ByteView data) : data_(data) {}
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  std::vector<uint16_t> array16();
  std::vector<uint32_t> array32();
  std::string string();
  bool atEnd() const { return pos_ >= data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }

 private:
  void need(uint64_t count) const;
  ByteView data_;
  size_t pos_ = 0;
};

Bytes initCommandRequest(const std::vector<uint8_t>& guid16, std::string_view name);
Bytes initEventRequest(uint32_t connectionNumber);
// At most five parameters are sent.
Bytes operationRequest(uint16_t code, uint32_t transactionId, const std::vector<uint32_t>& params);
Bytes probeResponse();

// The id after `current`: ids run from 1 once the first has gone and never reach 0xFFFFFFFF.
uint32_t nextPtpTransactionId(uint32_t current);

// Element i of the list masked to its low 8 bits, 0 where the list is shorter.
std::vector<uint8_t> ptpGuid(const std::vector<int>& given);

struct PtpDeviceInfo {
  std::string manufacturer;
  std::string model;
  std::string serialNumber;
  std::set<uint16_t> operationsSupported;
};

struct PtpObjectInfo {
  uint32_t handle = 0;
  uint16_t format = 0;
  uint32_t size = 0;
  std::string fileName;
  std::optional<media::LocalDateTime> captured;
  uint32_t parent = 0;
};

PtpDeviceInfo parseDeviceInfo(ByteView data);
PtpObjectInfo parseObjectInfo(uint32_t handle, ByteView data);
// A list of 32-bit values (storage ids, object handles).
std::vector<uint32_t> parseUint32List(ByteView data);

// "yyyyMMddTHHmmss", an optional fraction and an optional zone (accepted, ignored); none when the text is
// no such date or names a day or time that does not exist.
std::optional<media::LocalDateTime> parsePtpDate(std::string_view text);

}  // namespace ombrel::camera
