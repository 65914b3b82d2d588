#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/json.h"

namespace ombrel::links {

enum class LinkProblem {
  noPublicAccess,
  htmlNotInline,
  noCopy,
  anonymousList,
  bucketOpen,
  policyPending,
  pageRefused,
  lockRefused,
  manifestRefused,
  previewRefused,
  pageMissing,
  lockMissing,
  manifestMissing,
  manifestSealed,
  noAnswer,
};
std::string_view linkProblemName(LinkProblem problem);
std::optional<LinkProblem> linkProblemNamed(std::string_view name);

// The last problem seen on a link bucket; stored as "linkTrouble/<bucket hash>".
struct LinkTrouble {
  LinkProblem problem = LinkProblem::noAnswer;
  int64_t ms = 0;
  std::optional<std::string> code;  // the provider's error code or the HTTP status

  // Nothing for empty text, text that is no JSON object, or a problem it does not name.
  static std::optional<LinkTrouble> fromText(std::string_view text);
  std::string toText() const;
  bool operator==(const LinkTrouble&) const = default;
};

}  // namespace ombrel::links
