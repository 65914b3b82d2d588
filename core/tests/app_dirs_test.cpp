/*
 * Runs `AppDirs::resolve()` against temporary folders by pointing the environment variables at
 * them. Each test sets its variables through `ScopedEnv`, whose destructor restores them, because
 * the environment is shared by the whole process. The tests cover the resulting paths, the folder
 * modes, the fallback under HOME and the message of each failure.
 */
#include "core/startup/app_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // An empty `value` unsets the variable for the scope.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied, since a later setenv may invalidate the pointer from getenv. A
    // variable that was not set leaves `old_` empty and is unset again at the end.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // The pointer is kept, not the text, so the name must outlive this object, as a string literal
  // does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDirs, FollowsXdgFoldersAndCreatesThem) {
  testing::TempDir root;
  ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  ScopedEnv cache("XDG_CACHE_HOME", (root / "cache").string());
  auto dirs = AppDirs::resolve();
  EXPECT_EQ(dirs.support(), root / "data" / "ombrel");
  EXPECT_EQ(dirs.cache(), root / "cache" / "ombrel");
  EXPECT_TRUE(std::filesystem::is_directory(dirs.support()));
  EXPECT_TRUE(std::filesystem::is_directory(dirs.cache()));
  EXPECT_EQ(AppDirs::resolve(), dirs);  // existing folders are fine
}

// Only this user reads the index, the key-bundle copy and the caches: folders are 0700, also those an
// earlier version left open.
TEST(AppDirs, FoldersAreThisUsersAlone) {
  testing::TempDir root;
  ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  ScopedEnv cache("XDG_CACHE_HOME", (root / "cache").string());
  // The mask leaves the nine read, write and execute bits, so a set-group-ID or sticky bit does
  // not affect the comparison.
  auto mode = [](const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  };
  auto dirs = AppDirs::resolve();
  EXPECT_EQ(mode(dirs.support()), std::filesystem::perms::owner_all);
  EXPECT_EQ(mode(dirs.cache()), std::filesystem::perms::owner_all);
  // The folders are opened to 0777 and 0755; the next `resolve()` finds them existing and must set
  // both back to 0700.
  std::filesystem::permissions(dirs.support(), std::filesystem::perms::all);
  std::filesystem::permissions(dirs.cache(), static_cast<std::filesystem::perms>(0755));
  AppDirs::resolve();
  EXPECT_EQ(mode(dirs.support()), std::filesystem::perms::owner_all);
  EXPECT_EQ(mode(dirs.cache()), std::filesystem::perms::owner_all);
}

TEST(AppDirs, RelativeOrMissingXdgValuesFallBackToHome) {
  testing::TempDir root;
  ScopedEnv home("HOME", root.path().string());
  // Two ways into the fallback: a relative value, which is ignored, and a variable that is not
  // set.
  ScopedEnv data("XDG_DATA_HOME", std::string("relative/data"));
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  auto dirs = AppDirs::resolve();
  EXPECT_EQ(dirs.support(), root / ".local/share/ombrel");
  EXPECT_EQ(dirs.cache(), root / ".cache/ombrel");
}

TEST(AppDirs, NoUsableFolderIsReported) {
  testing::TempDir root;
  {
    // Both must be unset, because an absolute XDG_DATA_HOME is used without looking at HOME.
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    try {
      AppDirs::resolve();
      FAIL();
    } catch (const AppDirsUnavailable& error) {
      EXPECT_EQ(error.message(), "Unable to get application support directory");
    }
  }
  // A file where the cache folder should be.
  std::ofstream(root / "cache-file") << "x";
  ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  // The path is absolute, so it is accepted as a base folder; the failure comes when the app's
  // folder has to be made beneath a regular file. The support folder is created before that, so
  // the error names the cache.
  ScopedEnv cache("XDG_CACHE_HOME", (root / "cache-file").string());
  try {
    AppDirs::resolve();
    FAIL();
  } catch (const AppDirsUnavailable& error) {
    EXPECT_EQ(error.message(), "Unable to get application cache directory");
  }
}

}  // namespace
}  // namespace ombrel
