// A camera file streamed over HTTP into a local file by the camera link's downloadTo, against `curl -o` of
// the same URL from the same local server, in the same run. Prints both sides' wall and CPU-seconds and
// the throughput ratio (goal: at least 0.9).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_size.h"
#include "bench/ratio_report.h"
#include "core_crypto/src/sodium.h"
#include "features/camera/sessions/camera_http_link.h"
#include "testing/src/http_test_server.h"

namespace {
constexpr size_t kMiB = 1 << 20;
}  // namespace

int main(int argc, char** argv) {
  ombrel::crypto::ensureSodium();
  // The file's size in MiB: 1024 unless given.
  const int mib = ombrel::bench::benchFiles(argc, argv, 1024);
  const size_t size = static_cast<size_t>(mib) * kMiB;
  ombrel::Bytes block = ombrel::crypto::randomBytes(kMiB);
  ombrel::testing::HttpTestServer server;
  server.server().Get("/videos/DCIM/100GOPRO/GX010001.MP4", [&](const httplib::Request&,
                                                                httplib::Response& res) {
    res.set_content_provider(size, "video/mp4", [&](size_t offset, size_t length, httplib::DataSink& sink) {
      size_t at = offset % kMiB;
      size_t take = std::min(length, kMiB - at);
      return sink.write(reinterpret_cast<const char*>(block.data()) + at, take);
    });
  });
  server.start();
  const std::string url = server.baseUrl() + "/videos/DCIM/100GOPRO/GX010001.MP4";
  std::filesystem::path file = std::filesystem::temp_directory_path() / "ombrel_camera_download_bench.mp4";
  const std::string curl = "curl -s -o '" + file.string() + "' '" + url + "'";

  const double stolenBefore = ombrel::bench::stolenSeconds();
  // Sides in turns, three rounds, the faster round of each. The server runs in this process for both, so
  // each side's CPU-seconds include the server's.
  ombrel::bench::Cost ours{1e9, 0};
  ombrel::bench::Cost peer{1e9, 0};
  for (int round = 0; round < 3; ++round) {
    ombrel::bench::Cost raw = ombrel::bench::measure(ombrel::bench::CpuOf::processAndChildren, [&] {
      if (std::system(curl.c_str()) != 0) std::printf("curl failed\n");
    });
    if (std::filesystem::file_size(file) != size) std::printf("curl wrote another size\n");
    std::filesystem::remove(file);
    if (raw.wall < peer.wall) peer = raw;

    ombrel::camera::CameraHttpLink link;
    uint64_t count = 0;
    ombrel::bench::Cost run = ombrel::bench::measure(ombrel::bench::CpuOf::processAndChildren,
                                                     [&] { count = link.downloadTo(url, file.string()); });
    std::filesystem::remove(file);
    if (count != size) {
      std::printf("downloadTo gave %llu bytes\n", static_cast<unsigned long long>(count));
      return 1;
    }
    if (run.wall < ours.wall) ours = run;
  }

  ombrel::bench::RatioReport report;
  report.what = "a " + std::to_string(mib) + " MiB camera file over HTTP into a local file (throughput)";
  report.ours = "CameraHttpLink::downloadTo";
  report.peer = "curl -s -o <file> <url>";
  report.ratioOf = ombrel::bench::RatioOf::peerOverOurs;
  report.goal = ombrel::bench::atLeast(0.9);
  report.ways = {{"", ours, peer}};
  report.stolenBefore = stolenBefore;
  char line[160];
  std::snprintf(line, sizeof line, "downloadTo %.0f MB/s, curl %.0f MB/s; the server is in this process",
                size / 1e6 / ours.wall, size / 1e6 / peer.wall);
  report.notes.push_back(line);
  ombrel::bench::printRatio(report);
  return 0;
}
