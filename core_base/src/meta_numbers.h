#pragma once

#include <cstdint>
#include <optional>

#include "core_base/src/json.h"

namespace ombrel {

// How whole numbers of a file's metadata JSON are read. The metadata record and the index columns copied
// from it both read through these, so a value never means one number in the record and another in the
// index.

// An integer as it is; a finite real rounded to the nearest integer, halves away from zero; anything else,
// and a value outside the 64-bit range, gives nothing.
std::optional<int64_t> metaInteger(const Json& value);

// Clockwise quarter turns: only the integers 1, 2 and 3 are kept; anything else (2.0 included) is 0.
int64_t metaQuarterTurns(const Json& value);

}  // namespace ombrel
