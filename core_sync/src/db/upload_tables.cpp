/*
 * Keeps the bookkeeping of resumable uploads: dropping a row's resume state, creating the root
 * collection on demand, and reading back which parts of a multipart upload are finished. The
 * stored JSON text passes through decodeStoredParts, which sortedPartEtags then orders by part
 * number. bytesInParts works on such a list to turn part numbers into a byte count.
 */
#include "core_sync/src/db/upload_tables.h"

#include <algorithm>
#include <climits>
#include <set>

#include "core_base/src/json.h"
#include "core_sync/src/db/db_errors.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::sync::db {

int64_t clearUploadState(LibraryDb& db, int64_t queueRowId) {
  return deleteKv(db, "uploadState:" + std::to_string(queueRowId));
}

std::string ensureFilesRoot(SourceCollections& sources) {
  return sources.ensureSourceCollection(kFilesRootName, kFilesRootSourceKey, kFilesRootKind);
}

std::vector<std::pair<storage::PartEtag, std::optional<int64_t>>> decodeStoredParts(
    const std::optional<std::string>& partsJson) {
  std::vector<std::pair<storage::PartEtag, std::optional<int64_t>>> parts;
  if (!partsJson || partsJson->empty()) return parts;
  auto json = parseJson(*partsJson);
  if (!json || !json->is_array()) return parts;
  for (const auto& item : *json) {
    if (!item.is_object()) continue;
    auto n = item.find("n");
    auto e = item.find("e");
    // One malformed element is skipped on its own, so the usable parts around it still count as
    // uploaded.
    if (n == item.end() || e == item.end() || !e->is_string()) continue;
    auto number = intOrNull(*n);
    // A part number is an int wherever parts travel; one outside that range is no part of ours.
    if (!n->is_number_integer() || !number || *number < INT_MIN || *number > INT_MAX) continue;
    std::optional<int64_t> size;
    auto s = item.find("s");
    if (s != item.end() && s->is_number_integer()) size = intOrNull(*s);
    parts.emplace_back(storage::PartEtag{static_cast<int>(*number), e->get<std::string>()}, size);
  }
  return parts;
}

std::vector<storage::PartEtag> sortedPartEtags(const std::optional<std::string>& partsJson) {
  std::vector<storage::PartEtag> etags;
  for (auto& [part, size] : decodeStoredParts(partsJson))
    etags.push_back(std::move(part));
  // The stable sort keeps entries that share a part number in the order of the stored text.
  std::stable_sort(etags.begin(), etags.end(), [](const storage::PartEtag& a, const storage::PartEtag& b) {
    return a.partNumber < b.partNumber;
  });
  return etags;
}

int64_t bytesInParts(const std::vector<storage::PartEtag>& parts, int64_t size) {
  if (size <= 0) return 0;
  std::set<int> counted;
  int64_t total = 0;
  for (const auto& part : parts) {
    if (part.partNumber < 1 || !counted.insert(part.partNumber).second) continue;
    // Sizes are derived from the fixed part length: for a 20,000,000 byte object part 3 starts at
    // 16,777,216 and holds 3,222,784 bytes, while part 4 would start past the end.
    int64_t start = (static_cast<int64_t>(part.partNumber) - 1) * kUploadPartBytes;
    if (start >= size) continue;
    total += std::min(kUploadPartBytes, size - start);
  }
  return total;
}

}  // namespace ombrel::sync::db
