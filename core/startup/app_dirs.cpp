#include "core/startup/app_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace ombrel {
namespace {

constexpr const char* kAppFolder = "ombrel";

// An XDG base folder: the variable when it holds an absolute path (relative values are invalid and
// ignored), else the fallback under $HOME.
std::filesystem::path baseFolder(const char* variable, const char* underHome) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home || !std::filesystem::path(home).is_absolute()) return {};
  return std::filesystem::path(home) / underHome;
}

// The app's own folder is made for this user alone (the index, the key-bundle copy and the caches of
// decrypted pictures live there); one left open by an earlier version is narrowed.
void create(const std::filesystem::path& folder, const char* failure) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) throw AppDirsUnavailable(failure);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw AppDirsUnavailable(failure);
  if (!std::filesystem::is_directory(folder)) throw AppDirsUnavailable(failure);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) throw AppDirsUnavailable(failure);
}

}  // namespace

AppDirs AppDirs::resolve() {
  auto data = baseFolder("XDG_DATA_HOME", ".local/share");
  if (data.empty()) throw AppDirsUnavailable("Unable to get application support directory");
  auto cache = baseFolder("XDG_CACHE_HOME", ".cache");
  if (cache.empty()) throw AppDirsUnavailable("Unable to get application cache directory");
  AppDirs dirs(data / kAppFolder, cache / kAppFolder);
  create(dirs.support(), "Unable to get application support directory");
  create(dirs.cache(), "Unable to get application cache directory");
  return dirs;
}

}  // namespace ombrel
