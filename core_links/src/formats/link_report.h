#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::links {

// Why originals of a link stayed previews.
enum class LinkSkipReason { noPartCopy, tooLarge, refused, elsewhere };
std::string_view linkSkipReasonName(LinkSkipReason reason);
std::optional<LinkSkipReason> linkSkipReasonNamed(std::string_view name);

// The outcome of a link's last publication; stored as "linkReport/<id>".
struct LinkReport {
  std::optional<int64_t> syncedMs;
  int skipped = 0;
  std::optional<LinkSkipReason> skipReason;
  std::optional<std::string> skipCode;
  std::optional<std::string> error;
  std::optional<int64_t> errorMs;

  // The empty report for empty text and text that is no JSON object.
  static LinkReport fromText(std::string_view text);
  std::string toText() const;
  bool operator==(const LinkReport&) const = default;
};

}  // namespace ombrel::links
