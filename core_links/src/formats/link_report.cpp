/*
 * Writes the outcome of a link's publication as compact JSON and reads it back. Skip reasons
 * travel as names, looked up in one table for both directions. Reading is lenient, so a missing
 * field keeps its default.
 */
#include "core_links/src/formats/link_report.h"

#include <algorithm>
#include <array>

#include "core_links/src/formats/json_fields.h"

namespace ombrel::links {

namespace {

// Indexed by the enum's value: the order must match LinkSkipReason, and a new reason needs its
// name here at the same place.
constexpr std::array<std::string_view, 4> kSkipNames = {"noPartCopy", "tooLarge", "refused", "elsewhere"};

}  // namespace

std::string_view linkSkipReasonName(LinkSkipReason reason) {
  return kSkipNames[static_cast<size_t>(reason)];
}

std::optional<LinkSkipReason> linkSkipReasonNamed(std::string_view name) {
  for (size_t i = 0; i < kSkipNames.size(); ++i)
    if (kSkipNames[i] == name) return static_cast<LinkSkipReason>(i);
  return std::nullopt;
}

LinkReport LinkReport::fromText(std::string_view text) {
  LinkReport report;
  if (text.empty()) return report;
  auto json = parseJson(text, JsonLimits{.maxBytes = 64 << 10, .maxDepth = 8});
  if (!json || !json->is_object()) return report;
  report.syncedMs = int64Field(*json, "syncedMs");
  // Clamped while still 64-bit, so the cast to int cannot overflow: 5000000000 becomes 1073741824
  // and -3 becomes 0.
  report.skipped =
      static_cast<int>(std::clamp<int64_t>(int64Field(*json, "skipped").value_or(0), 0, 1 << 30));
  // An unknown name leaves the reason empty but keeps the rest of the report.
  if (auto name = stringField(*json, "skipReason")) report.skipReason = linkSkipReasonNamed(*name);
  report.skipCode = stringField(*json, "skipCode");
  report.error = stringField(*json, "error");
  report.errorMs = int64Field(*json, "errorMs");
  return report;
}

std::string LinkReport::toText() const {
  Json json = Json::object();
  json["v"] = 1;
  if (syncedMs) json["syncedMs"] = *syncedMs;
  if (skipped > 0) json["skipped"] = skipped;
  if (skipReason) json["skipReason"] = linkSkipReasonName(*skipReason);
  if (skipCode) json["skipCode"] = *skipCode;
  if (error) json["error"] = *error;
  if (errorMs) json["errorMs"] = *errorMs;
  return compactJson(json);
}

}  // namespace ombrel::links
