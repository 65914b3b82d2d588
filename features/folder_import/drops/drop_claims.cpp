/*
 * Keeps the claims in one shared list and works out the answer from their functions at each
 * question, storing no result.
 */
#include "features/folder_import/drops/drop_claims.h"

#include <algorithm>

namespace ombrel::folder_import {

DropClaims& DropClaims::instance() {
  static DropClaims claims;
  return claims;
}

void DropClaims::add(DropClaim claim) {
  claims_.push_back(std::move(claim));
}

void DropClaims::remove(const DropClaim& claim) {
  // Equality looks at the owner alone, so the function need not match.
  auto it = std::find(claims_.begin(), claims_.end(), claim);
  if (it != claims_.end()) claims_.erase(it);
}

bool DropClaims::claimed() const {
  // An empty function counts as no, since calling it would throw.
  return std::any_of(claims_.begin(), claims_.end(),
                     [](const DropClaim& claim) { return claim.active && claim.active(); });
}

}  // namespace ombrel::folder_import
