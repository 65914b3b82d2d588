#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/src/json.h"
#include "core_crypto/src/wrapped.h"
#include "core_links/src/formats/link_details.h"
#include "core_links/src/formats/link_edit.h"

namespace ombrel::links {

// A manifest of a later version than this app reads: not damaged, only unsupported.
class UnsupportedManifest : public std::runtime_error {
 public:
  UnsupportedManifest() : std::runtime_error("unsupported manifest") {}
};

struct ManifestSection {
  std::optional<std::string> title;
  std::vector<int> items;  // indexes into the manifest's items

  Json toJson() const;
  void appendText(std::string& out) const;
  bool operator==(const ManifestSection&) const = default;
};

// What a visitor needs to upload into the link's inbox.
struct ManifestAdd {
  std::string pk;                                           // b64u of the link's box public key
  std::string prefix;                                       // "inbox/<id>/"
  std::vector<std::pair<std::string, std::string>> fields;  // the presigned POST's form fields, in order
  int64_t maxBytes = 0;
  int64_t untilMs = 0;
  int waiting = 0;
  bool autoAdd = false;

  // Nothing when any rule fails; never an error.
  static std::optional<ManifestAdd> fromJson(const Json& value);
  Json toJson() const;
  void appendText(std::string& out) const;
  bool operator==(const ManifestAdd&) const = default;
};

// One published photo or video.
struct LinkItem {
  std::string id;
  std::string kind = "image";
  crypto::Wrapped k;                   // the file key wrapped under the link key
  int e = 2;                           // the file's encryption format version
  std::optional<std::string> s, l, o;  // names of the published copies under links/<id>/
  std::optional<std::string> mime;
  std::optional<std::string> fileName;
  std::optional<int64_t> captureMs;
  std::optional<std::string> caption;
  std::optional<int64_t> w, h;
  std::optional<int64_t> dur;
  int r = 0;  // quarter turns
  std::optional<LinkEdit> ed;
  int64_t size = 0;
  int64_t sBytes = 0;
  int64_t lBytes = 0;
  int64_t oBytes = 0;
  std::vector<std::string> up;  // contributions the file came from
  std::optional<LinkDetails> md;

  Json toJson() const;
  // compactJson(toJson()) added to `out`.
  void appendText(std::string& out) const;
  bool operator==(const LinkItem&) const = default;
};

// The one record a visitor's viewer page opens to show a link.
struct LinkManifest {
  std::string title;
  int64_t createdMs = 0;
  std::optional<int64_t> expiresMs;
  bool originals = false;
  std::vector<ManifestSection> sections;
  std::vector<LinkItem> items;
  std::optional<ManifestAdd> add;
  bool details = false;
  // The clock of the config this manifest was written from: a device holding an older config leaves the
  // manifest alone. The viewer page ignores it.
  std::optional<std::string> hlc;

  // Fails with storage::FormatError "manifest version", "manifest lists", "link item", "manifest item key"
  // or "manifest field", or with UnsupportedManifest for a version above 1.
  static LinkManifest parse(const Json& map);
  // The opened text: refused ("manifest field") above kMaxManifestBytes or kMaxManifestDepth before parsing.
  static LinkManifest parseText(std::string_view text);
  // The body after the version check.
  static LinkManifest fromJson(const Json& map);
  Json toJson() const;
  // The bytes compactJson(toJson()) gives, written straight from the fields: the tree of a large link's
  // manifest cost more to build than to print.
  std::string toText() const;
  bool operator==(const LinkManifest&) const = default;
};

// Far above the largest link's manifest (about 600 bytes an item), well below what would strain memory.
inline constexpr size_t kMaxManifestBytes = 64u << 20;
// A manifest nests seven levels (manifest, items, item, edit, tone, face boxes, box).
inline constexpr int kMaxManifestDepth = 16;

}  // namespace ombrel::links
