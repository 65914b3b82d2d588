/*
 * Turns a StagedMerge into a JSON object and stores it beside the staged photo through
 * writeFlushed.
 */
#include "features/bursts/merge/burst_merge_mark.h"

#include <filesystem>

#include "core_media/src/media_metadata.h"
#include "features/bursts/merge/burst_merge_worker.h"

namespace ombrel::bursts {

Json mergeSidecarJson(const StagedMerge& merge) {
  Json out = Json::object();
  out["v"] = 1;
  out["mark"] = merge.mark;
  out["ms"] = merge.ms;
  // An unset tz, lat or lon leaves its key out, so a missing key, not null or 0, means unknown.
  if (merge.tz) out["tz"] = *merge.tz;
  out["source"] = std::string(media::captureSourceName(merge.source));
  if (merge.lat) out["lat"] = *merge.lat;
  if (merge.lon) out["lon"] = *merge.lon;
  out["tags"] = merge.tags;
  out["albums"] = merge.albums;
  // Anything but an object is written as {}, so "patch" holds an object in the file.
  out["patch"] = merge.patch.is_object() ? merge.patch : Json::object();
  return out;
}

void writeMergeSidecar(const StagedMerge& merge, const std::string& stagedPath) {
  const std::string text = mergeSidecarJson(merge).dump();
  const auto path = std::filesystem::path(stagedPath).parent_path() / ".merge";
  writeFlushed(path.string(), ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace ombrel::bursts
