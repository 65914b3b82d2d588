#pragma once

#include <cstdint>
#include <string>

#include "core_base/src/json.h"

namespace ombrel::crypto {

inline constexpr char kArgon2id13[] = "argon2id13";

// Parameters of the Argon2id passphrase derivation.
struct KdfParams {
  std::string alg;
  int64_t opsLimit = 0;
  int64_t memLimit = 0;  // bytes

  // Reads "alg", "opsLimit", "memLimit" and checks the ranges; the algorithm name is checked at derivation.
  static KdfParams fromJson(const Json& object);
  Json toJson() const;
  // For logs, e.g. "KdfParams(argon2id13, ops 3, mem 256 MiB)".
  std::string toString() const;
  bool operator==(const KdfParams&) const = default;
};

inline constexpr int64_t kMinOpsLimit = 1;
inline constexpr int64_t kMaxOpsLimit = 16;
inline constexpr int64_t kMinMemLimit = 8192;
inline constexpr int64_t kMaxMemLimit = 1073741824;

// The parameter sets new wraps use; unlocking always uses what a bundle records.
KdfParams primaryKdfParams();
KdfParams lowMemoryKdfParams();

bool kdfParamsInRange(const KdfParams& params);
// Fails unless the algorithm is the one derivation supports.
void checkKdfAlgorithm(const KdfParams& params);

}  // namespace ombrel::crypto
