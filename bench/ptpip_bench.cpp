// GetObject of a large object from the stand-in PTP/IP camera through the client into a file, against a
// raw recv/write loop of the same stream from the same stand-in, in the same run. Prints both sides' wall
// and CPU-seconds, the throughput ratio (goal: at least 0.9) and the resident memory the client's copy adds
// (goal: at most 16 MiB).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_crypto/src/sodium.h"
#include "features/camera/ptpip/ptpip_client.h"
#include "testing/src/cameras/ptpip_stand_in.h"

namespace {

using ombrel::testing::le16;
using ombrel::testing::le32;
using ombrel::testing::ptpPacket;

constexpr size_t kMiB = 1 << 20;

int connectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void sendText(int fd, const std::string& bytes) {
  ombrel::testing::sendAll(fd, bytes);
}

// Reads one whole packet and drops it.
void readPacket(int fd, std::vector<char>& buffer) {
  char header[8];
  size_t got = 0;
  while (got < 8)
    got += static_cast<size_t>(::recv(fd, header + got, 8 - got, 0));
  uint32_t length;
  std::memcpy(&length, header, 4);
  size_t rest = length - 8;
  while (rest > 0) {
    ssize_t n = ::recv(fd, buffer.data(), std::min(rest, buffer.size()), 0);
    if (n <= 0) std::exit(1);
    rest -= static_cast<size_t>(n);
  }
}

// The peer: the handshake and OpenSession by hand, then GetObject's whole answer received and written to
// the file as it comes, with no framing looked at, until as many bytes as the stream holds have arrived.
uint64_t rawCopy(uint16_t port, uint64_t streamBytes, const std::string& file) {
  std::vector<char> buffer(kMiB);
  int command = connectLoopback(port);
  sendText(command, ptpPacket(1, std::string(16, '\0') + std::string("O\0\0\0", 4) + le32(0x00010000)));
  readPacket(command, buffer);
  int events = connectLoopback(port);
  sendText(events, ptpPacket(3, le32(7)));
  readPacket(events, buffer);
  sendText(command, ptpPacket(6, le32(1) + le16(0x1002) + le32(0) + le32(1)));
  readPacket(command, buffer);
  sendText(command, ptpPacket(6, le32(1) + le16(0x1009) + le32(1) + le32(1)));
  int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  uint64_t total = 0;
  while (total < streamBytes) {
    ssize_t n = ::recv(command, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) break;
    total += static_cast<uint64_t>(n);
  }
  ::close(out);
  ::close(command);
  ::close(events);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  ombrel::crypto::ensureSodium();
  // The object's size in MiB: 2048 unless given.
  const int mib = ombrel::bench::benchFiles(argc, argv, 2048);
  const uint64_t size = static_cast<uint64_t>(mib) * kMiB;
  ombrel::Bytes block = ombrel::crypto::randomBytes(kMiB);
  ombrel::testing::PtpStandInScript script;
  script.dataPacket = kMiB;
  script.objects.push_back({.handle = 1,
                            .name = "MOVIE.MP4",
                            .data = std::string(block.begin(), block.end()),
                            .repeat = static_cast<uint64_t>(mib)});
  ombrel::testing::PtpIpStandIn camera(script);
  // What the stand-in sends for GetObject: Start Data, the Data packets with their headers, the response.
  const uint64_t packets = (size + kMiB - 1) / kMiB;
  const uint64_t streamBytes = 20 + size + packets * 12 + 14;
  std::filesystem::path file = std::filesystem::temp_directory_path() / "ombrel_ptpip_bench.bin";

  const double stolenBefore = ombrel::bench::stolenSeconds();
  // Sides in turns, three rounds, the faster round of each: the first write of a file, the page cache and
  // the disk's write-back favour neither side.
  ombrel::bench::Cost peer{1e9, 0};
  ombrel::bench::Cost ours{1e9, 0};
  double peak = 0;
  double before = 0;
  for (int round = 0; round < 3; ++round) {
    ombrel::bench::Cost raw = ombrel::bench::measure(
        ombrel::bench::CpuOf::process, [&] { rawCopy(camera.port(), streamBytes, file.string()); });
    std::filesystem::remove(file);
    if (raw.wall < peer.wall) peer = raw;

    ombrel::camera::PtpIpClient client("127.0.0.1", camera.port(), {});
    client.open();
    before = ombrel::bench::residentMb();
    ombrel::bench::resetPeak();
    uint64_t copied = 0;
    ombrel::bench::Cost run = ombrel::bench::measure(ombrel::bench::CpuOf::process,
                                                     [&] { copied = client.getObject(1, file.string()); });
    peak = std::max(peak, ombrel::bench::peakMb() - before);
    client.close();
    std::filesystem::remove(file);
    if (copied != size) {
      std::printf("the copy gave %llu bytes of %llu\n", static_cast<unsigned long long>(copied),
                  static_cast<unsigned long long>(size));
      return 1;
    }
    if (run.wall < ours.wall) ours = run;
  }

  ombrel::bench::RatioReport report;
  report.what =
      "GetObject of " + std::to_string(mib) + " MiB from the stand-in camera into a file (throughput)";
  report.ours = "PtpIpClient::getObject";
  report.peer = "recv(1 MiB) + write() loop of the same stream from the same stand-in";
  report.ratioOf = ombrel::bench::RatioOf::peerOverOurs;
  report.goal = ombrel::bench::atLeast(0.9);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  report.peakMb = peak;
  report.peakOf =
      "the peak resident memory during the copy above what was held before it (goal: at most 16 MiB)";
  char line[160];
  std::snprintf(line, sizeof line,
                "client %.0f MB/s, raw loop %.0f MB/s; stand-in camera in the same process",
                size / 1e6 / ours.wall, size / 1e6 / peer.wall);
  report.notes.push_back(line);
  ombrel::bench::printRatio(report);
  return 0;
}
