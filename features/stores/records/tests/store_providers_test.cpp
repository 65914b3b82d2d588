// The stores in the service container, over a real encrypted index and op writer: the list follows the
// saved records, locking empties it, renewed sign-ins are written back once, and a store that refuses its
// sign-in when asked for its space is remembered until it answers again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/home_store/home_store.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/common/http_client.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/dropbox/dropbox_object_store.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/dropbox_stand_in.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::stores {
namespace {

using testing::awaited;
using testing::Session;
using testing::sessionFolderConfig;

using storage::StoreRecord;

// Runs one session through adding a store, renaming it and losing the home, and checks after each
// step what the providers answer.
TEST(StoreProviders, TheListFollowsSavedRecordsAndLockingEmptiesIt) {
  Session session;
  std::vector<size_t> sizes;
  auto listening = session.container.listen(
      libraryStoresProvider, [&](const LibraryStores& stores) { sizes.push_back(stores.entries.size()); },
      true);
  auto several = session.container.listen(severalStoresProvider, [](bool) {});
  EXPECT_FALSE(session.container.read(severalStoresProvider));

  session.save(StoreRecord("st_1", "webdav", "Second", "library", sessionFolderConfig("second"), 10));
  // A save reaches the list through a watched stream, not within the call, so the test waits for
  // the change instead of reading at once.
  ASSERT_TRUE(ombrel::testing::spinUntil([&] { return session.container.read(severalStoresProvider); }));
  const auto& stores = session.container.read(libraryStoresProvider);
  ASSERT_EQ(stores.entries.size(), 2u);
  EXPECT_EQ(stores.entries[1].id, "st_1");
  EXPECT_TRUE(stores.entries[1].open());
  EXPECT_EQ(stores.entries[1].colour, 1);
  // Held separately because the next save rebuilds the list, and the comparison needs the client
  // from before it.
  auto client = stores.entries[1].store;

  // Renaming changes the signature; the client stays.
  session.save(StoreRecord("st_1", "webdav", "Renamed", "library", sessionFolderConfig("second"), 10));
  // Index 1 stays valid while waiting: the home and "st_1" are both present before and after the
  // rename.
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return session.container.read(libraryStoresProvider).entries[1].name == "Renamed"; }));
  EXPECT_EQ(session.container.read(libraryStoresProvider).entries[1].store, client);

  // Clearing the home is enough to lock the list. The list itself then throws, while the question
  // whether there are several stores turns that into false.
  session.container.notifier(homeStoreProvider).set(std::nullopt);
  EXPECT_THROW(session.container.read(libraryStoresProvider), LibraryLocked);
  EXPECT_FALSE(session.container.read(severalStoresProvider));
}

TEST(StoreProviders, ARenewedSignInIsWrittenBackOnlyWhenItChanged) {
  Session session;
  auto records = session.container.read(storeRecordsProvider);
  auto record =
      StoreRecord("box", "dropbox", "Box", "photos", Json{{"clientId", "app"}, {"refreshToken", "t1"}}, 1);
  session.save(record);
  // Taken after the first save, so the later differences count only what the write-backs and the
  // second save add.
  auto before = session.outboxSize();
  // The stored token is already "t1", so nothing is written and other devices receive no needless
  // op.
  EXPECT_FALSE(writeBackRefreshToken(*records, *session.writer, "box", "t1"));
  EXPECT_EQ(session.outboxSize(), before);
  EXPECT_TRUE(writeBackRefreshToken(*records, *session.writer, "box", "t2"));
  EXPECT_EQ(session.outboxSize(), before + 1);
  EXPECT_EQ(refreshTokenOf(*records->byId("box")), std::optional<std::string>("t2"));
  // A record this version cannot read is never overwritten, nor a removed one.
  session.save(StoreRecord("new", "dropbox", "New", "photos",
                           Json{{"clientId", "app"}, {"refreshToken", "t1"}}, 1, false, Json::object(), 2));
  EXPECT_FALSE(writeBackRefreshToken(*records, *session.writer, "new", "t9"));
  EXPECT_FALSE(writeBackRefreshToken(*records, *session.writer, "missing", "t9"));
  // The two ops are the write of "t2" and the save of "new" itself; the two refused write-backs
  // added none.
  EXPECT_EQ(session.outboxSize(), before + 2);
}

// Asks the same store for its space three times: answered, refused, answered again. The refusal
// set must follow the latest outcome, not collect old ones.
TEST(StoreProviders, AStoreThatRefusesItsSignInWhenAskedForSpaceIsRememberedUntilItAnswers) {
  ombrel::testing::DropboxStandIn server;
  ombrel::testing::FakeClock clock;
  storage::HttpClient client{clock};
  auto dropbox = std::make_shared<storage::DropboxObjectStore>(
      storage::DropboxConfig(server.tokens().options().clientId, server.tokens().options().refreshToken),
      nullptr,
      storage::DropboxObjectStore::Options{.clock = &clock,
                                           .client = &client,
                                           .apiBase = server.apiBase(),
                                           .contentBase = server.apiBase(),
                                           .tokenEndpoint = server.tokenUrl()});
  // 40 allocated less 10 used leaves the 30 free that the last round expects.
  server.setSpace(Json{{"used", 10}, {"allocation", {{".tag", "individual"}, {"allocated", 40}}}});
  // The store handed to the session answers under the home's id, which is why the space is asked
  // for as "lib".
  Session session(dropbox);
  auto refusals = session.container.listen(storeRefusalsProvider, [](const std::set<std::string>&) {});

  // The store holds an access token from a first answer; then the provider stops accepting it.
  ASSERT_TRUE(awaited(session.container.future(storeSpaceProvider("lib"))));
  // Without this the token from the first answer would still be accepted, and the store would
  // never meet the refusal.
  server.tokens().revokeAccessTokens();
  server.setUnauthorizedTag("missing_scope");
  // The family keeps its earlier result, so the space has to be invalidated before a new request
  // is made.
  session.container.invalidate(storeSpaceProvider("lib"));
  auto refused = session.container.future(storeSpaceProvider("lib"));
  // Waits for completion only, because this future is expected to end in an error and has no value
  // to hand over.
  EXPECT_TRUE(ombrel::testing::spinUntil([&] { return refused.isDone(); }));
  EXPECT_TRUE(refused.hasError());
  EXPECT_EQ(session.container.read(storeRefusalsProvider), (std::set<std::string>{"lib"}));

  // Only the reported reason changes between the rounds. With "missing_scope" the request fails
  // and marks the store; with "expired_access_token" it ends in an answer.
  server.setUnauthorizedTag("expired_access_token");
  session.container.invalidate(storeSpaceProvider("lib"));
  auto space = awaited(session.container.future(storeSpaceProvider("lib")));
  ASSERT_TRUE(space);
  EXPECT_EQ(space->free, 30);
  // The successful answer itself clears the mark; the test does not reset it.
  EXPECT_TRUE(session.container.read(storeRefusalsProvider).empty());
  // An id that is not in the list gives none and not an error.
  EXPECT_EQ(awaited(session.container.future(storeSpaceProvider("nowhere"))), std::nullopt);
}

}  // namespace
}  // namespace ombrel::stores
