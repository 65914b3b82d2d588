#pragma once

#include <string>

#include "core_links/src/formats/link_access.h"
#include "core_links/src/formats/link_config.h"

namespace ombrel::links {

// "<base>/<viewer page>#<id>.<key>", or "<id>.p.<salt>" for a password link, whose address never holds
// its key; key and salt in URL-safe base64 without padding.
std::string linkAddress(const LinkConfig& config, const LinkAccess& access);

}  // namespace ombrel::links
