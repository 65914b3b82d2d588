#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"

namespace ombrel::links {

enum class LinkKind { album, selection };
std::string_view linkKindName(LinkKind kind);
std::optional<LinkKind> linkKindNamed(std::string_view name);

inline constexpr int64_t kDefaultAddMaxBytes = 1073741824;

// A link's contribution settings: the box key pair visitors seal uploads to, and the upload limits.
struct LinkAdd {
  bool on = false;
  Bytes pk;  // X25519 public key, 32 bytes
  Bytes sk;  // its secret key, 32 bytes; never published
  int64_t maxBytes = kDefaultAddMaxBytes;
  bool autoAdd = false;

  // A fresh box key pair, 1 GiB uploads, reviewed contributions.
  static LinkAdd create();
  // Nothing (never an error) for a value that is no object or lacks a well-formed key pair.
  static std::optional<LinkAdd> fromJson(const Json& value);
  Json toJson() const;
  bool operator==(const LinkAdd&) const = default;
};

// A link's settings, kept sealed as the library setting "link/<id>". Keys of newer versions are kept in
// `extra` and written back unchanged.
struct LinkConfig {
  std::string id;
  Bytes key;      // link key, 32 bytes
  Bytes nameKey;  // names the published copies, 32 bytes
  std::string title;
  LinkKind kind = LinkKind::selection;
  int64_t createdMs = 0;
  bool originals = false;
  int viewer = 0;
  std::optional<std::string> collectionId;
  bool subAlbums = false;
  std::vector<std::string> fileIds;
  std::optional<int64_t> expiresMs;
  std::optional<Bytes> salt;  // 16 bytes, present exactly when the link has a password
  std::optional<LinkAdd> add;
  bool details = false;
  bool place = false;
  Json extra = Json::object();

  // Fails with storage::FormatError naming the first field that does not pass ("link config id", ...).
  static LinkConfig fromJson(const Json& map);
  Json toJson() const;
  bool operator==(const LinkConfig&) const = default;
};

}  // namespace ombrel::links
