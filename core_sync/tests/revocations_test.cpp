/*
 * Checks how a list of revocations is resolved into those that hold, and from them the log
 * position up to which each revoked device still counts. Revocations depend on each other: one
 * made by a revoked device holds only if its batch lies within that device's own limit, or if the
 * two sides revoked each other unawares. The last test covers how stored rows, batch ops and
 * snapshot ops become the values that resolve works on.
 */
#include "core_sync/src/oplog/revocations.h"
#include "core_sync/src/db/tables/device_revocations_g.h"

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

// target, revoker, stamp text, seen, batch
Revocation revocation(const std::string& target, const std::string& revoker, const std::string& hlc,
                      int64_t seen, std::optional<int64_t> batch,
                      std::optional<std::string> key = std::nullopt) {
  return Revocation{target, revoker, hlc, seen, batch, std::move(key), std::nullopt};
}

TEST(Revocations, NothingOrOnlySelfRevocations) {
  EXPECT_TRUE(RevocationState::resolve({}).trustedLimits().empty());
  // A device naming itself is dropped before anything is resolved, so A is not revoked and gets no
  // limit.
  auto state = RevocationState::resolve({revocation("A", "A", "h1", 3, 1)});
  EXPECT_TRUE(state.revocations().empty());
  EXPECT_FALSE(state.isRevoked("A"));
}

TEST(Revocations, LimitIsTheHighestHeldSeenSeq) {
  auto state = RevocationState::resolve({revocation("B", "A", "h1", 4, 1), revocation("B", "C", "h2", 9, 1)});
  // A had read B up to 4 and C up to 9; the higher one wins, so nothing that a holding revoker had
  // accepted is cut off.
  EXPECT_EQ(state.trustedLimits().at("B"), 9);
  EXPECT_TRUE(state.isRevoked("B"));
  EXPECT_FALSE(state.isRevoked("A"));
}

TEST(Revocations, ARevokedDevicesOwnRevocationsHoldWithinItsTrustedLog) {
  auto state = RevocationState::resolve({revocation("B", "A", "h1", 10, 3), revocation("C", "B", "h2", 1, 8),
                                         revocation("D", "B", "h3", 1, 12)});
  // B counts up to 10. Its batch 8 lies within that and revokes C, while batch 12 comes after it
  // and leaves D alone.
  EXPECT_EQ(state.trustedLimits().at("B"), 10);
  EXPECT_TRUE(state.isRevoked("C"));
  EXPECT_FALSE(state.isRevoked("D"));
}

TEST(Revocations, MutualRevocationsUnawareOfEachOtherBothStand) {
  // A revokes B having read B up to 4, in A's batch 7; B revokes A having read A up to 6, in B's batch 5.
  auto state = RevocationState::resolve({revocation("B", "A", "h1", 4, 7), revocation("A", "B", "h2", 6, 5)});
  // By the limits alone both would fall, as batch 7 is past 6 and batch 5 is past 4. They stand
  // because neither revoker had read the batch that revoked it.
  EXPECT_EQ(state.trustedLimits().at("A"), 6);
  EXPECT_EQ(state.trustedLimits().at("B"), 4);
  EXPECT_EQ(state.revocations().size(), 2u);
}

TEST(Revocations, ARevocationMadeAfterBeingRevokedWaitsForItsRevokersTrust) {
  // A read B up to 5, and B's revocation of A came in B's batch 5: A knew it and revoked anyway in batch 7.
  auto defeated =
      RevocationState::resolve({revocation("B", "A", "h1", 5, 7), revocation("A", "B", "h2", 6, 5)});
  // A had read B's batch 5, so the exception for unaware revokers does not apply, and A's batch 7
  // lies past its limit of 6.
  EXPECT_FALSE(defeated.isRevoked("B"));
  EXPECT_EQ(defeated.trustedLimits().at("A"), 6);
  // With A trusted up to 7, A's batch 7 lies inside its trusted log and the revocation holds.
  auto held = RevocationState::resolve({revocation("B", "A", "h1", 5, 7), revocation("A", "B", "h2", 7, 5)});
  EXPECT_TRUE(held.isRevoked("B"));
}

TEST(Revocations, NoticesOfRevokedRevokersAndDuplicatesDropOut) {
  auto state =
      RevocationState::resolve({revocation("B", "A", "h1", 2, 1), revocation("C", "B", "h2", 1, std::nullopt),
                                revocation("B", "A", "h1", 9, 1)});
  // Without a batch number the revocation cannot be placed within B's log, and B is revoked, so it
  // does not hold.
  EXPECT_FALSE(state.isRevoked("C"));
  EXPECT_EQ(state.revocations().size(), 1u);
  // The third entry repeats target, revoker and stamp. The first one counts, and the 9 does not
  // raise the limit.
  EXPECT_EQ(state.trustedLimits().at("B"), 2);
  EXPECT_EQ(state.revocations()[0].toString(), "Revocation(B by A at h1, seen 2, batch 1)");
  EXPECT_EQ(revocation("X", "Y", "h", 0, std::nullopt).toString(),
            "Revocation(X by Y at h, seen 0, batch null)");
}

TEST(Revocations, KeyComesFromTheEarliestHoldingRevocation) {
  auto state = RevocationState::resolve({revocation("B", "C", "h2", 1, 1, "later"),
                                         revocation("B", "A", "h1", 1, 1, "first"),
                                         revocation("B", "D", "h0", 1, 1, "")});
  // Between h1 and h2 the earlier stamp decides, not the place in the list, where h2 comes first.
  EXPECT_EQ(state.targetKeys().at("B").key, "first");
}

TEST(Revocations, RowsAndOpsBecomeRevocations) {
  db::DeviceRevocationRow row({.targetId = "B",
                               .revokerId = "A",
                               .hlc = "h",
                               .seenSeq = 3,
                               .batchSeq = 2,
                               .targetKey = "k",
                               .targetSignedFrom = 1});
  auto state = revocationStateOf({row});
  EXPECT_EQ(state.trustedLimits().at("B"), 3);
  EXPECT_EQ(state.targetKeys().at("B"), (TargetKey{"k", 1}));

  DeviceRevoked op;
  op.hlc = Hlc(5, 0, "A");
  op.deviceId = "B";
  op.seenSeq = 4;
  op.by = "Mallory";
  op.batchSeq = 99;
  // In a batch the revoker and the number come from the batch itself, A and 7; what the op claims
  // in "by" and batchSeq is ignored. Otherwise a device could revoke in another's name.
  auto fromBatch = revocationFromBatch(op, "A", 7);
  EXPECT_EQ(fromBatch.revokerId, "A");
  EXPECT_EQ(fromBatch.batchSeq, 7);
  EXPECT_EQ(fromBatch.targetId, "B");
  EXPECT_EQ(fromBatch.hlc, op.hlc.toString());
  // A snapshot passes on revocations made by others, so here the op's own fields count. Its writer
  // W stands in only when "by" is unset.
  auto fromSnapshot = revocationFromSnapshot(op, "W");
  EXPECT_EQ(fromSnapshot.revokerId, "Mallory");
  EXPECT_EQ(fromSnapshot.batchSeq, 99);
  op.by.reset();
  EXPECT_EQ(revocationFromSnapshot(op, "W").revokerId, "W");
}

}  // namespace
}  // namespace ombrel::sync
