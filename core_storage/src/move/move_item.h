#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace ombrel::storage {

// How long an unwanted copy waits before it leaves.
inline constexpr int64_t kLeavingRestMs = 604'800'000;

// One file whose copies differ from where the placement rules want them.
struct MoveItem {
  std::string fileId;
  int64_t bytes = 0;              // the stored original's size; 0 for a deleted file
  std::set<std::string> present;  // usable stores holding the original (for a deleted file: to delete)
  std::set<std::string> targets;  // where it should be kept; empty for a deleted file
  bool gone = false;              // deleted: every remaining copy goes
  std::map<std::string, int64_t> leaving;  // present store -> since when its copy waits to leave
  std::set<std::string> absent;            // stores recorded as not holding it

  bool settled() const { return !gone && present == targets; }
  // Has every wanted copy and only extra copies still inside their rest: no work now.
  bool isResting(int64_t nowMs) const;
  bool operator==(const MoveItem&) const = default;
};

// "files/<id>/original" with an id free of slashes.
bool isOriginalKey(const std::string& key);
std::string originalKeyOf(const std::string& fileId);

}  // namespace ombrel::storage
