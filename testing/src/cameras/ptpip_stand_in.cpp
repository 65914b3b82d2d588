/*
 * Plays a PTP/IP camera over loopback sockets for tests. The first packet on a connection decides
 * its role: type 1 opens a command connection, type 3 an event connection. Commands are parsed and
 * recorded in `seen_`, then left unanswered, answered with scripted raw bytes, or passed to
 * answer(), which builds the reply from `script_`. Packets are strings joined from little-endian
 * pieces. `script_` stays unchanged after construction, so connection threads read it without a
 * lock, while `seen_` is shared with the test's thread and needs `mutex_`.
 */
#include "testing/src/cameras/ptpip_stand_in.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace ombrel::testing {

namespace {

// Reads exactly `count` bytes; false once the peer has gone.
bool recvAll(int fd, std::string& out, size_t count) {
  out.resize(count);
  // recv may return fewer bytes than asked for, so the loop continues at `got`. A count of 0
  // succeeds without reading, which is how a packet with an empty payload gets through.
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::recv(fd, out.data() + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The caller must make sure that four bytes exist at `at`; there is no bounds check here.
uint32_t readLe32(const std::string& bytes, size_t at) {
  // Going through uint8_t stops sign extension where char is signed: 0x80 would otherwise widen to
  // 0xFFFFFF80 and spoil the higher bytes.
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

struct Packet {
  uint32_t type = 0;
  std::string payload;
};

bool readPacket(int fd, Packet& packet) {
  std::string header;
  if (!recvAll(fd, header, 8)) return false;
  uint32_t length = readLe32(header, 0);
  // The length counts its own 8-byte header, so a smaller value would make `length - 8` wrap
  // around. The 1 MiB ceiling bounds what is allocated for one packet.
  if (length < 8 || length > (1u << 20)) return false;
  packet.type = readLe32(header, 4);
  return recvAll(fd, packet.payload, length - 8);
}

// A 32-bit count, then the elements: {0x4002} becomes 01 00 00 00 02 40, and an empty list is four
// zero bytes.
std::string ptpArray16(const std::vector<uint16_t>& values) {
  std::string out = le32(static_cast<uint32_t>(values.size()));
  for (uint16_t v : values)
    out += le16(v);
  return out;
}

std::string ptpArray32(const std::vector<uint32_t>& values) {
  std::string out = le32(static_cast<uint32_t>(values.size()));
  for (uint32_t v : values)
    out += le32(v);
  return out;
}

std::string response(uint16_t code, uint32_t id) {
  return ptpPacket(7, le16(code) + le32(id));
}

// A data phase that fits in one End Data packet, then the response.
std::string dataAnswer(uint32_t id, const std::string& data) {
  // The three packets are joined into one string and carry the same transaction id, which ties the
  // data and the response to the request.
  return ptpPacket(9, le32(id) + le64(data.size())) + ptpPacket(12, le32(id) + data) + response(0x2001, id);
}

}  // namespace

std::string le16(uint16_t value) {
  // Low byte first, so 0x1001 becomes 01 10. The braces build a string of exactly two chars, zero
  // bytes included.
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) {
  return le16(static_cast<uint16_t>(value)) + le16(static_cast<uint16_t>(value >> 16));
}

std::string le64(uint64_t value) {
  return le32(static_cast<uint32_t>(value)) + le32(static_cast<uint32_t>(value >> 32));
}

std::string ptpPacket(uint32_t type, const std::string& payload) {
  // The 8 covers the length and type fields themselves; an empty payload therefore gives a length
  // of 8.
  return le32(static_cast<uint32_t>(payload.size() + 8)) + le32(type) + payload;
}

std::string ptpString(const std::string& ascii) {
  // An empty string is a lone zero count, with no terminator after it. Otherwise the terminator is
  // counted too: "1.0" is written as count 4 and four units, 9 bytes in all. The count is one
  // byte, so the text may have at most 254 characters.
  if (ascii.empty()) return std::string(1, '\0');
  std::string out(1, static_cast<char>(ascii.size() + 1));
  for (char c : ascii)
    out += le16(static_cast<uint8_t>(c));
  return out + le16(0);
}

PtpIpStandIn::PtpIpStandIn(PtpStandInScript script) : script_(std::move(script)) {
  // Created last, once the members that serve() uses are ready. The port is read from `script_`
  // because `script` has been moved from.
  listener_ = std::make_unique<LoopbackListener>([this](int fd) { serve(fd); }, script_.port);
}

PtpIpStandIn::~PtpIpStandIn() {
  listener_->stop();
}

PtpIpStandIn::Seen PtpIpStandIn::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool PtpIpStandIn::awaitOperation(uint16_t op, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting and searches the whole record, so an operation that
  // came in earlier satisfies it at once.
  return changed_.wait_for(lock, limit, [&] {
    return std::find(seen_.operations.begin(), seen_.operations.end(), op) != seen_.operations.end();
  });
}

void PtpIpStandIn::serve(int fd) {
  Packet first;
  if (!readPacket(fd, first)) return;
  {
    std::lock_guard lock(mutex_);
    ++seen_.connections;
  }
  // The payload starts with a 16-byte GUID. A shorter type 1 packet matches neither branch and
  // gets no answer.
  if (first.type == 1 && first.payload.size() >= 16) {
    {
      std::lock_guard lock(mutex_);
      seen_.guid.assign(first.payload.begin(), first.payload.begin() + 16);
      seen_.name.clear();
      // The name follows as UTF-16 units, low byte first, up to a zero unit. `i + 1` keeps an odd
      // trailing byte from being read as half a unit.
      for (size_t i = 16; i + 1 < first.payload.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(first.payload[i]) |
                                              static_cast<uint8_t>(first.payload[i + 1]) << 8);
        if (unit == 0) break;
        seen_.name += static_cast<char>(unit);
      }
    }
    if (script_.initFail) {
      sendAll(fd, ptpPacket(5, le32(*script_.initFail)));
      return;
    }
    // Makes the client meet a probe request while it is still waiting for its ack.
    if (script_.probeBeforeAck) sendAll(fd, ptpPacket(13, ""));
    std::string guid(16, '\x5A');
    sendAll(fd, ptpPacket(2, le32(7) + guid + ptpString("Stand-in") + le32(0x00010000)));
    serveCommands(fd);
  } else if (first.type == 3) {
    sendAll(fd, ptpPacket(4, ""));
    serveEvents(fd);
  }
}

void PtpIpStandIn::serveEvents(int fd) {
  if (script_.probeOnEvents) sendAll(fd, ptpPacket(13, ""));
  Packet packet;
  // Reading until the peer goes keeps the event connection in use; packets other than probe
  // responses are dropped.
  while (readPacket(fd, packet)) {
    if (packet.type == 14) {
      std::lock_guard lock(mutex_);
      ++seen_.eventProbeResponses;
    }
  }
}

void PtpIpStandIn::serveCommands(int fd) {
  Packet packet;
  while (readPacket(fd, packet)) {
    if (packet.type == 14) {
      std::lock_guard lock(mutex_);
      ++seen_.commandProbeResponses;
      continue;
    }
    // An operation request holds a 4-byte data phase field, the 2-byte code and the 4-byte
    // transaction id, hence at least 10 bytes. Anything else ends the connection.
    if (packet.type != 6 || packet.payload.size() < 10) return;
    uint16_t op = static_cast<uint16_t>(static_cast<uint8_t>(packet.payload[4]) |
                                        static_cast<uint8_t>(packet.payload[5]) << 8);
    uint32_t id = readLe32(packet.payload, 6);
    std::vector<uint32_t> params;
    // Parameters fill the rest, four bytes each: an 18-byte payload yields two. An incomplete tail
    // is ignored.
    for (size_t at = 10; at + 4 <= packet.payload.size(); at += 4)
      params.push_back(readLe32(packet.payload, at));
    {
      // Recorded before any answer goes out, so a client that has its answer can rely on seen()
      // including the request, and silent operations can be awaited too.
      std::lock_guard lock(mutex_);
      seen_.operations.push_back(op);
      seen_.transactionIds.push_back(id);
    }
    changed_.notify_all();
    if (std::find(script_.silentOn.begin(), script_.silentOn.end(), op) != script_.silentOn.end()) continue;
    if (auto raw = script_.rawReplies.find(op); raw != script_.rawReplies.end()) {
      // Sent untouched, so any transaction id inside is the scripted one, not `id`.
      sendAll(fd, raw->second);
      continue;
    }
    answer(fd, op, id, params);
  }
}

void PtpIpStandIn::answer(int fd, uint16_t op, uint32_t id, const std::vector<uint32_t>& params) {
  auto findObject = [&]() -> const PtpStandInObject* {
    for (const auto& object : script_.objects)
      if (!params.empty() && object.handle == params[0]) return &object;
    return nullptr;
  };
  switch (op) {
    case 0x1002:
      sendAll(fd, response(script_.openSessionCode, id));
      return;
    case 0x1003:
      sendAll(fd, response(0x2001, id));
      return;
    case 0x1001: {
      // The dataset has no field tags; the order alone tells the client which value is which, and
      // an empty list or string still has to be written.
      std::string info = le16(100) + le32(6) + le16(100) + ptpString("") + le16(0) +
                         ptpArray16(script_.operations) + ptpArray16({0x4002}) + ptpArray16({}) +
                         ptpArray16({}) + ptpArray16({0x3801}) + ptpString(script_.manufacturer) +
                         ptpString(script_.model) + ptpString("1.0") + ptpString(script_.serial);
      sendAll(fd, dataAnswer(id, info));
      return;
    }
    case 0x1004:
      sendAll(fd, dataAnswer(id, ptpArray32(script_.storages)));
      return;
    case 0x1005: {
      if (params.empty() ||
          std::find(script_.storages.begin(), script_.storages.end(), params[0]) == script_.storages.end()) {
        sendAll(fd, response(0x2008, id));  // Invalid_StorageID
        return;
      }
      // Removable RAM, DCF, read-write; 32 GB with 30 GB free.
      std::string info = le16(0x0004) + le16(0x0003) + le16(0x0000) + le64(32'000'000'000) +
                         le64(30'000'000'000) + le32(0xFFFFFFFF) + ptpString("Card") + ptpString("");
      sendAll(fd, dataAnswer(id, info));
      return;
    }
    case 0x1007: {
      // Storage 0xFFFFFFFF is every storage; format 0 is every format; folder 0 is every object and
      // 0xFFFFFFFF the storage's root only.
      uint32_t storage = params.size() > 0 ? params[0] : 0;
      uint32_t format = params.size() > 1 ? params[1] : 0;
      uint32_t folder = params.size() > 2 ? params[2] : 0;
      std::vector<uint32_t> handles;
      for (const auto& object : script_.objects) {
        if (storage != 0xFFFFFFFF && object.storage != storage) continue;
        if (format != 0 && object.format != format) continue;
        // Objects in the root have parent 0, but a request for the root says 0xFFFFFFFF because 0
        // already means no filter. Folder 5 keeps parent 5; 0xFFFFFFFF keeps parent 0.
        if (folder != 0 && object.parent != (folder == 0xFFFFFFFF ? 0 : folder)) continue;
        handles.push_back(object.handle);
      }
      sendAll(fd, dataAnswer(id, ptpArray32(handles)));
      return;
    }
    case 0x1008: {
      const PtpStandInObject* object = findObject();
      if (!object) {
        sendAll(fd, response(0x2009, id));
        return;
      }
      uint64_t size = object->data.size() * object->repeat;
      // The field is 32 bits wide, so a 5 GiB object would show as 1 GiB unless `sizeField`
      // supplies the value.
      uint32_t sizeField = object->sizeField.value_or(static_cast<uint32_t>(size));
      std::string info = le32(object->storage) + le16(object->format) + le16(0) + le32(sizeField) + le16(0) +
                         le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(object->parent) +
                         le16(object->format == 0x3001 ? 1 : 0) + le32(0) + le32(0) +
                         ptpString(object->name) + ptpString(object->captureDate) +
                         ptpString(object->captureDate) + ptpString("");  // ModificationDate, Keywords
      sendAll(fd, dataAnswer(id, info));
      return;
    }
    case 0x1009: {
      const PtpStandInObject* object = findObject();
      if (!object) {
        sendAll(fd, response(0x2009, id));
        return;
      }
      sendObject(fd, id, *object);
      return;
    }
    case 0x100B: {
      const PtpStandInObject* object = findObject();
      uint16_t code = object ? object->deleteCode : 0x2009;
      // Only a successful delete is recorded, and `params[0]` exists because findObject() matched
      // it. The object stays in the script, so later listings still return it.
      if (code == 0x2001) {
        std::lock_guard lock(mutex_);
        seen_.deleted.push_back(params[0]);
      }
      sendAll(fd, response(code, id));
      return;
    }
    default:
      sendAll(fd, response(0x2005, id));
  }
}

void PtpIpStandIn::sendObject(int fd, uint32_t id, const PtpStandInObject& object) {
  uint64_t total = object.data.size() * object.repeat;
  if (script_.transfer != PtpTransfer::noStartData) {
    uint64_t announced = total;
    if (script_.transfer == PtpTransfer::unknownLength) announced = 0xFFFFFFFF;
    // Announces one byte more than will be sent, so the content ends short of its promise.
    if (script_.transfer == PtpTransfer::oneByteShort) announced = total + 1;
    sendAll(fd, ptpPacket(9, le32(id) + le64(announced)));
  }
  // The content streams in Data packets of at most `dataPacket` bytes, the last one as End Data.
  uint64_t sent = 0;
  size_t offset = 0;  // position inside `data`
  bool midway = false;
  std::string piece;
  // The body runs at least once, so an empty object still gets its End Data packet. `dataPacket`
  // must be above zero, or `sent` would not advance.
  do {
    size_t size = static_cast<size_t>(std::min<uint64_t>(script_.dataPacket, total - sent));
    piece.clear();
    // A piece may span repetitions: "abc" twice with `dataPacket` 4 gives "abca", leaving `offset`
    // at 1, then "bc".
    while (piece.size() < size) {
      size_t take = std::min(size - piece.size(), object.data.size() - offset);
      piece.append(object.data, offset, take);
      offset = (offset + take) % std::max<size_t>(object.data.size(), 1);
    }
    sent += size;
    bool last = sent == total;
    std::string header = le32(static_cast<uint32_t>(size + 12)) + le32(last ? 12 : 10) + le32(id);
    if (!sendAll(fd, header) || !sendAll(fd, piece)) return;
    // Taken once, after the first packet that reaches half the content and is not the last.
    // Content that fits in one packet has no midway, so probeMidway and cancelMidway need at least
    // two.
    if (!midway && sent * 2 >= total && !last) {
      midway = true;
      if (script_.transfer == PtpTransfer::cancelMidway) {
        sendAll(fd, ptpPacket(11, le32(id)));
        return;
      }
      if (script_.transfer == PtpTransfer::probeMidway) {
        sendAll(fd, ptpPacket(13, ""));
        Packet reply;
        // The transfer pauses until the client sends a packet; a lost peer ends it, and a packet
        // of another type is dropped uncounted.
        if (!readPacket(fd, reply)) return;
        if (reply.type == 14) {
          std::lock_guard lock(mutex_);
          ++seen_.commandProbeResponses;
        }
      }
    }
  } while (sent < total);
  sendAll(fd, response(0x2001, id));
}

}  // namespace ombrel::testing
