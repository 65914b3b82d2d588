// Sidecar files found next to media files: Takeout JSON, merged into metadata and written back as XMP.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "features/upload/sidecar/sidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    ombrel::SidecarData sidecar = ombrel::SidecarData::parse(text);
    ombrel::media::MediaMetadataFields fields;
    fields.kind = ombrel::media::MediaKind::image;
    fields.fileName = "IMG_1.jpg";
    ombrel::media::MediaMetadata merged =
        ombrel::applySidecarData(sidecar, ombrel::media::MediaMetadata(fields));
    ombrel::Sidecar::xmpFor(merged);
    sidecar.toString();
  } catch (const ombrel::SidecarFormatException&) {
  }
  // The input as a media file's path: all candidates name a .json file of one folder, the path's own.
  std::string path(text);
  std::string folder;
  for (const std::string& candidate : ombrel::takeoutSidecarFor(path)) {
    size_t slash = candidate.rfind('/');
    std::string dir = candidate.substr(0, slash);
    if (folder.empty()) folder = dir;
    bool inFolder = dir == folder && (dir == "." || path.starts_with(dir));
    if (!inFolder || !candidate.ends_with(".json") || candidate.find('\0') != std::string::npos)
      __builtin_trap();
  }
  return 0;
}
