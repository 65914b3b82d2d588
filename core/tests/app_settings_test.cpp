/*
 * Checks the settings at three levels: the store that reads and writes the JSON file, the notifier
 * that changes them inside a provider container, and the grid level that starts from them. The
 * fixture keeps the file in a temporary folder and the keychain in memory. Its container is built
 * by `start()`, so a test can first prepare what the settings will load. Saved results are read
 * back through a new store, which shows what reached the disk.
 */
#include "core/settings/app_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <sstream>

#include "core/tests/core_test_support.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::await;

// Binary mode keeps the bytes as written; a file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppSettingsStore, ReadsValuesWithTheirMappingsAndFallsBackToDefaults) {
  ::ombrel::testing::TempDir dir;
  AppSettingsStore store(dir / "settings.json");
  // No file exists yet, and that reads as the defaults.
  EXPECT_EQ(store.loadNow(), AppSettings{});
  struct Case {
    std::string json;
    std::function<bool(const AppSettings&)> check;
  };
  // Values are mapped while loading: a limit of 1073741824 becomes 1000000000 while 750000000
  // stays, a timeout of 120 becomes 60 and 300.7 is cut to 300. Grid level 9 ends at 5 and -1 at
  // 0; widths 100 and 500 end at 180 and 420. A value of the wrong type, a non-object, broken JSON
  // or an empty file gives the defaults as a whole.
  std::vector<Case> cases = {
      {R"({"cacheLimitBytes":1073741824})", [](auto& s) { return s.cacheLimitBytes == 1'000'000'000; }},
      {R"({"cacheLimitBytes":750000000})", [](auto& s) { return s.cacheLimitBytes == 750'000'000; }},
      {R"({"appLockTimeoutSeconds":120})", [](auto& s) { return s.appLockTimeoutSeconds == 60; }},
      {R"({"appLockTimeoutSeconds":300.7})", [](auto& s) { return s.appLockTimeoutSeconds == 300; }},
      {R"({"gridLevel":9})", [](auto& s) { return s.gridLevel == 5; }},
      {R"({"gridLevel":-1})", [](auto& s) { return s.gridLevel == 0; }},
      {R"({"sidebarWidth":100})", [](auto& s) { return s.sidebarWidth == 180.0; }},
      {R"({"sidebarWidth":500,"unnamedPeopleOpen":false})",
       [](auto& s) { return s.sidebarWidth == 420.0 && s.unnamedPeopleOpen == false; }},
      {R"({"wifiOnly":"yes","gridLevel":4})", [](auto& s) { return s == AppSettings{}; }},
      {R"([1,2])", [](auto& s) { return s == AppSettings{}; }},
      {R"({"gridLevel":4)", [](auto& s) { return s == AppSettings{}; }},
      {"", [](auto& s) { return s == AppSettings{}; }},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // `loadNow()` reads it.
    std::ofstream(store.file(), std::ios::trunc) << c.json;
    EXPECT_TRUE(c.check(store.loadNow())) << c.json;
  }
}

TEST(AppSettingsStore, AHalfWrittenFileNeverReplacesTheGoodOne) {
  ::ombrel::testing::TempDir dir;
  // `sub` does not exist yet, so the save has to create it.
  AppSettingsStore store(dir / "sub" / "settings.json");
  AppSettings good;
  good.gridLevel = 4;
  store.saveNow(good);
  // Fixes the start of the file: the version first, then the keys in this order.
  EXPECT_TRUE(readFile(store.file()).starts_with(R"({"v":1,"cacheLimitBytes":1000000000,"wifiOnly":true,)"));
  // A writer killed before its rename leaves only the temporary file behind.
  std::ofstream(dir / "sub" / "settings.json.tmp") << R"({"v":1,"gridLe)";
  EXPECT_EQ(store.loadNow(), good);
  // A write that cannot finish leaves the file as it was.
  std::filesystem::remove(dir / "sub" / "settings.json.tmp");
  // A directory under the temporary file's name makes the save fail before the good file is
  // replaced.
  std::filesystem::create_directory(dir / "sub" / "settings.json.tmp");
  AppSettings other = good;
  other.gridLevel = 1;
  EXPECT_ANY_THROW(store.saveNow(other));
  EXPECT_EQ(store.loadNow(), good);
}

// Members are destroyed in reverse order, so the container goes before the secrets and the folder
// it was set up with.
class AppSettingsTest : public ::testing::Test {
 protected:
  ::ombrel::testing::TempDir dir;
  testing::MemorySecrets secrets;
  std::unique_ptr<ProviderContainer> container;
  std::filesystem::path file() const { return dir / "support" / "settings.json"; }
  void start() {
    container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        secrets.override(), appDirsProvider.overrideWithValue(AppDirs(dir / "support", dir / "cache"))});
  }
  AppSettingsNotifier& settings() { return container->notifier(appSettingsProvider); }
  AppSettings value() { return await(container->future(appSettingsProvider)); }
};

TEST_F(AppSettingsTest, ChangesAreSavedInOrderAndEqualValuesWriteNothing) {
  start();
  EXPECT_EQ(value(), AppSettings{});
  // The value equals the loaded one, so not even the file is created.
  await(settings().setStackBursts(true));  // unchanged
  EXPECT_FALSE(std::filesystem::exists(file()));
  // The second change is started before the first is awaited. Neither may overwrite the other, so
  // the result must hold both, with the width of 1000 limited to 420.
  auto first = settings().setSidebar(false, 1000.0);
  auto second = settings().setEnhanceStrength(0.25);
  await(std::move(first));
  await(std::move(second));
  AppSettings expected;
  expected.sidebarOpen = false;
  expected.sidebarWidth = 420.0;
  expected.enhanceStrength = 0.25;
  EXPECT_EQ(container->read(appSettingsProvider).value(), expected);
  EXPECT_EQ(AppSettingsStore(file()).loadNow(), expected);
  auto json = Json::parse(readFile(file()));
  // A key added to or removed from the saved settings changes this count, which includes `v`.
  EXPECT_EQ(json.size(), 15u);
  EXPECT_EQ(json.begin().key(), "v");
}

TEST_F(AppSettingsTest, TheKeychainSwitchKeepsTheAppLockOn) {
  // Written before `start()`, so the first load finds the lock switched on although there is no
  // settings file.
  secrets.keychain->write("ombrel.appLock", "1");
  start();
  EXPECT_TRUE(value().appLockEnabled);
  EXPECT_FALSE(std::filesystem::exists(file()));
  await(settings().setAppLockEnabled(false));
  // Switching the lock off removes the key instead of storing another value.
  EXPECT_FALSE(secrets.keychain->read("ombrel.appLock"));
  await(settings().setAppLockEnabled(true));
  EXPECT_EQ(secrets.keychain->read("ombrel.appLock"), "1");
  EXPECT_TRUE(AppSettingsStore(file()).loadNow().appLockEnabled);
}

TEST_F(AppSettingsTest, AFailedSaveKeepsTheStateAndLaterChangesStillRun) {
  start();
  value();
  // The directory blocks the temporary file, so the next save throws.
  std::filesystem::create_directories(dir / "support" / "settings.json.tmp");
  EXPECT_ANY_THROW(await(settings().setStackBursts(false)));
  // The old value, true, is still in place after the failed save.
  EXPECT_TRUE(container->read(appSettingsProvider).value()->stackBursts);
  std::filesystem::remove(dir / "support" / "settings.json.tmp");
  // The same change works once the block is gone, so one failure does not stop those that follow.
  await(settings().setStackBursts(false));
  EXPECT_FALSE(container->read(appSettingsProvider).value()->stackBursts);
}

TEST_F(AppSettingsTest, TheGridLevelLeadsOnceTheUserChoseIt) {
  AppSettings stored;
  stored.gridLevel = 3;
  AppSettingsStore(file()).saveNow(stored);
  start();
  auto levels = container->listen(gridLevelProvider, [](int64_t) {});
  value();
  // Pending Qt events are run before the grid level is compared with the stored 3.
  QCoreApplication::processEvents();
  EXPECT_EQ(container->read(gridLevelProvider), 3);
  auto& grid = container->notifier(gridLevelProvider);
  grid.set(3);  // the same level: nothing is written
  // Out of range, so it ends at 5, the highest level.
  grid.set(9);
  EXPECT_EQ(container->read(gridLevelProvider), 5);
  // Changes the stored level without going through the grid; the level chosen there, 5, must stay.
  await(settings().serial([](AppSettings s) {
    s.gridLevel = 1;
    return s;
  }));
  EXPECT_EQ(container->read(gridLevelProvider), 5);
}

}  // namespace
}  // namespace ombrel
