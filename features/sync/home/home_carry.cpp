#include "features/sync/home/home_carry.h"

#include <algorithm>
#include <set>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/oplog/listing.h"

namespace ombrel {

void copyByReading(storage::ObjectStore& from, storage::ObjectStore& to, const std::string& key, int64_t) {
  const Bytes bytes = from.get(key);
  to.put(key, bytes);
}

int64_t carryMissing(const std::string& prefix, storage::ObjectStore& from, storage::ObjectStore& to,
                     const ObjectCopier& copy) {
  std::set<std::string> present;
  for (const auto& object : sync::listAllObjects(to, prefix))
    present.insert(object.key);
  int64_t copied = 0;
  for (const auto& object : sync::listAllObjects(from, prefix)) {
    // Nothing outside the library's prefixes is ever copied into the new home.
    if (object.key.compare(0, prefix.size(), prefix) != 0)
      throw storage::StoreException("listing outside its prefix");
    if (present.count(object.key)) continue;
    copy(from, to, object.key, object.size);
    ++copied;
  }
  return copied;
}

std::string carrySince(int64_t movedMs) {
  const int64_t since = std::max<int64_t>(0, movedMs - 86'400'000);
  std::string digits = std::to_string(since);
  if (digits.size() < 14) digits.insert(0, 14 - digits.size(), '0');
  return digits;
}

int64_t carryOwnExtras(sync::db::LibraryDb& db, const std::string& deviceId, storage::ObjectStore& from,
                       storage::ObjectStore& to, std::optional<int64_t> movedMs, const ObjectCopier& copy) {
  if (!movedMs) return 0;
  const std::string since = carrySince(*movedMs);
  const auto ids = db.call([&](sync::db::DbContext& context) {
    std::vector<std::string> found;
    const std::string suffix = "-" + deviceId;
    for (const auto& row :
         context.select("SELECT id, created_hlc FROM files WHERE created_hlc >= ? AND created_hlc LIKE ?",
                        {sync::db::DbValue(since), sync::db::DbValue("%" + suffix)})) {
      std::string id = sync::db::convertText(row.at(0));
      const std::string created = sync::db::convertText(row.at(1));
      // LIKE treats "_" and "%" in an id as wildcards: the suffix is checked exactly, and an id that could
      // leave "files/<id>/" is never made into a key.
      const bool own = created.size() >= suffix.size() &&
                       created.compare(created.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (own && !id.empty() && id.find('/') == std::string::npos && id != "." && id != "..")
        found.push_back(std::move(id));
    }
    return found;
  });
  int64_t copied = 0;
  for (const auto& id : ids) {
    for (const char* part : {"/thumb_s", "/thumb_l", "/meta"}) {
      const std::string key = "files/" + id + part;
      if (to.head(key)) continue;
      auto info = from.head(key);
      if (!info) continue;
      copy(from, to, key, info->size);
      ++copied;
    }
  }
  return copied;
}

int64_t carryToNewHome(sync::db::LibraryDb& db, const std::string& deviceId, storage::ObjectStore& from,
                       storage::ObjectStore& to, std::optional<int64_t> movedMs) {
  int64_t carried = 0;
  for (const char* prefix : {"snapshots/", "ops/", "devices/", "ml/"})
    carried += carryMissing(prefix, from, to);
  carried += carryOwnExtras(db, deviceId, from, to, movedMs);
  const std::string head = "devices/heads/" + deviceId;
  try {
    auto object = from.getObject(head);
    to.put(head, object.bytes);
  } catch (const storage::ObjectNotFound&) {
  }
  return carried;
}

}  // namespace ombrel
