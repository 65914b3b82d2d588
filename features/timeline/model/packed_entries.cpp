/*
 * Turns a list of timeline entries into parallel arrays and back. EntryPacker appends one slot per
 * entry to each array and joins the ids into one string; unpackEntries walks that string and the
 * arrays in step. File names sit apart in a map keyed by the entry's position. The count comes
 * from captureMs, so the other arrays and the id separators are checked against it.
 */
#include "features/timeline/model/packed_entries.h"

#include <optional>
#include <stdexcept>

namespace ombrel {

namespace {

int64_t slotOf(const std::optional<int64_t>& value) {
  return value ? *value : PackedEntries::kNone;
}

// An optional that held kNone itself would come back empty, so that one value cannot be carried.
std::optional<int64_t> valueOf(int64_t slot) {
  if (slot == PackedEntries::kNone) return std::nullopt;
  return slot;
}

}  // namespace

EntryPacker::EntryPacker(size_t expected) {
  packed_.captureMs.reserve(expected);
  packed_.tzOffsetMin.reserve(expected);
  packed_.width.reserve(expected);
  packed_.height.reserve(expected);
  packed_.flags.reserve(expected);
  packed_.durationMs.reserve(expected);
  packed_.trashedMs.reserve(expected);
}

void EntryPacker::add(const TimelineEntry& entry) {
  // Checked before anything is appended, so a refused entry leaves the arrays in step.
  if (entry.id.view().find('\0') != std::string_view::npos)
    throw std::invalid_argument("packed entries: id holds U+0000");
  // Read before captureMs grows: this is the entry's position, which decides the separator and
  // keys the name.
  const size_t at = packed_.size();
  if (at > 0) packed_.ids.push_back('\0');
  packed_.ids += entry.id;
  packed_.captureMs.push_back(entry.captureMs);
  packed_.tzOffsetMin.push_back(slotOf(entry.tzOffsetMin));
  packed_.width.push_back(entry.width);
  packed_.height.push_back(entry.height);
  // One bit per property: a pending video that is no favorite gives 1 | 4 = 5.
  packed_.flags.push_back(static_cast<uint8_t>((entry.isVideo ? PackedEntries::kVideo : 0) |
                                               (entry.favorite ? PackedEntries::kFavorite : 0) |
                                               (entry.pending ? PackedEntries::kPending : 0)));
  packed_.durationMs.push_back(slotOf(entry.durationMs));
  packed_.trashedMs.push_back(slotOf(entry.trashedMs));
  // An empty name is stored too, which keeps it apart from no name.
  if (entry.fileName) packed_.names.emplace(at, *entry.fileName);
}

std::vector<TimelineEntry> unpackEntries(const PackedEntries& packed) {
  const size_t n = packed.size();
  for (size_t slots : {packed.tzOffsetMin.size(), packed.width.size(), packed.height.size(),
                       packed.flags.size(), packed.durationMs.size(), packed.trashedMs.size()}) {
    if (slots != n) throw std::invalid_argument("packed entries: ids and slots differ");
  }
  std::vector<TimelineEntry> entries;
  if (n == 0) return entries;
  entries.reserve(n);
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    // For "a", U+0000, "b" with two slots, the first pass finds the separator at 1 and goes on
    // from 2; the last pass must find none and takes the rest up to 3.
    size_t to = packed.ids.find('\0', from);
    if (i + 1 == n) {
      if (to != std::string::npos) throw std::invalid_argument("packed entries: ids and slots differ");
      to = packed.ids.size();
    }
    if (to == std::string::npos || from > packed.ids.size())
      throw std::invalid_argument("packed entries: ids and slots differ");
    TimelineEntry entry;
    entry.id.assign(std::string_view(packed.ids).substr(from, to - from));
    from = to + 1;
    entry.captureMs = packed.captureMs[i];
    entry.tzOffsetMin = valueOf(packed.tzOffsetMin[i]);
    entry.width = packed.width[i];
    entry.height = packed.height[i];
    entry.isVideo = (packed.flags[i] & PackedEntries::kVideo) != 0;
    entry.favorite = (packed.flags[i] & PackedEntries::kFavorite) != 0;
    entry.pending = (packed.flags[i] & PackedEntries::kPending) != 0;
    entry.durationMs = valueOf(packed.durationMs[i]);
    entry.trashedMs = valueOf(packed.trashedMs[i]);
    if (auto name = packed.names.find(i); name != packed.names.end()) entry.fileName = name->second;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace ombrel
