/*
 * Builds the JSON bodies of shards and of the manifest, and parses shard bodies back into rows.
 * Writing repairs bad UTF-8, and reading limits each text again, so the limit holds whatever the
 * sender did. The scanner treats the two kinds of unusable body differently: an empty list is
 * passed on as a shard that was read, while nullopt leaves it for a later program.
 */
#include "features/search/text_scan/text_shard.h"

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_sync/src/oplog/op_batch.h"

namespace ombrel::search {

std::string limitText(std::string_view text) {
  return utf16Prefix(text, kTextLimitUnits);
}

std::string sanitizedUtf8(std::string_view text) {
  // Valid text skips the round trip through UTF-16 that replaces bad sequences.
  if (isValidUtf8(text)) return std::string(text);
  return fromUtf16(toUtf16(text));
}

Bytes textShardBytes(const std::vector<sync::db::ShardText>& rows) {
  Json files = Json::array();
  for (const auto& row : rows) {
    Json entry = Json::object();
    entry["fileId"] = sanitizedUtf8(row.fileId);
    entry["text"] = sanitizedUtf8(row.body);
    files.push_back(std::move(entry));
  }
  Json shard = Json::object();
  shard["v"] = 1;
  shard["engine"] = kTextEngineName;
  shard["files"] = std::move(files);
  std::string text = compactJson(shard);
  return Bytes(text.begin(), text.end());
}

Bytes textManifestBytes(int64_t createdMs) {
  Json manifest = Json::object();
  manifest["v"] = 1;
  manifest["engine"] = kTextEngineName;
  manifest["createdMs"] = createdMs;
  std::string text = compactJson(manifest);
  return Bytes(text.begin(), text.end());
}

std::optional<std::vector<sync::db::ShardText>> parseTextShard(ByteView bytes) {
  std::vector<sync::db::ShardText> entries;
  Json shard;
  try {
    shard = sync::parseBucketJson(bytes);
  } catch (const std::exception&) {
    return entries;
  }
  if (!shard.is_object()) return entries;
  auto v = shard.find("v");
  if (v == shard.end() || !isJsonInteger(*v)) return entries;
  // Counts beyond 64 bits are no version this program wrote.
  if (v->is_number_unsigned() ? v->get<uint64_t>() > 1 : v->get<int64_t>() > 1) return std::nullopt;
  // Version 1 passes, 0 and below give the empty list, and 2 has already returned nullopt. Each
  // number is compared in its own signedness, so a huge unsigned one cannot turn negative.
  if (!v->is_number_unsigned() && v->get<int64_t>() <= 0) return entries;
  if (v->is_number_unsigned() && v->get<uint64_t>() == 0) return entries;
  auto files = shard.find("files");
  if (files == shard.end() || !files->is_array()) return entries;
  for (const auto& file : *files) {
    if (!file.is_object()) continue;
    auto id = file.find("fileId");
    auto text = file.find("text");
    // A bad entry is dropped alone; the others in the shard still count.
    if (id == file.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    if (text == file.end() || !text->is_string()) continue;
    entries.push_back({limitText(text->get_ref<const std::string&>()), id->get<std::string>()});
  }
  return entries;
}

}  // namespace ombrel::search
