#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/op.h"

namespace ombrel::sync {

// One recorded revocation; identified by (target, revoker, stamp text).
struct Revocation {
  std::string targetId;
  std::string revokerId;
  std::string hlc;
  int64_t seenSeq = 0;
  std::optional<int64_t> batchSeq;
  std::optional<std::string> targetKey;
  std::optional<int64_t> targetSignedFrom;

  bool operator==(const Revocation& other) const {
    return targetId == other.targetId && revokerId == other.revokerId && hlc == other.hlc;
  }
  size_t hash() const;
  // "Revocation(T by R at H, seen S, batch B)"; an absent batch reads "null".
  std::string toString() const;
};

// Orders by the stamp texts, code unit by code unit (the clock order).
bool byHlc(const Revocation& a, const Revocation& b);

struct TargetKey {
  std::string key;
  std::optional<int64_t> signedFrom;
  bool operator==(const TargetKey&) const = default;
};

// The revocations in force, every revoked device's last trusted batch and the key named for it. Every
// device computes the same state from the same rows.
class RevocationState {
 public:
  static const RevocationState& empty();
  static RevocationState resolve(const std::vector<Revocation>& revocations);

  // Held first, then undecided ones; defeated revocations are left out.
  const std::vector<Revocation>& revocations() const { return revocations_; }
  const std::map<std::string, int64_t>& trustedLimits() const { return trustedLimits_; }
  const std::map<std::string, TargetKey>& targetKeys() const { return targetKeys_; }
  bool isRevoked(const std::string& deviceId) const { return trustedLimits_.count(deviceId) > 0; }

 private:
  std::vector<Revocation> revocations_;
  std::map<std::string, int64_t> trustedLimits_;
  std::map<std::string, TargetKey> targetKeys_;
};

RevocationState revocationStateOf(const std::vector<db::DeviceRevocationRow>& rows);

// The row to record for a deviceRevoked op. The revoker is the device whose verified batch carried the op
// (its `by` member is only the writer's claim) ...
db::RevocationNote revocationFromBatch(const DeviceRevoked& op, const std::string& batchDeviceId,
                                       int64_t batchSeq);
// ... or, for an op re-issued in a snapshot whose signature was checked against its writer, the `by` the
// signed snapshot names (the writer itself when it names none).
db::RevocationNote revocationFromSnapshot(const DeviceRevoked& op, const std::string& snapshotWriterId);

}  // namespace ombrel::sync
