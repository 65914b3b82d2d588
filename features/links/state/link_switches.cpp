/*
 * Lets one switch change or sync run at a time through a shared busy flag, so a begin that
 * returned true needs its matching end before another can start.
 */
#include "features/links/state/link_switches.h"

namespace ombrel {

bool LinkSwitches::begin(const std::string& key, bool value) {
  if (busy_) return false;
  busy_ = true;
  pending_[key] = value;
  updating_ = key;
  return true;
}

void LinkSwitches::end(const std::string& key) {
  busy_ = false;
  pending_.erase(key);
  if (updating_ == key) updating_.reset();
}

bool LinkSwitches::beginSync() {
  if (busy_) return false;
  busy_ = true;
  return true;
}

void LinkSwitches::endSync() {
  busy_ = false;
}

bool LinkSwitches::shown(const std::string& key, bool stored) const {
  auto found = pending_.find(key);
  // Without a pending entry the stored value shows, so end uncovers whatever is stored by then.
  return found == pending_.end() ? stored : found->second;
}

std::string LinkSwitches::note(const std::string& key, const std::string& own) const {
  return updating_ == key ? "Updating the link\u2026" : own;
}

}  // namespace ombrel
