/*
 * Reads a camera's connection code and moves this computer onto the camera's network and back.
 * CameraPullLink keeps the state between join() and leave(): whether a join was tried, whether the
 * host did it, and the probe that tells if the camera answers. leave() uses that probe the other
 * way round, waiting until it stops holding. Scan refusals travel as CameraLinkErrors up to
 * readCameraCode, which shows them and answers none.
 */
#include "features/camera/link/camera_link.h"

#include <string_view>
#include <vector>

namespace ombrel::camera {

namespace {

using namespace std::chrono_literals;

// The position of a character is its value, so the order must not change. The comma is not among
// the 44, which lets it separate fields.
constexpr std::string_view kCameraAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ$%*+-/.:";

// Each character stands for the one at (41 - i) mod 44 in the camera alphabet; none for any other.
std::optional<std::string> decodeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    size_t at = kCameraAlphabet.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    // 'A' is at 10, giving 31, which is 'V'; 'V' gives 'A' back. ':' is at 43, giving -2, and
    // adding 44 before the second remainder makes that 42, which is '.', instead of a negative
    // index.
    int64_t index = ((41 - static_cast<int64_t>(at)) % 44 + 44) % 44;
    out += kCameraAlphabet[static_cast<size_t>(index)];
  }
  return out;
}

// A bad or empty Bluetooth field costs only that field; the network part of the code stays usable.
std::optional<std::string> bluetoothField(std::string_view field) {
  auto decoded = decodeField(field);
  if (!decoded || decoded->empty()) return std::nullopt;
  return decoded;
}

std::string_view trimmedText(std::string_view text) {
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<CameraCode> parseCameraCode(std::string_view text) {
  std::vector<std::string_view> fields;
  std::string_view rest = trimmedText(text);
  // Adds at least one field even for an empty text, so fields[0] below always exists.
  for (;;) {
    size_t comma = rest.find(',');
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  size_t ssidAt, passwordAt;
  bool bluetooth = false;
  // "OIS1,V,A" gives the ssid "A" and the password "V". Further fields are ignored.
  if (fields[0] == "OIS1" && fields.size() >= 3) {
    ssidAt = 1;
    passwordAt = 2;
  } else if (fields[0] == "OIS3" && fields.size() >= 7) {
    ssidAt = 3;
    passwordAt = 4;
    bluetooth = true;
  } else {
    return std::nullopt;
  }
  auto ssid = decodeField(fields[ssidAt]);
  auto password = decodeField(fields[passwordAt]);
  // An empty password is accepted, an empty ssid is not.
  if (!ssid || ssid->empty() || !password) return std::nullopt;
  CameraCode code{*ssid, *password, std::nullopt, std::nullopt};
  if (bluetooth) {
    code.bluetoothName = bluetoothField(fields[5]);
    code.bluetoothPasscode = bluetoothField(fields[6]);
  }
  return code;
}

void CameraPullLink::join(std::function<bool()> answers, const CancelToken& stop,
                          const std::function<void()>& onWaiting, const std::string& password,
                          const std::string& ssid) {
  // Set before anything can return or throw, so that leave() also waits for the camera after a
  // join that failed or was stopped.
  joinCalled_ = true;
  ssid_ = ssid;
  answers_ = std::move(answers);
  // Already on the network: joined_ stays false, and leave() will not ask the host to drop a
  // network it did not join.
  if (answers_()) return;
  try {
    channel_.join(ssid, password);
    joined_ = true;
  } catch (const CameraChannelError&) {
    // The host could not join by itself: the user picks the network.
    if (onWaiting) onWaiting();
  }
  const int64_t deadline = clock_.nowMs() + (joined_ ? 40'000 : 600'000);
  while (clock_.nowMs() < deadline && !stop.isCancelled()) {
    if (answers_()) return;
    clock_.sleepFor(1s, &stop);
  }
  // Checked before the timeout, so a stop during the last second still counts as cancelled.
  if (stop.isCancelled()) throw CameraLinkError(camera_texts::kStopped, "cancelled");
  throw CameraLinkError(link_texts::kNoAnswer, "timeout");
}

void CameraPullLink::leave() {
  if (!joinCalled_) {
    http_.close();
    return;
  }
  if (joined_) {
    // Cleared first, so a second leave() does not ask the host again.
    joined_ = false;
    try {
      channel_.leave(ssid_);
    } catch (...) {
      // The host stays on the camera's network; the pull tells the user.
    }
  }
  const int64_t deadline = clock_.nowMs() + 15'000;
  while (clock_.nowMs() < deadline) {
    bool still = false;
    try {
      // A probe that throws counts as a camera that no longer answers.
      still = answers_ && answers_();
    } catch (...) {
    }
    if (!still) break;
    clock_.sleepFor(1s);
  }
  http_.close();
  // The network settles before the pull's uploads start again.
  clock_.sleepFor(3s);
}

std::string scanRefusalMessage(const std::string& code) {
  if (code == "denied")
    return "Ombrel may not use this computer's camera. Allow it in the desktop's privacy settings, or type "
           "in "
           "the name and password.";
  if (code == "no_camera")
    return "This computer has no camera to read the code with. Type in the name and password.";
  // Covers every other code, "unavailable" included.
  return "This computer's camera did not start.";
}

std::optional<std::string> CameraPullLink::scanCode() {
  try {
    return channel_.scanCode(link_texts::kScanPrompt);
  } catch (const CameraChannelError& error) {
    throw CameraLinkError(scanRefusalMessage(error.code()), error.code());
  }
}

std::optional<CameraCode> readCameraCode(CameraPullLink& link,
                                         const std::function<void(const std::string&)>& toast) {
  std::optional<std::string> text;
  try {
    text = link.scanCode();
  } catch (const CameraLinkError& error) {
    if (toast) toast(error.message());
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  auto code = parseCameraCode(*text);
  if (!code && toast) toast(link_texts::kNotACode);
  return code;
}

}  // namespace ombrel::camera
