#pragma once

#include <cstdint>

#include "core_crypto/src/guarded_key.h"

namespace ombrel::crypto {

// Subkeys of the key hierarchy: (parent, id, 8-byte context).
inline constexpr uint64_t opLogSubkeyId = 1;
inline constexpr char kOpLogContext[] = "zarn_ops";
inline constexpr uint64_t indexKeySubkeyId = 2;
inline constexpr char kIndexKeyContext[] = "zarn_mlx";
inline constexpr uint64_t databaseSubkeyId = 3;
inline constexpr char kDatabaseContext[] = "zarn_sql";
inline constexpr uint64_t contentFingerprintSubkeyId = 1;
inline constexpr char kContentFingerprintContext[] = "zarn_dfp";

// A 32-byte subkey of a 32-byte parent, straight into guarded memory.
GuardedKey deriveSubkey(const GuardedKey& parent, uint64_t subkeyId, const char (&context)[9]);

}  // namespace ombrel::crypto
