/*
 * Wires a LinkService to parts that share one index, one store and one clock, so a test can drive
 * the service and then look at what was recorded. Time moves only with the fake timers, and work
 * meant for another thread runs inline. The members build each other from top to bottom, and the
 * constructor creates the service last. Tests steer a run through storeAccess(), the summary and
 * the library's unreachable flag.
 */
#pragma once
// The real link service over a real index and the memory store's public side, on fake timers.

#include <memory>
#include <string>

#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sodium.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/links/service/link_service.h"
#include "testing/src/fake_kdf_runner.h"
#include "testing/src/fake_ui_timers.h"

namespace ombrel::link_rig {

inline Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
inline const std::string kPage = "<!DOCTYPE html><title>Ombrel</title>viewer";

// A library with no content and no wrapped keys. Setting unreachable makes contentOf throw a
// StoreUnavailable with 503, which plays a library that cannot be read at the moment.
class RigLibrary final : public links::LinkLibrary {
 public:
  bool unreachable = false;
  links::LinkContent contentOf(const links::LinkConfig&) override {
    if (unreachable) throw storage::StoreUnavailable("busy", 503);
    return {};
  }
  std::optional<crypto::Wrapped> wrappedKey(const std::string&, ByteView) override { return std::nullopt; }
};

// The store's and the engine's clock follow the UI timers; their waits end at once.
class RigClock final : public Clock {
 public:
  explicit RigClock(testing::FakeUiTimers& timers) : timers_(timers) {}
  int64_t nowMs() const override { return timers_.nowMs(); }
  // Returns at once without moving nowMs(), so code that waits between tries runs on without real
  // delay.
  bool sleepFor(std::chrono::milliseconds, const CancelToken*) override { return false; }

 private:
  testing::FakeUiTimers& timers_;
};

struct LinkRig {
  LinkRig() {
    LinkService::Parts parts;
    parts.timers = &timers;
    // Runs work and then done before returning, so results are in place when the call comes back.
    parts.offUi = [](std::function<void()> work, std::function<void()> done) {
      work();
      done();
    };
    parts.records = records;
    parts.engine = engine;
    parts.access = access;
    parts.publicAccess = &store;
    parts.crypto = &linkCrypto;
    parts.db = db;
    // The server's time is the local fake time, so there is no skew between them.
    parts.serverNowMs = [this] { return timers.nowMs(); };
    parts.viewerAssets = [] { return std::pair{bytesOf(kPage), bytesOf("sw")}; };
    // Reads the member at call time, so a test may change summary after construction. The
    // callbacks hold this, so a rig must stay where it was built.
    parts.summary = [this](const LinkTarget&, bool) { return summary; };
    service = std::make_shared<LinkService>(std::move(parts));
  }
  // Saves an access record for the store's bucket without running a probe. A nullopt leaves that
  // capability unanswered, which differs from false.
  void storeAccess(int pages = 16, std::optional<bool> postUpload = std::nullopt,
                   std::optional<bool> partCopy = std::nullopt) {
    records->saveAccess(store.bucketId(),
                        links::LinkAccess{.mode = links::LinkAccessMode::acl,
                                          .base = storage::MemoryObjectStore::publicBaseUrl(),
                                          .partCopy = partCopy,
                                          .postUpload = postUpload,
                                          .pages = pages});
  }

  // Declaration order matters from here on: later initialisers use earlier members, and
  // destruction in reverse lets the service go first.
  testing::FakeUiTimers timers;
  RigClock clock{timers};
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  sync::db::fixtures::TestIndex index;
  // The index keeps ownership; the empty deleter only turns its pointer into the shared form the
  // other parts take. Copies must not be used after the index is gone.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *crypto};
  sync::HlcClock hlc{"dev", [this] { return timers.nowMs(); }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, hlc, "dev");
  std::shared_ptr<links::AppLinkRecords> records =
      std::make_shared<links::AppLinkRecords>(db, crypto, [w = writer] { return w; });
  testing::FastKdfRunner kdf;
  links::LinkCrypto linkCrypto{kdf};
  storage::MemoryObjectStore store{storage::MemoryObjectStore::Options{.clock = &clock}};
  RigLibrary library;
  std::shared_ptr<links::LinkEngine> engine =
      std::make_shared<links::LinkEngine>(store, &store, linkCrypto, library, *records, clock);
  std::shared_ptr<links::LinkAccessService> access =
      std::make_shared<links::LinkAccessService>(links::LinkAccessService::Bucket{&store, &store}, *records,
                                                 linkCrypto, clock, [this] { return timers.nowMs(); });
  // The preview and original sizes differ widely, so a mix-up between them shows.
  ShareSummary summary{.photos = 3, .videos = 1, .previewBytes = 2'000'000, .originalBytes = 40'000'000};
  std::shared_ptr<LinkService> service;
};

}  // namespace ombrel::link_rig
