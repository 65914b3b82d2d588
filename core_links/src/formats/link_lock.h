#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_crypto/src/wrapped.h"

namespace ombrel::links {

// The lock object of a password link ("links/<id>/lock"): the link key wrapped under a key derived from
// the password with Argon2id, with the derivation's parameters.
struct LinkLock {
  int64_t ops = 3;
  int64_t mem = 67108864;
  crypto::Wrapped key;

  // Nothing for text that is no version-1 lock of this algorithm, with parameters libsodium cannot run or a
  // wrapped key of the wrong size.
  static std::optional<LinkLock> fromText(std::string_view text);
  std::string toText() const;
  bool operator==(const LinkLock&) const = default;
};

}  // namespace ombrel::links
