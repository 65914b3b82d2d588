#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/text_queries.h"

// The text scan's bucket objects: the manifest and the shards of recognised texts under ml/ocr/1/.
namespace ombrel::search {

inline constexpr const char* kTextShardPrefix = "ml/ocr/1/shards/";
inline constexpr const char* kTextManifestKey = "ml/ocr/1/manifest";
inline constexpr const char* kTextEngineName = "tesseract-5-lstm";
inline constexpr size_t kTextLimitUnits = 20'000;
inline constexpr size_t kTextShardMostFiles = 1000;

// At most 20,000 UTF-16 code units, never splitting a surrogate pair.
std::string limitText(std::string_view text);
// Bad UTF-8 sequences become U+FFFD, so that the text can always be written as JSON.
std::string sanitizedUtf8(std::string_view text);

Bytes textShardBytes(const std::vector<sync::db::ShardText>& rows);
Bytes textManifestBytes(int64_t createdMs);

// The entries of a shard body: empty for bytes that are no usable shard, none for a newer format.
std::optional<std::vector<sync::db::ShardText>> parseTextShard(ByteView bytes);

}  // namespace ombrel::search
