#pragma once

#include <string>
#include <vector>

namespace ombrel {

inline constexpr size_t kRecentAlbumPicks = 5;

// The albums picked last, newest first: the id moves to the front, at most five are kept.
inline std::vector<std::string> rememberAlbumPick(const std::vector<std::string>& picks,
                                                  const std::string& id) {
  std::vector<std::string> next{id};
  for (const auto& earlier : picks) {
    if (next.size() == kRecentAlbumPicks) break;
    if (earlier != id) next.push_back(earlier);
  }
  return next;
}

}  // namespace ombrel
