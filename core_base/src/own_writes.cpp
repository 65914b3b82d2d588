#include "core_base/src/own_writes.h"

#include <iterator>

namespace ombrel {

OwnWrites& OwnWrites::shared() {
  static OwnWrites writes(SystemClock::instance());
  return writes;
}

void OwnWrites::note(const std::string& path) {
  std::lock_guard lock(mutex_);
  int64_t now = clock_.nowMs();
  // Expired entries go on each note, so the record stays as small as the recent writes.
  for (auto it = notedMs_.begin(); it != notedMs_.end();) {
    it = now - it->second > keepMs_ ? notedMs_.erase(it) : std::next(it);
  }
  notedMs_[path] = now;
}

bool OwnWrites::recent(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = notedMs_.find(path);
  return it != notedMs_.end() && clock_.nowMs() - it->second <= keepMs_;
}

}  // namespace ombrel
