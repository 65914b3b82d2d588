#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/camera/config/camera_config.h"

// The camera settings form's rules: the kinds to choose from, what each kind asks first, when the form
// can be saved, and the camera it saves.
namespace ombrel::camera {

struct CameraKindChoice {
  CameraKind kind;
  std::string title;
  std::string subtitle;
};
const std::vector<CameraKindChoice>& cameraKindChoices();
// The lines above the form: what to do on the camera first.
std::vector<std::string> cameraSetupSteps(CameraKind kind);

// The port as typed: none when empty; invalid when no whole number from 1 to 65535.
struct CameraPortField {
  std::optional<int64_t> port;
  bool invalid = false;
  bool operator==(const CameraPortField&) const = default;
};
CameraPortField readCameraPortField(const std::string& text);

// The connection a camera's code (or the stored camera) gave.
struct ScannedConnection {
  std::optional<std::string> bluetoothName;
  std::string ssid;
  std::optional<std::string> bluetoothPasscode;
};

struct CameraForm {
  std::optional<CameraKind> kind;
  std::string ssid;
  std::string password;
  std::string address;
  std::string port;
  bool switchOff = true;
  bool deleteAfterBackup = false;
  // The camera being changed; none while adding.
  std::optional<CameraConfig> existing;
  std::optional<ScannedConnection> scanned;
  bool saving = false;
  bool scanning = false;
};

// The form of a known camera, with its values put in.
CameraForm cameraFormOf(const CameraConfig& config);
bool canSaveCameraForm(const CameraForm& form);
// The camera the form saves: the one changed, else a known one of the same kind and network (or address),
// else a new one.
CameraConfig cameraToSave(const CameraForm& form, const std::vector<CameraConfig>& known);

}  // namespace ombrel::camera
