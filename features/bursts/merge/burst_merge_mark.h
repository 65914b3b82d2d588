#pragma once

// The ".merge" file beside a staged merged photo: the mark and the reference's facts that the upload lays
// over the JPEG's own. The reader belongs to the staged-file source (readStagedMerge).

#include <string>

#include "features/bursts/rules/burst_mark.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::bursts {

// The sidecar's JSON, keys in the file's order.
Json mergeSidecarJson(const StagedMerge& merge);

// Writes ".merge" into the folder of `stagedPath` in one go, flushed. Throws MergeFailed "file" (disk-full
// on ENOSPC).
void writeMergeSidecar(const StagedMerge& merge, const std::string& stagedPath);

}  // namespace ombrel::bursts
