#pragma once

// The image-text model's files and where they come from. The hub's host, the repository, the pinned
// revision and each file's digest are build settings (OMBREL_CLIP_*): without them this build has no
// model to download.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/clip/model/clip_part.h"

namespace ombrel {

struct ClipFile {
  ClipPart part;
  std::string localName;
  std::string remotePath;
  int64_t size;
  std::string digest;  // SHA-256, 64 lower-case hex characters
};

struct ClipModelSource {
  std::string host;        // e.g. huggingface.co
  std::string repository;  // owner/name
  std::string revision;    // a commit, so the files never change under their digests
  std::string embedder;    // the name vectors of this model are shared under
  std::vector<ClipFile> files;
};

// The download address of one file of the pinned revision, in the hub's form for one file.
std::string clipFileUrl(const ClipModelSource& source, const ClipFile& file);

// The table of this build, in download order, or none when the build settings were not given.
std::optional<ClipModelSource> builtInClipModelSource();

// The bytes of the table's files of the given halves, whatever is on disk.
int64_t clipBytesOf(const std::vector<ClipFile>& files, const ClipParts& parts);

// The table's shape with the given digests: vision.onnx, text.onnx, tokenizer.json.
std::vector<ClipFile> clipFileTable(const std::string& visionDigest, const std::string& textDigest,
                                    const std::string& tokenizerDigest);

}  // namespace ombrel
