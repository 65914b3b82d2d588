// A snapshot manifest as a hostile bucket may hold it (already opened): choosing it, reading its cursors
// for the janitor and finishing a load with it give an answer or a format error, never a crash, and no
// cursor that is not its device's op key.
#include <cstdlib>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_engine/snapshot_common.h"
#include "fuzz/snapshot_fuzz_rig.h"

using namespace ombrel;

namespace {

const std::string kManifest = "snapshots/01700000000000-0000-w~w/manifest";

void checkCursors(const sync::CursorMap& cursors) {
  for (const auto& [device, seq] : cursors)
    if (device.empty() || seq < 0 || seq > sync::kMaxBatchSeq) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& rig = fuzz::snapshotFuzzRig();
  static const bool chunksStored = [&] {
    for (int n = 0; n < 3; ++n)
      rig.store.put(sync::snapshotChunkKey(kManifest, n), Bytes(64, 1));
    return true;
  }();
  (void)chunksStored;
  ByteView opened(data, size);

  try {
    checkCursors(sync::readSnapshotCursors(opened).cursors);
  } catch (const storage::FormatError&) {
  }

  rig.store.put(kManifest, rig.crypto.sealOpLog(opened, kManifest));
  auto ref = sync::SnapshotRef::parse(kManifest);
  ref->siblingCount = 3;
  Json map;
  try {
    map = sync::parseSnapshotJson(opened);
  } catch (const storage::FormatError&) {
    return 0;
  }
  checkCursors(sync::manifestCursors(map));
  rig.withReader([&](sync::db::LibraryDb& db, sync::SnapshotReader& reader) {
    try {
      auto head = reader.readSnapshotHead(*ref);
      if (head) {
        auto chunks = sync::manifestChunkCount(head->map);
        if (!chunks || *chunks > 3) std::abort();
      }
    } catch (const storage::FormatError&) {
    }
    db.call([&](sync::db::DbContext& context) {
      fuzz::rolledBack(context, [&] {
        reader.finishSnapshotLoad(context, map, kManifest);
        for (const auto& row : context.select("SELECT device_id, last_key FROM sync_cursors")) {
          auto parsed = sync::parseOpKey(std::get<std::string>(row.at(1)));
          if (!parsed || parsed->first != std::get<std::string>(row.at(0))) std::abort();
        }
      });
    });
  });
  return 0;
}
