#pragma once

// The session: which library this device runs, whether its keys are open, and the local index bound to
// them. One notifier owns the keys and the index binding; every operation remembers the token it started
// under and publishes nothing once the token changed (a lock, a sign-out, a new start-up).

#include <qcoro/qcorotask.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/orderly_end.h"
#include "core/async/ui_timers.h"
#include "core/container/provider_container.h"
#include "core/home_store/home_store.h"
#include "core/session/session_states.h"
#include "core_crypto/src/library_setup.h"
#include "core_storage/src/s3/s3_object_store.h"

namespace ombrel {

class SecretsStore;

// The background work that uses the keys and the index. Its owners (sync service, upload worker, pending
// preparer, folder scans) fill it in; the defaults have nothing running and nothing waiting.
struct SessionWork {
  // Stops everything that uses the keys or the index; each part waits at most 5 s.
  std::function<QCoro::Task<>()> stop;
  // True while uploads are pending or active, or a folder scan runs.
  std::function<QCoro::Task<bool>()> waiting;
  // One push of the outbox to the home store.
  std::function<QCoro::Task<>()> push;
};
extern const Provider<SessionWork> sessionWorkProvider;

// The sync service as the session reaches it before a lock: stopped, then waited for (at most 5 s). The
// service fills it in while it lives; empty otherwise, so the session never makes one.
struct SyncServiceHandle {
  std::function<QCoro::Task<>()> stopAndSettle;
  // A push-only turn of the service, so that pushes never overlap its rounds; empty without a service.
  std::function<QCoro::Task<>()> pushOnly;
};
extern const Provider<std::shared_ptr<SyncServiceHandle>> syncServiceHandleProvider;

// The timers the session waits with (the bundle fetch's limit); tests give a fake clock.
extern const Provider<UiTimers*> sessionTimersProvider;

// Creates, opens and rewraps key bundles; tests override it with a fast derivation.
extern const Provider<std::shared_ptr<const crypto::LibrarySetup>> librarySetupProvider;
// The key set new passphrase wraps use: Argon2id, 4 operations, 64 MiB.
crypto::KdfSets sessionKdfSets();
std::shared_ptr<const crypto::LibrarySetup> librarySetupOf(ProviderContainer& container);

// "keys_bundle.v1" in the support folder, and its ".etag" companion.
std::filesystem::path bundleCopyPath(const std::filesystem::path& support);
std::filesystem::path etagPath(const std::filesystem::path& copyPath);
// The whole file through a temporary file next to it, flushed and renamed over it.
void writeFileAtomically(const std::filesystem::path& path, ByteView bytes);

class SessionNotifier : public AsyncNotifier<SessionState> {
 public:
  using Token = std::shared_ptr<const int>;

  ~SessionNotifier() override;
  // Start-up: the home record, the local copy of the bundle and the stored master key decide the state.
  QCoro::Task<SessionState> build(Ref& ref) override;

  // ---- Unlocking and locking.
  QCoro::Task<> unlock(std::optional<std::string> recoveryPhrase, std::optional<std::string> passphrase,
                       bool switchLibrary = false);
  // Only after the owner proved who they are; the desktop offers no such check, so nothing calls it here.
  QCoro::Task<> unlockWithDevice();
  QCoro::Task<> lock(bool keepStoredKey = false);
  QCoro::Task<> openIndex(KeysPtr keys);
  QCoro::Task<> closeIndex();
  QCoro::Task<KeysPtr> unlockKeys(BundlePtr bundle, std::optional<std::string> recoveryPhrase,
                                  std::optional<std::string> passphrase);
  QCoro::Task<> storeMasterKey(KeysPtr keys, std::string libraryId);
  QCoro::Task<> bindIndexIdentity(std::string libraryId, std::string deviceId);
  QCoro::Task<> switchLocalLibrary(BundlePtr oldBundle, KeysPtr keys, BundleCopy bucketCopy);

  // ---- Creating and joining.
  // Gives the recovery phrase. A keyring that cannot keep entries fails it before the store is touched; a
  // failure after the bundle landed in the store fails with LibraryCreatedUnopened, which holds the phrase.
  QCoro::Task<std::string> create(HomeStore home, std::string passphrase);
  QCoro::Task<> join(HomeStore home, std::optional<std::string> recoveryPhrase,
                     std::optional<std::string> passphrase);
  QCoro::Task<HomeStore> prepareHome(std::shared_ptr<storage::ObjectStore>& store, HomeStore home);
  QCoro::Task<storage::S3Config> probeS3Home(std::shared_ptr<storage::ObjectStore>& store,
                                             storage::S3Config config);
  QCoro::Task<HomeStore> followHome(std::shared_ptr<storage::ObjectStore> entered, HomeStore home,
                                    BundlePtr bundle, KeysPtr keys);
  // Saves `copy` as the local copy while the index opens; the keychain waits for both.
  QCoro::Task<> finishJoin(HomeStore home, BundlePtr bundle, KeysPtr keys, BundleCopy copy);

  // ---- Key-bundle upkeep.
  QCoro::Task<> acceptBucketBundle(std::optional<std::string> recoveryPhrase,
                                   std::optional<std::string> passphrase, bool switchLibrary = false);
  QCoro::Task<bool> restoreBucketBundle();
  QCoro::Task<> changePassphrase(std::string oldPassphrase, std::string newPassphrase);
  // The 24 words again, once the passphrase opens this session's bundle; the session's keys stay as they
  // are. Throws SessionException("locked") unless unlocked, WrongPassphrase for a wrong one.
  QCoro::Task<std::string> revealRecoveryPhrase(std::string passphrase);
  // Operations or uploads that never reached the home store make it refuse with UnsentWork (after one
  // push) unless `discardUnsent`. What could not be removed afterwards fails it with SignOutIncomplete.
  QCoro::Task<> signOut(bool discardUnsent = false);

  // ---- Keeping the copy in step with the bucket.
  QCoro::Task<> refreshBucketBundle();
  QCoro::Task<> refreshFromBucket(Token token, HomeStore home, BundleCopy copy,
                                  std::optional<Bytes> storedKey, std::filesystem::path copyPath);

  // ---- Shared steps.
  bool stillCurrent(const Token& token, const SessionState& seen) const;
  void setBucketStatus(const Token& token, BucketBundleStatus status, BundlePtr bucketBundle = nullptr);
  std::string storeWord();
  QCoro::Task<> saveBundleCopy(Bytes bytes, std::optional<std::string> etag,
                               std::optional<std::filesystem::path> path = std::nullopt);
  QCoro::Task<> saveBundleEtag(std::filesystem::path copyPath, std::optional<std::string> etag);
  QCoro::Task<std::optional<BundleCopy>> readBundleCopy(std::filesystem::path path);
  QCoro::Task<storage::ObjectData> fetchBucketBundle(HomeStore home);
  QCoro::Task<bool> storedKeyOpens(BundlePtr bundle, Bytes masterKey);

  // What the session runs on and what it saw in the bucket (the cards read them).
  const std::optional<BundleCopy>& current() const { return current_; }
  const std::optional<BundleCopy>& bucketCopy() const { return bucketCopy_; }
  const std::optional<BundleCopy>& olderBucketCopy() const { return olderBucketCopy_; }
  const Token& token() const { return token_; }
  // The current state; none while the start-up runs or after it failed.
  const SessionState* currentState() const;
  // The checks against the bucket that nobody waits for (the start-up's, a fetch past its limit): held
  // until their store calls answered, and left to the program's end when the notifier goes.
  const RunningWork& work() const { return work_; }

  // Tests: called with a step's name before each write of the session (store, files, keychain, index);
  // a throw fails that write.
  void setWriteProbe(std::function<void(std::string_view)> probe) { writeProbe_ = std::move(probe); }

 private:
  QCoro::Task<SessionState> startupState(BundlePtr bundle, std::optional<Bytes> storedKey);
  QCoro::Task<bool> appLockOn();
  // None also for an entry that does not decode: the passphrase then stores a good key again.
  QCoro::Task<std::optional<Bytes>> readStoredKey(std::string libraryId);
  QCoro::Task<KeysPtr> fromBucketCopy(const Token& token, const SessionState& seen, BundlePtr& runOn,
                                      bool& takenOver, BundleCopy bucketCopy,
                                      std::optional<std::string> recoveryPhrase,
                                      std::optional<std::string> passphrase, bool switchLibrary);
  QCoro::Task<> stopAndClose(KeysPtr keys);
  QCoro::Task<storage::S3Config> applyProbe(std::shared_ptr<storage::ObjectStore>& store,
                                            storage::S3Config config, storage::ProbeResult probe);
  QCoro::Task<> stopWork();
  QCoro::Task<> adoptBucketBundle(Token token, BundleCopy oldCopy, BundleCopy newCopy, Bytes storedKey);
  QCoro::Task<BundleCopy> bundleForUpdate(std::shared_ptr<storage::ObjectStore> store, Unlocked state);
  QCoro::Task<> checkOldPassphrase(BundlePtr bundle, KeysPtr sessionKeys, std::string oldPassphrase,
                                   bool retry);
  QCoro::Task<std::optional<BundleCopy>> refetchBundle(std::shared_ptr<storage::ObjectStore> store);
  QCoro::Task<KeysPtr> keysFromStoredKey(BundlePtr bundle, Bytes storedKey);
  // Opens the index with the keys; a failure disposes them and is passed on.
  QCoro::Task<> openIndexOrDispose(KeysPtr keys);
  // The key text of the index of the library with this master key; the caller wipes it.
  std::string indexKeyText(const crypto::GuardedKey& masterKey);
  // Makes the index file with its tables when the device has none, without opening it for the session;
  // true when it made one. A failure leaves no index file behind.
  QCoro::Task<bool> makeNewIndex(std::string keyText);
  // Deletes the index that a create which then failed made.
  QCoro::Task<> dropNewIndex();
  QCoro::Task<> confirmNoLibraryHere();
  // An opening overtaken by a lock or sign-out: closes the index, disposes the keys, fails SessionChanged.
  QCoro::Task<> undoOvertaken(KeysPtr keys);
  QCoro::Task<std::pair<int64_t, int64_t>> unsentCounts();
  // Each part that could not be deleted, in the user's words, with its failure.
  QCoro::Task<std::vector<std::pair<std::string, std::exception_ptr>>> deleteLocalFiles();

  void publish(SessionState state);
  void probeWrite(std::string_view step) const {
    if (writeProbe_) writeProbe_(step);
  }
  std::shared_ptr<SecretsStore> secrets();
  std::filesystem::path support();
  std::shared_ptr<const crypto::LibrarySetup> setup();
  std::shared_ptr<storage::ObjectStore> liveStore();
  Bytes bytesOfBundle(const BundlePtr& bundle) const;

  Token token_;
  bool disposed_ = false;
  // False once the notifier is gone: work started without waiting checks it after every suspension.
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
  RunningWork work_;
  KeysPtr liveKeys_;
  std::optional<BundleCopy> current_;
  std::optional<BundleCopy> bucketCopy_;
  std::optional<BundleCopy> olderBucketCopy_;
  SharedFuture<Done> lockDone_ = SharedFuture<Done>::ready(Done{});
  bool appLocked_ = false;
  bool workWaiting_ = false;
  std::function<void(std::string_view)> writeProbe_;
};

extern const AsyncNotifierProvider<SessionNotifier> sessionProvider;

// The library id of the current Unlocked bundle; LibraryLocked otherwise.
std::string requireLibraryId(ProviderContainer& container);

}  // namespace ombrel
