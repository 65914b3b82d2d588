/*
 * Drives the core providers through real ProviderContainer objects: a test sets or overrides a
 * provider low in the chain, then reads one that depends on it. Keychain-backed values go through
 * MemorySecrets, so two containers built over the same one see the same entries. The database and
 * object store tests keep the object from an earlier read, change the binding or the home, and
 * check both what the next read gives and that the former object is closed. That closing happens
 * apart from the read, so these tests wait for it with a time limit.
 */
#include "core/providers/core_providers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <string>

#include "core/tests/core_test_support.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/db_errors.h"
#include "testing/src/loopback_listener.h"
#include "testing/src/spin_until.h"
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
  // Unlike the two providers above, this one has a default, so reading it without an override
  // gives false.
  EXPECT_FALSE(container.read(headlessSessionProvider));
}

TEST(CoreProviders, AnEmptyStoredDeviceIdIsReplacedByANewStoredOne) {
  testing::MemorySecrets secrets;
  // An empty entry differs from a missing one in the keychain, but the provider must take both as
  // "no id yet".
  secrets.keychain->write(keychain_keys::deviceId, "");
  ProviderContainer container({secrets.override()});
  std::string id = await(container.future(deviceIdProvider));
  // The pattern is a lower-case version 4 UUID: the third group has to begin with 4.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$")
                  .match(QString::fromStdString(id))
                  .hasMatch());
  EXPECT_EQ(secrets.keychain->read(keychain_keys::deviceId), id);
  // A new container holds no computed value, so an equal id here can come only from the keychain
  // entry.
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
  // A computer name lookup that throws must not end the search: the host name "box" is still used.
  DeviceInfo failing{[]() -> std::optional<std::string> { throw std::runtime_error("no"); },
                     [] { return "box"; }};
  // A stored name is kept with its spaces, but one made of blanks counts as absent. The computer
  // name is trimmed, "studio.local" is cut to "studio", and "Device" remains when no source gives
  // a name.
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
  // Reading the provider with no index bound succeeds; the failure comes when the returned object
  // is called.
  auto closed = container.read(databaseProvider);
  EXPECT_THROW(closed->call([](sync::db::DbContext&) {}), sync::db::LocalIndexClosed);

  container.notifier(indexBindingProvider).set(IndexBinding{(dir / "a.sqlite").string(), std::nullopt});
  auto first = container.read(databaseProvider);
  EXPECT_NO_THROW(first->call([](sync::db::DbContext& context) { context.execute("CREATE TABLE t (x)"); }));

  // Dropping the binding makes the next read return a closed database again, while first still
  // holds the former one.
  container.notifier(indexBindingProvider).set(std::nullopt);
  auto unbound = container.read(databaseProvider);
  EXPECT_THROW(unbound->call([](sync::db::DbContext&) {}), sync::db::LocalIndexClosed);
  // The old database was closed in the background.
  for (int i = 0; i < 200 && !first->database().isClosed(); ++i)
    QThread::msleep(5);
  // The loop above gives the background close up to 200 waits of 5 ms, about one second, before
  // this check fails.
  EXPECT_TRUE(first->database().isClosed());
}

TEST(CoreProviders, LockedErrorsAreRecognisedInsideWrappers) {
  // Two layers of wrapping show that the search goes on past the first nested exception.
  auto wrapped = std::make_exception_ptr(ProviderException(
      "outer",
      std::make_exception_ptr(ProviderException("inner", std::make_exception_ptr(LibraryLocked())))));
  EXPECT_TRUE(isLockedError(wrapped));
  EXPECT_TRUE(isLockedError(std::make_exception_ptr(crypto::LibraryKeysDisposed())));
  // The exception's type decides: a message that merely sounds like a locked library does not
  // count.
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
    // A direct read must give the provider's own StateError, so a wrapped one is reported as a
    // failure of its own.
    FAIL() << "unexpected wrapper";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "no object store configured");
  }
  Json config = {{"baseUrl", "memory://folder-a/library"}, {"user", "u"}, {"password", "p"}};
  container.notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, config, "Home"));
  auto store = container.read(objectStoreProvider);
  // A memory address gives the same store for the same host, so equality shows that the provider
  // opened this very configuration.
  EXPECT_EQ(store, openStore(StoreKind::webdav, config));
  EXPECT_FALSE(container.read(s3ConfigProvider).has_value());
  // The switch outlives this test, and the OpenStore test expects memory addresses to be refused
  // until it turns them on itself.
  allowMemoryStores(false);
}

// A WebDAV server that answers every request with 404 and counts the connections its clients closed.
class ClosingCounter {
 public:
  ClosingCounter()
      : listener_([this](int fd) {
          // Bytes are collected across recv calls, since a request can arrive in pieces and one
          // read can hold the end of one request and the start of the next.
          std::string buffer;
          char chunk[4096];
          while (true) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, size_t(n));
            size_t end;
            // A request ends at the blank line after its headers, which is enough for the HEAD
            // requests sent here, as they carry no body.
            while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
              buffer.erase(0, end + 4);
              // The zero length tells the client that the answer is complete, so it can keep the
              // connection open for another request.
              const char answer[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
              // The length leaves out the array's closing zero byte, and MSG_NOSIGNAL turns a
              // vanished client into an error result instead of a SIGPIPE.
              if (::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL) <= 0) return;
            }
          }
          // Connections that end because the listener itself is stopping are not counted as closed
          // by a client.
          if (!listener_.stopping()) ++closed;
        }) {}
  Json config(const std::string& folder) const {
    return {{"baseUrl", "http://127.0.0.1:" + std::to_string(listener_.port()) + "/" + folder + "/"},
            {"user", "u"},
            {"password", "p"}};
  }
  // Declared before listener_, so it exists before the handler can run and is destroyed after the
  // listener. It is atomic because the handler writes it while the test reads it.
  std::atomic<int> closed{0};

 private:
  testing::LoopbackListener listener_;
};

// A task that still holds the former home's store must not keep its connections: the store is closed.
TEST(CoreProviders, TheStoreOfAFormerHomeIsClosed) {
  ClosingCounter server;
  testing::MemorySecrets secrets;
  ProviderContainer container({secrets.override()});
  container.notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, server.config("first"), "First"));
  auto former = container.read(objectStoreProvider);
  EXPECT_FALSE(former->head("a"));
  // The answered request left its connection open, so a later count of 1 is due to the change of
  // home.
  EXPECT_EQ(server.closed, 0);
  container.notifier(homeStoreProvider).set(HomeStore(StoreKind::webdav, server.config("second"), "Second"));
  auto current = container.read(objectStoreProvider);
  EXPECT_NE(current, former);
  // The server notices the closed socket a little after the client closes it, so the count is
  // polled.
  EXPECT_TRUE(testing::spinUntil([&] { return server.closed == 1; }));
  EXPECT_FALSE(current->head("a"));
  // The new store's connection stays open after its request, so the count does not move.
  EXPECT_EQ(server.closed, 1);
}

}  // namespace
}  // namespace ombrel
