// Which stores are mirrors, reads that fall back to them while the home fails, and the home rules, over
// an unlocked library in a service container.

#include "features/stores/mirror/mirror_stores.h"

#include <gtest/gtest.h>

#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "features/stores/reads/original_reads.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/records/tests/stores_session.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/spin_until.h"

namespace ombrel::stores::mirror_stores_test {
namespace {

using storage::StoreRecord;
using testing::Session;
using testing::sessionFolderConfig;

// A home that answers no read.
struct FailingHome final : ombrel::testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  // Throws whatever the key, so a read that comes back with bytes cannot have been answered by
  // this home. The same goes for getObject below.
  Bytes get(const std::string&, std::optional<int64_t>, std::optional<int64_t>) override {
    throw storage::StoreUnavailable("unavailable", 503);
  }
  storage::ObjectData getObject(const std::string&, std::optional<int64_t>, std::optional<int64_t>) override {
    throw storage::StoreUnavailable("unavailable", 503);
  }
};

// Log handlers stay for the process: one, added once, keeps the lines of the "mirror" log.
std::vector<std::string>& mirrorLines() {
  static std::vector<std::string> lines;
  // The initialiser of a function static runs once, however often mirrorLines() is called. A
  // second handler would record each line twice and break the count of logged lines in the test.
  static bool added = [] {
    Log::addHandler([](const LogRecord& record) {
      if (record.loggerName == "ombrel.mirror") lines.push_back(record.message);
    });
    return true;
  }();
  (void)added;
  return lines;
}

// Saves the record, then waits until the store list shows it, since the list follows a save with a
// delay. A failed ASSERT leaves only this helper, and the calling test goes on.
void addStore(Session& session, const std::string& id, const std::string& role, bool leaving = false) {
  // The counter gives each store a folder of its own within the process: the first three calls
  // here end in -m1, -m2 and -m3.
  static int hosts = 0;
  session.save(StoreRecord(id, "webdav", id, role, sessionFolderConfig(id + "-m" + std::to_string(++hosts)),
                           10, leaving));
  ASSERT_TRUE(ombrel::testing::spinUntil(
      [&] { return session.container.read(libraryStoresProvider).entryById(id) != nullptr; }));
}

TEST(MirrorStores, OnlyOpenStoresThatHoldEverythingAreMirrorsAndTheirReadsStandInForTheHome) {
  storage::MemoryObjectStore inner;
  auto home = std::make_shared<FailingHome>(inner);
  Session session(home);
  auto sub =
      session.container.listen(mirrorReadStoreProvider, [](const std::shared_ptr<storage::ObjectStore>&) {});
  EXPECT_TRUE(session.container.read(mirrorTargetsProvider).empty());
  // With no mirror the provider hands out the home object itself, not a wrapper around it, hence
  // the comparison of pointers.
  EXPECT_EQ(session.container.read(mirrorReadStoreProvider).get(), home.get());

  addStore(session, "photos-1", "photos");
  addStore(session, "full-1", "library");
  // A store that is leaving still counts as a mirror as long as it is open and has the library
  // role.
  addStore(session, "full-2", "library", true);
  std::vector<std::string> ids;
  for (const auto& entry : session.container.read(mirrorTargetsProvider))
    ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"full-1", "full-2"}));

  auto mirror = session.container.read(libraryStoresProvider).entryById("full-1")->store;
  // Written straight to the mirror and never to the home, so these bytes can only come back
  // through the fallback.
  mirror->put("files/a/meta", asBytes("from the mirror"));
  auto reads = session.container.read(mirrorReadStoreProvider);
  ASSERT_NE(reads.get(), home.get());
  // The lines are shared by the whole process, so those of earlier reads have to go before
  // counting.
  mirrorLines().clear();
  for (int i = 0; i < 250; ++i)
    ASSERT_EQ(reads->get("files/a/meta"),
              Bytes(asBytes("from the mirror").begin(), asBytes("from the mirror").end()));
  // The counter may trail the reads, so the test waits for it to reach 250 before it looks at the
  // log.
  ASSERT_TRUE(
      ombrel::testing::spinUntil([&] { return session.container.read(mirrorFallbackReadsProvider) == 250; }));
  int logged = 0;
  for (const auto& line : mirrorLines())
    logged += line == "a read was answered by a mirror";
  // 250 answered reads leave three lines: the log is thinned, while the counter above takes in
  // each read.
  EXPECT_EQ(logged, 3);
}

TEST(MirrorStores, TheHomeRules) {
  auto safe = std::make_shared<storage::MemoryObjectStore>();
  auto unsafe = std::make_shared<storage::MemoryObjectStore>(
      storage::MemoryObjectStore::Options{.supportsConditionalWrites = true, .supportsIfMatch = false});
  // Builds an entry that keeps everything, is not the home and is not leaving. Each case then
  // changes only what it is about.
  auto entry = [](std::shared_ptr<storage::ObjectStore> store, storage::StoreKind kind,
                  Json config = Json::object()) {
    StoreEntry e;
    e.id = "s";
    e.name = "Attic";
    e.kind = kind;
    e.role = storage::StoreRole::library;
    e.store = std::move(store);
    e.record =
        StoreRecord("s", std::string(storage::nameOf(kind)), "Attic", "library", std::move(config), 1, false);
    return e;
  };
  const std::string unsafeText =
      "Attic cannot be the home: it does not refuse a write when another device wrote first, so two devices "
      "could overwrite each other's keys and history. It can still hold a full copy, or photos you send "
      "there.";
  struct Case {
    const char* name;
    StoreEntry entry;
    std::optional<std::string> text;
  };
  std::vector<Case> cases;
  {
    // Uses the store without if-match on purpose: the answer must be that it is the home already,
    // not that it is unsafe, which fixes the order of the checks.
    auto home = entry(unsafe, storage::StoreKind::s3);
    home.home = true;
    cases.push_back({"the home", home, kHomeAlready});
  }
  {
    auto closed = entry(nullptr, storage::StoreKind::s3);
    cases.push_back({"not opened", closed, kHomeCannotUse});
  }
  {
    auto leaving = entry(safe, storage::StoreKind::s3);
    leaving.leaving = true;
    cases.push_back({"leaving", leaving, kHomeBeingRemoved});
  }
  {
    auto photos = entry(safe, storage::StoreKind::s3);
    photos.role = storage::StoreRole::photos;
    cases.push_back({"photos only", photos, kHomeNeedsEverything});
  }
  cases.push_back({"S3 without if-match", entry(unsafe, storage::StoreKind::s3), unsafeText});
  cases.push_back({"S3 with both", entry(safe, storage::StoreKind::s3), std::nullopt});
  // The same store without if-match passes as WebDAV when its config says nothing about
  // conditional writes. Only a recorded ifMatch of false, as in the next case, blocks it.
  cases.push_back({"unproven WebDAV", entry(unsafe, storage::StoreKind::webdav), std::nullopt});
  cases.push_back({"WebDAV known not to refuse",
                   entry(unsafe, storage::StoreKind::webdav, Json{{"ifNoneMatch", true}, {"ifMatch", false}}),
                   unsafeText});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(homeBlocker(c.entry), c.text);
  }
  // Without a name the text speaks of "This store". rfind from position 0 can only match at the
  // start, so 0 means the text begins that way.
  EXPECT_EQ(homeSafetyProblem(*unsafe, std::nullopt)->rfind("This store cannot be the home", 0), 0u);
}

}  // namespace
}  // namespace ombrel::stores::mirror_stores_test
