// Feeds arbitrary bytes to the PTP/IP client as a camera's command channel (handshake, framing, data
// phases, datasets), and to the dataset and date readers directly.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/camera/ptpip/ptpip_client.h"

using namespace ombrel::camera;

namespace {

// One end of a socket pair whose other end has sent `bytes` and then stays open, silent.
int channelWith(const std::string& bytes, std::vector<int>& peers) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) throw PtpIpError("no socket pair", "unreachable");
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(pair[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(pair[1], SHUT_WR);
  peers.push_back(pair[1]);
  return pair[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::ByteView bytes(data, size);
  try {
    (void)parseDeviceInfo(bytes);
  } catch (const PtpIpError&) {
  }
  try {
    (void)parseObjectInfo(1, bytes);
  } catch (const PtpIpError&) {
  }
  try {
    (void)parseUint32List(bytes);
  } catch (const PtpIpError&) {
  }
  (void)parsePtpDate(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64)));
  if (size > 256 * 1024) return 0;

  std::vector<int> peers;
  int connects = 0;
  std::string command(reinterpret_cast<const char*>(data), size);
  PtpConnect connect = [&](const std::string&, uint16_t, std::chrono::milliseconds) {
    // The event channel answers its handshake and then stays quiet.
    return ++connects == 1 ? channelWith(command, peers)
                           : channelWith(std::string("\x08\0\0\0\x04\0\0\0", 8), peers);
  };
  // A failed copy deletes its target, so it is a file of our own.
  static const std::string target = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                    "/ptpip_fuzz_object." + std::to_string(::getpid());
  PtpIpWaits waits;
  waits.command = waits.confirmation = waits.closeSession = std::chrono::milliseconds(20);
  {
    PtpIpClient client("camera", 15740, {}, waits, connect);
    try {
      client.open();
      (void)client.storageIds();
      (void)client.objectHandles(1);
      (void)client.objectInfo(1);
      (void)client.getObject(1, target);
      client.deleteObject(1);
    } catch (const std::exception&) {
    }
  }
  for (int fd : peers)
    ::close(fd);
  ::unlink(target.c_str());
  return 0;
}
