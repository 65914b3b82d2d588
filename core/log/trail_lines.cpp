/*
 * Splits a log text into lines and indexes them in an open-addressed hash table whose slots store
 * offsets into the owned text. Reading fills the new table while asking the earlier one, with the
 * same hash, whether a line is new. Offsets stay right when the object is moved, where pointers
 * might not.
 */
#include "core/log/trail_lines.h"

#include <algorithm>
#include <bit>

namespace ombrel {

TrailLines TrailLines::read(std::string text, const TrailLines& earlier,
                            const std::function<void(std::string_view)>& fresh) {
  TrailLines lines;
  lines.text_ = std::move(text);
  const std::string_view all = lines.text_;
  // One slot in two stays free, so a probe ends soon.
  const size_t most = static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
  // Three line feeds count as four lines and get 16 slots; 20 count as 21 and get 64.
  lines.slots_.resize(std::bit_ceil(std::max<size_t>(2 * most, 16)));
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(at, end - at);
    if (!line.empty()) {
      const size_t hash = std::hash<std::string_view>{}(line);
      // insert must run first: it records the line even when the earlier read held it, and its
      // false stops a repeat within this text.
      if (lines.insert(at, line.size(), hash) && !earlier.contains(line, hash)) fresh(line);
    }
    at = end + 1;
  }
  return lines;
}

bool TrailLines::contains(std::string_view line) const {
  return !line.empty() && contains(line, std::hash<std::string_view>{}(line));
}

bool TrailLines::contains(std::string_view line, size_t hash) const {
  // A default-made table has no slots, so the mask would wrap and the probe read outside it.
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.length == 0) return false;
    if (slot.hash == hash && std::string_view(text_).substr(slot.at, slot.length) == line) return true;
  }
}

bool TrailLines::insert(size_t at, size_t length, size_t hash) {
  const std::string_view line = std::string_view(text_).substr(at, length);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.length == 0) {
      slot = {hash, at, length};
      ++count_;
      return true;
    }
    if (slot.hash == hash && std::string_view(text_).substr(slot.at, slot.length) == line) return false;
  }
}

}  // namespace ombrel
