/*
 * Converts between the model's float vectors, their form of one signed byte per value, and the
 * JSON that devices exchange. quantizeVector() and encodeClipShard() serve the writing side;
 * parseClipShard() checks what another device wrote and passes each item through entryOf().
 */
#include "features/clip/scan/clip_shard.h"

#include <charconv>
#include <system_error>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"

namespace ombrel::clip {
namespace {

// A real shard of a thousand entries is about 1.1 MB; the limit leaves room without trusting the writer.
constexpr size_t kMaxClipShardBytes = 32u << 20;
constexpr int kMaxClipShardDepth = 16;

// Formats and parses back with to_chars and from_chars, which ignore the locale: 0.5 / 127 becomes
// 0.00393701.
double sixDigits(double value) {
  char text[32];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  double back = 0;
  std::from_chars(text, written.ptr, back);
  return back;
}

std::optional<sync::db::ClipShardEntry> entryOf(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto fileId = item.find("fileId");
  if (fileId == item.end() || !fileId->is_string() || fileId->get_ref<const std::string&>().empty())
    return std::nullopt;
  auto vec = item.find("vec");
  if (vec == item.end()) return std::nullopt;
  sync::db::ClipShardEntry entry;
  entry.fileId = fileId->get<std::string>();
  // A null vector is a valid entry: the file was looked at and has none. Its scale isn't read.
  if (vec->is_null()) return entry;
  auto scale = item.find("scale");
  if (!vec->is_string() || scale == item.end() || !scale->is_number()) return std::nullopt;
  double value = scale->get<double>();
  auto bytes = base64Decode(vec->get_ref<const std::string&>());
  if (!bytes || !sync::db::isUsableClipVector(bytes, value)) return std::nullopt;
  entry.scale = value;
  entry.vec = std::move(*bytes);
  return entry;
}

}  // namespace

std::optional<QuantizedVector> quantizeVector(const std::vector<float>& values) {
  double largest = 0;
  for (float value : values) {
    if (!std::isfinite(value)) return std::nullopt;
    largest = std::max(largest, std::fabs(static_cast<double>(value)));
  }
  // Also keeps the division below from having a scale of 0.
  if (largest == 0) return std::nullopt;
  QuantizedVector out;
  out.scale = sixDigits(largest / 127);
  out.bytes.reserve(values.size());
  for (float value : values) {
    // Divides by the rounded scale, the one a reader multiplies with. With a largest value of 0.5,
    // -0.25 gives -63.49997 and so -63, where the unrounded scale would give -63.5 and -64.
    double step = std::round(static_cast<double>(value) / out.scale);  // halves away from zero
    step = std::clamp(step, -127.0, 127.0);
    // Stored as two's complement: -63 becomes the byte 193.
    out.bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(step)));
  }
  return out;
}

Bytes encodeClipShard(const std::vector<sync::db::ClipShardEntry>& rows, const std::string& embedder) {
  Json files = Json::array();
  for (const auto& row : rows) {
    Json entry = Json::object();
    entry["fileId"] = row.fileId;
    if (row.vec) {
      entry["scale"] = row.scale;
      entry["vec"] = base64Encode(*row.vec);
    } else {
      entry["vec"] = nullptr;
    }
    files.push_back(std::move(entry));
  }
  Json shard = Json::object();
  shard["v"] = 1;
  shard["dims"] = sync::db::kClipDims;
  shard["dtype"] = "int8";
  shard["embedder"] = embedder;
  shard["files"] = std::move(files);
  return toBytes(compactJson(shard));
}

// The two empty results differ for intake(): nothing means try again with a newer program, while
// an empty list marks the shard as read.
std::optional<std::vector<sync::db::ClipShardEntry>> parseClipShard(ByteView bytes) {
  std::vector<sync::db::ClipShardEntry> entries;
  auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                          JsonLimits{kMaxClipShardBytes, kMaxClipShardDepth});
  if (!parsed || !parsed->is_object()) return entries;
  const Json& shard = *parsed;
  auto v = shard.find("v");
  if (v == shard.end() || !v->is_number_integer()) return entries;
  // Decided before the other fields are looked at, as a newer format may change them. 2 gives
  // nothing; 0 and -1 give an empty list.
  if (v->is_number_unsigned() && v->get<uint64_t>() > 1) return std::nullopt;
  if (!v->is_number_unsigned() || v->get<uint64_t>() != 1) return entries;
  auto dtype = shard.find("dtype");
  auto dims = shard.find("dims");
  auto files = shard.find("files");
  if (dtype == shard.end() || *dtype != "int8" || dims == shard.end() || !dims->is_number_unsigned() ||
      dims->get<uint64_t>() != sync::db::kClipDims || files == shard.end() || !files->is_array())
    return entries;
  for (const auto& item : *files)
    if (auto entry = entryOf(item)) entries.push_back(std::move(*entry));
  return entries;
}

}  // namespace ombrel::clip
