#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "features/camera/sessions/camera_http_link.h"

namespace ombrel::camera {

// A refusal of the host's camera channel (a platform error) with its code; also what a host without the
// channel answers, with the code "unavailable".
class CameraChannelError : public std::exception {
 public:
  explicit CameraChannelError(std::string code) : code_(std::move(code)) {}
  const std::string& code() const { return code_; }
  const char* what() const noexcept override { return code_.c_str(); }

 private:
  std::string code_;
};

// The host's camera channel: Wi-Fi join and leave, the desktop's network settings, the router address and
// reading a code with the computer's camera. Blocking; refusals are `CameraChannelError`s.
class CameraChannel {
 public:
  virtual ~CameraChannel() = default;
  virtual void join(const std::string& ssid, const std::string& password) = 0;
  virtual void leave(const std::string& ssid) = 0;
  virtual void wifiSettings() = 0;
  virtual std::optional<std::string> gateway() = 0;
  // The text of the code read, or none when the user cancelled.
  virtual std::optional<std::string> scanCode(const std::string& prompt) = 0;
};

// What a camera's connection code gives.
struct CameraCode {
  std::string ssid;
  std::string password;
  std::optional<std::string> bluetoothName;
  std::optional<std::string> bluetoothPasscode;
  bool operator==(const CameraCode&) const = default;
};

// The code of an OM System or Olympus camera's connection screen; none for any other text.
std::optional<CameraCode> parseCameraCode(std::string_view text);

namespace link_texts {
inline constexpr const char* kNoAnswer =
    "The camera did not answer. Check that the computer is on the camera's network and the camera shows its "
    "connection screen.";
inline constexpr const char* kScanPrompt = "Hold the camera's screen up to this computer's camera";
inline constexpr const char* kNotACode =
    "That is not the code of an OM System or Olympus camera. Scan the one on its connection screen, or type "
    "in "
    "the name and password.";
}  // namespace link_texts

// Everything that reaches a camera below its protocol for one pull: this device's move onto the camera's
// network and back, and the requests of the sessions. Made at the start of a pull, left at its end.
class CameraPullLink final : public CameraLink {
 public:
  CameraPullLink(CameraChannel& channel, Clock& clock = SystemClock::instance())
      : channel_(channel), clock_(clock) {}

  // Returns once `answers` holds: at once when it already does, else after the host joined (40 s to answer)
  // or, when it could not, after the user joined by hand (600 s; `onWaiting` is called first). `stop` ends
  // the wait within a second with the kind "cancelled".
  void join(std::function<bool()> answers, const CancelToken& stop, const std::function<void()>& onWaiting,
            const std::string& password, const std::string& ssid);
  // Gives the network back (when this link joined it), waits up to 15 s for the camera to stop answering
  // and drops the connections. Never fails.
  void leave();

  bool canWake() const { return false; }
  std::optional<std::string> wake() { return "unsupported"; }
  // The code read with this computer's camera; none when cancelled. Refusals are CameraLinkErrors.
  std::optional<std::string> scanCode();

  CameraAnswer get(const std::string& url,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15)) override {
    return http_.get(url, timeout);
  }
  uint64_t downloadTo(const std::string& url, const std::string& file) override {
    return http_.downloadTo(url, file);
  }

 private:
  CameraChannel& channel_;
  Clock& clock_;
  CameraHttpLink http_;
  bool joinCalled_ = false;
  bool joined_ = false;
  std::string ssid_;
  std::function<bool()> answers_;
};

// What the user reads when the host refuses to read a code, by the refusal's code.
std::string scanRefusalMessage(const std::string& code);

// Scans a code and reads it: a refusal shows its message through `toast`, a text that is no camera code
// the not-a-code message; a cancelled scan shows nothing. None unless a code was read.
std::optional<CameraCode> readCameraCode(CameraPullLink& link,
                                         const std::function<void(const std::string&)>& toast);

}  // namespace ombrel::camera
