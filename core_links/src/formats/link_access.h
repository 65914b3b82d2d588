#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_base/src/json.h"

namespace ombrel::links {

enum class LinkAccessMode { acl, policy };

// How the link bucket serves links, as the bucket probe found it; stored as "linkAccess/<bucket hash>".
struct LinkAccess {
  LinkAccessMode mode = LinkAccessMode::acl;
  std::string base;  // public base address, no trailing "/"
  int64_t probedMs = 0;
  std::optional<bool> partCopy;
  std::optional<bool> postUpload;
  int pages = 0;  // viewer pages placed in the bucket; 0 none

  // Nothing for a value that is no object, an unknown mode or a base that is no string.
  static std::optional<LinkAccess> fromJson(const Json& map);
  // The stored text form; nothing for text that is no JSON object or does not read.
  static std::optional<LinkAccess> fromText(std::string_view text);
  Json toJson() const;
  LinkAccess withPages(int n) const;
  bool operator==(const LinkAccess&) const = default;
};

// "linkAccess/<hash>" and "linkTrouble/<hash>" name a bucket by the SHA-256 of its identity text.
std::string bucketHash(std::string_view bucketId);

}  // namespace ombrel::links
