/*
 * Builds a Session whose provider container answers with a real index and op writer and, unless a
 * test passes another store, an in-memory home. The members are built from the index upwards and
 * then handed to the container as overrides, so providers and test work on the same objects.
 * awaited and finish let a plain test body wait for asynchronous work by spinning until it ends.
 * Teardown drains the blocking pool before any member goes.
 */
#pragma once

// One unlocked library in a service container over a real encrypted index and op writer, for the tests
// of the store providers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/worker.h"
#include "core/home_store/home_store.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/records/store_providers.h"
#include "testing/src/spin_until.h"

namespace ombrel::stores::testing {

using storage::StoreRecord;

inline Json sessionFolderConfig(const std::string& host) {
  return {{"baseUrl", "memory://" + host + "/lib/"}, {"user", ""}, {"password", ""}};
}

template <class T>
T awaited(SharedFuture<T> future) {
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns T.
  EXPECT_TRUE(ombrel::testing::spinUntil([&] { return future.isDone(); }));
  return future.result();
}

inline void finish(QCoro::Task<> task) {
  bool done = false;
  std::exception_ptr failure;
  // Catches everything so that done is set after a failure too; otherwise the wait below would run
  // to its limit. The lambda has a name because its coroutine reads the captures through it until
  // the end.
  auto run = [&](QCoro::Task<> inner) -> QCoro::Task<> {
    try {
      co_await std::move(inner);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  };
  auto running = run(std::move(task));
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return done; }));
  // Thrown from here, the failure reaches the test that called finish.
  if (failure) std::rethrow_exception(failure);
}

// One unlocked library on this device: keys, index, writer and a home, as the session gives them.
struct Session {
  explicit Session(
      std::shared_ptr<storage::ObjectStore> homeStore = std::make_shared<storage::MemoryObjectStore>(),
      std::vector<ProviderOverride> extra = {})
      : keys(std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(),
                                                   crypto::GuardedKey::random(), Bytes(32, 1),
                                                   crypto::GuardedKey::random())),
        crypto(std::make_shared<sync::SodiumSyncCrypto>(*keys)),
        db(index.db.get(), [](sync::db::LibraryDb*) {}),
        replicator(*index, *crypto),
        hlc("dev-1", [] { return int64_t{1'800'000'000'000}; }),
        writer(std::make_shared<sync::OpWriter>(*index, replicator, hlc, "dev-1")),
        container(overridesWith(std::move(homeStore), std::move(extra))) {
    // Comes before the home is set, whose config has a memory address. The switch lives outside
    // the session, so the destructor turns it back.
    allowMemoryStores(true);
    container.notifier(homeStoreProvider)
        .set(HomeStore(StoreKind::webdav, sessionFolderConfig("home"), "Home"));
  }
  // The index is the test's, not shared: a read that a controller handed to the blocking pool must end
  // before the index closes, or it reads a closed index.
  ~Session() {
    blockingPool().waitForDone();
    allowMemoryStores(false);
  }

  // Reads keys, db and writer, so the container has to be declared after them.
  std::vector<ProviderOverride> overridesWith(std::shared_ptr<storage::ObjectStore> homeStore,
                                              std::vector<ProviderOverride> extra) {
    std::vector<ProviderOverride> all{
        sodiumProvider.overrideWithValue(SodiumLibrary::load()), libraryKeysProvider.overrideWithValue(keys),
        databaseProvider.overrideWithValue(db), objectStoreProvider.overrideWithValue(std::move(homeStore)),
        opWriterProvider.overrideWithValue(writer)};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Returns once the save has ended, and throws what it threw.
  void save(const StoreRecord& record) { finish(saveStoreRecord(container, record)); }
  size_t outboxSize() {
    return index.db->call([](sync::db::DbContext& context) {
      return static_cast<size_t>(
          sync::db::convertInteger(context.select("SELECT count(*) FROM outbox").at(0).at(0), "n"));
    });
  }

  // Declared first and so destroyed last, after the members that point into it.
  sync::db::fixtures::TestIndex index;
  KeysPtr keys;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto;
  std::shared_ptr<sync::db::LibraryDb> db;
  sync::IndexReplicator replicator;
  sync::HlcClock hlc;
  std::shared_ptr<sync::OpWriter> writer;
  ProviderContainer container;
};

}  // namespace ombrel::stores::testing
