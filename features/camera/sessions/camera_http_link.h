#pragma once

#include "core_storage/src/common/http_client.h"
#include "features/camera/sessions/camera_session.h"

namespace ombrel::camera {

// The camera link's requests over a client of its own: connections made within 4 s, kept ones dropped
// after 5 idle seconds; answers held whole up to 32 MiB, downloads streamed to disk.
class CameraHttpLink : public CameraLink {
 public:
  CameraHttpLink();
  CameraAnswer get(const std::string& url,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15)) override;
  uint64_t downloadTo(const std::string& url, const std::string& file) override;
  // Drops open connections; later requests fail.
  void close() { http_.close(); }

 private:
  storage::HttpClient http_;
};

inline constexpr int64_t kCameraAnswerLimit = 32ll * 1024 * 1024;

}  // namespace ombrel::camera
