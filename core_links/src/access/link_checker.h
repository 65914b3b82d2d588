#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core_links/src/crypto/link_crypto.h"
#include "core_links/src/formats/link_access.h"
#include "core_links/src/formats/link_config.h"
#include "core_links/src/formats/link_manifest.h"
#include "core_links/src/formats/link_trouble.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/public_access.h"

namespace ombrel::links {

// What reading one link as a stranger found; fields stay absent when the check stopped before them.
struct LinkCheckResult {
  std::optional<bool> page;
  std::optional<bool> noCache;
  std::optional<bool> pageMatches;  // the served page is byte for byte this app's
  std::optional<bool> lock;
  std::optional<bool> manifest;
  std::optional<int64_t> items;
  std::optional<bool> preview;
  std::optional<LinkProblem> problem;
  std::optional<std::string> providerSaid;  // the status of the failed request

  // The bucket refuses strangers what exists: remembered as the bucket's trouble.
  bool refused() const;
  bool operator==(const LinkCheckResult&) const = default;
};

// The name of the first item's small thumbnail, else its large one, among items that have either.
std::optional<std::string> previewKeyOf(const LinkManifest& manifest);

// Reads a published link the way a visitor's browser does: unsigned GETs at the bucket's public base,
// with a signed head to tell a refusal from a missing object.
class LinkChecker {
 public:
  // The lower-case hex SHA-256 of this app's copy of a viewer page object; none: not compared.
  using PageDigest = std::function<std::optional<std::string>(const std::string& key)>;
  LinkChecker(storage::ObjectStore& store, storage::PublicAccess& access, const LinkCrypto& crypto,
              PageDigest pageDigest = {});

  static std::string at(const LinkAccess& access, const std::string& key);
  LinkCheckResult check(const LinkConfig& config, const LinkAccess& access);
  LinkProblem refusedOrMissing(const std::string& key, LinkProblem refused, LinkProblem missing);

 private:
  storage::ObjectStore& store_;
  storage::PublicAccess& access_;
  const LinkCrypto& crypto_;
  PageDigest pageDigest_;
};

}  // namespace ombrel::links
