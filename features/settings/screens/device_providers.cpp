/*
 * Turns three parts of the library index into watched values: device rows, the revocation state
 * and notes from the key-value table. Each notifier names the one table its query depends on and a
 * function that builds a snapshot from it. watchIndex runs that function through a throttled
 * query, which feeds the sink, and returns a handle that owns both the query and the database.
 */
#include "features/settings/screens/device_providers.h"

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/device_revocations_g.h"
#include "core_sync/src/db/tables/devices_g.h"

namespace ombrel::settings {
namespace {

// R is the snapshot type the sink receives. The tables must cover what compute reads, as they are
// what the query is told to watch.
template <class R>
StreamHandle watchIndex(Ref& ref, sync::db::TableSet tables, std::function<R(sync::db::DbContext&)> compute,
                        StreamSink<R> sink) {
  auto db = ref.watch(databaseProvider);
  auto query = std::make_shared<ThrottledQuery>(
      throttledQuery<R>(*db, std::move(tables), std::move(compute), sink.onValue, sink.onError));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

}  // namespace

StreamHandle DeviceRowsNotifier::open(Ref& ref, StreamSink<DeviceRows> sink) {
  auto db = ref.watch(databaseProvider);
  // The compute function captures a plain pointer; it stays valid because watchIndex watches the
  // same provider and keeps the database in the handle beside the query.
  sync::db::LibraryDb* index = db.get();
  return watchIndex<DeviceRows>(
      ref, sync::db::TableSet{"devices"},
      [index](sync::db::DbContext& context) -> DeviceRows {
        auto rows = std::make_shared<std::vector<sync::db::DeviceRow>>();
        // Oldest record first. deviceViews keeps this order, so it is also the order of the
        // notices and of the names in the details.
        for (const auto& row : context.select("SELECT * FROM \"devices\" ORDER BY \"created_ms\" ASC"))
          rows->push_back(index->devices().map(row));
        return rows;
      },
      std::move(sink));
}

StreamHandle RevocationStateNotifier::open(Ref& ref, StreamSink<RevocationStateValue> sink) {
  auto db = ref.watch(databaseProvider);
  sync::db::LibraryDb* index = db.get();
  return watchIndex<RevocationStateValue>(
      ref, sync::db::TableSet{"device_revocations"},
      [index](sync::db::DbContext& context) -> RevocationStateValue {
        return std::make_shared<const sync::RevocationState>(
            sync::revocationStateOf(context.selectRows(index->deviceRevocations())));
      },
      std::move(sink));
}

StreamHandle DeviceNotesNotifier::open(Ref& ref, StreamSink<DeviceNotes> sink) {
  return watchIndex<DeviceNotes>(
      ref, sync::db::TableSet{"kv"},
      [](sync::db::DbContext& context) -> DeviceNotes {
        auto notes = std::make_shared<std::map<std::string, std::string>>();
        // These prefixes must match kNewDeviceNote and kRevokedBeyondNote. The map keeps the full
        // key, prefix included, because deviceViews looks up prefix plus device id: for id "abc",
        // "newDevice:abc".
        for (const char* prefix : {"newDevice:", "revokedBeyond:"}) {
          auto range = sync::db::keyPrefixRange("key", prefix);
          for (const auto& row :
               context.select("SELECT key, value FROM \"kv\" WHERE " + range.sql, range.args))
            (*notes)[sync::db::convertText(row["key"])] = sync::db::convertText(row["value"]);
        }
        return notes;
      },
      std::move(sink));
}

const NotifierProvider<DeviceRowsNotifier> deviceRowsProvider("deviceRowsProvider");
const NotifierProvider<RevocationStateNotifier> revocationStateProvider("revocationStateProvider");
const NotifierProvider<DeviceNotesNotifier> deviceNotesProvider("deviceNotesProvider");

}  // namespace ombrel::settings
