/*
 * Keeps a link bucket's trouble as compact JSON, with the problem written by name through a table
 * that serves both directions. Reading needs a known problem name; the time and the code may be
 * missing.
 */
#include "core_links/src/formats/link_trouble.h"

#include <array>

#include "core_links/src/formats/json_fields.h"

namespace ombrel::links {

namespace {

// Positions follow LinkProblem, which is cast straight to an index here. Stored texts hold these
// names, so renaming one makes older texts with it unreadable.
constexpr std::array<std::string_view, 15> kProblemNames = {
    "noPublicAccess", "htmlNotInline", "noCopy",          "anonymousList",   "bucketOpen",
    "policyPending",  "pageRefused",   "lockRefused",     "manifestRefused", "previewRefused",
    "pageMissing",    "lockMissing",   "manifestMissing", "manifestSealed",  "noAnswer"};

}  // namespace

std::string_view linkProblemName(LinkProblem problem) {
  return kProblemNames[static_cast<size_t>(problem)];
}

std::optional<LinkProblem> linkProblemNamed(std::string_view name) {
  for (size_t i = 0; i < kProblemNames.size(); ++i)
    if (kProblemNames[i] == name) return static_cast<LinkProblem>(i);
  return std::nullopt;
}

std::optional<LinkTrouble> LinkTrouble::fromText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto json = parseJson(text, JsonLimits{.maxBytes = 64 << 10, .maxDepth = 8});
  if (!json || !json->is_object()) return std::nullopt;
  auto name = stringField(*json, "problem");
  auto problem = name ? linkProblemNamed(*name) : std::nullopt;
  if (!problem) return std::nullopt;
  // Text with just {"problem":"noAnswer"} is still accepted, with ms 0 and no code.
  return LinkTrouble{*problem, int64Field(*json, "ms").value_or(0), stringField(*json, "code")};
}

std::string LinkTrouble::toText() const {
  Json json = Json::object();
  json["v"] = 1;
  json["problem"] = linkProblemName(problem);
  json["ms"] = ms;
  if (code) json["code"] = *code;
  return compactJson(json);
}

}  // namespace ombrel::links
