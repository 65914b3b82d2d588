#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"

#include "core_base/src/bytes.h"
#include "core_media/src/local_time.h"
#include "features/camera/ptpip/ptpip_client.h"

// One conversation with one camera on its own network: the contract the pull talks to, the records it
// hands over and the failure every camera and link step raises. Blocking; one pull runs one at a time.
namespace ombrel::camera {

enum class CameraKind { om, gopro, ricoh, ptpip };

// The error of every camera and link failure: a finished sentence for the user and a short kind.
class CameraLinkError : public std::exception {
 public:
  CameraLinkError(std::string message, std::string kind);
  const std::string& message() const { return message_; }
  const std::string& kind() const { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string kind_;
  std::string text_;
};

namespace camera_texts {
inline constexpr const char* kStoppedAnswering = "The camera stopped answering.";
inline constexpr const char* kNoFile = "The camera did not hand over a file.";
inline constexpr const char* kNoCard = "The camera did not show its card. Is a card in it?";
inline constexpr const char* kStopped = "Stopped.";
}  // namespace camera_texts

struct CameraInfo {
  std::optional<std::string> model;
  std::optional<std::string> serial;
  bool operator==(const CameraInfo&) const = default;
};

struct CameraFile {
  std::string folder;
  std::string name;
  int64_t size = -1;
  std::string stamp;
  int64_t order = 0;
  std::optional<media::LocalDateTime> takenAt;
  std::optional<uint32_t> handle;

  // The text after the name's last ".", in lower case; empty without one.
  std::string extension() const;
  bool operator==(const CameraFile&) const = default;
};

// Whether a listing keeps a file of this extension (already in lower case).
bool isCameraMediaExtension(std::string_view extension);

struct CameraAnswer {
  int status = 0;
  Bytes bytes;
};

// What the sessions need of the camera link: plain requests and streamed downloads to the camera's
// address. Failures are `CameraLinkError`s.
class CameraLink {
 public:
  virtual ~CameraLink() = default;
  virtual CameraAnswer get(const std::string& url,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15)) = 0;
  // Streams a 200 answer into `file` through a part file renamed at the end; the byte count.
  virtual uint64_t downloadTo(const std::string& url, const std::string& file) = 0;

  // The path of a file on the camera.
  static std::string pathOf(const CameraFile& file) { return file.folder + "/" + file.name; }
  // The JSON object of a 200 answer (UTF-8, malformed sequences replaced), else none.
  static std::optional<Json> json(const CameraAnswer& answer);
};

// Percent-encoding for names that the camera gave (RFC 3986): a path keeps its "/" and every character
// a segment may hold; a query value also keeps "/" but not "&", "=", "+" or "#". Names that need no
// encoding stay as they are.
std::string encodeCameraPath(std::string_view path);
std::string encodeCameraQueryValue(std::string_view value);

using CameraMatches = std::function<bool(const CameraInfo&)>;

class CameraSession {
 public:
  virtual ~CameraSession() = default;
  // Never fails: every failure answers no.
  virtual bool answers() = 0;
  virtual std::optional<CameraInfo> info() = 0;
  virtual std::vector<CameraFile> listFiles() = 0;
  virtual bool canDelete() = 0;
  virtual uint64_t download(const CameraFile& file, const std::string& target) = 0;
  virtual bool remove(const CameraFile& file) = 0;
  virtual void switchOff() {}
  // Never fails; called once, last.
  virtual void close() {}
};

// Where each kind answers. The fixed addresses of the makers' own networks; tests point them at loopback.
struct CameraAddresses {
  std::string om = "http://192.168.0.10";
  std::string gopro = "http://10.5.5.9:8080";
  std::string ricoh = "http://192.168.0.1";
  // The router of the network this device is on now (the camera channel's "gateway"); none when unknown.
  std::function<std::optional<std::string>()> gateway;
  std::chrono::milliseconds goProKeepAlive{3000};
  PtpIpWaits ptpip;
};

std::unique_ptr<CameraSession> makeCameraSession(CameraKind kind, CameraLink& link, CameraMatches matches,
                                                 std::optional<std::string> host, std::optional<int> port,
                                                 std::vector<int> guid,
                                                 const CameraAddresses& addresses = {});

}  // namespace ombrel::camera
