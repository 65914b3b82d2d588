/*
 * Checks that LibraryIdentity::record ties an index to one library id and one device id in kv,
 * adding what is absent and throwing when a stored id differs.
 */
#include "core_sync/src/oplog/library_identity.h"

#include <gtest/gtest.h>

#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::sync {
namespace {

using db::fixtures::TestIndex;

// Turns the outcome into text, so one comparison covers both whether it threw and which id it
// named.
std::string mismatchOf(db::LibraryDb& db, const std::string& device, const std::string& library) {
  try {
    LibraryIdentity::record(db, device, library);
  } catch (const IdentityMismatch& error) {
    return error.what();
  }
  return "recorded";
}

TEST(LibraryIdentity, WritesOnceAndRefusesOtherIds) {
  TestIndex index;
  EXPECT_EQ(mismatchOf(*index, "d1", "L1"), "recorded");
  EXPECT_EQ(db::getKv(*index, "libraryId"), "L1");
  EXPECT_EQ(db::getKv(*index, "deviceId"), "d1");
  EXPECT_EQ(mismatchOf(*index, "d1", "L1"), "recorded");
  // The library is checked first.
  EXPECT_EQ(mismatchOf(*index, "d2", "L2"), "IdentityMismatch(libraryId)");
  EXPECT_EQ(mismatchOf(*index, "d2", "L1"), "IdentityMismatch(deviceId)");
  EXPECT_EQ(db::getKv(*index, "deviceId"), "d1");
}

TEST(LibraryIdentity, AddsTheMissingDeviceId) {
  TestIndex index;
  index->putKv("libraryId", "L1");
  LibraryIdentity::record(*index, "d1", "L1");
  EXPECT_EQ(db::getKv(*index, "deviceId"), "d1");
  // The device id is missing and could be added, but the stored library is L9. The library has to
  // be compared before any write, or d1 would end up in a foreign index.
  index->putKv("libraryId", "L9");
  db::deleteKv(*index, "deviceId");
  EXPECT_EQ(mismatchOf(*index, "d1", "L1"), "IdentityMismatch(libraryId)");
  EXPECT_FALSE(db::getKv(*index, "deviceId"));  // nothing written on a mismatch
}

}  // namespace
}  // namespace ombrel::sync
