#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"

// The formats of the face results shared between devices: a manifest and numbered shards of up to a
// thousand files each, vectors as 16-bit fixed point. Plain C++.
namespace ombrel::people {

struct ShardFace {
  std::string id;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double q = 0;
  std::vector<float> vec;
  bool operator==(const ShardFace&) const = default;
};

struct ShardFile {
  std::string fileId;
  std::vector<ShardFace> faces;  // empty: scanned, no face found
  bool operator==(const ShardFile&) const = default;
};

struct FaceShard {
  int64_t dims = 0;
  std::vector<ShardFile> files;
};

inline constexpr const char* kFaceManifestKey = "ml/face/1/manifest";
inline constexpr const char* kFaceShardPrefix = "ml/face/1/shards/";
inline constexpr const char* kFaceShardSeqKey = "faceScan.shardSeq";
// A real shard holds at most a thousand files; anything larger is not read.
inline constexpr size_t kMaxFaceShardBytes = 32u << 20;

std::string faceShardKey(const std::string& deviceId, int64_t seq);

// round(v * 32767), halves away from zero, clamped to ±32767; a value that is no number gives 0.
int16_t quantizeQ15(float value);
float dequantizeQ15(int16_t value);

Bytes faceManifestBytes(int64_t dims, int64_t createdMs);
// Every face's vector must hold `dims` values.
Bytes encodeFaceShard(const std::vector<ShardFile>& files, int64_t dims);

// Nothing for a shard of a newer format (an integer "v" above 1), to be left for a newer program. Any
// other shard that cannot be used gives no files. A file entry is dropped whole when one of its faces is
// malformed or its id does not belong to the entry's file ("<fileId>/..."): that file is scanned here.
std::optional<FaceShard> decodeFaceShard(ByteView bytes);

}  // namespace ombrel::people
