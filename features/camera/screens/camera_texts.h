#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/camera/config/camera_config.h"
#include "features/camera/pull/camera_pull.h"

// The texts of the camera page, its pull panel and the album strip, from a camera and the pull's state.
namespace ombrel::camera {

// "Last time yesterday, 12 new"; "Not used yet" before the first pull.
std::string lastPullText(const CameraConfig& config, int64_t nowMs);

// The pull's state as this camera shows it: the controller's when it pulls this camera, else idle.
CameraPullState shownPullState(const CameraPullState& state, const std::string& cameraId);
// A pull of another camera runs; one pull runs at a time for all cameras.
bool busyElsewhere(const CameraPullState& state, const std::string& cameraId);

struct CameraStepText {
  std::string title;
  std::optional<std::string> detail;
  bool operator==(const CameraStepText&) const = default;
};

// The camera page's panel: title and detail of the shown state's step.
CameraStepText cameraPanelText(const CameraConfig& config, const CameraPullState& shown, int64_t nowMs);
// What to do on the camera first; none while a pull runs or after one ended well.
std::optional<std::string> cameraPanelHint(const CameraConfig& config, const CameraPullState& shown,
                                           bool canWake);
// The album strip's shorter texts.
CameraStepText cameraStripText(const CameraConfig& config, const CameraPullState& shown, int64_t nowMs);

// Whether the camera can be woken over Bluetooth: it knows its Bluetooth name and passcode, and this
// device can wake it.
bool canWakeCamera(const CameraConfig& config, bool deviceCanWake);

// Everything the camera page's panel shows for the shown state.
struct CameraPanel {
  enum class Icon { camera, videoCamera, done, error };
  Icon icon = Icon::camera;
  CameraStepText text;
  bool error = false;
  // A running pull's bar; a fraction when it is known.
  bool bar = false;
  std::optional<double> progress;
  bool wifiButton = false;
  // The settled step's pull button and its label ("Get new photos" or "Try again").
  bool pullButton = false;
  std::string pullLabel;
  bool pullEnabled = false;
  bool scanAgain = false;
  bool openAlbum = false;
  bool stopButton = false;
  bool stopEnabled = false;
  std::optional<std::string> hint;
  // The camera's settings open only while no pull of it runs.
  bool settingsEnabled = false;
};

// `state` is the controller's; the panel takes this camera's share of it.
CameraPanel cameraPanel(const CameraConfig& config, const CameraPullState& state, bool canWake,
                        int64_t nowMs);

// The album strip: the camera's pull in one line, over the controller's state.
struct CameraStrip {
  CameraPanel::Icon icon = CameraPanel::Icon::camera;
  CameraStepText text;
  bool error = false;
  // Settled: the pull and settings buttons; else the running pull's bar and its stop.
  bool settled = true;
  std::optional<double> progress;
  std::string pullLabel;
  // "download", or "refresh" after a failure.
  std::string pullIcon;
  bool pullEnabled = false;
  bool wifiButton = false;
  std::string stopLabel;
  bool stopEnabled = false;
};

CameraStrip cameraStrip(const CameraConfig& config, const CameraPullState& state, int64_t nowMs);

// The camera whose pulls fill the album: the first in the stored order; none while the list loads.
std::optional<CameraConfig> cameraForAlbum(const std::optional<std::vector<CameraConfig>>& cameras,
                                           const std::string& albumId);

}  // namespace ombrel::camera
