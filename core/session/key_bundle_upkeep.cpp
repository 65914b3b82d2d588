/*
 * Changes the key bundle of a library that is already set up, and takes a library off the device.
 * A rewritten bundle goes to the bucket first, then to the local file, and last into current_ and
 * the published state. Writes to the bucket carry a condition on what was read before; where the
 * store cannot do that, the content is read and compared first. Methods copy token and state at
 * the start and check them after waiting, since the session may be locked or signed out meanwhile.
 * signOut works the other way round: it publishes the empty state first and then removes keys and
 * files.
 */
#include <sodium.h>

#include <algorithm>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_internal.h"
#include "core/session/session_notifier.h"
#include "core/settings/app_settings.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel {

using namespace session_detail;

namespace {

// refused means that the condition did not hold, unsupported that the store cannot check it.
// Callers read the bucket again in both cases, but only unsupported may be followed by a write
// without a condition.
enum class WriteOutcome { written, refused, unsupported };

struct BundleWrite {
  WriteOutcome outcome = WriteOutcome::written;
  std::optional<std::string> etag;
};

// One put of keys/bundle.v1 with its condition; refusals come back as outcomes, other failures are thrown.
BundleWrite putBundle(storage::ObjectStore& store, const Bytes& bytes,
                      const std::optional<std::string>& ifMatch, bool ifNoneMatch) {
  storage::PutOptions options;
  options.contentType = "application/json";
  // Three combinations are used: an etag replaces just that version, ifNoneMatch alone creates the
  // object only if there is none, and neither of them writes in any case.
  options.ifMatch = ifMatch;
  options.ifNoneMatch = ifNoneMatch;
  try {
    return {WriteOutcome::written, store.put(crypto::kKeyBundleObjectKey, bytes, options).etag};
  } catch (const storage::PreconditionFailed&) {
    return {WriteOutcome::refused, std::nullopt};
  } catch (const storage::UnsupportedCondition&) {
    return {WriteOutcome::unsupported, std::nullopt};
  }
}

std::optional<Bytes> bucketBytes(storage::ObjectStore& store) {
  try {
    return store.get(crypto::kKeyBundleObjectKey);
  } catch (const storage::ObjectNotFound&) {
    return std::nullopt;
  }
}

}  // namespace

// A missing object, an unreadable one and a failed request all give nullopt, so callers must take
// an empty result as unknown, not as absent.
QCoro::Task<std::optional<BundleCopy>> SessionNotifier::refetchBundle(
    std::shared_ptr<storage::ObjectStore> store) {
  auto work = onWorker([store] { return store->getObject(crypto::kKeyBundleObjectKey); });
  try {
    co_return BundleCopy::fromObject(co_await std::move(work));
  } catch (...) {
    log.w("bundle re-fetch after precondition failure failed", std::current_exception());
  }
  co_return std::nullopt;
}

// Gives the bundle a rewrite has to start from. It must be of the session's library and open with
// the session's master key, or BundleMismatch is thrown.
QCoro::Task<BundleCopy> SessionNotifier::bundleForUpdate(std::shared_ptr<storage::ObjectStore> store,
                                                         Unlocked state) {
  auto work = onWorker([store]() -> std::optional<storage::ObjectData> {
    try {
      return store->getObject(crypto::kKeyBundleObjectKey);
    } catch (const storage::ObjectNotFound&) {
      return std::nullopt;
    }
  });
  auto object = co_await std::move(work);
  // With no object in the bucket the session's own bundle is the base. Its missing etag later
  // makes changePassphrase write only if the object is still absent.
  if (!object) co_return BundleCopy{state.bundle, bytesOfBundle(state.bundle), std::nullopt};
  BundleCopy copy = BundleCopy::fromObject(std::move(*object));
  if (copy.bundle->libraryId() == state.bundle->libraryId() &&
      co_await storedKeyOpens(copy.bundle, state.keys->masterKey().extractBytes())) {
    co_return copy;
  }
  throw BundleMismatch(storeWord());
}

QCoro::Task<> SessionNotifier::checkOldPassphrase(BundlePtr bundle, KeysPtr sessionKeys,
                                                  std::string oldPassphrase, bool retry) {
  KeysPtr opened;
  std::exception_ptr failure;
  try {
    opened = co_await unlockKeys(bundle, std::nullopt, std::move(oldPassphrase));
  } catch (const crypto::WrongPassphrase&) {
    // On a retry the same passphrase already opened the bundle read first. If it fails now, the
    // passphrase was changed elsewhere, which is reported as a conflict and not as a typing error.
    if (!retry) throw;
    failure = std::current_exception();
  }
  if (failure) throw BundleConflict();
  // Both keys stay in guarded memory: the comparison needs no plain copies.
  bool same = opened->masterKey().equals(sessionKeys->masterKey());
  opened->dispose();
  if (!same) throw BundleMismatch(storeWord());
}

QCoro::Task<std::string> SessionNotifier::revealRecoveryPhrase(std::string passphrase) {
  const SessionState* state = currentState();
  auto* unlocked = state ? std::get_if<Unlocked>(state) : nullptr;
  if (!unlocked) throw SessionException("locked");
  Unlocked seen = *unlocked;
  auto setup = this->setup();
  // Opening the bundle only proves that the passphrase is right: the phrase is read with the
  // session's keys, and the keys opened here are disposed either way.
  KeysPtr opened = co_await unlockKeys(seen.bundle, std::nullopt, std::move(passphrase));
  std::exception_ptr failure;
  std::string phrase;
  try {
    auto reading = onWorker(
        [setup, bundle = seen.bundle, keys = seen.keys] { return setup->recoveryPhraseOf(*bundle, *keys); });
    phrase = co_await std::move(reading);
  } catch (...) {
    failure = std::current_exception();
  }
  opened->dispose();
  if (failure) std::rethrow_exception(failure);
  co_return phrase;
}

// Makes at most two attempts. The second runs only when the bucket's bundle changed after it was
// read, and starts again from the new one, including the check of the old passphrase.
QCoro::Task<> SessionNotifier::changePassphrase(std::string oldPassphrase, std::string newPassphrase) {
  const SessionState* state = currentState();
  auto* unlocked = state ? std::get_if<Unlocked>(state) : nullptr;
  if (!unlocked) throw SessionException("locked");
  Token token = token_;
  Unlocked seen = *unlocked;
  auto store = liveStore();
  auto setup = this->setup();
  BundleCopy copy = co_await bundleForUpdate(store, seen);
  int64_t base = seen.bundle->generation();

  BundlePtr newBundle;
  Bytes newBytes;
  std::optional<std::string> newEtag;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool retry = attempt == 1;
    co_await checkOldPassphrase(copy.bundle, seen.keys, oldPassphrase, retry);
    // With generation 3 in the session and 5 in the bucket the floor is 5. refreshFromBucket turns
    // down a generation below the cached one, so the higher of the two has to count.
    int64_t floor = std::max(base, copy.bundle->generation());
    auto rewrap = onWorker([setup, bundle = copy.bundle, keys = seen.keys, newPassphrase, floor] {
      return std::make_shared<const crypto::KeyBundleV1>(
          setup->changePassphrase(*bundle, *keys, newPassphrase, floor));
    });
    newBundle = co_await std::move(rewrap);
    newBytes = newBundle->toBytes();
    probeWrite("bundle put");
    auto put =
        onWorker([store, newBytes, etag = copy.etag] { return putBundle(*store, newBytes, etag, !etag); });
    auto written = co_await std::move(put);
    if (written.outcome == WriteOutcome::written) {
      newEtag = written.etag;
      break;
    }
    if (written.outcome == WriteOutcome::refused) {
      auto again = co_await refetchBundle(store);
      if (again && again->bytes == newBytes) {
        newEtag = again->etag;  // the write landed; only its answer was lost
        break;
      }
      // The bucket still holds just what was read, so nobody else wrote and the store refuses for
      // another reason. A second attempt would start from the same bundle.
      if (copy.etag && again && again->bytes == copy.bytes) throw BundleWriteRefused();
      if (retry) throw BundleConflict();
      copy = co_await bundleForUpdate(store, seen);
      continue;
    }
    // The store cannot make the condition: compare by reading instead.
    BundleCopy fresh = co_await bundleForUpdate(store, seen);
    // Etags are compared in normalized form and only when both are known. A new etag counts as a
    // change even when the bytes are equal.
    bool changed = fresh.bytes != copy.bytes ||
                   (copy.etag && fresh.etag &&
                    storage::normalizeEtag(*copy.etag) != storage::normalizeEtag(*fresh.etag));
    if (changed) {
      if (retry) throw BundleConflict();
      copy = std::move(fresh);
      continue;
    }
    probeWrite("bundle put");
    auto plain = onWorker([store, newBytes] { return putBundle(*store, newBytes, std::nullopt, false); });
    newEtag = (co_await std::move(plain)).etag;
    break;
  }

  // Saved before the session is checked: the bucket already has the new bundle, so the local file
  // has to follow even if the session was locked meanwhile.
  co_await saveBundleCopy(newBytes, newEtag);
  BundleCopy written{newBundle, newBytes, newEtag};
  if (token == token_ && stillCurrent(token, seen)) {
    current_ = written;
    bucketCopy_.reset();
    publish(Unlocked{newBundle, seen.keys, BucketBundleStatus::matches, nullptr});
    log.i("passphrase changed");
    co_return;
  }
  const SessionState* now = currentState();
  auto* locked = now ? std::get_if<Locked>(now) : nullptr;
  // A lock replaces the token but keeps the bundle. The locked session gets the new one, so the
  // next unlock expects the new passphrase.
  if (locked && locked->bundle == seen.bundle && !disposed_) {
    current_ = written;
    bucketCopy_.reset();
    publish(Locked{newBundle, BucketBundleStatus::matches, appLocked_, workWaiting_, nullptr});
    log.i("passphrase changed, session locked meanwhile");
    co_return;
  }
  throw SessionChanged();
}

// Needs a copy kept by refreshFromBucket, which is there when the bucket holds another library or
// a bundle that the stored key did not open.
QCoro::Task<> SessionNotifier::acceptBucketBundle(std::optional<std::string> recoveryPhrase,
                                                  std::optional<std::string> passphrase, bool switchLibrary) {
  const SessionState* state = currentState();
  auto* unlocked = state ? std::get_if<Unlocked>(state) : nullptr;
  if (!unlocked) throw SessionException("locked");
  Token token = token_;
  Unlocked seen = *unlocked;
  if (!bucketCopy_) throw SessionException("bucket bundle does not differ");
  BundleCopy bucket = *bucketCopy_;
  bool sameLibrary = bucket.bundle->libraryId() == seen.bundle->libraryId();
  // Asked before the keys are derived, so that a caller who did not agree to a switch gets the
  // answer without that work.
  if (!sameLibrary && !switchLibrary) throw DifferentLibrary(storeWord());
  KeysPtr keys = co_await unlockKeys(bucket.bundle, std::move(recoveryPhrase), std::move(passphrase));
  std::exception_ptr failure;
  try {
    if (!stillCurrent(token, seen)) throw SessionChanged();
    if (!sameLibrary) {
      co_await switchLocalLibrary(seen.bundle, keys, bucket);
    } else if (bucket.bundle->identityPublicKey() != seen.bundle->identityPublicKey()) {
      throw crypto::CryptoFailure("bundle of another key under this id");
    }
    co_await saveBundleCopy(bucket.bytes, bucket.etag);
    co_await storeMasterKey(keys, bucket.bundle->libraryId());
    // Checked a second time because the saves wait. From here to the publish there is no co_await,
    // so the session cannot change in between.
    if (!stillCurrent(token, seen)) throw SessionChanged();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    keys->dispose();
    std::rethrow_exception(failure);
  }
  current_ = bucket;
  bucketCopy_.reset();
  KeysPtr kept = keys;
  // Just one of the two key objects survives. With the same library and master key the session
  // keeps its own, and the index stays open; otherwise the new keys replace the old.
  if (sameLibrary && keys->masterKey().equals(seen.keys->masterKey())) {
    keys->dispose();
    kept = seen.keys;
  } else {
    seen.keys->dispose();
  }
  publish(Unlocked{bucket.bundle, kept, BucketBundleStatus::matches, nullptr});
  log.i("accepted the bundle from the bucket");
}

// Puts the cached bundle back into the bucket, over the older copy found there or into an empty
// place. Returns false when the bucket held something else, after comparing again.
QCoro::Task<bool> SessionNotifier::restoreBucketBundle() {
  if (!token_ || !current_) throw SessionException("no bundle loaded");
  Token token = token_;
  BundleCopy mine = *current_;
  auto older = olderBucketCopy_;
  auto store = liveStore();
  probeWrite("bundle put");
  // An older copy without an etag cannot guard the write: it is checked by reading, as below.
  BundleWrite written{WriteOutcome::unsupported, std::nullopt};
  // An older copy with an etag is replaced under that etag, and no older copy means the object
  // must not exist. An older copy without an etag skips this put.
  if (!older || older->etag) {
    auto put = onWorker([store, bytes = mine.bytes, etag = older ? older->etag : std::nullopt,
                         guard = !older] { return putBundle(*store, bytes, etag, guard); });
    written = co_await std::move(put);
  }
  if (written.outcome == WriteOutcome::unsupported) {
    bool unchanged = false;
    if (older) {
      auto again = co_await refetchBundle(store);
      unchanged = again && again->bytes == older->bytes;
    } else {
      auto look = onWorker([store] { return !store->head(crypto::kKeyBundleObjectKey).has_value(); });
      unchanged = co_await std::move(look);
    }
    // Set beforehand, so that a bucket that has changed, or could not be read again, takes the
    // same path as a refused put.
    written.outcome = WriteOutcome::refused;
    if (unchanged) {
      auto plain =
          onWorker([store, bytes = mine.bytes] { return putBundle(*store, bytes, std::nullopt, false); });
      written = co_await std::move(plain);
    }
  }
  if (written.outcome != WriteOutcome::written) {
    auto read = onWorker([store] { return bucketBytes(*store); });
    auto now = co_await std::move(read);
    // The bucket is just as expected, still empty or still with the older bytes, and yet the write
    // was refused: comparing again would not help, so the caller is told.
    if ((!older && !now) || (older && now && *now == older->bytes)) throw BundleWriteRefused();
    co_await refreshBucketBundle();
    co_return false;
  }
  co_await saveBundleEtag(bundleCopyPath(support()), written.etag);
  if (token == token_) {
    // Only the etag is new, as the bytes written were the cached ones. It is set only if current_
    // still holds that bundle.
    if (current_ && current_->bundle == mine.bundle) current_->etag = written.etag;
    olderBucketCopy_.reset();
  }
  setBucketStatus(token, BucketBundleStatus::matches);
  log.i("bundle restored to the bucket");
  co_return true;
}

// Returns the waiting outbox entries and the waiting uploads. The pair -1, -1 means that an index
// exists but cannot be read now; 0, 0 means that nothing waits or there is no index.
QCoro::Task<std::pair<int64_t, int64_t>> SessionNotifier::unsentCounts() {
  const SessionState* state = currentState();
  bool open =
      state && std::holds_alternative<Unlocked>(*state) && ref().read(indexBindingProvider).has_value();
  if (!open) {
    // A locked index cannot be read: when one exists, what it holds is unknown.
    auto dir = support();
    auto look = onWorker([dir] {
      return std::filesystem::exists(dir / "ombrel.enc.sqlite") ||
             std::filesystem::exists(dir / "ombrel.sqlite");
    });
    bool exists = co_await std::move(look);
    co_return exists ? std::make_pair(int64_t(-1), int64_t(-1)) : std::make_pair(int64_t(0), int64_t(0));
  }
  auto db = ref().read(databaseProvider);
  auto count = onWorker([db] {
    return db->call([](sync::db::DbContext& context) {
      auto number = [&](const char* sql) {
        auto rows = context.select(sql);
        auto* value = rows.empty() ? nullptr : std::get_if<int64_t>(&rows.front().at(0));
        return value ? *value : int64_t(0);
      };
      return std::make_pair(
          number("SELECT COUNT(*) FROM outbox WHERE uploaded_seq IS NULL"),
          number("SELECT COUNT(*) FROM upload_queue WHERE status NOT IN ('done', 'duplicate')"));
    });
  });
  co_return co_await std::move(count);
}

QCoro::Task<> SessionNotifier::signOut(bool discardUnsent) {
  if (!discardUnsent) {
    auto counts = co_await unsentCounts();
    if (counts.first != 0 || counts.second != 0) {
      // With 2 and 0 a push is tried and the rows are counted again. With -1 and -1 there is
      // nothing to push from, so UnsentWork is thrown unless the caller chose to discard.
      if (counts.first > 0 || counts.second > 0) {
        try {
          auto push = ref().read(sessionWorkProvider).push;
          if (push) co_await push();
        } catch (...) {
          log.w("push before signing out failed", std::current_exception());
        }
        counts = co_await unsentCounts();
      }
      if (counts.first != 0 || counts.second != 0) throw UnsentWork(counts.first, counts.second);
    }
  }

  std::optional<std::string> libraryId;
  // The id is looked up in the state, then in the cached copy, then on disk, and before all of
  // these are cleared, because clearAll needs it. It stays empty if none of them has a bundle.
  const SessionState* state = currentState();
  if (BundlePtr bundle = state ? bundleOf(*state) : nullptr) {
    libraryId = bundle->libraryId();
  } else if (current_) {
    libraryId = current_->bundle->libraryId();
  } else if (auto copy = co_await readBundleCopy(bundleCopyPath(support()))) {
    libraryId = copy->bundle->libraryId();
  }
  KeysPtr keys;
  if (state) {
    // Taken before NeedsSetup is published, since that replaces the state holding the keys; they
    // are disposed in stopAndClose.
    if (auto* unlocked = std::get_if<Unlocked>(state)) keys = unlocked->keys;
  }

  token_ = std::make_shared<const int>(0);
  publish(NeedsSetup{});
  current_.reset();
  bucketCopy_.reset();
  olderBucketCopy_.reset();

  // Every step runs; what could not be removed is reported at the end, when the state is already
  // NeedsSetup.
  std::exception_ptr failure;
  std::vector<std::string> left;
  // Must be called inside a catch block, because it reads the current exception. The first failure
  // is kept as the cause, and a name is listed once even if both keyring steps fail.
  auto keep = [&failure, &left](std::string what) {
    if (!failure) failure = std::current_exception();
    if (std::find(left.begin(), left.end(), what) == left.end()) left.push_back(std::move(what));
  };
  const std::string keyring = "the keys and credentials in the keyring";
  bool keyringAnswers = true;
  try {
    co_await secrets()->clearAll(libraryId);
  } catch (const KeychainUnavailable&) {
    keyringAnswers = false;
    keep(keyring);
  } catch (...) {
    keep(keyring);
  }
  try {
    // Keys of libraries this device left earlier must not stay openable either.
    if (keyringAnswers) co_await secrets()->clearMasterKeys();
  } catch (...) {
    keep(keyring);
  }
  ref().notifier(homeStoreProvider).set(std::nullopt);
  // A lock that is still running closes the index itself; the files may go only after that.
  co_await lockDone_;
  if (keys) {
    co_await stopAndClose(keys);
  } else {
    co_await closeIndex();
  }
  auto files = co_await deleteLocalFiles();
  for (auto& [what, error] : files) {
    try {
      // Thrown again only to make it the current exception, which keep reads.
      std::rethrow_exception(error);
    } catch (...) {
      keep(what);
    }
  }
  auto& container = ref().container();
  // Read again after the removal, so that no device id, name or settings from before the sign-out
  // are served.
  container.invalidate(deviceIdProvider);
  container.invalidate(deviceNameProvider);
  container.invalidate(appSettingsProvider);
  if (!left.empty()) {
    SignOutIncomplete incomplete(std::move(left), failure);
    log.w("signed out, but " + incomplete.message(), failure);
    throw incomplete;
  }
  log.i("signed out");
}

// Each step catches its own failure, so one that cannot be removed does not stop the next. The
// names returned end up in the message of SignOutIncomplete.
QCoro::Task<std::vector<std::pair<std::string, std::exception_ptr>>> SessionNotifier::deleteLocalFiles() {
  auto dir = support();
  auto cache = ref().read(appDirsProvider).cache();
  auto settings = ref().read(appSettingsStoreProvider)->file();
  auto work = onWorker([dir, cache, settings] {
    std::vector<std::pair<std::string, std::exception_ptr>> failed;
    auto step = [&failed](std::string what, auto&& remove) {
      try {
        remove();
      } catch (...) {
        failed.emplace_back(std::move(what), std::current_exception());
      }
    };
    step("the local index", [&] { deleteIndexFilesIn(dir); });
    step("the local copy of the key bundle", [&] {
      auto copy = bundleCopyPath(dir);
      // A file that does not exist is no error for remove, nor a missing folder for remove_all
      // below, so signing out again after a partial failure works.
      std::filesystem::remove(copy);
      std::filesystem::remove(etagPath(copy));
    });
    step("the device settings", [&] { std::filesystem::remove(settings); });
    emptyFolder(cache);
    // bundles holds the key bundles that switchLocalLibrary kept from earlier libraries, so these
    // go as well.
    for (const char* folder : {"mirrors", "bundles", "share_inbox", "drop_inbox", "chat_inbox",
                               "takeout_inbox", "contrib_inbox", "upload_tmp"}) {
      step(std::string("the folder ") + folder, [&] { std::filesystem::remove_all(dir / folder); });
    }
    return failed;
  });
  co_return co_await std::move(work);
}

}  // namespace ombrel
