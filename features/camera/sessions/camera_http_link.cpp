/*
 * Fetches camera answers into memory and camera files onto disk through one shared HTTP client.
 * Transport and file errors leave both calls as CameraLinkError, with failureKind choosing the
 * short kind. A download is written to a part file first and takes its final name only after a
 * successful close.
 */
#include "features/camera/sessions/camera_http_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace ombrel::camera {

namespace {

constexpr int64_t kDownloadWaitMs = 20'000;

// The failure's own short name: the transport's kind, or what the local file refused.
std::string failureKind(const std::exception& error) {
  if (auto* transport = dynamic_cast<const storage::TransportError*>(&error)) return transport->kind();
  if (dynamic_cast<const std::system_error*>(&error)) return "file";
  return "failure";
}

// A write may take fewer bytes than asked, so the loop moves on by what was taken. An interrupted
// call is repeated with the same data. On an error the descriptor stays open for the caller to
// close.
void writeWhole(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "writing a camera file");
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

CameraHttpLink::CameraHttpLink() {
  http_.setConnectLimitMs(4'000);
  http_.setKeptIdleLimitSeconds(5);
}

// A status other than 200 is returned, not thrown, so callers must check it.
CameraAnswer CameraHttpLink::get(const std::string& url, std::chrono::milliseconds timeout) {
  storage::HttpRequest request;
  request.url = url;
  request.headerAllowanceMs = timeout.count();
  request.readIdleMs = timeout.count();
  request.maxBodyBytes = kCameraAnswerLimit;
  try {
    storage::HttpResponse response = http_.send(request);
    return {response.status, std::move(response.body)};
  } catch (const std::exception& error) {
    throw CameraLinkError(camera_texts::kStoppedAnswering, failureKind(error));
  }
}

uint64_t CameraHttpLink::downloadTo(const std::string& url, const std::string& file) {
  const std::string part = file + ".part";
  storage::HttpRequest request;
  request.url = url;
  request.headerAllowanceMs = kDownloadWaitMs;
  request.readIdleMs = kDownloadWaitMs;
  request.streamBody = true;
  int fd = -1;
  try {
    storage::HttpResponse response = http_.send(request);
    if (response.status != 200) {
      if (response.stream) response.stream->cancel();
      throw CameraLinkError(camera_texts::kNoFile, "http_" + std::to_string(response.status));
    }
    // Opened only after a 200; truncating clears what an earlier attempt left behind.
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "opening a camera file");
    uint64_t count = 0;
    if (response.stream) {
      Bytes buffer(1024 * 1024);
      for (;;) {
        size_t n = response.stream->readInto(buffer);
        if (n == 0) break;
        writeWhole(fd, buffer.data(), n);
        count += n;
      }
    } else {
      writeWhole(fd, response.body.data(), response.body.size());
      count = response.body.size();
    }
    int closed = ::close(fd);
    // Cleared before the result is checked, so the handlers below cannot close the same descriptor
    // twice.
    fd = -1;
    if (closed != 0) throw std::system_error(errno, std::generic_category(), "closing a camera file");
    // The part file sits beside the target, so the rename replaces it in one step and no
    // half-written file bears the final name.
    if (std::rename(part.c_str(), file.c_str()) != 0)
      throw std::system_error(errno, std::generic_category(), "naming a camera file");
    return count;
  } catch (const CameraLinkError&) {
    if (fd >= 0) ::close(fd);
    ::unlink(part.c_str());
    throw;
  } catch (const std::exception& error) {
    if (fd >= 0) ::close(fd);
    ::unlink(part.c_str());
    throw CameraLinkError(camera_texts::kStoppedAnswering, failureKind(error));
  }
}

}  // namespace ombrel::camera
