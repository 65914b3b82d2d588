#include "core/providers/core_providers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include "core/tests/core_test_support.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/db_errors.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using testing::await;

TEST(CoreProviders, EntryPointProvidersFailWithoutTheirOverride) {
  ProviderContainer container;
  try {
    container.read(appDirsProvider);
    FAIL();
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "appDirsProvider is overridden in main()");
  }
  EXPECT_THROW(container.read(sodiumProvider), StateError);
  EXPECT_FALSE(container.read(headlessSessionProvider));
}

TEST(CoreProviders, AnEmptyStoredDeviceIdIsReplacedByANewStoredOne) {
  testing::MemorySecrets secrets;
  secrets.keychain->write(keychain_keys::deviceId, "");
  ProviderContainer container({secrets.override()});
  std::string id = await(container.future(deviceIdProvider));
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$")
                  .match(QString::fromStdString(id))
                  .hasMatch());
  EXPECT_EQ(secrets.keychain->read(keychain_keys::deviceId), id);
  ProviderContainer again({secrets.override()});
  EXPECT_EQ(await(again.future(deviceIdProvider)), id);
}

TEST(CoreProviders, DeviceNameFallsBackFromStoredToComputerToHostName) {
  auto info = [](std::optional<std::string> computer, std::string host) {
    return DeviceInfo{[computer] { return computer; }, [host] { return host; }};
  };
  struct Case {
    std::optional<std::string> stored;
    DeviceInfo info;
    std::string expected;
  };
  DeviceInfo failing{[]() -> std::optional<std::string> { throw std::runtime_error("no"); },
                     [] { return "box"; }};
  std::vector<Case> cases = {
      {" My Mac ", info("ignored", "h"), " My Mac "},
      {"   ", info("  Study PC  ", "h"), "Study PC"},
      {std::nullopt, info(std::nullopt, "studio.local"), "studio"},
      {std::nullopt, info("  ", ""), "Device"},
      {std::nullopt, failing, "box"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseDeviceName(c.stored, c.info), c.expected);

  testing::MemorySecrets secrets;
  secrets.keychain->write(keychain_keys::deviceName, "Kitchen");
  ProviderContainer container({secrets.override()});
  EXPECT_EQ(await(container.future(deviceNameProvider)), "Kitchen");
}

TEST(CoreProviders, TheDatabaseFollowsTheIndexBinding) {
  ::ombrel::testing::TempDir dir;
  ProviderContainer container;
  auto closed = container.read(databaseProvider);
  EXPECT_THROW(closed->call([](sync::db::DbContext&) {}), sync::db::LocalIndexClosed);

  container.notifier(indexBindingProvider).set(IndexBinding{(dir / "a.sqlite").string(), std::nullopt});
  auto first = container.read(databaseProvider);
  EXPECT_NO_THROW(first->call([](sync::db::DbContext& context) { context.execute("CREATE TABLE t (x)"); }));

  container.notifier(indexBindingProvider).set(std::nullopt);
  auto unbound = container.read(databaseProvider);
  EXPECT_THROW(unbound->call([](sync::db::DbContext&) {}), sync::db::LocalIndexClosed);
  // The old database was closed in the background.
  for (int i = 0; i < 200 && !first->database().isClosed(); ++i)
    QThread::msleep(5);
  EXPECT_TRUE(first->database().isClosed());
}

TEST(CoreProviders, LockedErrorsAreRecognisedInsideWrappers) {
  auto wrapped = std::make_exception_ptr(ProviderException(
      "outer",
      std::make_exception_ptr(ProviderException("inner", std::make_exception_ptr(LibraryLocked())))));
  EXPECT_TRUE(isLockedError(wrapped));
  EXPECT_TRUE(isLockedError(std::make_exception_ptr(crypto::LibraryKeysDisposed())));
  EXPECT_FALSE(isLockedError(std::make_exception_ptr(std::runtime_error("library is locked"))));
  EXPECT_FALSE(isLockedError(nullptr));
}

TEST(CoreProviders, TheObjectStoreFollowsTheHomeRecord) {
  allowMemoryStores(true);
  testing::MemorySecrets secrets;
  ProviderContainer container({secrets.override()});
  try {
    container.read(objectStoreProvider);
    FAIL();
  } catch (const ProviderException& error) {
    FAIL() << "unexpected wrapper";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "no object store configured");
  }
  Json config = {{"baseUrl", "memory://folder-a/library"}, {"user", "u"}, {"password", "p"}};
  container.notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, config, "Home"));
  auto store = container.read(objectStoreProvider);
  EXPECT_EQ(store, openStore(StoreKind::webdav, config));
  EXPECT_FALSE(container.read(s3ConfigProvider).has_value());
  allowMemoryStores(false);
}

}  // namespace
}  // namespace ombrel
