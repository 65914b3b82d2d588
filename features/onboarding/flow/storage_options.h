#pragma once
// The storage services the app offers for a library's home: the option table with its texts, the S3
// presets, and the lookups from a route word, an endpoint or a stored choice back to an option.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_storage/src/common/url.h"

namespace ombrel {

namespace storage {
class S3Config;
}
struct OnboardingDraft;

enum class StorageOptionId {
  hetzner,
  idriveE2,
  backblazeB2,
  otherS3,
  dropbox,
  oneDrive,
  webdav,
  mailboxOrg,
  nextcloud,
  hetznerStorageShare,
  magentaCloud,
  hetznerStorageBox,
  stratoHiDrive,
  gmx,
  webDe,
  koofr,
  pCloud,
  ownCloud,
  seafile,
  synology,
  otherWebDav,
};

enum class LinkSupport { works, no, untested, varies };

struct StorageRegion {
  std::string id;
  std::string label;
};

struct S3Preset {
  std::string domain;
  bool pathStyle = false;
  bool endpointOnDomain = false;
  std::string regionWord;
  std::vector<StorageRegion> regions;
  std::optional<std::string> endpointTemplate;
  std::optional<std::string> endpointHint;

  // The endpoint's host is the domain or a sub-domain of it (case-insensitive).
  bool matchesHost(const storage::Url& endpoint) const;
  bool matchesHost(std::string_view endpointText) const;
  const StorageRegion* region(std::string_view id) const;
  std::optional<std::string> endpointFor(std::string_view region) const;
};

struct StorageOption {
  StorageOptionId id;
  std::string slug;
  std::string name;
  std::string description;
  std::string linkNote;
  LinkSupport linkSupport;
  const S3Preset* s3Preset = nullptr;
  bool opensS3Form = false;
};

// The seven top-level options in table order, OneDrive included.
const std::vector<StorageOption>& storageOptions();
// The options the picker shows: all but OneDrive.
std::vector<const StorageOption*> visibleStorageOptions();
const StorageOption* storageOptionBySlug(std::string_view slug);
const StorageOption* storageOptionById(StorageOptionId id);
// The S3 preset of the first top-level option whose domain holds the endpoint.
const S3Preset* presetForEndpoint(const storage::Url& endpoint);
const S3Preset& hetznerPreset();

// The top-level option whose preset holds the configuration's endpoint.
const StorageOption* storageOptionOf(const storage::S3Config& config);
// The route of the S3 form a stored S3 choice came from.
std::string onboardingPathFor(const std::optional<storage::S3Config>& config,
                              const std::optional<std::string>& slug);
// The route of the storage screen an onboarding draft came from.
std::string storageRouteFor(const OnboardingDraft& draft);

// The Hetzner location named by the first label of an endpoint on Hetzner's domain.
std::optional<std::string> hetznerLocationOf(std::string_view endpointText);

}  // namespace ombrel
