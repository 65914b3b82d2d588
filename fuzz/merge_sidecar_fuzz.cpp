// The ".merge" file beside a staged merged photo, as the staged-file source reads it. What it accepts must
// be written back and read again unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "features/bursts/merge/burst_merge_mark.h"

namespace {

// The run's folder, removed when the run ends.
struct SlotFolder {
  std::string path = (std::filesystem::temp_directory_path() / "merge-sidecar-XXXXXX").string();
  SlotFolder() {
    if (!mkdtemp(path.data())) std::abort();
  }
  ~SlotFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& slotFolder() {
  static const SlotFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string staged = slotFolder() + "/photo-merged.jpg";
  {
    std::ofstream out(slotFolder() + "/.merge", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  auto merge = ombrel::readStagedMerge(staged);
  if (!merge) return 0;
  if (!ombrel::bursts::BurstMergeMark::fromJson(merge->mark)) std::abort();
  ombrel::bursts::writeMergeSidecar(*merge, staged);
  auto again = ombrel::readStagedMerge(staged);
  if (!again || again->mark != merge->mark || again->ms != merge->ms || again->tz != merge->tz ||
      again->tags != merge->tags || again->albums != merge->albums || again->patch != merge->patch ||
      again->source != merge->source)
    std::abort();
  return 0;
}
