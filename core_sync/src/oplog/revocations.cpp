/*
 * Decides which device revocations stand when revoked devices have themselves revoked others. Rows
 * become Revocation values in revocationStateOf, and resolve filters them and calls heldPass
 * repeatedly until two bounds settle: those that hold in any case and those that might. From these
 * it derives each revoked device's last trusted batch and key. The two note builders work the
 * other way, turning an op from a batch or a snapshot into a row to store.
 */
#include "core_sync/src/oplog/revocations.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/tables/device_revocations_g.h"

namespace ombrel::sync {
namespace {

using Members = std::vector<bool>;  // membership by position in the candidate list

// Finds which candidates hold if exactly the counted ones are taken as possible objections.
// Counting more can only make fewer hold, and resolve depends on this.
Members heldPass(const std::vector<Revocation>& candidates, const Members& counted) {
  std::unordered_map<std::string, std::vector<size_t>> against;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (counted[i]) against[candidates[i].targetId].push_back(i);

  Members held(candidates.size(), false);
  std::unordered_map<std::string, int64_t> limits;
  std::vector<std::string> stack;
  std::unordered_map<std::string, std::vector<size_t>> pending;
  // Records a held revocation and raises its target's limit to the highest batch seen. Only a new
  // or higher limit queues the target, so the loop below comes to an end.
  auto hold = [&](size_t i) {
    const Revocation& r = candidates[i];
    held[i] = true;
    auto it = limits.find(r.targetId);
    if (it == limits.end() || it->second < r.seenSeq) {
      limits[r.targetId] = r.seenSeq;
      stack.push_back(r.targetId);
    }
  };

  for (size_t i = 0; i < candidates.size(); ++i) {
    const Revocation& r = candidates[i];
    // Stays true if nobody counted revoked the revoker. Example: A revokes B having seen B's batch
    // 7, and B's revocation of A is in batch 9; since 9 is above 7, it does not stop A's.
    bool mutualOnly = true;
    if (auto it = against.find(r.revokerId); it != against.end()) {
      for (size_t j : it->second) {
        const Revocation& x = candidates[j];
        // The revoker was revoked only by its own target, in a batch it had not read when it revoked.
        if (!(r.batchSeq && x.revokerId == r.targetId && x.batchSeq && *x.batchSeq > r.seenSeq)) {
          mutualOnly = false;
          break;
        }
      }
    }
    if (mutualOnly)
      hold(i);
    else if (r.batchSeq)
      pending[r.revokerId].push_back(i);
  }
  // Highest batch first, so the lowest is at the back and can be popped cheaply.
  for (auto& [device, list] : pending)
    std::stable_sort(list.begin(), list.end(),
                     [&](size_t a, size_t b) { return *candidates[a].batchSeq > *candidates[b].batchSeq; });

  // A revoked device's own revocations hold up to its limit: with limit 3 its batch 2 counts and
  // batch 5 waits. If the limit rises later, the device is queued again and the rest is looked at
  // anew.
  while (!stack.empty()) {
    std::string device = stack.back();
    stack.pop_back();
    auto it = pending.find(device);
    if (it == pending.end()) continue;
    auto& list = it->second;
    int64_t limit = limits[device];
    while (!list.empty() && *candidates[list.back()].batchSeq <= limit) {
      size_t i = list.back();
      list.pop_back();
      hold(i);
    }
  }
  return held;
}

}  // namespace

// Mixes the same three fields that equality compares, so equal revocations hash alike; change both
// together.
size_t Revocation::hash() const {
  std::hash<std::string> h;
  size_t seed = h(targetId);
  seed ^= h(revokerId) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  seed ^= h(hlc) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

std::string Revocation::toString() const {
  return "Revocation(" + targetId + " by " + revokerId + " at " + hlc + ", seen " + std::to_string(seenSeq) +
         ", batch " + (batchSeq ? std::to_string(*batchSeq) : std::string("null")) + ")";
}

bool byHlc(const Revocation& a, const Revocation& b) {
  return compareUtf16(a.hlc, b.hlc) < 0;
}

const RevocationState& RevocationState::empty() {
  static const RevocationState state;
  return state;
}

RevocationState RevocationState::resolve(const std::vector<Revocation>& list) {
  std::set<std::string> targets;
  for (const auto& r : list)
    if (r.targetId != r.revokerId) targets.insert(r.targetId);
  // A revocation known only from a notice no longer counts once its revoker has been revoked.
  std::vector<Revocation> candidates;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const auto& r : list) {
    if (r.targetId == r.revokerId) continue;
    if (!r.batchSeq && targets.count(r.revokerId)) continue;
    // The first row with a given target, revoker and stamp wins, even if later ones differ in
    // other fields.
    if (!seen.insert({r.targetId, r.revokerId, r.hlc}).second) continue;
    candidates.push_back(r);
  }
  if (candidates.empty()) return empty();

  // even starts with everything and shrinks while odd grows, so each round narrows the gap. At
  // most one change per candidate is possible, which is why the round limit suffices.
  Members even(candidates.size(), true);
  Members odd = heldPass(candidates, even);
  for (size_t k = 0; k <= candidates.size() + 1; ++k) {
    Members next = heldPass(candidates, odd);
    if (next == even) break;
    even = next;
    odd = heldPass(candidates, next);
  }

  std::vector<Revocation> held;
  std::vector<Revocation> undecided;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // In odd it holds; in even alone it is undecided; in neither it is defeated. If A revokes B, B
    // revokes C and C revokes A, all three are undecided.
    if (odd[i])
      held.push_back(candidates[i]);
    else if (even[i])
      undecided.push_back(candidates[i]);
  }
  std::stable_sort(held.begin(), held.end(), byHlc);
  std::stable_sort(undecided.begin(), undecided.end(), byHlc);

  RevocationState state;
  auto take = [&](const Revocation& r, bool raises) {
    auto it = state.trustedLimits_.find(r.targetId);
    if (it == state.trustedLimits_.end())
      state.trustedLimits_[r.targetId] = r.seenSeq;
    else if (raises && it->second < r.seenSeq)
      it->second = r.seenSeq;
    // The first non-empty key named for a device is kept, so held revocations come before
    // undecided ones and earlier stamps before later.
    if (r.targetKey && !r.targetKey->empty() && !state.targetKeys_.count(r.targetId))
      state.targetKeys_[r.targetId] = TargetKey{*r.targetKey, r.targetSignedFrom};
  };
  for (const auto& r : held)
    take(r, true);
  // Copied before undecided ones add limits. They may not raise a limit set by a held revocation:
  // held 4 and undecided 9 stay at 4, while undecided 4 and 9 alone give 9.
  std::set<std::string> limited;
  for (const auto& [device, limit] : state.trustedLimits_)
    limited.insert(device);
  for (const auto& r : undecided)
    take(r, !limited.count(r.targetId));
  state.revocations_ = held;
  state.revocations_.insert(state.revocations_.end(), undecided.begin(), undecided.end());
  return state;
}

RevocationState revocationStateOf(const std::vector<db::DeviceRevocationRow>& rows) {
  std::vector<Revocation> list;
  list.reserve(rows.size());
  for (const auto& row : rows)
    list.push_back(Revocation{row.targetId(), row.revokerId(), row.hlc(), row.seenSeq(), row.batchSeq(),
                              row.targetKey(), row.targetSignedFrom()});
  return RevocationState::resolve(list);
}

// The batch number comes from the carrying batch, whereas the snapshot form copies the one in the
// op.
db::RevocationNote revocationFromBatch(const DeviceRevoked& op, const std::string& batchDeviceId,
                                       int64_t batchSeq) {
  return db::RevocationNote{op.hlc.toString(), batchDeviceId,       op.seenSeq, op.deviceId,
                            op.targetKey,      op.targetSignedFrom, batchSeq};
}

db::RevocationNote revocationFromSnapshot(const DeviceRevoked& op, const std::string& snapshotWriterId) {
  return db::RevocationNote{op.hlc.toString(), op.by.value_or(snapshotWriterId),
                            op.seenSeq,        op.deviceId,
                            op.targetKey,      op.targetSignedFrom,
                            op.batchSeq};
}

}  // namespace ombrel::sync
