/*
 * Runs the session's start-up and supplies the steps its other operations share. A start-up reads
 * the home record, takes the key bundle from the local copy or else from the bucket, and lets the
 * stored master key decide between Locked and Unlocked; without a home record it ends in
 * NeedsSetup. File, key and blocking store work goes to workers, while state changes pass through
 * the notifier. Since a lock, a sign-out or a new start-up can happen during a wait, steps compare
 * their token or the life flag afterwards. Key bytes and opened keys are wiped or disposed by the
 * step that stops needing them.
 */
#include "core/session/session_notifier.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/secrets/secrets_store.h"
#include "core/session/session_internal.h"
#include "core/settings/app_settings.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_storage/src/common/close_object_store.h"

namespace ombrel {

namespace session_detail {

const ScopedLog log("session");

// sodium_memzero is not optimised away as a plain fill before a free can be. The buffer keeps its
// length and holds zeros afterwards.
void zero(Bytes& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}
// The optional stays engaged and then holds zeroed bytes, so a caller that goes on using it has to
// reset it too.
void zero(std::optional<Bytes>& bytes) {
  if (bytes) zero(*bytes);
}

// Gives the type alone, so a log line built from it does not carry the failure's message text.
std::string typeNameOf(std::exception_ptr error) {
  return LogError::of(error).typeName;
}

}  // namespace session_detail

namespace {

// Completes `result` with the task's outcome, unless something completed it first. Its caller may have
// stopped waiting; `held` keeps the session's work running until the store answered.
QCoro::Task<> settleInto(QCoro::Task<storage::ObjectData> work, SharedFuture<storage::ObjectData> result,
                         RunningWork::Hold held) {
  // Nobody awaits this task, so a failure has to travel through `result`; otherwise the one
  // waiting on it would not learn of it.
  try {
    result.complete(co_await std::move(work));
  } catch (...) {
    result.fail(std::current_exception());
  }
}

}  // namespace

using namespace session_detail;

namespace {

// Keeps temporary names apart when two writes fall in the same microsecond. It is atomic because
// writes run on worker threads.
std::atomic<int64_t> tempCounter{0};

// A single write may take fewer bytes than asked: of 100 bytes it may take 60, and the next turn
// then writes the 40 from offset 60. An interrupted call is repeated from the same offset; other
// errors throw.
void writeAll(int fd, ByteView bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::filesystem::path bundleCopyPath(const std::filesystem::path& support) {
  return support / "keys_bundle.v1";
}

// Appends to the whole name, giving "keys_bundle.v1.etag"; replacing the extension would lose the
// ".v1".
std::filesystem::path etagPath(const std::filesystem::path& copyPath) {
  return std::filesystem::path(copyPath.string() + ".etag");
}

// The temporary file sits in the target's folder because a rename replaces a file atomically only
// within one file system. Flushing before the rename keeps the new name from pointing at content
// not yet written out. On failure the temporary file is removed and the previous target stays as
// it was.
void writeFileAtomically(const std::filesystem::path& path, ByteView bytes) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::filesystem::path temp =
      path.string() + "." + std::to_string(micros) + "." + std::to_string(++tempCounter) + ".tmp";
  // Only the owner may read or write the file, and the rename carries this mode over to the
  // target.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
  try {
    writeAll(fd, bytes);
    if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
    if (::close(fd) != 0) {
      // The descriptor counts as given up even when close reports an error; clearing it keeps the
      // handler below from closing a number that another thread may have been given since.
      fd = -1;
      throw std::system_error(errno, std::generic_category(), "close");
    }
    fd = -1;
    std::filesystem::rename(temp, path);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw;
  }
}

crypto::KdfSets sessionKdfSets() {
  crypto::KdfSets sets;
  // The memory limit is in bytes: 64 × 1024 × 1024 = 67'108'864.
  sets.primary = crypto::KdfParams{crypto::kArgon2id13, 4, 67'108'864};
  sets.lowMemory = crypto::lowMemoryKdfParams();
  return sets;
}

const Provider<SessionWork> sessionWorkProvider(
    "sessionWorkProvider",
    [](Ref&) {
      // All three functions are set, so they can be called without testing for empty ones, unlike
      // those of a fresh SyncServiceHandle.
      return SessionWork{[]() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<bool> { co_return false; },
                         []() -> QCoro::Task<> { co_return; }};
    },
    Lifetime::keep);

const Provider<std::shared_ptr<SyncServiceHandle>> syncServiceHandleProvider(
    "syncServiceHandleProvider", [](Ref&) { return std::make_shared<SyncServiceHandle>(); }, Lifetime::keep);

const Provider<UiTimers*> sessionTimersProvider(
    "sessionTimersProvider", [](Ref&) { return &UiTimers::system(); }, Lifetime::keep);

const Provider<std::shared_ptr<const crypto::LibrarySetup>> librarySetupProvider(
    "librarySetupProvider",
    [](Ref& ref) {
      // Comes before the setup is made, so that sodiumProvider is in place before the key
      // derivation that relies on libsodium.
      ref.watch(sodiumProvider);
      return std::make_shared<const crypto::LibrarySetup>(std::make_shared<crypto::SodiumKdfRunner>(),
                                                          sessionKdfSets());
    },
    Lifetime::keep);

std::shared_ptr<const crypto::LibrarySetup> librarySetupOf(ProviderContainer& container) {
  return container.read(librarySetupProvider);
}

const AsyncNotifierProvider<SessionNotifier> sessionProvider("sessionProvider", Lifetime::keep);

std::string requireLibraryId(ProviderContainer& container) {
  const auto& value = container.read(sessionProvider);
  if (value.hasData()) {
    if (auto* unlocked = std::get_if<Unlocked>(&*value.value())) return unlocked->bundle->libraryId();
  }
  throw LibraryLocked();
}

// ---- The notifier's plumbing.

SessionNotifier::~SessionNotifier() {
  *life_ = false;
  // A fetch still waiting on its store comes back at the program's end, which runs the loop once more
  // for it; left waiting, its frame would outlive the loop that delivers the answer.
  endLater(nullptr, work_);
  if (liveKeys_) liveKeys_->dispose();
}

// The pointer leads into the notifier's own state, so it must not be kept across a publish or a
// suspension. A value that carries an error gives null even if it still holds an earlier state.
const SessionState* SessionNotifier::currentState() const {
  const auto& value = state();
  if (!value.value() || value.hasError()) return nullptr;
  return &*value.value();
}

// liveKeys_ is what the destructor and the dispose handler dispose, so it has to follow the
// published state. Publishing anything but Unlocked drops the reference without disposing the
// keys; that remains the caller's task. The keys are taken before the move because `unlocked`
// points into `state`.
void SessionNotifier::publish(SessionState state) {
  auto* unlocked = std::get_if<Unlocked>(&state);
  liveKeys_ = unlocked ? unlocked->keys : nullptr;
  setData(std::move(state));
}

std::shared_ptr<SecretsStore> SessionNotifier::secrets() {
  return ref().read(secretsProvider);
}
std::filesystem::path SessionNotifier::support() {
  return ref().read(appDirsProvider).support();
}
std::shared_ptr<const crypto::LibrarySetup> SessionNotifier::setup() {
  return ref().read(librarySetupProvider);
}
std::shared_ptr<storage::ObjectStore> SessionNotifier::liveStore() {
  return ref().read(objectStoreProvider);
}

// Compares object identity, not content: only the very bundle held in current_ gives back its
// stored bytes. An equal bundle parsed separately is serialised anew.
Bytes SessionNotifier::bytesOfBundle(const BundlePtr& bundle) const {
  if (current_ && current_->bundle == bundle) return current_->bytes;
  return bundle->toBytes();
}

// Tokens are compared by address, as each start-up makes its own. Bundles and keys are compared by
// address too, while a changed bucket status or app-lock flag does not count: Locked over the same
// bundle still matches after its status moved on. A `seen` that is neither Locked nor Unlocked
// gives false.
bool SessionNotifier::stillCurrent(const Token& token, const SessionState& seen) const {
  if (!token || token != token_) return false;
  const SessionState* now = currentState();
  if (!now) return false;
  if (auto* locked = std::get_if<Locked>(&seen)) {
    auto* nowLocked = std::get_if<Locked>(now);
    return nowLocked && nowLocked->bundle == locked->bundle;
  }
  if (auto* unlocked = std::get_if<Unlocked>(&seen)) {
    auto* nowUnlocked = std::get_if<Unlocked>(now);
    return nowUnlocked && nowUnlocked->bundle == unlocked->bundle && nowUnlocked->keys == unlocked->keys;
  }
  return false;
}

// Changes the status without changing the kind of state, its bundle or its keys. Leaving out
// `bucketBundle` clears the one published before. A result from an earlier token is dropped
// silently.
void SessionNotifier::setBucketStatus(const Token& token, BucketBundleStatus status, BundlePtr bucketBundle) {
  if (!token || token != token_) return;
  const SessionState* now = currentState();
  if (!now) return;
  if (auto* locked = std::get_if<Locked>(now)) {
    publish(Locked{locked->bundle, status, appLocked_, workWaiting_, std::move(bucketBundle)});
  } else if (auto* unlocked = std::get_if<Unlocked>(now)) {
    publish(Unlocked{unlocked->bundle, unlocked->keys, status, std::move(bucketBundle)});
  }
}

std::string SessionNotifier::storeWord() {
  return homeStoreWord(ref().read(homeStoreProvider));
}

// ---- The local copy of the bundle.

QCoro::Task<> SessionNotifier::saveBundleCopy(Bytes bytes, std::optional<std::string> etag,
                                              std::optional<std::filesystem::path> path) {
  auto target = path ? *path : bundleCopyPath(support());
  // The flag is shared and outlives the notifier, so it can be read after the wait, when `this`
  // may be gone; the etag step below uses members and must not run then.
  auto alive = life_;
  probeWrite("bundle copy");
  // The bundle goes first and the etag second, so a failed bundle write leaves the stored etag
  // untouched.
  auto work = onWorker([target, bytes] { writeFileAtomically(target, bytes); });
  co_await std::move(work);
  if (!*alive) throw SessionChanged();
  co_await saveBundleEtag(target, std::move(etag));
}

QCoro::Task<> SessionNotifier::saveBundleEtag(std::filesystem::path copyPath,
                                              std::optional<std::string> etag) {
  probeWrite("bundle etag");
  auto work = onWorker([file = etagPath(copyPath), etag] {
    // Without a new etag the old file has to go, or it would describe a bundle that is no longer
    // beside it.
    if (etag) {
      writeFileAtomically(file, toBytes(*etag));
    } else if (std::filesystem::exists(file)) {
      std::filesystem::remove(file);
    }
  });
  co_await std::move(work);
}

// Absent, unreadable and undecodable copies all give none, the last two with a warning. The
// start-up then turns to the bucket instead of failing on a damaged file.
QCoro::Task<std::optional<BundleCopy>> SessionNotifier::readBundleCopy(std::filesystem::path path) {
  auto work = onWorker([path]() -> std::optional<std::pair<Bytes, std::optional<std::string>>> {
    if (!std::filesystem::exists(path)) return std::nullopt;
    Bytes bytes = readFileBytes(path);
    std::optional<std::string> etag;
    auto file = etagPath(path);
    if (std::filesystem::exists(file)) {
      std::string text = toString(readFileBytes(file));
      // Strips surrounding whitespace: for `"abc"` with its quotes and a line break after it,
      // first is 0 and last is 4, so 5 characters remain. A file of whitespace alone counts as no
      // etag.
      auto first = text.find_first_not_of(" \t\r\n\f\v");
      auto last = text.find_last_not_of(" \t\r\n\f\v");
      if (first != std::string::npos) etag = text.substr(first, last - first + 1);
    }
    return std::make_pair(std::move(bytes), std::move(etag));
  });
  try {
    auto read = co_await std::move(work);
    if (!read) co_return std::nullopt;
    co_return BundleCopy::fromBytes(std::move(read->first), std::move(read->second));
  } catch (...) {
    log.w("cached bundle unreadable", std::current_exception());
  }
  co_return std::nullopt;
}

// ---- The bucket's bundle.

QCoro::Task<storage::ObjectData> SessionNotifier::fetchBucketBundle(HomeStore home) {
  std::shared_ptr<storage::ObjectStore> store;
  // Stays true only for a store opened for this fetch. The live store belongs to the rest of the
  // program and must remain open.
  bool close = true;
  auto s3 = home.kind() == StoreKind::s3 ? home.s3Config() : std::nullopt;
  if (s3 && s3->endpoint().scheme != "memory") {
    // One attempt with a short limit: an unreachable store must not hold up the start-up.
    storage::S3ObjectStore::Options options;
    options.timeoutMs = kBundleFetchLimitMs;
    options.maxAttempts = 1;
    store = std::make_shared<storage::S3ObjectStore>(*s3, options);
  } else if (ref().read(homeStoreProvider) == std::optional<HomeStore>(home)) {
    store = liveStore();
    close = false;
  } else {
    store = openStore(home.kind(), home.config());
  }
  // A store that does not answer keeps its worker; the session stops waiting for it after the limit.
  SharedFuture<storage::ObjectData> fetched;
  // Timer and store call share `fetched`, and the first to settle it wins. An answer after 3 s is
  // delivered; one after 12 s comes too late, since the wait failed with BundleFetchTimedOut at 10
  // s.
  auto limit = ref()
                   .read(sessionTimersProvider)
                   ->start(std::chrono::milliseconds(kBundleFetchLimitMs), [fetched]() mutable {
                     fetched.fail(std::make_exception_ptr(BundleFetchTimedOut()));
                   });
  // Deliberately not awaited: the coroutine runs on by itself, and the hold keeps it counted as
  // running work. The closer lives inside the worker's function, so an opened store is closed
  // after its answer, even if the wait ended long before.
  settleInto(onWorker([store, close] {
               StoreCloser closer(close ? store : nullptr);
               return store->getObject(crypto::kKeyBundleObjectKey);
             }),
             fetched, work_.hold());
  co_return co_await fetched;
}

QCoro::Task<KeysPtr> SessionNotifier::keysFromStoredKey(BundlePtr bundle, Bytes storedKey) {
  auto setup = this->setup();
  auto work = onWorker([setup, bundle, storedKey]() mutable {
    auto guarded = crypto::GuardedKey::fromBytes(storedKey);
    zero(storedKey);
    return std::make_shared<crypto::LibraryKeys>(setup->keysFromMaster(*bundle, std::move(guarded)));
  });
  // The worker's function captured its own copy and wipes it, so this frame's copy can be wiped
  // before the wait.
  zero(storedKey);
  co_return co_await std::move(work);
}

// The key must pass two tests: it opens the bundle, and the bundle's recovery wraps match the
// resulting keys. A CryptoFailure in either means false; other failures are passed on. The keys
// made for the test are disposed before the answer.
QCoro::Task<bool> SessionNotifier::storedKeyOpens(BundlePtr bundle, Bytes masterKey) {
  KeysPtr keys;
  try {
    keys = co_await keysFromStoredKey(bundle, std::move(masterKey));
  } catch (const crypto::CryptoFailure&) {
    co_return false;
  }
  bool same = false;
  try {
    same = setup()->recoveryWrapsMatch(*bundle, *keys);
  } catch (const crypto::CryptoFailure&) {
  }
  keys->dispose();
  co_return same;
}

QCoro::Task<> SessionNotifier::openIndexOrDispose(KeysPtr keys) {
  std::exception_ptr failure;
  try {
    co_await openIndex(keys);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    keys->dispose();
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> SessionNotifier::undoOvertaken(KeysPtr keys) {
  // The index is bound to the keys, so it closes before they are disposed.
  co_await closeIndex();
  keys->dispose();
  throw SessionChanged();
}

// ---- Start-up.

// A keyring that is locked, missing its collection or not running can answer "no entry" as an empty one
// does. A device that holds a library's files is taken for a new one only once the keyring shows that it
// keeps entries; otherwise the start-up fails with the keyring's own failure.
QCoro::Task<> SessionNotifier::confirmNoLibraryHere() {
  auto secrets = this->secrets();
  auto look = onWorker([dir = support()] { return holdsLibraryFilesIn(dir); });
  // Without library files an empty keyring answer is believed at once, and the keyring is not
  // tested.
  if (!co_await std::move(look)) co_return;
  try {
    co_await secrets->checkUsable();
  } catch (const KeychainUnavailable&) {
    log.w("startup: this device holds a library, but the keyring does not keep entries",
          std::current_exception());
    throw;
  }
  log.w("startup: this device holds a library's files, but the keyring has no storage record");
}

QCoro::Task<SessionState> SessionNotifier::build(Ref& ref) {
  // Only the address matters, not the 0: it marks everything this start-up begins. The fields
  // below are reset because the same notifier can be built again.
  auto token = std::make_shared<const int>(0);
  token_ = token;
  current_.reset();
  bucketCopy_.reset();
  olderBucketCopy_.reset();
  appLocked_ = false;
  workWaiting_ = false;
  disposed_ = false;
  ref.onDispose([this, token] {
    disposed_ = true;
    // Clears the token only if it is still this start-up's, so a late dispose cannot invalidate a
    // newer one.
    if (token_ == token) token_.reset();
    if (liveKeys_) liveKeys_->dispose();
    liveKeys_.reset();
  });

  auto secrets = this->secrets();
  auto alive = life_;
  auto home = co_await secrets->readHome();
  if (!home) {
    // A container that went meanwhile took the notifier with it.
    if (!*alive) co_return NeedsSetup{};
    co_await confirmNoLibraryHere();
    log.d("startup: no storage configured");
    co_return NeedsSetup{};
  }
  // Set before any bundle fetch, because fetchBucketBundle compares this provider with the home to
  // decide whether it may use the live store.
  ref.notifier(homeStoreProvider).set(*home);
  co_await ref.container().future(deviceIdProvider);

  auto copyPath = bundleCopyPath(support());
  auto local = co_await readBundleCopy(copyPath);
  if (local) {
    auto key = co_await readStoredKey(local->bundle->libraryId());
    current_ = *local;
    // startupState consumes the key it gets, while the bucket check below needs one as well, hence
    // the copy.
    std::optional<Bytes> forStartup = key;
    auto result = co_await startupState(local->bundle, std::move(forStartup));
    // Behind the app lock the key must not linger in memory, so the bucket check runs without it.
    if (appLocked_) {
      zero(key);
      key.reset();
    }
    // Not awaited, so a slow bucket does not delay the start; the state returned here carries the
    // status `unchecked`.
    refreshFromBucket(token, *home, *local, std::move(key), copyPath);
    co_return result;
  }

  std::optional<BundleCopy> fetched;
  std::exception_ptr failure;
  try {
    // Without a local copy the outcome depends on the bucket: a missing object means there is no
    // library, a CryptoFailure is passed on as it is, and everything else, the time limit
    // included, becomes BundleUnavailable.
    fetched = BundleCopy::fromObject(co_await fetchBucketBundle(*home));
  } catch (const storage::ObjectNotFound&) {
    throw NoLibraryFound(storeWordOf(home->kind()));
  } catch (const crypto::CryptoFailure&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log.w("bundle fetch failed and no local copy exists", failure);
    throw BundleUnavailable();
  }
  // An overtaken start-up must not touch current_ or the files any more, so it ends here with a
  // plain NeedsSetup. The same check follows the later waits.
  if (token_ != token) co_return NeedsSetup{};
  auto key = co_await readStoredKey(fetched->bundle->libraryId());
  if (token_ != token) {
    zero(key);
    co_return NeedsSetup{};
  }
  current_ = *fetched;
  bool save = true;
  // Without a stored key there is nothing to compare and the bundle is saved. A bundle that the
  // stored key does not fit is used for this start but not written as the local copy.
  if (key && !(co_await storedKeyOpens(fetched->bundle, *key))) {
    log.w("stored master key does not fit the bucket bundle");
    save = false;
  }
  if (save) {
    co_await saveBundleCopy(fetched->bytes, fetched->etag);
    if (token_ != token) {
      zero(key);
      co_return NeedsSetup{};
    }
  }
  std::optional<SessionState> result;
  // The failure is held back so that the key is wiped on both paths before it is rethrown.
  try {
    result = co_await startupState(fetched->bundle, key);
  } catch (...) {
    failure = std::current_exception();
  }
  zero(key);
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

QCoro::Task<std::optional<Bytes>> SessionNotifier::readStoredKey(std::string libraryId) {
  // Only an entry that does not decode is treated as absent; other keyring failures go on to the
  // caller and fail the start-up.
  try {
    co_return co_await secrets()->masterKey(libraryId);
  } catch (const storage::FormatError&) {
    // A damaged entry asks for the passphrase, which stores a good one again.
    log.w("stored master key unreadable, asking for the passphrase");
  }
  co_return std::nullopt;
}

QCoro::Task<SessionState> SessionNotifier::startupState(BundlePtr bundle, std::optional<Bytes> storedKey) {
  if (!storedKey) {
    log.d("startup: locked");
    co_return Locked{bundle, BucketBundleStatus::unchecked, false, false, nullptr};
  }
  if (storedKey->size() != 32) {
    // Not a key of this library whatever its bytes: ask for the passphrase rather than fail the start.
    zero(storedKey);
    log.w("stored master key has the wrong length, asking for the passphrase");
    co_return Locked{bundle, BucketBundleStatus::unchecked, false, false, nullptr};
  }
  KeysPtr keys;
  std::exception_ptr failure;
  // Only a CryptoFailure leads to asking for the passphrase; any other failure ends the start-up.
  try {
    keys = co_await keysFromStoredKey(bundle, std::move(*storedKey));
  } catch (const crypto::CryptoFailure&) {
    failure = std::current_exception();
  }
  if (failure) {
    log.w("stored master key does not fit the bundle, asking for the passphrase", failure);
    co_return Locked{bundle, BucketBundleStatus::unchecked, false, false, nullptr};
  }
  // A headless session skips the app lock and does not even read its settings. The lock is asked
  // about only after the key has opened the bundle and before the index opens, so behind it the
  // keys are disposed and the index stays closed.
  if (!ref().read(headlessSessionProvider) && co_await appLockOn()) {
    keys->dispose();
    appLocked_ = true;
    log.d("startup: behind the app lock");
    co_return Locked{bundle, BucketBundleStatus::unchecked, true, false, nullptr};
  }
  co_await openIndexOrDispose(keys);
  log.d("startup: unlocked");
  co_return Unlocked{bundle, keys, BucketBundleStatus::unchecked, nullptr};
}

QCoro::Task<bool> SessionNotifier::appLockOn() {
  auto settings = co_await ref().read(appSettingsStoreProvider)->load();
  // Either switch is enough. When the setting is on, the answer comes without a look at the flag
  // in the secrets store.
  if (settings.appLockEnabled) co_return true;
  std::exception_ptr failure;
  try {
    co_return co_await secrets()->appLockFlag();
  } catch (...) {
    failure = std::current_exception();
  }
  log.w("the lock's switch could not be read: " + typeNameOf(failure));
  co_return false;
}

}  // namespace ombrel
