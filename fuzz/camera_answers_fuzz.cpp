// Feeds arbitrary bytes to the readers of cameras' HTTP answers: OM lists, camera information and command
// lists, GoPro and Ricoh JSON listings, connection codes and stored camera settings.
#include <cstddef>
#include <cstdint>

#include "core_storage/src/common/store_errors.h"
#include "features/camera/config/camera_config.h"
#include "features/camera/link/camera_link.h"
#include "features/camera/sessions/camera_answers.h"

using namespace ombrel::camera;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::ByteView bytes(data, size);
  std::string text = latin1Text(bytes);
  for (const auto& entry : parseOmList(text))
    (void)cameraFileFromOmEntry(entry);
  (void)omCameraInfo(text);
  (void)omCommandNames(text);
  (void)isoLocalDateTime(text);
  (void)parseCameraCode(std::string_view(reinterpret_cast<const char*>(data), size));
  auto json = CameraLink::json({200, ombrel::Bytes(data, data + size)});
  if (!json) return 0;
  try {
    (void)goProFiles(*json);
  } catch (const CameraLinkError&) {
  }
  (void)goProInfo(*json);
  (void)ricohCandidates(*json);
  (void)jsonCameraInfo(json);
  (void)ricohFile("100RICOH", "R0001.JPG", json);
  try {
    (void)CameraConfig::fromJson(*json);
  } catch (const ombrel::storage::FormatError&) {
  }
  return 0;
}
