/*
 * Turns a camera's config and the state of the current pull into the texts, icons and button
 * states of a large panel and a compact strip. Both builders first pass the state through
 * shownPullState(), so progress of another camera's pull does not show up here. They still give
 * the unfiltered state to busyElsewhere(), which is how that other pull disables the button.
 * Nothing is stored: the same config, state and time lead to the same choices, so callers build
 * the result again when one of them changes.
 */
#include "features/camera/screens/camera_texts.h"

#include <QDateTime>
#include <QLocale>
#include <vector>

#include "core/ui/relative_time.h"
#include "core/ui/size_format.h"

namespace ombrel::camera {

namespace {

// The separator goes in only once there is text before it, so one part stands alone and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += between;
    out += part;
  }
  return out;
}

// Lets a step without details have no second line at all, rather than an empty one.
std::optional<std::string> noneIfEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Without a network name there is no Wi-Fi to join; the camera is looked for by its address.
std::string joiningTitle(const CameraConfig& config) {
  return config.ssid.empty() ? "Looking for the camera" : "Joining the camera's Wi-Fi";
}

CameraStepText gettingText(const CameraPullState& shown) {
  // Avoids showing "Getting 0 of 0" when there is nothing to fetch.
  if (shown.total <= 0) return {"Nothing new on the card", std::nullopt};
  return {"Getting " + std::to_string(shown.done) + " of " + std::to_string(shown.total),
          formatBytes(shown.bytes)};
}

std::string addedText(int64_t added) {
  if (added == 0) return "Nothing new on the card";
  if (added == 1) return "1 new photo";
  return std::to_string(added) + " new photos";
}

}  // namespace

std::string lastPullText(const CameraConfig& config, int64_t nowMs) {
  if (!config.lastPullMs) return "Not used yet";
  const int64_t d = daysBetween(*config.lastPullMs, nowMs);
  std::string day;
  // A negative difference, as after the clock was set back, also reads as today.
  if (d <= 0)
    day = "today";
  else if (d == 1)
    day = "yesterday";
  else
    day = QLocale()
              .toString(QDateTime::fromMSecsSinceEpoch(*config.lastPullMs).toLocalTime(),
                        QStringLiteral("d MMM"))
              .toStdString();
  // A missing count is treated as zero. A pull from yesterday with 3 photos gives "Last time
  // yesterday, 3 new"; with none it ends in "nothing new".
  const int64_t count = config.lastPullCount.value_or(0);
  return "Last time " + day + ", " +
         (count == 0 ? std::string("nothing new") : std::to_string(count) + " new");
}

// A pull belonging to another camera is replaced by a default state, so its step, counts and
// message stay hidden.
CameraPullState shownPullState(const CameraPullState& state, const std::string& cameraId) {
  if (state.cameraId == cameraId) return state;
  return CameraPullState{};
}

// Needs the unfiltered state: after shownPullState() another camera's pull could no longer be
// seen.
bool busyElsewhere(const CameraPullState& state, const std::string& cameraId) {
  return !isSettled(state.step) && state.cameraId != cameraId;
}

// Waking needs all three: a computer able to do it, and both the Bluetooth name and the passcode.
bool canWakeCamera(const CameraConfig& config, bool deviceCanWake) {
  return deviceCanWake && config.bluetoothName && config.bluetoothPasscode;
}

CameraStepText cameraPanelText(const CameraConfig& config, const CameraPullState& shown, int64_t nowMs) {
  // cameraStripText() has its own switch over the same steps with shorter wording, so a new step
  // needs a case in both.
  switch (shown.step) {
    case CameraStep::idle:
      return {config.displayName(), lastPullText(config, nowMs)};
    case CameraStep::waking:
      return {"Waking the camera", "Over Bluetooth, so it opens its Wi-Fi."};
    case CameraStep::joining:
      return {joiningTitle(config), std::nullopt};
    case CameraStep::waitingForJoin:
      return {"Pick the camera's network",
              "In the Wi-Fi menu, choose " + config.ssid + ". Ombrel goes on as soon as the camera answers."};
    case CameraStep::looking:
      return {"Looking at the card",
              config.kind == CameraKind::ptpip
                  ? std::optional<std::string>("If the camera asks, confirm Ombrel on its screen.")
                  : std::nullopt};
    case CameraStep::removing:
      return {"Removing what is safely in the library",
              "Only photos that are uploaded and in the library leave the card."};
    case CameraStep::getting:
      return gettingText(shown);
    case CameraStep::leaving:
      return {"Switching the camera off", std::nullopt};
    case CameraStep::adding:
      return {"Adding to the library", std::nullopt};
    case CameraStep::done: {
      // Each sentence appears only when it applies. With 3 added, 2 removed, no problems and the
      // computer back on its own network, the title is "3 new photos" and the line below "2
      // removed from the camera."
      std::vector<std::string> sentences;
      if (shown.removed > 0) sentences.push_back(std::to_string(shown.removed) + " removed from the camera.");
      if (shown.problems > 0)
        sentences.push_back(std::to_string(shown.problems) + " could not be read; the next try gets them.");
      if (!shown.backOnOwnNetwork) sentences.push_back("Switch this computer back to your Wi-Fi.");
      return {addedText(shown.added), noneIfEmpty(joined(sentences, " "))};
    }
    case CameraStep::failed:
      return {"That did not work", shown.message};
  }
  return {config.displayName(), std::nullopt};
}

std::optional<std::string> cameraPanelHint(const CameraConfig& config, const CameraPullState& shown,
                                           bool canWake) {
  // The advice is about preparing the camera, so it shows only before a pull or after a failed
  // one.
  if (shown.step != CameraStep::idle && shown.step != CameraStep::failed) return std::nullopt;
  std::string hint;
  switch (config.kind) {
    case CameraKind::om:
      // The longer text appears only if this camera can really be woken from here; otherwise the
      // owner must switch on its Wi-Fi by hand.
      hint = canWakeCamera(config, canWake)
                 ? "Ombrel wakes the camera over Bluetooth when its Bluetooth and Power-off Standby are on. "
                   "If not, switch on its Wi-Fi first: open its connection to a smartphone."
                 : "Switch on the camera's Wi-Fi first: open its connection to a smartphone.";
      break;
    case CameraKind::gopro:
      hint = "Switch on the camera's Wireless Connections first, and keep it awake.";
      break;
    case CameraKind::ricoh:
      hint = "Switch on the camera's wireless LAN first.";
      break;
    case CameraKind::ptpip:
      hint =
          "Put the camera in its mode for connecting to a computer first. The first time, it may ask on its "
          "screen whether to trust Ombrel.";
      break;
  }
  // A camera known only by its address is reached without changing networks, so the warning is
  // left out.
  if (!config.ssid.empty())
    hint +=
        " This computer leaves its Wi-Fi while it talks to the camera and goes back to it afterwards; "
        "uploads wait until then.";
  return hint;
}

CameraStepText cameraStripText(const CameraConfig& config, const CameraPullState& shown, int64_t nowMs) {
  switch (shown.step) {
    case CameraStep::idle:
      return {config.displayName(), lastPullText(config, nowMs)};
    case CameraStep::waking:
      return {"Waking the camera", "over Bluetooth"};
    case CameraStep::joining:
      return {joiningTitle(config), std::nullopt};
    case CameraStep::waitingForJoin:
      return {"Pick the camera's network", config.ssid + " in the Wi-Fi menu; this goes on once it answers"};
    case CameraStep::looking:
      return {"Looking at the card", std::nullopt};
    case CameraStep::removing:
      return {"Removing what is safely in the library", std::nullopt};
    case CameraStep::getting:
      return gettingText(shown);
    case CameraStep::leaving:
      return {"Switching the camera off", std::nullopt};
    case CameraStep::adding:
      return {"Adding to the library", std::nullopt};
    case CameraStep::done: {
      // The count of added photos comes first and is there even at zero, so the list is never
      // empty, unlike the panel's sentences.
      std::vector<std::string> parts{addedText(shown.added)};
      if (shown.removed >= 1) parts.push_back(std::to_string(shown.removed) + " removed from the camera");
      if (shown.problems > 0) parts.push_back(std::to_string(shown.problems) + " could not be read");
      if (!shown.backOnOwnNetwork) parts.push_back("switch this computer back to your Wi-Fi");
      return {config.displayName(), joined(parts, ", ")};
    }
    case CameraStep::failed:
      return {"That did not work", shown.message};
  }
  return {config.displayName(), std::nullopt};
}

CameraPanel cameraPanel(const CameraConfig& config, const CameraPullState& state, bool canWake,
                        int64_t nowMs) {
  // Use shown for what this camera displays and state only to ask about other cameras; mixing them
  // up would show a foreign pull or miss one.
  const CameraPullState shown = shownPullState(state, config.id);
  const bool settled = isSettled(shown.step);
  CameraPanel panel;
  panel.text = cameraPanelText(config, shown, nowMs);
  panel.error = shown.step == CameraStep::failed;
  if (panel.error)
    panel.icon = CameraPanel::Icon::error;
  else if (shown.step == CameraStep::done)
    panel.icon = CameraPanel::Icon::done;
  else
    panel.icon =
        config.kind == CameraKind::gopro ? CameraPanel::Icon::videoCamera : CameraPanel::Icon::camera;
  panel.bar = !settled;
  // The test on total prevents a division by zero and leaves progress unset until the number of
  // files is known. With 3 of 12 done it is 0.25.
  if (shown.step == CameraStep::getting && shown.total > 0)
    panel.progress = static_cast<double>(shown.done) / static_cast<double>(shown.total);
  panel.wifiButton = shown.step == CameraStep::waitingForJoin;
  panel.pullButton = settled;
  panel.pullLabel = shown.step == CameraStep::failed ? "Try again" : "Get new photos";
  // A pull can start only when this camera is settled and no other camera is being pulled.
  panel.pullEnabled = settled && !busyElsewhere(state, config.id);
  // A new scan is offered only when joining the network failed, where a changed name or password
  // could be the cause, and only for the kind whose code the form can read.
  panel.scanAgain = shown.step == CameraStep::failed && shown.notJoined && config.kind == CameraKind::om;
  // Needs an album to open and at least one photo added by this pull.
  panel.openAlbum = shown.step == CameraStep::done && shown.albumId && shown.added > 0;
  panel.stopButton = !settled;
  // Once stopping has been asked for, the button stays visible but cannot be pressed again.
  panel.stopEnabled = !settled && !shown.stopping;
  panel.hint = cameraPanelHint(config, shown, canWake);
  // Settings are locked during a pull, so the camera's connection is not edited from here while it
  // is in use.
  panel.settingsEnabled = settled;
  return panel;
}

CameraStrip cameraStrip(const CameraConfig& config, const CameraPullState& state, int64_t nowMs) {
  const CameraPullState shown = shownPullState(state, config.id);
  CameraStrip strip;
  strip.text = cameraStripText(config, shown, nowMs);
  strip.error = shown.step == CameraStep::failed;
  // Unlike the panel, the strip has no icon for a finished pull; cases not named here keep the
  // default icon.
  if (strip.error)
    strip.icon = CameraPanel::Icon::error;
  else if (config.kind == CameraKind::gopro)
    strip.icon = CameraPanel::Icon::videoCamera;
  strip.settled = isSettled(shown.step);
  if (shown.step == CameraStep::getting && shown.total > 0)
    strip.progress = static_cast<double>(shown.done) / static_cast<double>(shown.total);
  strip.pullLabel = strip.error ? "Try again" : "Get new photos";
  strip.pullIcon = strip.error ? "refresh" : "download";
  strip.pullEnabled = strip.settled && !busyElsewhere(state, config.id);
  strip.wifiButton = shown.step == CameraStep::waitingForJoin;
  strip.stopLabel = shown.stopping ? "Stopping" : "Stop";
  strip.stopEnabled = !strip.settled && !shown.stopping;
  return strip;
}

std::optional<CameraConfig> cameraForAlbum(const std::optional<std::vector<CameraConfig>>& cameras,
                                           const std::string& albumId) {
  // A list that has not loaded gives the same answer as one without a match.
  if (!cameras) return std::nullopt;
  // The first match wins; cameras with no album yet are passed over.
  for (const auto& config : *cameras)
    if (config.albumId && *config.albumId == albumId) return config;
  return std::nullopt;
}

}  // namespace ombrel::camera
