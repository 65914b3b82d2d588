#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ombrel {

// The two folders the app writes into: support (settings, the index, the key-bundle copy, inboxes, the
// log trail) and cache (thumbnail and originals caches, the `opened` folder). One value per process.
class AppDirs {
 public:
  AppDirs(std::filesystem::path support, std::filesystem::path cache)
      : support_(std::move(support)), cache_(std::move(cache)) {}

  const std::filesystem::path& support() const { return support_; }
  const std::filesystem::path& cache() const { return cache_; }

  // $XDG_DATA_HOME/ombrel and $XDG_CACHE_HOME/ombrel (defaults under $HOME), created when missing; both
  // are made (or narrowed to) mode 0700.
  static AppDirs resolve();

  bool operator==(const AppDirs&) const = default;

 private:
  std::filesystem::path support_;
  std::filesystem::path cache_;
};

class AppDirsUnavailable : public std::runtime_error {
 public:
  explicit AppDirsUnavailable(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

}  // namespace ombrel
