/*
 * Runs the device providers against a real test index and follows them through changes. Rows,
 * revocations and notes arrive through three listeners, are joined by deviceViews(), and must
 * update when the database changes underneath, with no call to refresh them.
 */
#include "features/settings/screens/device_providers.h"

#include <gtest/gtest.h>

#include "core/providers/core_providers.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/settings/screens/device_views.h"
#include "testing/src/spin_until.h"

namespace ombrel::settings::device_providers_test {

using sync::db::fixtures::TestIndex;

TEST(DeviceProviders, FollowTheIndex) {
  TestIndex index;
  index.exec(
      "INSERT INTO devices (id, name, platform, created_ms, is_self) VALUES ('self', 'Desk', 'linux', 1, 1), "
      "('b', 'Phone', 'android', 2, 0), ('c', 'Old', 'windows', 3, 0)");
  index.exec(
      "INSERT INTO device_revocations (target_id, revoker_id, hlc, seen_seq, batch_seq) "
      "VALUES ('c', 'self', '01760000000000-0000-self', 4, 1)");
  // The note prefixes match exactly: neither a look-alike key nor another case counts.
  index.exec(
      "INSERT INTO kv (key, value) VALUES ('newDevice:b', '1750000000000'), ('revokedBeyond:c', '4:9'), "
      "('newdevice:b', '1'), ('newDevice', '2'), ('newDevicf:b', '3')");
  // The index owns the database, so the shared pointer gets a deleter that does nothing. The
  // container is declared after the index and is therefore destroyed before it.
  ProviderContainer container({databaseProvider.overrideWithValue(
      std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](auto*) {}))});
  DeviceRows rows;
  RevocationStateValue state;
  DeviceNotes notes;
  // Stores a value when there is one; loading and error states leave the last value in place. The
  // targets are held by reference and so are declared before the subscriptions.
  auto keep = [](auto& target) {
    return [&target](const auto& value) {
      if (value.hasData()) target = *value.value();
    };
  };
  auto s1 = container.listen(deviceRowsProvider, keep(rows), true);
  auto s2 = container.listen(revocationStateProvider, keep(state), true);
  auto s3 = container.listen(deviceNotesProvider, keep(notes), true);
  ASSERT_TRUE(testing::spinUntil([&] { return rows && state && notes; }));
  EXPECT_EQ(*notes, (std::map<std::string, std::string>{{"newDevice:b", "1750000000000"},
                                                        {"revokedBeyond:c", "4:9"}}));
  // No id is passed for this device, so isSelf has to come from the is_self column.
  auto views = deviceViews(*rows, *state, *notes, std::nullopt);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_TRUE(views[0].isSelf);
  EXPECT_EQ(views[1].newDeviceMs, 1'750'000'000'000);
  EXPECT_EQ(views[2].revocations.size(), 1u);
  // The note "4:9" means 9 - 4 = 5 later batches.
  EXPECT_EQ(views[2].laterBatches, 5);
  EXPECT_TRUE(devicesNeedLook(views));

  // "It is mine": the note goes, and with it the need to look, without a sync.
  sync::db::deleteKv(*index, "newDevice:b");
  ASSERT_TRUE(testing::spinUntil([&] { return notes->count("newDevice:b") == 0; }));
  EXPECT_FALSE(devicesNeedLook(deviceViews(*rows, *state, *notes, std::nullopt)));

  index.exec("UPDATE devices SET name = 'Pixel' WHERE id = 'b'");
  // The rename must reach the second row, which is device b.
  ASSERT_TRUE(testing::spinUntil([&] { return rows->at(1).name() == "Pixel"; }));
}

}  // namespace ombrel::settings::device_providers_test
