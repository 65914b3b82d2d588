/*
 * Opens, binds and closes the local SQLite index and moves the session between locked and
 * unlocked. An unlock derives the keys on a worker, stores the master key, opens the index and
 * publishes Unlocked last; a lock publishes Locked first, then stops the work and closes the
 * index. lockDone_ joins the two: openIndex waits for it, so an unlock begun during a lock does
 * not open files that are still being closed. When the bucket's bundle is used instead of the
 * cached one, fromBucketCopy takes it over, and switchLocalLibrary rebuilds the index if the
 * library differs.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_internal.h"
#include "core/session/session_notifier.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel {

using namespace session_detail;

namespace {

// unsentCounts spells out both file names again, so a rename has to be made there too.
constexpr const char* kPlainIndex = "ombrel.sqlite";
constexpr const char* kEncryptedIndex = "ombrel.enc.sqlite";

std::string hexOf(ByteView raw) {
  // sodium_bin2hex also writes a closing null: 32 bytes need a buffer of 65, and the resize below
  // leaves the 64 digits.
  std::string hex(raw.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.resize(raw.size() * 2);
  return hex;
}

std::optional<std::string> textOf(const sync::db::DbValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

// The index is this user's alone: a new one is made 0600 before SQLite opens it (SQLite gives its journal
// files the database's mode), and one an earlier version made 0644 is narrowed with its companions.
void keepPrivate(const std::filesystem::path& index) {
  // The mode given here counts only for a file that is created now, so fchmod follows for one that
  // exists. O_NOFOLLOW makes the open fail when the index path itself is a symbolic link.
  int fd = ::open(index.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "opening the local index");
  int narrowed = ::fchmod(fd, 0600);
  // Saved at once because close may overwrite errno.
  int error = errno;
  ::close(fd);
  if (narrowed != 0) throw std::system_error(error, std::generic_category(), "narrowing the local index");
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path companion = index.string() + suffix;
    // A companion that does not exist is normal; any other failure ends the opening.
    if (::chmod(companion.c_str(), 0600) != 0 && errno != ENOENT) {
      throw std::system_error(errno, std::generic_category(), "narrowing the local index");
    }
  }
}

}  // namespace

// Every index file of the support folder with its companions.
void session_detail::deleteIndexFilesIn(const std::filesystem::path& support) {
  sync::db::deleteIndexFiles(support / kPlainIndex);
  sync::db::deleteIndexFiles(support / kEncryptedIndex);
  // The suffix is added to the name before the slash operator is used, which gives
  // ombrel.enc.sqlite.migrating and not a folder level.
  sync::db::deleteIndexFiles(support / (std::string(kEncryptedIndex) + ".migrating"));
  sync::db::deleteIndexFiles(support / (std::string(kEncryptedIndex) + ".unreadable"));
}

bool session_detail::holdsLibraryFilesIn(const std::filesystem::path& support) {
  std::error_code error;
  for (const auto& file : {support / kPlainIndex, support / kEncryptedIndex, bundleCopyPath(support)}) {
    // symlink_status looks at the link itself, so a link to nowhere still counts as a file. With
    // the error argument nothing is thrown, and a path whose status cannot be read counts as
    // absent.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) return true;
  }
  return false;
}

// The raw key is zeroed here; wiping the returned hex text is up to the caller.
std::string SessionNotifier::indexKeyText(const crypto::GuardedKey& masterKey) {
  Bytes raw = setup()->databaseKey(masterKey);
  std::string hex = hexOf(raw);
  zero(raw);
  return hex;
}

QCoro::Task<> SessionNotifier::openIndex(KeysPtr keys) {
  auto alive = life_;
  // A lock publishes Locked before its index is closed. Without this wait, the lock could close
  // the index opened here.
  co_await lockDone_;
  if (!*alive) throw SessionChanged();
  // Returns at once when nothing is bound; otherwise the earlier database is closed before its
  // files are prepared again.
  co_await closeIndex();
  std::string hex = indexKeyText(keys->masterKey());
  auto dir = support();
  bool migrate = !ref().read(headlessSessionProvider);
  probeWrite("index");
  sync::db::IndexFiles files(dir / kPlainIndex, dir / kEncryptedIndex);
  auto work = onWorker([files, hex, migrate] {
    auto prepared = files.prepareIndex(sync::db::IndexKey::fromHex(hex), migrate);
    keepPrivate(prepared.path);
    return prepared;
  });
  auto prepared = co_await std::move(work);
  if (!*alive) throw SessionChanged();
  // No outcome ends the method: they differ only in the log line, and the index at prepared.path
  // is bound in each case.
  switch (prepared.outcome) {
    case sync::db::IndexOutcome::ready:
      break;
    case sync::db::IndexOutcome::migrated:
      log.i("local index encrypted");
      break;
    case sync::db::IndexOutcome::migrationFailed:
      log.w("local index not encrypted, trying again on the next start: " + prepared.message.value_or(""));
      break;
    case sync::db::IndexOutcome::noCipher:
      log.w("this build has no cipher, the local index stays plaintext");
      break;
    case sync::db::IndexOutcome::movedAside:
      log.w("local index does not open with this library key, kept it aside and rebuilding from the bucket");
      break;
  }
  if (prepared.plaintextLeft) log.w("plaintext index could not be removed, trying again on the next start");
  // The key text goes into the binding only when prepared.key is set, so a plaintext index is
  // bound without one. The binding gets its own copy, which lets the local text be wiped next.
  ref()
      .notifier(indexBindingProvider)
      .set(IndexBinding{prepared.path, prepared.key ? std::optional<std::string>(hex) : std::nullopt});
  sodium_memzero(hex.data(), hex.size());
}

// Returns false and touches nothing when an index file is already there. That check comes before
// the try, so the cleanup can only delete files made by this call.
QCoro::Task<bool> SessionNotifier::makeNewIndex(std::string keyText) {
  auto dir = support();
  bool migrate = !ref().read(headlessSessionProvider);
  probeWrite("index");
  // All on one worker: the UI thread then has nothing to do while the passphrase is derived.
  auto work = onWorker([dir, keyText, migrate]() mutable {
    auto key = sync::db::IndexKey::fromHex(keyText);
    sodium_memzero(keyText.data(), keyText.size());
    sync::db::IndexFiles files(dir / kPlainIndex, dir / kEncryptedIndex);
    for (const auto& path : {files.plainPath(), files.encryptedPath()}) {
      // This overload throws when the status cannot be read, which ends the call before anything
      // is created or deleted.
      if (std::filesystem::exists(std::filesystem::symlink_status(path))) return false;
    }
    try {
      auto prepared = files.prepareIndex(key, migrate);
      keepPrivate(prepared.path);
      sync::db::LibraryDb made(prepared.path, sync::db::indexOpenHook(prepared.key));
      // The empty call takes the new database through one round trip, so that a failure it raises
      // still reaches the cleanup below.
      made.call([](sync::db::DbContext&) {});
    } catch (...) {
      sync::db::deleteIndexFiles(files.plainPath());
      sync::db::deleteIndexFiles(files.encryptedPath());
      throw;
    }
    return true;
  });
  // The worker has its own copy, so this one need not stay in memory while the index is made.
  sodium_memzero(keyText.data(), keyText.size());
  co_return co_await std::move(work);
}

QCoro::Task<> SessionNotifier::dropNewIndex() {
  co_await closeIndex();
  // support() runs here, on the calling thread; the worker gets only the finished path.
  auto work = onWorker([dir = support()] {
    sync::db::deleteIndexFiles(dir / kPlainIndex);
    sync::db::deleteIndexFiles(dir / kEncryptedIndex);
  });
  try {
    co_await std::move(work);
  } catch (...) {
    log.w("removing the index of a library not created failed", std::current_exception());
  }
}

// Can be called at any time: without a binding it does nothing. A failed close is logged and the
// binding still goes, so callers can carry on.
QCoro::Task<> SessionNotifier::closeIndex() {
  auto& binding = ref().notifier(indexBindingProvider);
  if (!binding.state()) co_return;
  auto db = ref().read(databaseProvider);
  auto alive = life_;
  // Closed before the binding goes: the provider's own close then finds it closed, and two threads never
  // wait for the database's worker at once.
  auto work = onWorker([db] { db->close(); });
  try {
    co_await std::move(work);
  } catch (...) {
    log.w("closing the local index failed", std::current_exception());
  }
  if (*alive) binding.set(std::nullopt);
}

// Ties the open index to one library and device. An index bound to other ids, or to none, is
// emptied before the new ids are written.
QCoro::Task<> SessionNotifier::bindIndexIdentity(std::string libraryId, std::string deviceId) {
  auto db = ref().read(databaseProvider);
  auto cache = ref().read(appDirsProvider).cache();
  probeWrite("index identity");
  auto work = onWorker([db, cache, libraryId, deviceId] {
    std::optional<std::string> boundLibrary, boundDevice;
    db->call([&](sync::db::DbContext& context) {
      for (auto& row : context.select("SELECT key, value FROM kv WHERE key IN ('libraryId', 'deviceId')")) {
        auto key = textOf(row["key"]);
        if (key == "libraryId") boundLibrary = textOf(row["value"]);
        if (key == "deviceId") boundDevice = textOf(row["value"]);
      }
    });
    // Both ids must match. A new index has neither, so it goes on to the wipe, without the log
    // line, and then gets its ids.
    if (boundLibrary == libraryId && boundDevice == deviceId) return;
    if (boundLibrary || boundDevice) log.i("local index is bound to another library or device, wiping it");
    db->call([&](sync::db::DbContext& context) {
      context.transaction([&] {
        // Tables of type shadow are left out because they belong to virtual tables, which keep
        // them in step when their own rows are deleted.
        auto tables = context.select(
            "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'virtual') AND "
            "name NOT LIKE 'sqlite_%'");
        for (auto& row : tables) {
          auto name = textOf(row["name"]);
          if (!name) continue;
          // Quotes the name as an SQL identifier by doubling inner quotes: a"b becomes "a""b".
          std::string quoted = "\"";
          for (char c : *name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
          quoted += "\"";
          // An empty table is left alone: deleting nothing would still rewrite its pages.
          if (context.select("SELECT 1 FROM " + quoted + " LIMIT 1").empty()) continue;
          context.execute("DELETE FROM " + quoted, {}, sync::db::TableSet{*name});
        }
      });
    });
    // The wipe above also emptied kv, and the new ids are written only after the cache is empty.
    // If the app stops in between, the next call finds no ids and wipes again.
    emptyFolder(cache);
    db->call([&](sync::db::DbContext& context) {
      context.transaction([&] {
        context.execute("DELETE FROM kv WHERE key IN ('libraryId', 'deviceId')", {},
                        sync::db::TableSet{"kv"});
        context.execute("INSERT INTO kv (key, value) VALUES ('libraryId', ?), ('deviceId', ?)",
                        {sync::db::DbValue(libraryId), sync::db::DbValue(deviceId)});
      });
    });
  });
  co_await std::move(work);
}

// The passphrase wins when both are given. With neither, an empty recovery phrase is tried. The
// derivation runs on a worker, away from the calling thread.
QCoro::Task<KeysPtr> SessionNotifier::unlockKeys(BundlePtr bundle, std::optional<std::string> recoveryPhrase,
                                                 std::optional<std::string> passphrase) {
  auto setup = this->setup();
  auto work = onWorker([setup, bundle, recoveryPhrase, passphrase]() mutable {
    std::shared_ptr<crypto::LibraryKeys> keys;
    if (passphrase) {
      keys = std::make_shared<crypto::LibraryKeys>(setup->unlockWithPassphrase(*bundle, *passphrase));
    } else {
      std::string phrase = recoveryPhrase.value_or("");
      auto first = phrase.find_first_not_of(" \t\r\n\f\v");
      auto last = phrase.find_last_not_of(" \t\r\n\f\v");
      // Trims pasted blanks: for " abc " first is 1 and last is 3, so three characters from 1 are
      // kept. Text of blanks alone becomes empty.
      phrase = first == std::string::npos ? std::string() : phrase.substr(first, last - first + 1);
      keys = std::make_shared<crypto::LibraryKeys>(setup->unlockWithRecoveryPhrase(*bundle, phrase));
      sodium_memzero(phrase.data(), phrase.size());
    }
    if (passphrase) sodium_memzero(passphrase->data(), passphrase->size());
    if (recoveryPhrase) sodium_memzero(recoveryPhrase->data(), recoveryPhrase->size());
    return keys;
  });
  co_return co_await std::move(work);
}

QCoro::Task<> SessionNotifier::storeMasterKey(KeysPtr keys, std::string libraryId) {
  Bytes copy = keys->masterKey().extractBytes();
  // The error is held back so that the plain copy of the key is zeroed before the caller hears of
  // it.
  std::exception_ptr failure;
  try {
    probeWrite("master key");
    co_await secrets()->saveMasterKey(libraryId, copy);
  } catch (...) {
    failure = std::current_exception();
  }
  zero(copy);
  if (failure) std::rethrow_exception(failure);
}

// Tries the cached bundle first and the bucket's when the input does not open the cached one. If
// the caller asked to switch and the bucket holds another library, the bucket's bundle is used
// straight away. runOn ends up as the bundle that was opened, and takenOver tells whether it came
// from the bucket.
QCoro::Task<> SessionNotifier::unlock(std::optional<std::string> recoveryPhrase,
                                      std::optional<std::string> passphrase, bool switchLibrary) {
  const SessionState* state = currentState();
  if (!state || !std::holds_alternative<Locked>(*state)) throw SessionException("not locked");
  Token token = token_;
  SessionState seen = *state;
  BundlePtr runOn = std::get<Locked>(seen).bundle;
  bool takenOver = false;

  KeysPtr keys;
  std::exception_ptr failure;
  // Also true without a bucket copy, so the else branch below can rely on bucketCopy_ being set.
  bool sameLibraryInBucket = !bucketCopy_ || bucketCopy_->bundle->libraryId() == runOn->libraryId();
  if (!switchLibrary || sameLibraryInBucket) {
    try {
      keys = co_await unlockKeys(runOn, recoveryPhrase, passphrase);
    } catch (const crypto::CryptoFailure&) {
      failure = std::current_exception();
    }
    // Handled outside the catch because C++ allows no co_await inside a handler.
    if (failure) {
      if (!bucketCopy_) std::rethrow_exception(failure);
      failure = nullptr;
      keys = co_await fromBucketCopy(token, seen, runOn, takenOver, *bucketCopy_, recoveryPhrase, passphrase,
                                     switchLibrary);
    }
  } else {
    keys = co_await fromBucketCopy(token, seen, runOn, takenOver, *bucketCopy_, recoveryPhrase, passphrase,
                                   switchLibrary);
  }

  try {
    // After a takeover fromBucketCopy has already checked the session and written the file.
    // Otherwise the cached file is compared here and written again if it is missing or differs.
    if (!takenOver) {
      if (!stillCurrent(token, seen)) throw SessionChanged();
      if (current_ && current_->bundle == runOn) {
        BundleCopy mine = *current_;
        auto onDisk = co_await readBundleCopy(bundleCopyPath(support()));
        if (!stillCurrent(token, seen)) throw SessionChanged();
        if (!onDisk || onDisk->bytes != mine.bytes) co_await saveBundleCopy(mine.bytes, mine.etag);
      }
    }
    co_await storeMasterKey(keys, runOn->libraryId());
    co_await openIndex(keys);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    keys->dispose();
    std::rethrow_exception(failure);
  }
  const SessionState* now = currentState();
  if (token != token_ || !now || !std::holds_alternative<Locked>(*now) ||
      (!takenOver && !stillCurrent(token, seen))) {
    co_await undoOvertaken(keys);
  }
  appLocked_ = false;
  workWaiting_ = false;
  // Status and bucket bundle come from the state as it is now, because a comparison may have
  // updated them during the unlock.
  const auto& locked = std::get<Locked>(*now);
  if (takenOver) {
    publish(Unlocked{runOn, keys, BucketBundleStatus::matches, nullptr});
  } else {
    publish(Unlocked{runOn, keys, locked.bucketStatus, locked.bucketBundle});
  }
  log.i("unlocked");
}

// token, seen, runOn and takenOver refer to the caller's frame, so the caller has to await this
// task. The bucket copy is passed by value because the member is reset before the end.
QCoro::Task<KeysPtr> SessionNotifier::fromBucketCopy(const Token& token, const SessionState& seen,
                                                     BundlePtr& runOn, bool& takenOver, BundleCopy bucketCopy,
                                                     std::optional<std::string> recoveryPhrase,
                                                     std::optional<std::string> passphrase,
                                                     bool switchLibrary) {
  KeysPtr keys = co_await unlockKeys(bucketCopy.bundle, recoveryPhrase, passphrase);
  std::exception_ptr failure;
  try {
    if (!stillCurrent(token, seen)) throw SessionChanged();
    if (bucketCopy.bundle->libraryId() == runOn->libraryId()) {
      // The same library id with another identity key is refused, as in refreshFromBucket and
      // acceptBucketBundle.
      if (bucketCopy.bundle->identityPublicKey() != runOn->identityPublicKey())
        throw crypto::CryptoFailure("bundle of another key under this id");
    } else if (!switchLibrary) {
      throw DifferentLibrary(storeWord());
    } else {
      co_await switchLocalLibrary(runOn, keys, bucketCopy);
    }
    co_await saveBundleCopy(bucketCopy.bytes, bucketCopy.etag);
    // Set only after the save worked, so that a failure leaves the caller on its own bundle.
    runOn = bucketCopy.bundle;
    takenOver = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    keys->dispose();
    std::rethrow_exception(failure);
  }
  if (token == token_) {
    current_ = bucketCopy;
    bucketCopy_.reset();
  }
  log.i("unlocked with the bundle from the bucket");
  co_return keys;
}

// The order protects the old library: its bundle is first written to bundles under its id with the
// ending .v1, and a failure there ends the switch before anything is deleted. Work is stopped and
// the index closed before its files go; the new index is then opened with the new keys and bound
// to the new id.
QCoro::Task<> SessionNotifier::switchLocalLibrary(BundlePtr oldBundle, KeysPtr keys, BundleCopy bucketCopy) {
  Bytes oldBytes = bytesOfBundle(oldBundle);
  auto dir = support();
  probeWrite("kept bundle");
  auto keep = onWorker([dir, oldBytes, id = oldBundle->libraryId()] {
    std::filesystem::create_directories(dir / "bundles");
    writeFileAtomically(dir / "bundles" / (id + ".v1"), oldBytes);
  });
  co_await std::move(keep);
  co_await stopWork();
  co_await closeIndex();
  auto wipe = onWorker([dir] { deleteIndexFilesIn(dir); });
  co_await std::move(wipe);
  auto deviceId = co_await ref().container().future(deviceIdProvider);
  co_await openIndex(keys);
  co_await bindIndexIdentity(bucketCopy.bundle->libraryId(), deviceId);
  log.i("switched the local index to the library in the bucket");
}

QCoro::Task<> SessionNotifier::unlockWithDevice() {
  const SessionState* state = currentState();
  auto* locked = state ? std::get_if<Locked>(state) : nullptr;
  if (!locked || !locked->appLocked) throw SessionException("not locked by the app lock");
  Token token = token_;
  Locked seen = *locked;
  auto key = co_await readStoredKey(seen.bundle->libraryId());
  if (!key) throw SessionException("no key stored");
  // The length is checked before the key is used, and a wrong one is zeroed on the way out.
  if (key->size() != 32) {
    zero(key);
    throw crypto::CryptoFailure("key material has the wrong length");
  }
  KeysPtr keys = co_await keysFromStoredKey(seen.bundle, std::move(*key));
  co_await openIndexOrDispose(keys);
  const SessionState* now = currentState();
  if (token != token_ || !now || !std::holds_alternative<Locked>(*now)) co_await undoOvertaken(keys);
  appLocked_ = false;
  workWaiting_ = false;
  // The bundle is taken from the present state, not from seen: adoptBucketBundle may have replaced
  // it during the prompt with one that the same key opens.
  const auto& nowLocked = std::get<Locked>(*now);
  publish(Unlocked{nowLocked.bundle, keys, nowLocked.bucketStatus, nowLocked.bucketBundle});
  log.i("unlocked with the device prompt");
  // Not awaited, so the unlock is complete without waiting for the bucket.
  refreshBucketBundle();
}

// Stops the sync first and the remaining work second. A failure in either is logged and does not
// keep the session from being locked.
QCoro::Task<> SessionNotifier::stopWork() {
  auto alive = life_;
  try {
    auto handle = ref().read(syncServiceHandleProvider);
    auto stopSync = handle ? handle->stopAndSettle : nullptr;
    if (stopSync) co_await stopSync();
  } catch (...) {
    log.w("stopping sync before a lock failed", std::current_exception());
  }
  // The app may have shut down while the sync settled.
  if (!*alive) co_return;
  try {
    auto stop = ref().read(sessionWorkProvider).stop;
    if (stop) co_await stop();
  } catch (...) {
    log.w("stopping work before a lock failed", std::current_exception());
  }
}

QCoro::Task<> SessionNotifier::stopAndClose(KeysPtr keys) {
  auto alive = life_;
  co_await stopWork();
  // The app may have shut down while the work stopped: the container then closes the index itself.
  if (*alive) co_await closeIndex();
  // Disposed last, once the work that may use the keys has been told to stop and the index is
  // closed.
  if (keys) keys->dispose();
}

QCoro::Task<> SessionNotifier::lock(bool keepStoredKey) {
  const SessionState* state = currentState();
  auto* unlocked = state ? std::get_if<Unlocked>(state) : nullptr;
  if (!unlocked) co_return;
  Unlocked seen = *unlocked;
  auto alive = life_;
  // Tokens are compared by address, so a new object is enough to make running operations see that
  // their session has ended. It is replaced before the first co_await.
  token_ = std::make_shared<const int>(0);
  // The lock goes on when the key cannot be removed; the caller hears of it once the session is locked.
  std::exception_ptr keyKept;
  if (!keepStoredKey) {
    try {
      co_await secrets()->saveMasterKey(seen.bundle->libraryId(), std::nullopt);
    } catch (...) {
      keyKept = std::current_exception();
      log.w("removing the stored key failed", keyKept);
    }
    if (!*alive) {
      if (seen.keys) seen.keys->dispose();
      co_return;
    }
  }
  // Keeping the stored key is what makes this an app lock: unlockWithDevice needs both the flag
  // and the key.
  appLocked_ = keepStoredKey;
  bool waiting = false;
  try {
    auto ask = ref().read(sessionWorkProvider).waiting;
    if (ask) waiting = co_await ask();
  } catch (...) {
    // If the question fails, the session counts as having no work waiting; the lock does not
    // depend on the answer.
    waiting = false;
  }
  if (!*alive) {
    if (seen.keys) seen.keys->dispose();
    co_return;
  }
  workWaiting_ = waiting;
  publish(Locked{seen.bundle, seen.bucketStatus, appLocked_, workWaiting_, seen.bucketBundle});
  log.i("locked");
  SharedFuture<Done> done;
  // Put in place before the next co_await, so an unlock that reaches openIndex from then on waits
  // until the index is closed.
  lockDone_ = done;
  co_await stopAndClose(seen.keys);
  done.complete(Done{});
  if (keyKept) std::rethrow_exception(keyKept);
}

}  // namespace ombrel
