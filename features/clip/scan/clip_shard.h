#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/clip_queries.h"

// The image vectors this device shares with the library's other devices: the shard JSON and the
// quantised form of one vector. Plain C++.
namespace ombrel::clip {

inline constexpr const char* kClipShardPrefix = "ml/clip/1/shards/";
inline constexpr const char* kClipShardSeqKey = "clipScan.shardSeq";
inline constexpr size_t kClipShardMaxFiles = 1000;

// One vector as 768 signed bytes and the multiplier that gives the values back.
struct QuantizedVector {
  Bytes bytes;
  double scale = 0;
};

// Nothing when a value is not finite or every value is 0. The scale keeps 6 significant digits, formatted
// and read back without the locale, so that every device stores the same number.
std::optional<QuantizedVector> quantizeVector(const std::vector<float>& values);

// Rows as the scanner read them (at most a thousand), as compact UTF-8 JSON.
Bytes encodeClipShard(const std::vector<sync::db::ClipShardEntry>& rows, const std::string& embedder);

// Nothing for a shard of a newer format, left for a newer program; any other unusable shard gives no
// entries, and bad entries are dropped one by one. Every entry given is fit to store as it is.
std::optional<std::vector<sync::db::ClipShardEntry>> parseClipShard(ByteView bytes);

}  // namespace ombrel::clip
