#pragma once
// What the link screens watch, read from the local index: the link settings, the bucket's access and
// trouble, the album names and the files a link added that are still marked new.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_links/src/formats/link_access.h"
#include "core_links/src/formats/link_trouble.h"
#include "core_links/src/records/link_records.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel {

// What the app knows of the link bucket; both absent without public access.
struct LinkBucketState {
  std::optional<links::LinkAccess> access;
  std::optional<links::LinkTrouble> trouble;
  bool operator==(const LinkBucketState&) const = default;
};

std::string linkAccessKey(const std::string& bucketId);
std::string linkTroubleKey(const std::string& bucketId);

// The library settings whose key starts with "link" (case kept), key to value.
std::map<std::string, std::string> linkSettingsIn(sync::db::DbContext& context);
// The rows of the bucket's access and trouble only.
std::map<std::string, std::string> bucketSettingsIn(sync::db::DbContext& context);
// Unreadable values count as absent.
LinkBucketState bucketStateOf(const std::map<std::string, std::string>& settings,
                              const std::string& bucketId);
// Newest created first; equal times keep their order.
void sortNewestFirst(std::vector<links::LinkRecord>& records);

// Every collection that is not deleted, of every kind; "" for one without a name.
std::map<std::string, std::string> albumNamesIn(sync::db::DbContext& context);

// Link id to the ids of the live files it added that are still marked new, newest first.
using UnreviewedFiles = std::map<std::string, std::vector<std::string>>;
UnreviewedFiles unreviewedIn(sync::db::DbContext& context);

// True when one of the public addresses' hosts lies under `domain`.
bool onHostDomain(const std::vector<std::string>& baseUrls, const std::string& domain);
// The domain of Hetzner's object storage.
inline constexpr const char* kHetznerStorageDomain = "your-objectstorage.com";

}  // namespace ombrel
