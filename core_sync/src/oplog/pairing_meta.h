#pragma once

#include <optional>
#include <string>

#include "core_base/src/json.h"

namespace ombrel::sync {

// The metadata patch {"ext": ...} that records a file's live pair and role; a role left from an earlier
// pairing is dropped when none is given.
Json pairingMeta(const Json& currentMeta, const std::string& livePairId,
                 const std::optional<std::string>& role = std::nullopt);

}  // namespace ombrel::sync
