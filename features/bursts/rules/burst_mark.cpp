/*
 * Merge marks, the JSON notes saying which frames a photo was merged from, are read and written
 * here. Text is parsed under size and depth limits, and both text readers end in the same
 * fromJson, which decides what counts as a mark. Optional fields fall back to defaults, while a
 * missing required one means no mark at all.
 */
#include "features/bursts/rules/burst_mark.h"

#include <unordered_set>

namespace ombrel::bursts {
namespace {

// Marks are small; a larger or deeper text is someone else's data.
constexpr JsonLimits kMarkLimits{256 * 1024, 16};
// Wider than the limits for a mark alone, since this text is the whole metadata around it.
constexpr JsonLimits kMetaLimits{1 << 20, 32};

// A whole number of at least 1 as a signed value; none for anything else (fractions, text, 0, negatives,
// and counts beyond int64).
std::optional<int64_t> positiveInteger(const Json& value) {
  // Unsigned comes first because the JSON library also reports unsigned numbers as integers, and a
  // value above INT64_MAX would wrap when read as signed.
  if (value.is_number_unsigned()) {
    auto n = value.get<uint64_t>();
    if (n < 1 || n > uint64_t(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<int64_t>();
    if (n < 1) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> BurstMergeMark::stringList(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  std::unordered_set<std::string> seen;
  for (const Json& item : value) {
    // The cap counts accepted ids, so empty, repeated or non-text items do not use it up: ["a",
    // "", "a", 3, "b"] gives a and b.
    if (out.size() >= kMaxFrames) break;
    if (!item.is_string()) continue;
    const auto& text = item.get_ref<const std::string&>();
    if (text.empty() || !seen.insert(text).second) continue;
    out.push_back(text);
  }
  return out;
}

std::optional<BurstMergeMark> BurstMergeMark::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto v = value.find("v");
  // Any version from 1 up is accepted.
  if (v == value.end() || !positiveInteger(*v)) return std::nullopt;
  auto ref = value.find("ref");
  if (ref == value.end() || !ref->is_string() || ref->get_ref<const std::string&>().empty())
    return std::nullopt;
  auto frames = value.find("frames");
  BurstMergeMark mark;
  if (frames != value.end()) mark.frames = stringList(*frames);
  if (mark.frames.empty()) return std::nullopt;
  mark.ref = ref->get<std::string>();
  auto used = value.find("used");
  auto count = used == value.end() ? std::nullopt : positiveInteger(*used);
  // Without a valid count, all listed frames are taken as used.
  mark.used = count ? *count : static_cast<int64_t>(mark.frames.size());
  auto fused = value.find("fused");
  mark.fused = fused != value.end() && fused->is_boolean() && fused->get<bool>();
  return mark;
}

Json BurstMergeMark::toJson() const {
  Json out = {{"v", 1}, {"frames", frames}, {"ref", ref}, {"used", used}};
  // Left out when false, which reads back as false.
  if (fused) out["fused"] = true;
  return out;
}

// Takes the mark's own object, unlike the function below, which starts from the full metadata and
// steps through ext.
std::optional<BurstMergeMark> mergeMarkOf(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto json = parseJson(text, kMarkLimits);
  if (!json) return std::nullopt;
  return BurstMergeMark::fromJson(*json);
}

std::optional<BurstMergeMark> burstMergeMarkOfMeta(std::string_view metaJson) {
  auto meta = parseJson(metaJson, kMetaLimits);
  if (!meta || !meta->is_object()) return std::nullopt;
  auto ext = meta->find("ext");
  if (ext == meta->end() || !ext->is_object()) return std::nullopt;
  auto mark = ext->find("burstMerge");
  if (mark == ext->end()) return std::nullopt;
  return BurstMergeMark::fromJson(*mark);
}

}  // namespace ombrel::bursts
