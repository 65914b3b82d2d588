// Feeds arbitrary bytes to the readers of cameras' HTTP answers: OM lists, camera information and command
// lists, GoPro and Ricoh JSON listings.
#include <cstddef>
#include <cstdint>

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
  return 0;
}
