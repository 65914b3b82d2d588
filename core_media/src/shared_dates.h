#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_media/src/media_metadata.h"

namespace ombrel::media {

// The dates of one local file as the metadata reader gives them.
struct SharedItem {
  std::string path;
  bool isVideo = false;
  int64_t captureMs = 0;
  CaptureSource captureSource = CaptureSource::importTime;
  bool operator==(const SharedItem&) const = default;
};

// One item per path, in order; a file the reader fails on is dated by its modification time. Blocking.
std::vector<SharedItem> shareDates(const std::vector<std::string>& paths);

}  // namespace ombrel::media
