#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/tree_listing.h"

namespace ombrel::storage {

// Readers of WebDAV answers. They take bytes straight from the network: malformed input gives
// nothing, skipped entries or "listing was not a multistatus document", never a crash.

// The direct children of `folder` (a key path, "" for the base folder) in a PROPFIND multistatus
// answer. `baseSegments` are the non-empty path segments of the base URL. With `rawNames` the
// names are taken as they stand; otherwise they are decoded as store names and others skipped.
std::vector<TreeEntry> parseMultistatus(ByteView body, const std::vector<std::string>& baseSegments,
                                        const std::string& folder, bool rawNames = false);

// An HTTP date in any of its three forms, else ISO 8601; epoch milliseconds or nothing.
std::optional<int64_t> parseDavDate(const std::optional<std::string>& text);

// The quota properties of a PROPFIND answer; nothing when the body is no XML or names neither.
std::optional<StoreSpace> parseQuota(ByteView body);

// True when a depth-0 PROPFIND answer describes a folder (some servers also answer 207 for a
// file asked for as a folder, so the status alone does not tell).
bool multistatusNamesFolder(ByteView body);

// The text of the LOCK body that asks for an exclusive write lock.
const std::string& lockRequestBody();

// The text of the PROPFIND body that asks for the listing properties.
const std::string& propfindListingBody();
const std::string& propfindQuotaBody();

}  // namespace ombrel::storage
