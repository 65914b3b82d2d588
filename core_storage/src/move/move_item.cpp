/*
 * Decides whether a file's extra copies are all still waiting, and builds and recognises the keys
 * of originals.
 */
#include "core_storage/src/move/move_item.h"

#include <algorithm>

namespace ombrel::storage {

bool MoveItem::isResting(int64_t nowMs) const {
  if (gone || settled()) return false;
  if (!std::includes(present.begin(), present.end(), targets.begin(), targets.end())) return false;
  for (const auto& store : present) {
    if (targets.count(store)) continue;
    auto since = leaving.find(store);
    // An extra copy that was never marked needs work now, as does one whose rest ends exactly at
    // nowMs.
    if (since == leaving.end() || nowMs >= since->second + kLeavingRestMs) return false;
  }
  return true;
}

bool isOriginalKey(const std::string& key) {
  static const std::string head = "files/", tail = "/original";
  if (key.size() <= head.size() + tail.size() || key.compare(0, head.size(), head) != 0 ||
      key.compare(key.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // The first slash after the head must begin the tail: in "files/a/b/original" it is at 7 but the
  // tail starts at 9, so the key is refused.
  return key.find('/', head.size()) == key.size() - tail.size();
}

std::string originalKeyOf(const std::string& fileId) {
  return "files/" + fileId + "/original";
}

}  // namespace ombrel::storage
