/*
 * Adds or removes one statement, known by its Sid, in a bucket policy held as JSON text. Both
 * edits parse the policy, set aside the statements that are not ours and write the result back
 * with the other top-level fields kept. Text that is not a JSON object within the limits throws
 * FormatError, so a policy that cannot be read is never overwritten.
 */
#include "core_links/src/access/links_policy.h"

#include "core_base/src/json.h"
#include "core_media/src/text_util.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

// Bucket policies are at most 20 KiB at AWS; the bound leaves room for other providers.
constexpr JsonLimits kPolicyLimits{.maxBytes = 1 << 20, .maxDepth = 32};

Json parsePolicy(std::string_view text) {
  auto json = parseJson(text, kPolicyLimits);
  if (!json || !json->is_object()) throw storage::FormatError("policy not understood");
  return std::move(*json);
}

// The statements as a list, without ours.
Json othersStatements(const Json& policy) {
  Json statements = Json::array();
  auto it = policy.find("Statement");
  if (it != policy.end()) {
    // A policy may hold a single statement without a list, so it is wrapped to be handled the same
    // way.
    if (it->is_array())
      statements = *it;
    else
      statements.push_back(*it);
  }
  Json kept = Json::array();
  for (auto& statement : statements) {
    bool ours = statement.is_object() && statement.contains("Sid") && statement["Sid"] == kLinksStatementSid;
    if (!ours) kept.push_back(std::move(statement));
  }
  return kept;
}

}  // namespace

std::string linksPolicy(std::string_view bucketName, const std::optional<std::string>& current) {
  Json policy;
  // Blank text counts as no policy and starts a new one.
  if (current && !media::trimText(*current).empty()) {
    policy = parsePolicy(*current);
  } else {
    policy = Json::object();
    policy["Version"] = "2012-10-17";
    policy["Statement"] = Json::array();
  }
  // Ours is dropped before it is added again, so applying twice still leaves one.
  Json statements = othersStatements(policy);
  Json ours = Json::object();
  ours["Sid"] = kLinksStatementSid;
  ours["Effect"] = "Allow";
  ours["Principal"] = "*";
  ours["Action"] = "s3:GetObject";
  ours["Resource"] = "arn:aws:s3:::" + std::string(bucketName) + "/links/*";
  statements.push_back(std::move(ours));
  policy["Statement"] = std::move(statements);
  return policy.dump(2);
}

std::optional<std::string> withoutLinksStatement(std::string_view current) {
  Json policy = parsePolicy(current);
  Json statements = othersStatements(policy);
  // Empty tells the caller to delete the policy, as no statements are left.
  if (statements.empty()) return std::nullopt;
  policy["Statement"] = std::move(statements);
  return policy.dump(2);
}

bool hasLinksStatement(const std::optional<std::string>& current) {
  return current && current->find(kLinksStatementSid) != std::string::npos;
}

}  // namespace ombrel::links
