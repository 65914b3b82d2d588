/*
 * Creates a library on a chosen home store, or joins one already there; both routes end in
 * finishJoin, which opens the index, records the home and publishes the unlocked session. Creating
 * probes the store first and then writes the key bundle, while joining reads the bundle, unlocks
 * the keys and follows markers to where the home now is. The store pointer is passed by reference
 * through the probing steps, which may replace it with one that knows the findings. Blocking store
 * and crypto work goes to a worker, and failures are carried as exception pointers so that cleanup
 * can be awaited.
 */
#include <sodium.h>

#include "core/async/worker.h"
#include "core/home_marker/home_marker.h"
#include "core/providers/core_providers.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_internal.h"
#include "core/session/session_notifier.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"

namespace ombrel {

using namespace session_detail;

namespace {

std::string kindName(StoreKind kind) {
  return std::string(storage::nameOf(kind));
}

// Name, generation and move time are left out: a home that differs only in those is served by the
// store already open.
bool sameStore(const HomeStore& a, const HomeStore& b) {
  return a.kind() == b.kind() && a.config() == b.config();
}

HomeStore withRefreshToken(const HomeStore& home, const std::optional<std::string>& token) {
  if (!token) return home;
  Json config = home.config();
  config["refreshToken"] = *token;
  return home.withConfig(std::move(config));
}

}  // namespace

QCoro::Task<std::string> SessionNotifier::create(HomeStore home, std::string passphrase) {
  // The master key has nowhere else to go: a keyring that cannot keep it stops the creation before the
  // store holds anything.
  co_await secrets()->checkUsable();
  // Declared ahead of the stores that get its callback, so it is destroyed after them.
  RefreshTokenKeeper refreshed;
  OpenedStores opened;
  auto store = opened.add(openStore(home.kind(), home.config(), refreshed.callback()));
  home = co_await prepareHome(store, home);
  // prepareHome may have put a different store into the variable, so whatever it holds now is
  // handed over for closing too.
  opened.add(store);

  auto setup = this->setup();
  auto unwrapped = std::make_shared<crypto::UnwrappedLibrary>(setup->newKeys());
  // The index key comes from the random master key, not from the passphrase, so a device without an index
  // makes the new one while the passphrase is derived; it is opened and bound once the bundle landed. An
  // index already there is left as it is until then: a create that fails must not touch it.
  auto makeIndex = makeNewIndex(indexKeyText(unwrapped->keys.masterKey()));
  // The move empties the local pointer, so the index key text has to be derived before this line.
  // The shared pointer lets the task move the keys out although the lambda's own captures are
  // const.
  auto make = onWorker([setup, unwrapped = std::move(unwrapped), passphrase] {
    return std::make_shared<crypto::NewLibrary>(setup->create(passphrase, std::move(*unwrapped)));
  });
  bool indexMade = false;
  // A coroutine cannot co_await inside a catch handler, so the exception is parked here and
  // handled after both tasks have ended. If both fail, the index's error is the one reported.
  std::exception_ptr early;
  try {
    indexMade = co_await std::move(makeIndex);
  } catch (...) {
    early = std::current_exception();
  }
  std::shared_ptr<crypto::NewLibrary> library;
  try {
    library = co_await std::move(make);
  } catch (...) {
    if (!early) early = std::current_exception();
  }
  if (early) {
    // indexMade is true only when this call made the index, so one that was there before is never
    // dropped.
    if (indexMade) co_await dropNewIndex();
    std::rethrow_exception(early);
  }
  KeysPtr keys = std::make_shared<crypto::LibraryKeys>(std::move(library->keys));
  BundlePtr bundle = std::make_shared<const crypto::KeyBundleV1>(library->bundle);
  std::string phrase = library->recoveryPhrase;
  library.reset();
  Bytes bytes = bundle->toBytes();

  std::exception_ptr failure;
  bool landed = false;
  try {
    probeWrite("bundle put");
    auto put = onWorker([store, bytes] {
      storage::PutOptions createOnly;
      createOnly.contentType = "application/json";
      // Asks the store to refuse the write if a bundle exists, so two devices creating at once
      // cannot both succeed where the condition is honoured.
      createOnly.ifNoneMatch = true;
      try {
        return store->put(crypto::kKeyBundleObjectKey, bytes, createOnly);
      } catch (const storage::PreconditionFailed&) {
        throw LibraryAlreadyExists();
      } catch (const storage::UnsupportedCondition&) {
        // Only where the probe could not confirm conditional writes; logged when it was recorded.
        log.i("bundle written after an existence check: the store cannot refuse a second writer");
      }
      // Reached only after UnsupportedCondition, since a successful put returns and a failed
      // precondition throws.
      if (store->head(crypto::kKeyBundleObjectKey)) throw LibraryAlreadyExists();
      storage::PutOptions plain;
      plain.contentType = "application/json";
      return store->put(crypto::kKeyBundleObjectKey, bytes, plain);
    });
    auto written = co_await std::move(put);
    // Set before anything else can throw: from here on a failure must hand the phrase to the
    // caller instead of wiping it.
    landed = true;
    // Takes in a token renewed during the probe or the put, so that the home record saved by
    // finishJoin does not keep the superseded one.
    home = withRefreshToken(home, refreshed.last());
    BundleCopy copy{bundle, bytes, written.etag};
    co_await finishJoin(home, bundle, keys, copy);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    keys->dispose();
    if (indexMade) co_await dropNewIndex();
    if (landed) {
      // The library exists now and only its recovery phrase (or the passphrase) joins it: the phrase goes
      // to the caller with the failure instead of being lost.
      log.w("library created but not opened here", failure);
      // Thrown while the failure is the current exception, so that it nests inside.
      try {
        std::rethrow_exception(failure);
      } catch (...) {
        throw LibraryCreatedUnopened(std::move(phrase));
      }
    }
    sodium_memzero(phrase.data(), phrase.size());
    std::rethrow_exception(failure);
  }
  log.i("library created on " + kindName(home.kind()));
  co_return phrase;
}

// Returns the home with what the probe found written into its config. S3 goes through probeS3Home,
// WebDAV is handled here, and any other kind comes back unchanged.
QCoro::Task<HomeStore> SessionNotifier::prepareHome(std::shared_ptr<storage::ObjectStore>& store,
                                                    HomeStore home) {
  if (home.kind() == StoreKind::s3) {
    auto config = home.s3Config();
    if (!config) throw storage::FormatError("home store");
    auto probed = co_await probeS3Home(store, *config);
    co_return home.withConfig(probed.toJson());
  }
  if (auto* dav = dynamic_cast<storage::WebDavObjectStore*>(store.get())) {
    auto known = dav->config();
    bool ifNoneMatch = known.ifNoneMatch().value_or(false);
    bool ifMatch = known.ifMatch().value_or(false);
    // One unknown answer is enough to probe, and the probe then replaces both. With If-None-Match
    // recorded as true and If-Match unset, both values come from the new probe.
    if (!known.ifNoneMatch() || !known.ifMatch()) {
      auto work = onWorker([store] { return static_cast<storage::WebDavObjectStore&>(*store).probe(); });
      auto probe = co_await std::move(work);
      if (!probe.ok) {
        std::string message = probe.error ? probe.error->message() : probe.detail;
        log.w("webdav probe failed: " + message);
        if (probe.errorPtr) std::rethrow_exception(probe.errorPtr);
        throw storage::StoreException(message, std::nullopt, "ProbeWriteFailed");
      }
      ifNoneMatch = probe.ifNoneMatch;
      ifMatch = probe.ifMatch;
    }
    // WebDAV must support both conditions, whether recorded or just probed. S3 is more lenient:
    // applyProbe accepts a bucket without them.
    if (!ifNoneMatch || !ifMatch) throw HomeUnfit();
    // Read from the store again, because known is a copy taken before the probe ran.
    co_return home.withConfig(dav->config().toJson());
  }
  co_return home;
}

QCoro::Task<storage::S3Config> SessionNotifier::probeS3Home(std::shared_ptr<storage::ObjectStore>& store,
                                                            storage::S3Config config) {
  if (!dynamic_cast<storage::S3ObjectStore*>(store.get())) co_return config;  // the tests' memory bucket
  auto probeOnce = [store] {
    return onWorker([store] { return static_cast<storage::S3ObjectStore&>(*store).probe(); });
  };
  auto first = probeOnce();
  auto probe = co_await std::move(first);
  // Any failed first probe leads to one attempt at making the bucket, not just a missing bucket.
  // If createBucket throws, that error ends the whole step; otherwise the second probe decides.
  if (!probe.ok) {
    log.i("probe not ok, attempting bucket creation");
    auto make = onWorker([store] { static_cast<storage::S3ObjectStore&>(*store).createBucket(); });
    co_await std::move(make);
    auto second = probeOnce();
    probe = co_await std::move(second);
  }
  if (!probe.ok) {
    log.w("bucket probe failed: " + probe.message);
    throw storage::StoreException(probe.message, std::nullopt,
                                  probe.canList ? "ProbeWriteFailed" : "ProbeListFailed");
  }
  co_return co_await applyProbe(store, config, probe);
}

QCoro::Task<storage::S3Config> SessionNotifier::applyProbe(std::shared_ptr<storage::ObjectStore>& store,
                                                           storage::S3Config config,
                                                           storage::ProbeResult probe) {
  // join calls this without checking probe.ok, so a store that cannot be written keeps its config
  // and its store object as they were.
  if (!probe.canWrite) co_return config;
  log.i("bucket probe: conditional writes " +
        std::string(probe.supportsIfNoneMatch ? "work" : "unconfirmed") + ", If-Match " +
        std::string(probe.supportsIfMatch ? "works" : "unconfirmed"));
  if (!probe.supportsIfNoneMatch || !probe.supportsIfMatch)
    log.i("provider lacks a conditional write header, falling back to checks");
  auto found = config.copyWith(std::nullopt, std::nullopt, probe.supportsIfNoneMatch, probe.supportsIfMatch);
  if (dynamic_cast<storage::S3ObjectStore*>(store.get())) {
    // The store keeps its configuration: a new one learns the findings at once.
    store = std::make_shared<storage::S3ObjectStore>(found);
  }
  co_return found;
}

QCoro::Task<> SessionNotifier::join(HomeStore home, std::optional<std::string> recoveryPhrase,
                                    std::optional<std::string> passphrase) {
  RefreshTokenKeeper refreshed;
  OpenedStores opened;
  auto store = opened.add(openStore(home.kind(), home.config(), refreshed.callback()));
  auto read = onWorker([store] { return store->getObject(crypto::kKeyBundleObjectKey); });
  std::optional<storage::ObjectData> object;
  try {
    object = co_await std::move(read);
  } catch (const storage::ObjectNotFound&) {
    throw NoLibraryFound(storeWordOf(home.kind()));
  }
  BundleCopy copy = BundleCopy::fromObject(std::move(*object));
  // Unlocking comes before followHome because reading a home marker needs the library's keys.
  KeysPtr keys = co_await unlockKeys(copy.bundle, std::move(recoveryPhrase), std::move(passphrase));
  std::exception_ptr failure;
  try {
    // Done before followHome, which returns this home's config when the library has not moved.
    home = withRefreshToken(home, refreshed.last());
    HomeStore target = co_await followHome(store, home, copy.bundle, keys);
    auto homeStore = store;
    // When nothing moved, the store that delivered the bundle is used on; a second one is opened
    // only for a different kind or config.
    if (!sameStore(target, home)) homeStore = opened.add(openStore(target.kind(), target.config()));
    if (target.kind() == StoreKind::s3) {
      auto config = target.s3Config();
      if (!config) throw storage::FormatError("home store");
      if (dynamic_cast<storage::S3ObjectStore*>(homeStore.get())) {
        auto work =
            onWorker([homeStore] { return static_cast<storage::S3ObjectStore&>(*homeStore).probe(); });
        auto probe = co_await std::move(work);
        auto found = co_await applyProbe(homeStore, *config, probe);
        // applyProbe may have replaced homeStore, so the current one is registered for closing as
        // well.
        opened.add(homeStore);
        target = target.withConfig(found.toJson());
      }
    }
    co_await finishJoin(target, copy.bundle, keys, copy);
    home = target;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    keys->dispose();
    std::rethrow_exception(failure);
  }
  log.i("library joined on " + kindName(home.kind()));
}

// Reads the marker in the store at hand and moves on while it points elsewhere. The walk ends at a
// store with no marker, at one whose marker names no target, or at a pointer that is not newer or
// not usable. The entered store stays the caller's: only stores opened here are closed here.
QCoro::Task<HomeStore> SessionNotifier::followHome(std::shared_ptr<storage::ObjectStore> entered,
                                                   HomeStore home, BundlePtr bundle, KeysPtr keys) {
  auto sealing = std::make_shared<sync::SodiumSyncCrypto>(*keys);
  const std::string& libraryId = bundle->libraryId();
  HomeStore atHand = home;
  auto store = entered;
  std::shared_ptr<storage::ObjectStore> ownRound;
  OpenedStores closeAtEnd;
  for (int round = 0; round < 8; ++round) {
    // The crypto merely refers to the keys, so the task captures both to keep them alive while it
    // runs.
    auto work = onWorker([store, sealing, keys] { return readHomeMarker(*store, *sealing); });
    auto copy = co_await std::move(work);
    if (!copy.marker) co_return atHand;
    const HomeMarker& marker = *copy.marker;
    if (!marker.target) {
      std::optional<std::string> id;
      // An id is recorded only when it differs from the library's own; an empty optional means the
      // two are equal.
      if (marker.homeId != libraryId) id = marker.homeId;
      co_return HomeStore(atHand.kind(), atHand.config(), atHand.name(), id, marker.gen, atHand.movedMs());
    }
    // The first pointer is followed whatever its generation; later ones must be newer, which stops
    // two stores that point at each other. After following a marker of generation 3, another of 3
    // ends the walk and one of 4 continues it.
    if ((round == 0 || marker.gen > atHand.gen()) && isUsableStoreRecord(*marker.target)) {
      log.i("this store says the home moved, following it");
      atHand = HomeStore::fromRecord(*marker.target, marker.gen, libraryId, marker.movedMs);
      // Empty in the first round, so the entered store is not closed by this.
      if (ownRound) closeOpenedStore(ownRound);
      ownRound = openStore(atHand.kind(), atHand.config());
      closeAtEnd.add(ownRound);
      store = ownRound;
      continue;
    }
    co_return atHand;
  }
  // Reached when all eight rounds followed a pointer; the last store is returned without its own
  // marker having been read.
  co_return atHand;
}

QCoro::Task<> SessionNotifier::finishJoin(HomeStore home, BundlePtr bundle, KeysPtr keys, BundleCopy copy) {
  // The copy and the index are separate files, so neither waits for the other's flushes.
  auto saving = saveBundleCopy(copy.bytes, copy.etag);
  bool opened = false;
  std::exception_ptr failure;
  try {
    auto deviceId = co_await ref().container().future(deviceIdProvider);
    co_await openIndex(keys);
    opened = true;
    co_await bindIndexIdentity(bundle->libraryId(), deviceId);
  } catch (...) {
    failure = std::current_exception();
  }
  // Awaited even if the index failed, so the save is finished before this method returns. The
  // earlier failure is kept over one from the save.
  try {
    co_await std::move(saving);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // The home record and master key are stored only once the bundle copy is saved and the index is
  // open and bound to this library and device.
  if (!failure) {
    current_ = copy;
    bucketCopy_.reset();
    try {
      probeWrite("home record");
      co_await secrets()->saveHome(home);
      co_await storeMasterKey(keys, bundle->libraryId());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    if (opened) co_await closeIndex();
    std::rethrow_exception(failure);
  }
  // Set before the session is published, so that whatever reacts to Unlocked already finds the new
  // home.
  ref().notifier(homeStoreProvider).set(home);
  // Keys of an earlier session are disposed, unless they are the very object about to be
  // published.
  if (liveKeys_ && liveKeys_ != keys) liveKeys_->dispose();
  liveKeys_.reset();
  publish(Unlocked{bundle, keys, BucketBundleStatus::matches, nullptr});
}

}  // namespace ombrel
