#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::links {

// The bucket policy statement that lets anyone read an object under links/ whose exact name they know,
// and nothing else: no listing, nothing outside links/.
inline constexpr std::string_view kLinksStatementSid = "OmbrelPublicLinks";

// The current policy with the links statement last (a fresh policy when there is none), indented by two
// spaces; the policy's other statements and keys keep their values and order. A current text that is not
// a JSON object fails with storage::FormatError "policy not understood".
std::string linksPolicy(std::string_view bucketName, const std::optional<std::string>& current);

// The current policy without the links statement, or nothing when no statement is left. Fails as
// linksPolicy does.
std::optional<std::string> withoutLinksStatement(std::string_view current);

// Whether the current policy text mentions the links statement anywhere.
bool hasLinksStatement(const std::optional<std::string>& current);

}  // namespace ombrel::links
