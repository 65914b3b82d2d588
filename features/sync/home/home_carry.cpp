#include "features/sync/home/home_carry.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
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

namespace {

// What one file may hold under "files/<id>/": its original, two thumbnails, its metadata and an edit.
constexpr int64_t kObjectsPerFile = 5;
constexpr int64_t kKeysPerListing = 1'000;

// One listing request answers a page of many keys however deep they lie: S3 and the memory store. The
// others walk one folder per request, which for "files/" is one request per file.
bool listsFlat(storage::ObjectStore& store) {
  return dynamic_cast<storage::S3ObjectStore*>(&store) || dynamic_cast<storage::MemoryObjectStore*>(&store);
}

// The sizes of those of `wanted` that `store` holds. One listing of "files/" answers for every key when
// the store lists flat and its pages, reckoned from the library's file count, are fewer than the HEADs
// the keys would take; else a HEAD each. The listing is read page by page, never kept whole: only the
// keys asked are looked at, so a stray key in it is never carried.
std::unordered_map<std::string, int64_t> heldOf(storage::ObjectStore& store,
                                                const std::vector<std::string>& wanted,
                                                int64_t libraryFiles) {
  std::unordered_map<std::string, int64_t> held;
  if (wanted.empty()) return held;
  const int64_t pages = libraryFiles * kObjectsPerFile / kKeysPerListing + 1;
  if (!listsFlat(store) || pages >= int64_t(wanted.size())) {
    for (const auto& key : wanted)
      if (auto info = store.head(key)) held.emplace(key, info->size);
    return held;
  }
  const std::unordered_set<std::string> asked(wanted.begin(), wanted.end());
  std::optional<std::string> marker;
  while (true) {
    const storage::ListPage page = store.list("files/", storage::ListOptions{marker});
    for (const auto& object : page.objects)
      if (asked.count(object.key)) held.emplace(object.key, object.size);
    if (!page.truncated || page.objects.empty()) return held;
    const std::string& last = page.objects.back().key;
    if (marker && storage::compareObjectKeys(last, *marker) <= 0)
      throw storage::StoreException("listing truncated without a way forward");
    marker = last;
  }
}

}  // namespace

int64_t carryOwnExtras(sync::db::LibraryDb& db, const std::string& deviceId, storage::ObjectStore& from,
                       storage::ObjectStore& to, std::optional<int64_t> movedMs, const ObjectCopier& copy) {
  if (!movedMs) return 0;
  const std::string since = carrySince(*movedMs);
  int64_t libraryFiles = 0;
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
    libraryFiles = sync::db::countOf(context, "SELECT count(*) FROM files");
    return found;
  });
  std::vector<std::string> wanted;
  wanted.reserve(ids.size() * 3);
  for (const auto& id : ids)
    for (const char* part : {"/thumb_s", "/thumb_l", "/meta"})
      wanted.push_back("files/" + id + part);
  const auto present = heldOf(to, wanted, libraryFiles);
  std::vector<std::string> lacking;
  for (auto& key : wanted)
    if (!present.count(key)) lacking.push_back(std::move(key));
  const auto available = heldOf(from, lacking, libraryFiles);
  int64_t copied = 0;
  for (const auto& key : lacking) {
    auto found = available.find(key);
    if (found == available.end()) continue;
    copy(from, to, key, found->second);
    ++copied;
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
