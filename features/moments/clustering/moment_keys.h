#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/moments/clustering/moment_clusterer.h"

namespace ombrel {

// "5000-23": the moment's first capture millisecond and its number of files.
std::string momentKey(const Moment& moment);

// Start time -> the largest file count among keys; keys that do not read as "<integer>-<count>" are left out.
class MomentKeys {
 public:
  MomentKeys() = default;
  explicit MomentKeys(const std::set<std::string>& keys);
  const std::map<int64_t, int64_t>& counts() const { return counts_; }
  // Whether the moment is held back: a key with its start and a count of at least half its size.
  bool holds(const Moment& moment) const;

 private:
  std::map<int64_t, int64_t> counts_;
};

// The kv entry that lists dismissed moments, oldest first, and the most it keeps.
inline constexpr const char* kDismissedMomentsKey = "moments.dismissed";
inline constexpr size_t kMaxDismissedMoments = 500;
// A stored list longer than this is not ours: 500 keys take about 15 KB.
inline constexpr size_t kMaxDismissedText = 256 * 1024;

// The texts of a stored JSON array in order, without repeats; anything else reads as none.
std::vector<std::string> decodeKeyList(const std::optional<std::string>& text);
std::set<std::string> decodeKeySet(const std::optional<std::string>& text);
std::string encodeKeyList(const std::vector<std::string>& keys);

// The list after dismissing a key (the newest 500 kept), or none when it was already there.
std::optional<std::vector<std::string>> withDismissed(std::vector<std::string> keys, const std::string& key);
// The list without a key, or none when it was not there.
std::optional<std::vector<std::string>> withoutDismissed(std::vector<std::string> keys,
                                                         const std::string& key);

}  // namespace ombrel
