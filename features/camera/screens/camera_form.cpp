/*
 * Stateless rules that carry a camera from its stored config into editable text and back.
 * cameraFormOf() fills the form, canSaveCameraForm() decides whether it is complete, and
 * cameraToSave() builds the config. The check and the save trim and read the fields with the same
 * helpers, so what passes the first is read the same way by the second. cameraToSave() does not
 * repeat the check, so callers must make it first.
 */
#include "features/camera/screens/camera_form.h"

#include <charconv>

namespace ombrel::camera {

namespace {

// Blank text gives an empty string. For " ab " the first kept index is 1 and the last is 2, so the
// length is 2 - 1 + 1 = 2.
std::string trimmedField(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

constexpr int64_t kPtpIpDefaultPort = 15740;

}  // namespace

// The order matters, as the index given to chooseKind() counts along this list.
const std::vector<CameraKindChoice>& cameraKindChoices() {
  static const std::vector<CameraKindChoice> choices{
      {CameraKind::om, "OM System and Olympus", "TG-7, OM-1, OM-5 and others with Wi-Fi"},
      {CameraKind::gopro, "GoPro", "HERO9 Black and later"},
      {CameraKind::ricoh, "Ricoh GR", "GR III and GR IIIx"},
      {CameraKind::ptpip, "Canon, Nikon, Sony, Fujifilm, Panasonic",
       "And others that connect to a computer over PTP/IP"},
  };
  return choices;
}

std::vector<std::string> cameraSetupSteps(CameraKind kind) {
  switch (kind) {
    case CameraKind::om:
      return {"On the camera, open the connection to a smartphone.",
              "It shows a code, with the network's name and password beside it."};
    case CameraKind::gopro:
      return {"On the camera, swipe down, then Preferences, Connections: switch on Wireless Connections.",
              "Then Connect Device, GoPro Quik app.",
              "Camera Info, under Connections, shows the network's name and password."};
    case CameraKind::ricoh:
      return {"In the camera's setup menu, switch on its wireless LAN.",
              "Its communication info shows the network's name and password."};
    case CameraKind::ptpip:
      return {
          "Put the camera in its mode for a computer: Wi-Fi to a computer on a Canon, Connect to PC on a "
          "Nikon, PC Remote on a Sony, PC connection on a Fujifilm or Panasonic.",
          "Type in the network it opens, or its address if it joins your own Wi-Fi.",
          "The first time, confirm Ombrel on the camera's screen if it asks."};
  }
  // Reached only by a value outside the cases; with no default, a compiler can warn about a kind
  // that was not handled.
  return {};
}

CameraPortField readCameraPortField(const std::string& text) {
  const std::string port = trimmedField(text);
  if (port.empty()) return {};
  int64_t value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Parsing must use up the whole text: " 8080 " gives 8080, while "80a" stops early and is
  // invalid. "-5" and "70000" parse but fall outside the range.
  if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
    return {.invalid = true};
  return {.port = value};
}

CameraForm cameraFormOf(const CameraConfig& config) {
  CameraForm form;
  form.existing = config;
  form.kind = config.kind;
  form.ssid = config.ssid;
  form.password = config.password;
  form.address = config.host.value_or("");
  form.port = config.port ? std::to_string(*config.port) : "";
  form.switchOff = config.switchOff;
  form.deleteAfterBackup = config.deleteAfterBackup;
  // Carries the stored Bluetooth values along, so saving without a new scan keeps them while the
  // network name is the same.
  form.scanned = ScannedConnection{config.bluetoothName, config.ssid, config.bluetoothPasscode};
  return form;
}

bool canSaveCameraForm(const CameraForm& form) {
  if (form.saving || form.scanning) return false;
  const CameraKind kind = form.kind.value_or(CameraKind::om);
  // Address and port count only for PTP/IP, so a bad port left from another choice of kind does
  // not block the others.
  if (kind != CameraKind::ptpip) return !trimmedField(form.ssid).empty();
  return (!trimmedField(form.ssid).empty() || !trimmedField(form.address).empty()) &&
         !readCameraPortField(form.port).invalid;
}

CameraConfig cameraToSave(const CameraForm& form, const std::vector<CameraConfig>& known) {
  const CameraKind kind = form.kind.value_or(CameraKind::om);
  const std::string name = trimmedField(form.ssid);
  const bool ptpip = kind == CameraKind::ptpip;
  // Leftover address and port text is dropped for kinds that do not use it.
  const std::string address = ptpip ? trimmedField(form.address) : std::string();
  std::optional<int64_t> port = ptpip ? readCameraPortField(form.port).port : std::nullopt;

  std::optional<CameraConfig> base = form.existing;
  // Adding a camera that is already known updates it instead of making a double. With a network
  // name, kind and name decide; without one, the addresses must match too, where a missing host
  // equals an empty address.
  if (!base)
    for (const auto& camera : known)
      if (camera.kind == kind && camera.ssid == name &&
          (!name.empty() || camera.host.value_or("") == address)) {
        base = camera;
        break;
      }
  if (!base) base = CameraConfig::create(kind, form.password, name);

  std::optional<std::string> bluetoothName;
  std::optional<std::string> bluetoothPasscode;
  // If the code gave network "A" and the owner then typed "B", the Bluetooth values belong to
  // another camera and are left out.
  if (form.scanned && form.scanned->ssid == name) {
    bluetoothName = form.scanned->bluetoothName;
    bluetoothPasscode = form.scanned->bluetoothPasscode;
  }
  // The default port is stored as none, so a typed 15740 shows as an empty field when the form is
  // next opened.
  if (port == kPtpIpDefaultPort) port.reset();
  // The password goes in untrimmed, since spaces may be part of it.
  CameraConfig config = base->withConnection(bluetoothName, bluetoothPasscode, form.password, name,
                                             address.empty() ? std::nullopt : std::optional(address), port);
  // The two switches are taken from the form only when changing a camera, not when adding one.
  if (form.existing)
    config = config.copyWith(std::nullopt, form.deleteAfterBackup, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, form.switchOff);
  return config;
}

}  // namespace ombrel::camera
