#pragma once

// What the upload benchmarks share: their settings from the environment, wall time, seeded photo-like
// JPEGs and the shell commands that run their peers.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/machine_load.h"
#include "core_media/src/jpeg_encoder.h"

namespace ombrel::bench {

inline int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A seeded photo-like picture: smooth gradients with fine grain, so the JPEG is as large as a camera's.
inline Bytes grainyPhoto(int width, int height, uint32_t seed, int quality) {
  auto image = media::RasterImage::blank(width, height, 3);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &image.pixels[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      uint32_t grain = random();
      row[x * 3] = static_cast<uint8_t>((x * 200 / width + (grain & 0x1f)) & 0xff);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 200 / height + ((grain >> 8) & 0x1f)) & 0xff);
      row[x * 3 + 2] =
          static_cast<uint8_t>(((x + y) * 100 / (width + height) + ((grain >> 16) & 0x3f)) & 0xff);
    }
  }
  return media::encodeJpeg(image, quality);
}

// This process's CPU time, or with `children` that of the finished commands it ran.
inline double cpuSeconds(bool children = false) {
  rusage usage{};
  ::getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a shell command and gives its output without the trailing line break; a failure is told on stderr.
inline std::string runCommand(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  int status = ::pclose(pipe);
  if (ok) *ok = status == 0;
  if (status != 0)
    std::fprintf(stderr, "command failed (%d): %s\n%s\n", status, command.c_str(), out.c_str());
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// An rclone config with the remote "dav" (the WebDAV server) and "crypt", an rclone crypt remote over its
// folder "rclone".
inline void writeRcloneCryptConfig(const std::string& path, const std::string& url, const std::string& user,
                                   const std::string& password) {
  std::string pass = runCommand("rclone obscure '" + password + "'");
  std::string cryptPass = runCommand("rclone obscure 'bench crypt passphrase'");
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return;
  std::fprintf(out, "[dav]\ntype = webdav\nurl = %s\nvendor = other\nuser = %s\npass = %s\n\n", url.c_str(),
               user.c_str(), pass.c_str());
  std::fprintf(out, "[crypt]\ntype = crypt\nremote = dav:rclone\npassword = %s\n", cryptPass.c_str());
  std::fclose(out);
}

}  // namespace ombrel::bench
