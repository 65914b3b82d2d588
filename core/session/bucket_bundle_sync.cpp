/*
 * Compares the key bundle in the bucket with the cached one and takes the bucket's over when the
 * key at hand opens it. refreshBucketBundle collects the session's values and a key,
 * refreshFromBucket fetches and decides, and adoptBucketBundle moves the session to the new
 * bundle. The session may change during a co_await, so the steps work on copies and check again:
 * life_ tells whether members may still be touched, token_ whether it is still the same session. A
 * bundle that is not taken over leaves the cached one in place and shows up in the bucket status.
 */
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_internal.h"
#include "core/session/session_notifier.h"
#include "core_crypto/src/crypto_failure.h"

namespace ombrel {

using namespace session_detail;

namespace {

// Store errors and time-outs are the expected ways for a comparison to fail.
bool isStoreErrorOrTimeOut(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const storage::StoreException&) {
    return true;
  } catch (const BundleFetchTimedOut&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Zeroes the key bytes whichever way the comparison ends.
struct KeyWiper {
  std::optional<Bytes>& key;
  ~KeyWiper() { zero(key); }
};

}  // namespace

QCoro::Task<> SessionNotifier::refreshBucketBundle() {
  auto held = work_.hold();
  if (!token_ || !current_) co_return;
  const auto& home = ref().read(homeStoreProvider);
  const SessionState* state = currentState();
  if (!home || !state || std::holds_alternative<NeedsSetup>(*state)) co_return;
  // Copies are taken because the state pointer and the members may change while the key is read.
  Token token = token_;
  BundleCopy copy = *current_;
  HomeStore where = *home;
  std::optional<Bytes> key;
  auto alive = life_;
  // An unlocked session holds its key whatever the keychain has: a change made on another device opens
  // with it even after the keychain entry went.
  if (auto* unlocked = std::get_if<Unlocked>(state); unlocked && unlocked->keys)
    key = unlocked->keys->masterKey().withBytes(
        [](ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); });
  else if (!appLocked_)
    key = co_await readStoredKey(copy.bundle->libraryId());
  // No KeyWiper covers the key yet, so this exit has to zero it by hand.
  if (!*alive) {
    zero(key);
    co_return;
  }
  co_await refreshFromBucket(token, where, copy, std::move(key), bundleCopyPath(support()));
}

QCoro::Task<> SessionNotifier::refreshFromBucket(Token token, HomeStore home, BundleCopy copy,
                                                 std::optional<Bytes> storedKey,
                                                 std::filesystem::path copyPath) {
  auto held = work_.hold();
  KeyWiper wiper{storedKey};
  auto alive = life_;
  std::optional<storage::ObjectData> object;
  std::exception_ptr failure;
  bool missing = false;
  try {
    object = co_await fetchBucketBundle(home);
  } catch (const storage::ObjectNotFound&) {
    // The handlers only note the outcome, so the life check below comes before any member is used.
    missing = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (missing) {
    log.w("bucket holds no bundle");
    setBucketStatus(token, BucketBundleStatus::missing);
    co_return;
  }
  if (failure) {
    log.d("bundle refresh skipped: " + typeNameOf(failure));
    if (!isStoreErrorOrTimeOut(failure)) log.w("bundle refresh failed", failure);
    co_return;
  }
  // The bundles are compared by pointer: a cached bundle that was loaded again counts as changed
  // even with equal bytes.
  auto unchanged = [&] { return token == token_ && current_ && current_->bundle == copy.bundle; };
  if (!unchanged()) co_return;
  // Only the generation check below sets this again, so restoreBucketBundle does not work from an
  // earlier comparison.
  olderBucketCopy_.reset();

  // Equal bytes can still come with a new etag, which is then saved alone. A failed save is only
  // logged, since the bundles match either way.
  if (object->bytes == copy.bytes) {
    auto etag = object->info.etag;
    if (etag != copy.etag) {
      try {
        co_await saveBundleEtag(copyPath, etag);
        if (!*alive) co_return;
        if (unchanged()) current_->etag = etag;
      } catch (...) {
        log.w("etag cache write failed", std::current_exception());
      }
    }
    setBucketStatus(token, BucketBundleStatus::matches);
    co_return;
  }

  std::optional<BundleCopy> bucket;
  try {
    bucket = BundleCopy::fromObject(std::move(*object));
  } catch (...) {
    log.w("bucket bundle unreadable, keeping the cached one", std::current_exception());
    setBucketStatus(token, BucketBundleStatus::differs);
    co_return;
  }
  const auto& theirs = *bucket->bundle;
  const auto& ours = *copy.bundle;
  // The order of the checks matters: generations say something only between bundles of one library
  // and one identity key.
  if (theirs.libraryId() != ours.libraryId()) {
    log.w("bucket holds a different library, keeping the cached bundle");
    // Kept so that unlock and acceptBucketBundle can switch to this library when asked to.
    if (token == token_) bucketCopy_ = bucket;
    setBucketStatus(token, BucketBundleStatus::differs, bucket->bundle);
    co_return;
  }
  if (theirs.identityPublicKey() != ours.identityPublicKey()) {
    log.w("bucket bundle has another identity key, keeping the cached one");
    // Without a kept copy, acceptBucketBundle refuses and unlock has nothing to fall back on, so a
    // bundle with a foreign identity key is never taken over.
    if (token == token_) bucketCopy_.reset();
    setBucketStatus(token, BucketBundleStatus::differs, bucket->bundle);
    co_return;
  }
  // With generation 5 cached, a 4 in the bucket stops here and is kept for restoreBucketBundle;
  // another 5 goes on to the key check.
  if (theirs.generation() < ours.generation()) {
    log.w("bucket bundle is older than the cached one, keeping the cached one");
    if (token == token_) {
      bucketCopy_.reset();
      olderBucketCopy_ = bucket;
    }
    setBucketStatus(token, BucketBundleStatus::differs, bucket->bundle);
    co_return;
  }
  bool opens = storedKey && co_await storedKeyOpens(bucket->bundle, *storedKey);
  if (!*alive) co_return;
  if (opens) {
    if (!unchanged()) co_return;
    try {
      // The file is written before memory changes: if the write fails, the session stays on the
      // old bundle.
      co_await saveBundleCopy(bucket->bytes, bucket->etag, copyPath);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (failure) {
      log.w("bundle cache write failed", failure);
      co_return;
    }
    co_await adoptBucketBundle(token, copy, *bucket, *storedKey);
    co_return;
  }
  log.w("bucket bundle is not unlocked by the stored key, keeping the cached one");
  // Same library and identity and not older, but the key does not open it or there is none: the
  // copy waits for the user's passphrase or recovery phrase.
  if (token == token_) bucketCopy_ = bucket;
  setBucketStatus(token, BucketBundleStatus::differs, bucket->bundle);
}

QCoro::Task<> SessionNotifier::adoptBucketBundle(Token token, BundleCopy oldCopy, BundleCopy newCopy,
                                                 Bytes storedKey) {
  std::optional<Bytes> wipeGiven(std::move(storedKey));
  KeyWiper wiper{wipeGiven};
  // The session changed while the file was written, as when lock() replaced the token. The file
  // already holds the new bundle, so a session locked on the old one follows it.
  if (token != token_) {
    const SessionState* state = currentState();
    if (state && std::holds_alternative<Locked>(*state) && current_ && current_->bundle == oldCopy.bundle &&
        !disposed_) {
      current_ = newCopy;
      bucketCopy_.reset();
      publish(Locked{newCopy.bundle, BucketBundleStatus::matches, appLocked_, workWaiting_, nullptr});
    }
    co_return;
  }
  current_ = newCopy;
  bucketCopy_.reset();
  const SessionState* state = currentState();
  if (!state) co_return;
  if (auto* unlocked = std::get_if<Unlocked>(state)) {
    publish(Unlocked{newCopy.bundle, unlocked->keys, BucketBundleStatus::matches, nullptr});
    log.i("adopted the bundle from the bucket");
    co_return;
  }
  auto* locked = std::get_if<Locked>(state);
  if (!locked) co_return;
  Locked seen = *locked;
  auto alive = life_;
  // The keychain is read again because the entry may have gone or changed since the comparison
  // began; only the same key may unlock the session.
  auto stored = co_await readStoredKey(newCopy.bundle->libraryId());
  if (!*alive) {
    zero(stored);
    co_return;
  }
  bool same = stored && *stored == *wipeGiven;
  zero(stored);
  const SessionState* now = currentState();
  if (token != token_ || !now || !std::holds_alternative<Locked>(*now) ||
      std::get<Locked>(*now).bundle != seen.bundle) {
    co_return;
  }
  Locked stay{newCopy.bundle, BucketBundleStatus::matches, appLocked_, workWaiting_, nullptr};
  // Under the app lock the session takes the new bundle but stays locked until unlockWithDevice.
  if (!same || appLocked_) {
    publish(stay);
    co_return;
  }
  KeysPtr keys;
  std::exception_ptr failure;
  try {
    keys = co_await keysFromStoredKey(newCopy.bundle, *wipeGiven);
  } catch (const crypto::CryptoFailure&) {
    failure = std::current_exception();
  }
  // The keys belong to this coroutine until Unlocked is published, so the exits before that
  // dispose them.
  if (!*alive) {
    if (keys) keys->dispose();
    co_return;
  }
  if (failure) {
    publish(stay);
    co_return;
  }
  try {
    co_await openIndex(keys);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) {
    keys->dispose();
    co_return;
  }
  if (failure) {
    keys->dispose();
    log.w("local index unavailable, staying locked", failure);
    publish(stay);
    co_return;
  }
  now = currentState();
  if (token != token_ || !now || !std::holds_alternative<Locked>(*now) ||
      std::get<Locked>(*now).bundle != seen.bundle) {
    co_await closeIndex();
    keys->dispose();
    co_return;
  }
  publish(Unlocked{newCopy.bundle, keys, BucketBundleStatus::matches, nullptr});
  log.i("unlocked with the bundle from the bucket");
}

}  // namespace ombrel
