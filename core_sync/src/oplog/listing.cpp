/*
 * Reads the per-device batch positions out of a snapshot manifest, answering an empty map when the
 * manifest or its "cursors" member is no object.
 */
#include "core_sync/src/oplog/listing.h"

#include "core_sync/src/oplog/op_batch.h"

namespace ombrel::sync {

std::map<std::string, int64_t> cursorsFromJson(const Json& manifest) {
  std::map<std::string, int64_t> cursors;
  if (!manifest.is_object()) return cursors;
  auto found = manifest.find("cursors");
  if (found == manifest.end() || !found->is_object()) return cursors;
  for (const auto& [device, value] : found->items()) {
    // A bad entry is skipped alone; the cursors of the other devices still count.
    if (!value.is_string()) continue;
    auto parsed = parseOpKey(value.get<std::string>());
    if (parsed && parsed->first == device) cursors[device] = parsed->second;
  }
  return cursors;
}

}  // namespace ombrel::sync
