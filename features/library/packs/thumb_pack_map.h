#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel::library {

// One slot as this device reads it: where a file's small thumbnail lies in a pack.
struct ThumbPackSlot {
  std::string fileId;
  std::string packId;
  int64_t byteOffset = 0;
  int64_t byteLength = 0;
  int64_t end() const { return byteOffset + byteLength; }
  bool operator==(const ThumbPackSlot&) const = default;
};

// Read budgets: a lone read, and a read widened by waiting neighbours or following a recent one.
inline constexpr int64_t kLonePackReadBytes = 262'144;
inline constexpr int64_t kWidePackReadBytes = 2'097'152;
inline constexpr int64_t kRecentPackReadMs = 10'000;

// The device's in-memory view of `thumb_pack_entries`: each file's slot and each pack's slots in byte
// order. It plans one ranged read around a wanted thumbnail, and shrinks when a pack or a slot proves
// unusable (the table follows; a failed table update is logged, never raised). Thread-safe.
class ThumbPackMap {
 public:
  explicit ThumbPackMap(sync::db::LibraryDb& db, Clock& clock = SystemClock::instance());

  // The first load, shared by every caller; its error reaches them.
  void ensureLoaded();
  // Rebuilds the map from the table in one step.
  void reload();
  // Adjacent slots of one pack to read at once, always holding the wanted file's; none without a slot.
  // `isHeld` tells the files already cached or being fetched; `waiting` the other wanted small thumbnails.
  std::optional<std::vector<ThumbPackSlot>> planRead(const std::string& fileId,
                                                     const std::function<bool(const std::string&)>& isHeld,
                                                     const std::vector<std::string>& waiting);
  void dropPack(const std::string& packId);
  void forgetSlot(const ThumbPackSlot& slot);
  size_t fileCount() const;
  size_t packCount() const;

 private:
  struct LastRead {
    int64_t atMs;
    int64_t start;
    int64_t end;
  };
  using SlotPtr = std::shared_ptr<const ThumbPackSlot>;

  bool readRecentlyNear(const ThumbPackSlot& slot) const;
  static std::optional<size_t> slotIndex(const std::vector<SlotPtr>& slots, int64_t byteOffset);
  void updateTable(const std::function<void()>& change);

  sync::db::LibraryDb& db_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::mutex loadMutex_;
  bool loaded_ = false;
  std::unordered_map<std::string, SlotPtr> byFile_;
  std::unordered_map<std::string, std::vector<SlotPtr>> byPack_;
  std::map<std::string, LastRead> lastRead_;
};

}  // namespace ombrel::library
