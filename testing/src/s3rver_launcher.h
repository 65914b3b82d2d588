#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>

#include "testing/src/temp_dir.h"

namespace ombrel::testing {

// Runs the pinned s3rver (installed by scripts/setup under testing/s3rver) on a free loopback port
// with one bucket, for the plain S3 paths. Ready when constructed; always stopped on destruction.
class S3rverLauncher {
 public:
  // True when scripts/setup has installed s3rver and node is there to run it.
  static bool available();

  explicit S3rverLauncher(std::string bucket = "photos");
  ~S3rverLauncher();
  S3rverLauncher(const S3rverLauncher&) = delete;
  S3rverLauncher& operator=(const S3rverLauncher&) = delete;

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& bucket() const { return bucket_; }
  // s3rver's fixed credentials.
  static constexpr const char* kAccessKey = "S3RVER";
  static constexpr const char* kSecretKey = "S3RVER";

 private:
  std::string bucket_;
  TempDir data_;
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
  std::thread drain_;
};

}  // namespace ombrel::testing
