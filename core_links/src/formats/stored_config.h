#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_links/src/formats/link_config.h"
#include "core_sync/src/sync_crypto.h"

namespace ombrel::links {

// "link/<id>": the library setting that holds a link's sealed config.
std::string linkSettingKey(std::string_view id);

// The setting's value: b64 of the config JSON sealed by the library under "library_settings/link/<id>".
std::string sealLinkConfig(const sync::SyncCrypto& crypto, const LinkConfig& config);

// The config stored under the setting of link `id`, or nothing when the value does not open, decode or
// read, when `id` is not of link-id shape, or when the config names another id than its setting.
std::optional<LinkConfig> openLinkConfig(const sync::SyncCrypto& crypto, std::string_view id,
                                         std::string_view value);

}  // namespace ombrel::links
